// UTF-8 inside the program, UTF-16 only at the Windows call.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "win/types.h"

// Decodes the character at s[i] and advances i past it. A byte that does not start a valid,
// shortest-form sequence is one character, U+FFFD, and i advances by that one byte: the one rule
// for bad UTF-8 everywhere in the program.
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
