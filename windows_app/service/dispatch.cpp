#include "service/dispatch.h"

#include <algorithm>
#include <vector>

#include "commands/input.h"
#include "core/log.h"
#include "core/state.h"

namespace {

// Every family's rows in one list sorted by name, built once, for a binary search per command.
const std::vector<ActionEntry>& allActions() {
  // Never destroyed: detached tasks may still look up an action while the process exits.
  static const std::vector<ActionEntry>& table = *[] {
    std::vector<ActionEntry> rows;
    for (auto family : {generalActions(), pointerActions(), browserActions(), appShortcutActions(), photoshopActions()})
      rows.insert(rows.end(), family.begin(), family.end());
    std::sort(rows.begin(), rows.end(), [](const ActionEntry& a, const ActionEntry& b) { return a.name < b.name; });
    return new std::vector<ActionEntry>(std::move(rows));
  }();
  return table;
}

}  // namespace

CommandArgs deriveCommandArgs(const IncomingCmd& cmd) {
  CommandArgs args;
  args.act = cmd.Action;
  args.val = cmd.Value.value_or(0);
  if (cmd.Text)
    args.str = *cmd.Text;
  else if (cmd.StringValue)
    args.str = *cmd.StringValue;
  return args;
}

const ActionEntry* findAction(std::string_view act) {
  const auto& rows = allActions();
  const auto it = std::lower_bound(rows.begin(), rows.end(), act,
                                   [](const ActionEntry& row, std::string_view name) { return row.name < name; });
  return it != rows.end() && it->name == act ? &*it : nullptr;
}

bool isQuickAction(std::string_view act) {
  const ActionEntry* row = findAction(act);
  return row && row->quick;
}

void handleCommand(const IncomingCmd& cmd) {
  const ActionEntry* row = findAction(cmd.Action);
  if (!row) return;
  if (sessionAway() && !row->runsWhileAway) {
    // Nobody can see what it would do, and Windows would refuse its input anyway.
    ++commandsDroppedWhileAway;
    logCommandDroppedWhileAway(row->name);
    return;
  }
  const CommandInput oneCommand;
  row->run(deriveCommandArgs(cmd));
}
