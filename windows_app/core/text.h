// Text helpers for recognising applications by their window texts. Everything is UTF-8; a
// byte that is not part of valid UTF-8 counts as one character, U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Each character replaced by its simple Unicode lower-case form, one character for one
// ("İ" U+0130 becomes "i", not "i̇"); characters without one stay. Invalid bytes become U+FFFD.
// The result can differ from the input in byte length, never in character count.
std::string toLowerSimple(std::string_view utf8);

// The simple lower-case form of one code point.
char32_t toLowerSimpleChar(char32_t cp);

// `s` without the Unicode White_Space characters at either end (ASCII tab, line feed, vertical
// tab, form feed, carriage return and space, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000). A view into `s`.
std::string_view trimSpace(std::string_view s);

// Plain substring test; an empty needle is always contained.
bool containsText(std::string_view hay, std::string_view needle);

// Whether `a` and `b` are equal once both are lower-cased with toLowerSimple.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The byte offset in `hay` of the last place where `needle` occurs when both are lower-cased
// with toLowerSimple, or npos. Matching is done character by character, so the offset is right
// even where lower-casing changes the encoded length of earlier characters.
std::size_t findLastIgnoringCase(std::string_view hay, std::string_view needle);
