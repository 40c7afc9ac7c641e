// Texts on their way into Windows calls and fixed-size record fields.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/utf8.h"

namespace {

Utf16String u16(const char16_t* s) { return Utf16String(s); }

TEST(Utf16, FixedFieldsKeepAtMostSizeMinusOneUnitsAndAlwaysEndInNul) {
  WCHAR field[128];
  std::fill(std::begin(field), std::end(field), WCHAR{'x'});
  copyUTF16(field, std::string(200, 'a'));
  EXPECT_EQ(Utf16String(field), Utf16String(127, u'a'));
  EXPECT_EQ(field[127], 0);

  copyUTF16(field, "");
  EXPECT_TRUE(std::all_of(std::begin(field), std::end(field), [](WCHAR c) { return c == 0; }));

  copyUTF16(field, "Bramblink");
  copyUTF16(field, std::string("abc\0def", 7));  // a NUL inside leaves the field empty
  EXPECT_TRUE(std::all_of(std::begin(field), std::end(field), [](WCHAR c) { return c == 0; }));

  // Cut at the unit count even inside a surrogate pair.
  WCHAR small[4];
  copyUTF16(small, "ab\xF0\x9F\x98\x80");  // "ab" and U+1F600
  EXPECT_EQ(small[0], u'a');
  EXPECT_EQ(small[1], u'b');
  EXPECT_EQ(small[2], 0xD83D);
  EXPECT_EQ(small[3], 0);
}

TEST(Utf16, CallStringsAreNulTerminatedOrNull) {
  const auto p = utf16Ptr("MASAÜSTÜ");
  ASSERT_TRUE(p);
  EXPECT_EQ(Utf16String(p.get()), u16(u"MASAÜSTÜ"));
  EXPECT_FALSE(utf16Ptr(std::string("a\0b", 3)));
  EXPECT_EQ(utf16Ptr("")[0], 0);
}

// The one rule for bad UTF-8: each byte that starts no valid shortest-form sequence is one
// U+FFFD and reading resumes at the next byte; the length check and the decoder agree on it.
TEST(Utf8, EachByteThatStartsNoCharacterIsOneReplacement) {
  const struct {
    std::string bytes;
    char32_t cp;
    std::size_t length;  // bytes the first character takes
  } cases[] = {
      {"A", U'A', 1},
      {"\xC3\x9C", U'\u00DC', 2},
      {"\xE2\x80\xA8", U'\u2028', 3},
      {"\xEF\xBF\xBD", U'\uFFFD', 3},  // a U+FFFD that stands in the text
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
      {"\xFF", U'\uFFFD', 1},                  // bad lead byte
      {"\x80", U'\uFFFD', 1},                  // stray continuation byte
      {"\xC0\xAF", U'\uFFFD', 1},              // overlong
      {"\xE0\x9F\xBF", U'\uFFFD', 1},          // overlong
      {"\xED\xA0\x80", U'\uFFFD', 1},          // UTF-16 surrogate
      {"\xF4\x90\x80\x80", U'\uFFFD', 1},      // above U+10FFFF
      {"\xE6\x97", U'\uFFFD', 1},              // cut short by the end
      {"\xE6(\xA5", U'\uFFFD', 1},             // cut short by a non-continuation byte
  };
  for (const auto& c : cases) {
    std::size_t i = 0;
    EXPECT_EQ(decodeUtf8Char(c.bytes, i), c.cp) << c.bytes;
    EXPECT_EQ(i, c.length) << c.bytes;
    const bool replaced = c.cp == U'\uFFFD' && c.length == 1;
    EXPECT_EQ(utf8SequenceLength(c.bytes, 0), replaced ? 0 : static_cast<int>(c.length)) << c.bytes;
  }
}

TEST(Utf16, BadInputBecomesReplacementCharacters) {
  EXPECT_EQ(utf16FromUtf8("a\xFF" "b"), u16(u"a\uFFFDb"));
  EXPECT_EQ(utf16FromUtf8("\xC3"), u16(u"\uFFFD"));  // truncated sequence
  const WCHAR lone[] = {u'x', 0xD800, u'y', 0, u'z'};
  EXPECT_EQ(utf8FromUtf16(lone, 5), "x\xEF\xBF\xBDy");  // decoding stops at the NUL
  const WCHAR pair[] = {0xD83D, 0xDE00};
  EXPECT_EQ(utf8FromUtf16(pair, 2), "\xF0\x9F\x98\x80");
}

}  // namespace
