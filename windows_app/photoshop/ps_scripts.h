// The texts the Photoshop bridge sends: the tool query, the wrapper that
// carries a Photoshop script into DoJavaScript, and the Photoshop scripts themselves. Pure
// functions: they touch no shared state, so tests call them directly.
//
// Numbers are the only values a phone's payload puts into a script: colours are checked to be
// six hexadecimal digits and adjustment kinds come from a fixed table, so no payload can change
// what a script does beyond its numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The one-shot query that prints Photoshop's current tool, or nothing when Photoshop is not
// reachable.
extern const std::string_view psToolQueryScript;

// The PowerShell wrapper that hands `jsx` to Photoshop's DoJavaScript. The script travels as
// Base64, so its quotes, "%s" or line breaks reach Photoshop unchanged.
std::string wrapPhotoshopJSX(std::string_view jsx);

// `v` limited to [0, 1]; NaN counts as 0.
double clampFraction(double v);

// `s` as a double-quoted script literal: a backslash before each double quote and backslash,
// control characters as backslash escapes.
std::string quoteScriptLiteral(std::string_view s);

// The live adjustment script for a "kind|d1|d2|d3" payload, or empty text when the payload has
// fewer than four fields or a kind outside the table (compared case-sensitively).
std::string buildPhotoshopAdjustmentJSX(std::string_view payload);

// Photoshop scripts of the phone's Photoshop panel. `cleanHex` must be six hexadecimal digits
// (see cleanPhotoshopHexColor).
std::string buildColorJSX(std::string_view cleanHex);
std::string buildBrushSizeJSX(int64_t px);
std::string buildTextSizeJSX(int64_t pt);
std::string buildLeadingJSX(int64_t delta);
std::string buildTrackingJSX(int64_t delta);
std::string buildStrokeWidthJSX(int64_t px);

// The colour text of "ps.color" made ready for the colour script: surrounding white space and
// one leading "#" removed, upper case. Empty when the rest is not exactly six hexadecimal digits.
std::string cleanPhotoshopHexColor(std::string_view text);
