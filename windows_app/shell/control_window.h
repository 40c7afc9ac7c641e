// The control window: the service's small status panel, hidden at start and opened from the
// tray. Its window procedure is also where the tray icon's clicks and menu commands arrive.
#pragma once

#include "shell/program_window.h"  // WM_TRAYICON and the DPI scale
#include "win/types.h"

// Tray menu items.
constexpr UINT ID_TRAY_STATUS = 1001;
constexpr UINT ID_TRAY_AUTOSTART = 1002;
constexpr UINT ID_TRAY_QUIT = 1003;
constexpr UINT ID_TRAY_OPEN_UI = 1004;
constexpr UINT ID_TRAY_TOGGLE = 1005;
constexpr UINT ID_TRAY_COPY_IP = 1006;
constexpr UINT ID_TRAY_ASK_NEW_PHONES = 1007;
constexpr UINT ID_TRAY_FORGET_PHONES = 1008;
constexpr UINT ID_TRAY_OPEN_LOG = 1009;
constexpr UINT ID_TRAY_CHECK = 1010;  // the connection check, with its window

// Control window buttons.
constexpr UINT ID_BTN_COPY_IP = 2001;
constexpr UINT ID_BTN_TOGGLE = 2002;
constexpr UINT ID_BTN_AUTOSTART = 2003;
constexpr UINT ID_BTN_HIDE = 2004;
constexpr UINT ID_BTN_QUIT = 2005;

// The window's size at 96 DPI. Every size of the window, its controls and fonts is given at 96 DPI
// and scaled to the DPI of the monitor it is on.
constexpr int controlWindowWidth = 430;
constexpr int controlWindowHeight = 345;

// Where the window goes on a primary screen of `cx` x `cy` pixels at `dpi`: 36 pixels from the
// right and 72 from the bottom edge, each coordinate that would come out below 40 replaced by 100
// (all at 96 DPI, scaled).
struct WindowOrigin {
  int x;
  int y;
};
WindowOrigin controlWindowOrigin(int cx, int cy, int dpi = 96);

// Brings the control window's texts and the tray tip up to date (UI thread). Does nothing before
// the window exists.
void refreshControlWindowUI();

// The once-a-second refresh: while the window is hidden it keeps only what is cheap to read up
// to date (status, address, pause button, tray tip); the rest follows when the window is shown.
enum class Refresh { everything, whatIsSeen };
void refreshControlWindow(Refresh what);

// Starts the window's timer (hwndMain), whose turn every uiRefreshPeriod offers a refused tray
// icon again, refreshes the texts and the tray tip, and lists the desk's monitors when that is due.
void startControlWindowTimer();

// "Günlüğü Aç": writes out what is queued and opens the log file with its associated program,
// as a double click would. False when there is no log or the shell could not open it.
bool openLogFile();
