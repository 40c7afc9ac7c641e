#include "apps/installed_apps.h"

// The installed-application scan is not built yet: the catalogue stays empty.
void scanInstalledWindowsApps() {}
