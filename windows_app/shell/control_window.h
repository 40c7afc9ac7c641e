#pragma once

// Brings the control window's texts and the tray tip up to date (UI thread).
void refreshControlWindowUI();
