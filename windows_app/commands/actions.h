// What every action of every family shares: its arguments, its handler's one signature and its
// row in a family's table. The commands family's own tables are declared here; each table is
// defined in the file of its family, and service/dispatch joins the families' tables.
#pragma once

#include <span>

#include "apps/launch.h"
#include <string>
#include <string_view>

// The arguments every action receives, derived once from the command line.
struct CommandArgs {
  std::string act;  // the action name exactly as received
  double val = 0;   // Value, 0 when absent or null
  std::string str;  // Text when present (even empty), else StringValue, else empty
};

using ActionHandler = void (*)(const CommandArgs&);

// One row of an action table: the exact, case-sensitive name and its effect. A quick action
// never pauses, waits or starts anything (a cursor move, a wheel turn, a flag), so it may run on
// the network task itself instead of being handed to a command task: the pointer's moves then
// reach the screen without two task switches each.
//
// A row that presses nothing (a release, the stream's switch) also runs while the session is away
// (sessionAway), where every other command is dropped: so that a button held for a drag is let
// go of and a stream switched off stays off, whatever the lock screen meanwhile.
struct ActionEntry {
  std::string_view name;
  ActionHandler run;
  bool quick = false;
  bool runsWhileAway = false;
};

// The families' tables mark quick rows, and rows that run while the session is away, with these.
inline constexpr bool quickAction = true;
inline constexpr bool runsWhileAway = true;

std::span<const ActionEntry> generalActions();      // sys. gen. kbd. media. win. doc.
std::span<const ActionEntry> pointerActions();      // mouse. trackpad.
std::span<const ActionEntry> browserActions();      // browser. safari. yt.
std::span<const ActionEntry> appShortcutActions();  // ppt. ide. finder. vid.

// What one phone's commands leave pressed between commands, kept with its connection (the left
// button after mouse.left_down without mouse.left_up).
struct CommandSession {
  bool leftButtonHeld = false;
  LaunchBudget launches;  // what the phone started lately
};

// Makes `session` the one the calling task's commands use from now on; null goes back to the
// task's own. Connections share a few command tasks, so the task binds the connection's session
// before it runs that connection's commands.
void setCommandSession(CommandSession* session);

// Called once when a connection has ended, however it ended, with its session bound: lets go of
// what the phone's commands left pressed, so a dropped phone never leaves the PC in a drag.
void endCommandSession();
