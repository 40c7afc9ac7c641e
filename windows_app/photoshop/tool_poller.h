#pragma once

// Starts the task that follows the tool chosen inside Photoshop.
void startPhotoshopToolPoller();
