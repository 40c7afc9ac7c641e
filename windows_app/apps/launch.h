// Starting programs for the phone: an executable with arguments, what the shell opens by
// association (a Start Menu shortcut), and a web address in the default browser. Nothing waits
// for the started program; a start that fails is reported only through the result.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

#include "core/clocks.h"

// What one phone started lately. A phone may start at most launchBurstLimit programs or addresses
// in any launchBurstWindow (core/clocks.h); further starts are dropped and nothing else changes, so a burst of
// open_url lines cannot start thousands of browser processes.
struct LaunchBudget {
  std::deque<std::chrono::steady_clock::time_point> starts;  // within the last window, oldest first
};
inline constexpr std::size_t launchBurstLimit = 16;

// Makes `budget` the one the calling task's starts count against (the phone whose commands it
// runs); null: no limit (the service's own starts).
void bindLaunchBudget(LaunchBudget* budget);

// Takes one start from the bound budget at `now`: false when the phone used up its starts.
bool takeLaunchSlot(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The command line that starts `program` with `args`: the program quoted, then each argument
// quoted by the Windows rules (quoteWindowsArgument).
std::string buildCommandLine(std::string_view program, std::span<const std::string> args);

// Starts `program` (an absolute path, or a bare name looked up on the executable search path)
// with `args`, each arriving as exactly one argument. Never goes through a command interpreter.
bool startProgram(const std::string& program, std::span<const std::string> args = {});

// Opens `target` (a shortcut, a document) with its default verb, as a double click in the shell
// would: the shell reads a shortcut's own target and arguments, so nothing in the path itself is
// ever parsed as a command.
bool shellOpen(const std::string& target);

// `url` (which begins with http:// or https://) as handed to the registered browser command: the
// characters that could end or split the argument in that command line (double quotes, white
// space and other control characters, and backslashes at the very end, which would escape a
// closing quote) are percent-encoded. Browsers encode those characters themselves when they read
// an address, so the page opened is the same; nothing else is changed.
std::string urlForShell(std::string_view url);

// Whether `url`, lower-cased, begins with http:// or https://.
bool hasWebScheme(std::string_view url);

// Opens an http(s) address in the default browser through the shell's association for its scheme.
// A `url` that does not begin with http:// or https:// (any letter case) is refused, so that no
// address can make the shell start a program or open a file.
bool openInDefaultBrowser(std::string_view url);
