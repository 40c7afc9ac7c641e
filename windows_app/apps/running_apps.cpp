#include "apps/running_apps.h"

// Until window enumeration exists, no application is listed.
std::vector<RunningAppItem> getDynamicWindowsAppList() { return {}; }
