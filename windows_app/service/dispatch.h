// The one entry through which phone commands take effect: the families' action tables joined
// into one, searched by name.
#pragma once

#include <string_view>

#include "commands/actions.h"
#include "core/wire.h"
#include "photoshop/ps_commands.h"

CommandArgs deriveCommandArgs(const IncomingCmd& cmd);

// The row for `act`, or null when no action has exactly that name.
const ActionEntry* findAction(std::string_view act);

// Whether the action is quick (see ActionEntry); false for unknown names.
bool isQuickAction(std::string_view act);

// Executes one command on the task that runs its connection's commands and returns when its
// effect has been produced (for scripts and started programs: handed over). Unknown names do
// nothing. While the session is away (sessionAway) a command is dropped and counted
// (commandsDroppedWhileAway) unless its row runs while away; otherwise its input goes whole or
// not at all (CommandInput).
void handleCommand(const IncomingCmd& cmd);
