// Reads the phone's command lines into IncomingCmd records. Pure portable C++; no system calls.
#pragma once

#include <optional>
#include <string_view>

#include "core/wire.h"

// Reads one command line (as left by the framing). nullopt means the line is invalid and is to
// be ignored: not exactly one JSON value, a value that is neither an object nor null, "value"
// not a number or null, "action"/"text"/"stringValue" not a string or null, or a number beyond
// the float64 range anywhere in the line. Keys match the fields ignoring case (Unicode simple
// case folding); unknown keys are skipped; a repeated key's later value wins, and a later null
// clears the field. JSON `null` reads as an empty command.
std::optional<IncomingCmd> parseIncomingCmd(std::string_view line);
