// Command lines for programs the service starts. Each argument is quoted by the rules Windows
// programs use to split their command line (those of CommandLineToArgvW and the C runtime), so
// any text, blanks and double quotes included, arrives as exactly one argument and can never
// add arguments of its own.
#pragma once

#include <span>
#include <string>
#include <string_view>

// One argument, quoted only when it must be: when it is empty or holds a blank, a tab, a line
// break or a double quote.
std::string quoteWindowsArgument(std::string_view arg);

// The arguments quoted one by one and joined by single spaces; the first is the program.
std::string buildWindowsCommandLine(std::span<const std::string> args);
