// UTF-8 inside the program, UTF-16 only at the Windows call.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "win/types.h"

// Length of the valid, shortest-form UTF-8 sequence that starts at s[i], i < s.size() (1 to 4),
// or 0 when the byte there starts none: a bad lead byte, a stray continuation byte, an overlong
// form, a surrogate, a code point above U+10FFFF, or a sequence cut short by the end of `s`. The
// one rule for bad UTF-8 everywhere in the program; decodeUtf8Char reads each such byte as one
// U+FFFD. Inline because the JSON reader asks it about every non-ASCII character it scans.
inline int utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const auto continuation = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
  const std::size_t avail = s.size() - i;
  const unsigned char c = byte(0);
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;  // continuation byte, or the lead of an overlong 2-byte form
  if (c < 0xE0) return avail >= 2 && continuation(1) ? 2 : 0;
  // For longer forms the second byte's range also rules out overlong forms (after E0 and F0),
  // surrogates (after ED) and code points above U+10FFFF (after F4).
  if (c < 0xF0) {
    if (avail < 3) return 0;
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return byte(1) >= lo && byte(1) <= hi && continuation(2) ? 3 : 0;
  }
  if (c < 0xF5) {
    if (avail < 4) return 0;
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return byte(1) >= lo && byte(1) <= hi && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

// U+FFFD in UTF-8: what each byte that starts no character becomes.
inline constexpr std::string_view replacementCharUtf8 = "\xEF\xBF\xBD";

// Decodes the character at s[i] and advances i past it. A byte that does not start a sequence
// by utf8SequenceLength's rule is one character, U+FFFD, and i advances by that one byte; so a
// U+FFFD that stands in the text is told from a replaced byte by the three bytes it takes.
char32_t decodeUtf8Char(std::string_view s, std::size_t& i);
// Appends the UTF-8 form of the code point `cp`.
void appendUtf8Char(std::string& out, char32_t cp);

// The UTF-16 form of `s`; each byte that is not part of valid UTF-8 becomes U+FFFD.
Utf16String utf16FromUtf8(std::string_view s);

// The UTF-8 form of `n` units at `s`, ending early at the first NUL unit; an unpaired
// surrogate becomes U+FFFD.
std::string utf8FromUtf16(const WCHAR* s, std::size_t n);

// `s` as a NUL-terminated UTF-16 string for a Windows call. A text holding a NUL character
// cannot be passed whole, so the result is then null and the call receives null.
std::unique_ptr<WCHAR[]> utf16Ptr(std::string_view s);

// Fills a fixed-size UTF-16 field of a Windows record: zero-filled first, then at most n - 1
// units of `s`, so the field always ends with a NUL. A longer text is cut at n - 1 units, even
// inside a surrogate pair; a text holding a NUL leaves the field all zero.
void copyUTF16(WCHAR* dst, std::size_t n, std::string_view s);

template <std::size_t N>
void copyUTF16(WCHAR (&dst)[N], std::string_view s) {
  copyUTF16(dst, N, s);
}
