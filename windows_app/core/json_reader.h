// The JSON reader's parts, shared by parseJson and the command reader, which reads its few fields
// straight from the text instead of through a JsonValue. For the readers in core/ only.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "core/json.h"

namespace json {

// Read position within one JSON text.
struct Cursor {
  const char* p;
  const char* end;
};

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Skips JSON white space: space, line feed, carriage return and tab.
inline void skipWhiteSpace(Cursor& c) {
  while (c.p < c.end && (*c.p == ' ' || *c.p == '\n' || *c.p == '\r' || *c.p == '\t')) ++c.p;
}

// Steps over `word` when the text at the cursor starts with it.
inline bool readLiteral(Cursor& c, std::string_view word) {
  if (static_cast<std::size_t>(c.end - c.p) < word.size() ||
      std::memcmp(c.p, word.data(), word.size()) != 0)
    return false;
  c.p += word.size();
  return true;
}

// Reads the string starting at the opening quote, appending its decoded text to `*out` when
// `out` is not null. Malformed UTF-8 bytes and unpaired surrogate escapes become U+FFFD.
bool readString(Cursor& c, std::string* out);

// Reads a number in JSON's grammar. A magnitude beyond the float64 range is invalid; one below
// it reads as a signed zero.
bool readNumber(Cursor& c, double* out);

// Reads one JSON value at the cursor into `*out` (or only validates when `out` is null).
// Nesting depth is bounded by memory, not by the thread's stack.
bool readValue(Cursor& c, JsonValue* out);

}  // namespace json
