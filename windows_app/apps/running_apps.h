#pragma once

#include <vector>

#include "service/wire.h"

// The running applications followed by the installed ones not running; empty when none.
std::vector<RunningAppItem> getDynamicWindowsAppList();
