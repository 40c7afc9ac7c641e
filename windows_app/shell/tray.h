// The notification-area icon: added at start-up with a balloon, its tip kept current by the
// control window's refresh, and a pop-up menu with the service's commands. At log-on the program
// may start before Explorer's taskbar exists: an icon the notification area refuses is offered
// again, and comes with the taskbar when that is created later. UI thread only.
#pragma once

#include <string>

#include "win/types.h"

// Fills trayIconData and adds the icon, which shows its balloon this once (at the first add that
// the notification area takes). A refused icon is logged once and offered again by retryTrayIcon.
void addTrayIcon();
// The once-a-second timer's turn: while the icon is missing, it is offered again every
// trayIconRetryPeriod for trayIconRetryTime (core/clocks.h) after the refusal; after that only the
// taskbar's broadcast (readdTrayIcon) brings it.
void retryTrayIcon();
// Sets the tip and sends it without the balloon flag, so the balloon never comes back. Does
// nothing while trayIconData has no window; while the icon is missing the tip is only kept, for
// the next offer.
void updateTrayTip(const std::string& tip);
// Shows a balloon with `title` and `text` at the icon, this once (the refresh's next update carries
// no balloon). Does nothing while trayIconData has no window or the icon is missing.
void showTrayBalloon(const std::string& title, const std::string& text);
// Removes the icon (quitting).
void removeTrayIcon();
// The taskbar was created (Explorer started late or restarted; the new taskbar knows no icons):
// adds the icon with the tip it has, and with the start-up balloon only if that was never shown.
// Refused, it is offered again for another trayIconRetryTime. Does nothing while trayIconData has
// no window.
void readdTrayIcon();
// Builds the menu for this moment, shows it at the mouse and returns when it closes; the chosen
// command reaches `hwnd` as WM_COMMAND. The menu is destroyed on every path.
void showTrayContextMenu(HWND hwnd);
