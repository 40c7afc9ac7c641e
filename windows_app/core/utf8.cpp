#include "core/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr char32_t replacementChar = 0xFFFD;

}  // namespace

char32_t decodeUtf8Char(std::string_view s, std::size_t& i) {
  const int len = utf8SequenceLength(s, i);
  if (len == 0) {
    ++i;
    return replacementChar;
  }
  // Payload bits of the lead byte, by sequence length.
  static constexpr unsigned char leadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t cp = static_cast<unsigned char>(s[i]) & leadBits[len];
  for (int k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += static_cast<std::size_t>(len);
  return cp;
}

void appendUtf8Char(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

Utf16String utf16FromUtf8(std::string_view s) {
  Utf16String out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char32_t cp = decodeUtf8Char(s, i);
    if (cp < 0x10000) {
      out += static_cast<WCHAR>(cp);
    } else {
      out += static_cast<WCHAR>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<WCHAR>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string utf8FromUtf16(const WCHAR* s, std::size_t n) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n && s[i] != 0; ++i) {
    char32_t u = static_cast<uint16_t>(s[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      const char32_t lo = static_cast<uint16_t>(s[i + 1]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        appendUtf8Char(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    appendUtf8Char(out, (u >= 0xD800 && u <= 0xDFFF) ? replacementChar : u);
  }
  return out;
}

std::unique_ptr<WCHAR[]> utf16Ptr(std::string_view s) {
  if (s.find('\0') != std::string_view::npos) return nullptr;
  const Utf16String w = utf16FromUtf8(s);
  auto out = std::make_unique<WCHAR[]>(w.size() + 1);
  std::copy(w.begin(), w.end(), out.get());
  out[w.size()] = 0;
  return out;
}

void copyUTF16(WCHAR* dst, std::size_t n, std::string_view s) {
  if (n == 0) return;
  std::fill(dst, dst + n, WCHAR{0});
  if (s.find('\0') != std::string_view::npos) return;
  const Utf16String w = utf16FromUtf8(s);
  std::copy_n(w.begin(), std::min(w.size(), n - 1), dst);
}
