// The text helpers behind application recognition: simple lower-casing, Unicode trimming and
// case-insensitive search by characters.
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"

namespace {

struct TextCase {
  std::string in;
  std::string want;
};

TEST(Text, ToLowerSimpleMapsEachCharacterToOne) {
  const TextCase cases[] = {
      {"Hello, WORLD 123", "hello, world 123"},
      // Turkish: the dotted capital I becomes a plain i (2 bytes to 1), not i with a dot.
      {"İSTANBUL ĞÜŞÖÇ ı", "istanbul ğüşöç ı"},
      // Alternating upper/lower blocks: lower-case letters inside them stay.
      {"ĀāĂăŸ", "āāăăÿ"},
      {"Ⱥ Ⱦ", "ⱥ ⱦ"},               // 2 bytes to 3
      {"\u212A\u2126", "k\u03C9"},  // Kelvin and Ohm signs to ASCII k and omega
      {"ΣΑΣ Ά", "σασ ά"},          // simple mapping: no final sigma
      {"ǄǅǇ", "ǆǆǉ"},              // title-case forms map too
      {"ẞß", "ßß"},                 // one to one: ß never becomes "ss"
      {"\U00010400\U0001E900", "\U00010428\U0001E922"},  // outside the BMP
      {"日本語 ✓", "日本語 ✓"},
      // Invalid bytes: each becomes one U+FFFD.
      {"A\xFF" "B", "a\uFFFD" "b"},
      {"\xC4", "\uFFFD"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},
      {"\xED\xA0\x80Z", "\uFFFD\uFFFD\uFFFDz"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(toLowerSimple(c.in), c.want) << c.in;
}

TEST(Text, TrimSpaceRemovesUnicodeWhiteSpaceAtBothEnds) {
  const TextCase cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u00A0\u3000\u1680x y\u2029\u0085\u205F", "x y"},
      {"\u2000\u200A\u2028\u202F", ""},
      // Zero-width space and other format characters are not white space.
      {"\u200Bx\u200A", "\u200Bx"},
      {"\u180Ex", "\u180Ex"},
      {"   ", ""},
      {"", ""},
      // Broken sequences that look like white space at an end stay.
      {"x\xC2", "x\xC2"},
      {"\x85x\xA0", "\x85x\xA0"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimSpace(c.in), c.want) << c.in;
}

TEST(Text, FindLastIgnoringCaseGivesByteOffsetsInTheOriginal) {
  const std::size_t npos = std::string_view::npos;
  struct Case {
    std::string hay, needle;
    std::size_t want;
  } const cases[] = {
      // Lower-casing İ shortens it by a byte and Ⱥ lengthens it by one; offsets stay right.
      {"İstanbul haberleri - Google Chrome", " - google chrome", 19},
      {"ȺȺ - ARC", " - arc", 4},
      {"a - Work - work", " - WORK", 8},
      {"abc", "abd", npos},
      {"abc", "", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(findLastIgnoringCase(c.hay, c.needle), c.want) << c.hay;
}

TEST(Text, EqualityAndContainment) {
  EXPECT_TRUE(equalsIgnoringCase("ADOBE PHOTOSHOP", "adobe Photoshop"));
  EXPECT_TRUE(equalsIgnoringCase("İ", "i"));
  EXPECT_FALSE(equalsIgnoringCase("I", "ı"));
  EXPECT_FALSE(equalsIgnoringCase("Spotify", "Spotify "));
  EXPECT_TRUE(containsText("youtube music", "music"));
  EXPECT_FALSE(containsText("youtube", "YouTube"));
}

}  // namespace
