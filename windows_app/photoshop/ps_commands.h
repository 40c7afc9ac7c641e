// The ps. family of phone commands.
#pragma once

#include <span>

#include "commands/actions.h"

std::span<const ActionEntry> photoshopActions();  // ps.
