#pragma once

// Whether the per-user Run key starts this program at log-on.
bool isAutoStartEnabled();
// Writes or removes the Run key value; a registry failure leaves it as it was.
void setAutoStartEnabled(bool on);
