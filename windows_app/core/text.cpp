#include "core/text.h"

#include "core/utf8.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

// One run of the generated mapping: first, first + step, ..., last map to cp + delta.
struct LowerRun {
  char32_t first;
  char32_t last;
  uint8_t step;
  int32_t delta;
};

constexpr LowerRun lowerRuns[] = {
#include "core/lowercase_table.inc"
};

// Byte length of the white-space character that starts at s[i], 0 if none starts there.
std::size_t spaceAt(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  const unsigned char b0 = b(0);
  if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r')) return 1;
  if (b0 == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (b0 == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (b0 == 0xE2 && b(1) == 0x80) {
    const unsigned char b2 = b(2);
    if ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) return 3;
  }
  if (b0 == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (b0 == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Byte length of the white-space character that ends just before s[end], 0 if none. Lead
// bytes never occur as continuation bytes, so a match here is a whole character.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len)
    if (spaceAt(s, end - len) == len) return len;
  return 0;
}

// The lower-cased characters of `s`, and where each starts in `s` when `offsets` is given
// (with s.size() at the end).
std::u32string lowerChars(std::string_view s, std::vector<std::size_t>* offsets) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (offsets) offsets->push_back(i);
    out += toLowerSimpleChar(decodeUtf8Char(s, i));
  }
  if (offsets) offsets->push_back(s.size());
  return out;
}

}  // namespace

char32_t toLowerSimpleChar(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  // The last run that starts at or before cp is the only one that can hold it.
  const auto it = std::upper_bound(std::begin(lowerRuns), std::end(lowerRuns), cp,
                                   [](char32_t c, const LowerRun& r) { return c < r.first; });
  if (it == std::begin(lowerRuns)) return cp;
  const LowerRun& r = *std::prev(it);
  if (cp > r.last || (cp - r.first) % r.step != 0) return cp;
  return static_cast<char32_t>(static_cast<int32_t>(cp) + r.delta);
}

std::string toLowerSimple(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char>((b >= 'A' && b <= 'Z') ? b + 32 : b);
      ++i;
      continue;
    }
    appendUtf8Char(out, toLowerSimpleChar(decodeUtf8Char(utf8, i)));
  }
  return out;
}

std::string_view trimSpace(std::string_view s) {
  std::size_t begin = 0, end = s.size();
  while (std::size_t n = spaceAt(s, begin)) begin += n;
  while (end > begin) {
    const std::size_t n = spaceBefore(s, end);
    if (n == 0 || n > end - begin) break;
    end -= n;
  }
  return s.substr(begin, end - begin);
}

bool containsText(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return toLowerSimple(a) == toLowerSimple(b); }

std::size_t findLastIgnoringCase(std::string_view hay, std::string_view needle) {
  std::vector<std::size_t> offsets;
  const std::u32string h = lowerChars(hay, &offsets);
  const std::size_t at = h.rfind(lowerChars(needle, nullptr));
  return at == std::u32string::npos ? std::string_view::npos : offsets[at];
}
