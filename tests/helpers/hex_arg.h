// The helper programs take their texts as the hex of their UTF-8 bytes on the command line, so no
// quoting rule or code page between the test and the program can change a character.
#pragma once

#include <string>

inline std::string fromHex(const wchar_t* hex) {
  std::string out;
  for (const wchar_t* p = hex; p[0] && p[1]; p += 2) {
    auto nibble = [](wchar_t c) { return c <= L'9' ? c - L'0' : (c | 0x20) - L'a' + 10; };
    out += static_cast<char>(nibble(p[0]) * 16 + nibble(p[1]));
  }
  return out;
}
