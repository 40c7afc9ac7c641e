// Autostart at log-on through the per-user Run key: the service's one persistent setting, and
// what Windows' own startup settings (Task Manager's Startup page, Settings > Apps > Startup) say
// about it.
#pragma once

// Whether Windows will start this program at the next log-on: the "Bramblink" value under
// HKCU\...\Run names this program file (quoted or not, in any case of letters), and the person has
// not switched it off in Windows' startup settings (StartupApproved\Run, see
// isAutoStartOffInWindowsSettings). A value of another type, or one that names another copy of the
// program, counts as off: Windows would not start this copy.
bool isAutoStartEnabled();

// On: writes the running program's quoted path as a REG_SZ value, and clears an "off" that
// Windows' startup settings hold for it, so that Windows starts it again. Off: deletes the Run
// value (Windows' setting is left as it is). A registry failure, or a program path that cannot be
// determined, leaves the values as they were.
void setAutoStartEnabled(bool on);

// Whether Windows' startup settings hold the program switched off: the "Bramblink" value under
// HKCU\...\Explorer\StartupApproved\Run is REG_BINARY of 12 bytes whose first byte is 3 or 7. A
// value of another type or size, or another first byte, counts as absent (Windows then starts
// what the Run key names).
bool isAutoStartOffInWindowsSettings();

// Start-up's rule: a missing or empty Run value is written; a value that names another copy of the
// program is left alone. An "off" in Windows' startup settings is the person's choice and is left
// as it is, with a line in the log.
void registerAutoStartAtStartUp();
