// Autostart at log-on through the per-user Run key: the service's one persistent setting.
#pragma once

// Whether a non-empty "Bramblink" value exists under HKCU\...\Run, whatever its type or content:
// a value that names another copy of the program counts as on and is left alone.
bool isAutoStartEnabled();
// On: writes the running program's quoted path as a REG_SZ value. Off: deletes the value. A
// registry failure, or a program path that cannot be determined, leaves the value as it was.
void setAutoStartEnabled(bool on);
