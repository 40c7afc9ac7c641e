// The notification-area icon: added once at start-up with a balloon, its tip kept current by the
// control window's refresh, and a pop-up menu with the service's commands. UI thread only.
#pragma once

#include <string>

#include "win/types.h"

// Fills trayIconData and adds the icon, which shows its balloon this once.
void addTrayIcon();
// Sets the tip and sends it without the balloon flag, so the balloon never comes back. Does
// nothing while trayIconData has no window.
void updateTrayTip(const std::string& tip);
// Shows a balloon with `title` and `text` at the icon, this once (the refresh's next update carries
// no balloon). Does nothing while trayIconData has no window.
void showTrayBalloon(const std::string& title, const std::string& text);
// Removes the icon (quitting).
void removeTrayIcon();
// Adds the icon again after the shell restarted (its taskbar was created anew and knows no icons),
// with the tip it had and without the balloon, which belongs to start-up. Does nothing while
// trayIconData has no window.
void readdTrayIcon();
// Builds the menu for this moment, shows it at the mouse and returns when it closes; the chosen
// command reaches `hwnd` as WM_COMMAND. The menu is destroyed on every path.
void showTrayContextMenu(HWND hwnd);
