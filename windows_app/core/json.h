// JSON as the phone connection writes and reads it: the string and number writers that the
// snapshot is made of, and a general reader with an indented printer for tools and tests.
// Pure portable C++; no system calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Appends `utf8` as a quoted JSON string. Escapes " and \ with a backslash; \b \f \n \r \t;
// other bytes below 0x20 as \u00xx; < > & as \u003c \u003e \u0026 (safe inside HTML);
// U+2028/U+2029 as \u2028/\u2029 (line terminators for JavaScript). Other non-ASCII characters
// are written raw. Every byte that does not start a well-formed UTF-8 sequence (bad lead byte,
// stray continuation byte, overlong form, surrogate, above U+10FFFF, truncated sequence) is
// replaced by one U+FFFD, and reading resumes at the next byte.
void appendJsonString(std::string& out, std::string_view utf8);

// Appends the fewest digits that read back as exactly `v`: plain notation for 1e-6 <= |v| < 1e21
// (whole numbers without fraction), otherwise d[.ddd]e+X / e-X. -0 is written "-0".
// Returns false and appends nothing for NaN and infinities.
bool appendJsonFloat(std::string& out, double v);

enum class JsonKind : uint8_t { Null, Bool, Number, String, Array, Object };

// A parsed JSON value. Objects keep their members in text order, duplicates included, as
// `keys[i]` -> `items[i]`; arrays use `items` alone. Destruction is iterative, so values nested
// as deep as the input allows are safe to drop (copying one is recursive; move instead).
struct JsonValue {
  JsonKind kind = JsonKind::Null;
  bool boolean = false;            // Bool
  double number = 0;               // Number
  std::string text;                // String (UTF-8, U+FFFD for what could not be decoded)
  std::vector<JsonValue> items;    // Array elements, or Object member values
  std::vector<std::string> keys;   // Object member keys, parallel to items

  JsonValue() = default;
  JsonValue(const JsonValue&) = default;
  JsonValue(JsonValue&&) noexcept = default;
  JsonValue& operator=(const JsonValue&) = default;
  JsonValue& operator=(JsonValue&&) noexcept = default;
  ~JsonValue();
};

// Reads exactly one JSON value (RFC 8259) with optional JSON white space around it into `*out`,
// or only validates when `out` is null. Returns false for invalid text; `*out` is then
// unspecified. Beyond RFC 8259's strict grammar:
//  - a number whose magnitude exceeds the float64 range is invalid; one too small for float64
//    reads as 0 with its sign;
//  - in strings, bytes that are not well-formed UTF-8 and unpaired surrogate escapes read as
//    U+FFFD (one per bad byte / per lone escape);
//  - the text must be UTF-8 without a byte order mark (a BOM or UTF-16 text is invalid);
//  - nesting depth is limited only by memory (the reader does not recurse).
bool parseJson(std::string_view text, JsonValue* out);

// Indented rendering (two spaces per level) for people, e.g. the command-line phone's watch view.
// Strings and numbers are written as the snapshot writer writes them.
std::string prettyJson(const JsonValue& v);
