/*
 * Checks four pieces of the line protocol: writing a SyncPacket as JSON, reading a command from
 * one line, parsing and printing general JSON, and cutting a byte stream into lines. Expected
 * results are mostly exact bytes in tables, so a change in key order, escaping or number format
 * shows up as a failed comparison. The groups lean on one another: the parser reads the writer's
 * floats back, and parsed commands are rendered with the writer's string and float functions, so
 * one broken function can fail tests in several groups. The tests share no mutable state and run
 * in any order. Only the conformance test needs files on disk.
 */
#include "core/command_reader.h"
#include "core/json.h"
#include "core/line_framer.h"
#include "core/wire.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <set>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// ---- Writer -------------------------------------------------------------------------------

std::string packetJson(const SyncPacket& p) {
  std::string out;
  // A refused packet is reported here but does not stop the test; the caller's comparison then
  // fails too, on whatever text was left in the output.
  EXPECT_TRUE(appendSyncPacketJson(out, p));
  return out;
}

// Pins the key order as well as the defaults. The optional lists and scrubber texts are written as
// null when unset, so the receiver finds the same keys in each packet, and hasClipboard is the one
// flag that starts as true.
TEST(WireWriter, DefaultPacketHasEveryKeyInOrder) {
  EXPECT_EQ(packetJson(SyncPacket{}),
            R"({"type":"state","appName":"","contextMode":"","contextSubtitle":"","volume":0,)"
            R"("isMuted":false,"brightness":0,"mediaTitle":"","mediaArtist":"","isPlaying":false,)"
            R"("mediaProgress":0,"mediaCurrentTime":0,"mediaDuration":0,"isYouTubeInSafari":false,)"
            R"("hasTextSelection":false,"hasClipboard":true,"clipboardPreview":"",)"
            R"("clipboardHistory":null,"scrubberLabel":null,"scrubberValue":0,"scrubberAction":null,)"
            R"("runningApps":null,"row1":null,"row2":null,"cpuUsage":0,"ramUsage":0,"gpuUsage":0,)"
            R"("cpuTemp":0,"gpuTemp":0,"fps":0})");
}

TEST(WireWriter, FilledPacketWritesListsElementsAndEmptyLists) {
  SyncPacket p;
  p.AppName = p.MediaTitle = "YouTube";
  p.ContextMode = "safari_yt";
  p.ContextSubtitle = p.MediaArtist = "MASAÜSTÜ";
  p.Volume = 0.65;
  p.IsMuted = true;
  p.Brightness = 0.8;
  p.IsPlaying = true;
  p.MediaProgress = p.ScrubberValue = 0.25;
  p.MediaCurrentTime = 45;
  p.MediaDuration = 180;
  p.IsYouTubeInSafari = true;
  // emplace() makes the list present but empty, which is written as []; an unset list is written
  // as null. Row2Buttons below takes the same path, and the expected text keeps the two states
  // apart.
  p.ClipboardHistory.emplace();
  p.ScrubberLabel = "Video Zaman";
  p.ScrubberAction = "yt.seek";
  p.RunningApps = {{"com.google.Chrome", "Chrome", true, true}, {"win.app.Notepad", "Notepad", false, true}};
  p.Row1Buttons = {{"b1", "Play", "play.fill", "primary", true}};
  p.Row2Buttons.emplace();
  p.CpuUsage = 12;
  p.RamUsage = 48;
  p.GpuUsage = 7;
  p.CpuTemp = 51;
  p.GpuTemp = -3;
  p.Fps = 144;
  EXPECT_EQ(packetJson(p),
            R"({"type":"state","appName":"YouTube","contextMode":"safari_yt",)"
            R"("contextSubtitle":"MASAÜSTÜ","volume":0.65,"isMuted":true,"brightness":0.8,)"
            R"("mediaTitle":"YouTube","mediaArtist":"MASAÜSTÜ","isPlaying":true,)"
            R"("mediaProgress":0.25,"mediaCurrentTime":45,"mediaDuration":180,)"
            R"("isYouTubeInSafari":true,"hasTextSelection":false,"hasClipboard":true,)"
            R"("clipboardPreview":"","clipboardHistory":[],"scrubberLabel":"Video Zaman",)"
            R"("scrubberValue":0.25,"scrubberAction":"yt.seek","runningApps":[)"
            R"({"bundleId":"com.google.Chrome","name":"Chrome","isActive":true,"isRunning":true},)"
            R"({"bundleId":"win.app.Notepad","name":"Notepad","isActive":false,"isRunning":true}],)"
            R"("row1":[{"id":"b1","label":"Play","symbol":"play.fill","style":"primary","isActive":true}],)"
            R"("row2":[],"cpuUsage":12,"ramUsage":48,"gpuUsage":7,"cpuTemp":51,"gpuTemp":-3,"fps":144})");
}

TEST(WireWriter, NonFiniteFloatDropsTheWholePacketAndLeavesOutputAlone) {
  // Pointers to members let the loop put each bad value into one field at a time while the others
  // stay valid. The keys of these fields stand at different places in the packet, so the failure
  // comes after differing amounts of text.
  double SyncPacket::*floats[] = {&SyncPacket::Volume,           &SyncPacket::Brightness,
                                  &SyncPacket::MediaProgress,    &SyncPacket::MediaCurrentTime,
                                  &SyncPacket::MediaDuration,    &SyncPacket::ScrubberValue};
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    for (auto field : floats) {
      SyncPacket p;
      p.RunningApps = {{"a", "b", true, true}};
      p.*field = bad;
      // The buffer already holds a line, so the check catches both a half-written packet left
      // behind and a failure path that clears the whole buffer instead of cutting back to its
      // former length.
      std::string out = "previous line\n";
      EXPECT_FALSE(appendSyncPacketJson(out, p)) << bad;
      EXPECT_EQ(out, "previous line\n");
    }
  }
}

TEST(WireWriter, StringEscapes) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"MASAÜSTÜ 😀 \x7f", "\"MASAÜSTÜ 😀 \x7f\""},  // non-ASCII and DEL go out raw
      {"a\"b\\c/", R"("a\"b\\c/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f\0z", 4), R"("\u0001\u001f\u0000z")"},
      {"<a href=x>&amp;", R"("\u003ca href=x\u003e\u0026amp;")"},
      {"x\u2028y\u2029z\u2027", "\"x\\u2028y\\u2029z\u2027\""},
      // Each byte that does not start a well-formed sequence becomes one U+FFFD.
      {"a\xFF" "b", "\"a\uFFFDb\""},
      {"\x80", "\"\uFFFD\""},                                          // stray continuation
      {"a\xC3", "\"a\uFFFD\""},                                        // truncated at the end
      {"\xC3(", "\"\uFFFD(\""},                                        // truncated mid-string
      {"\xC0\xAF", "\"\uFFFD\uFFFD\""},                                // overlong
      {"\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},                      // UTF-16 surrogate
      {"\xF4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},            // above U+10FFFF
      {"\xE6\x97\xA5\xD1\x88\xFA<", "\"\u65E5\u0448\uFFFD\\u003c\""},  // valid, then bad
      {"\uFFFD\xBD", "\"\uFFFD\uFFFD\""},  // a U+FFFD in the text passes whole, a bad byte is one
  };
  for (const auto& c : cases) {
    // The opening bracket shows that the function appends to the buffer and does not overwrite it.
    std::string out = "[";
    appendJsonString(out, c.in);
    EXPECT_EQ(out, "[" + c.want) << c.in;
  }
}

// Numbers print with the fewest digits that read back to the same double, so 0.65 stays 0.65 but
// 0.1 + 0.2 needs seventeen digits. The rows sit on both sides of the switch to exponents: 1e-6 is
// plain and 1e-7 is not, 999999999999999900000 is plain and 1e21 becomes 1e+21. Negative zero
// keeps its sign.
TEST(WireWriter, FloatFormatting) {
  const struct {
    double v;
    const char* want;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {180, "180"},
      {-1.5, "-1.5"},
      {0.65, "0.65"},
      {0.8, "0.8"},
      {123.456, "123.456"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-6, "0.000001"},
      {-0.000001234, "-0.000001234"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-2.5e-8, "-2.5e-8"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {999999999999999900000.0, "999999999999999900000"},
      {1e21, "1e+21"},
      {-1.25e100, "-1.25e+100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    EXPECT_TRUE(appendJsonFloat(out, c.v));
    EXPECT_EQ(out, std::string("x") + c.want);
  }
  // JSON has no spelling for NaN or infinity, so the function returns false and must leave the
  // buffer as it was.
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    std::string out = "x";
    EXPECT_FALSE(appendJsonFloat(out, bad));
    EXPECT_EQ(out, "x");
  }
}

// Every finite double must read back bit for bit, through strtod and through our own reader,
// and use exponent notation exactly outside [1e-6, 1e21).
TEST(WireWriter, FloatsRoundTripBitExactly) {
  // The seed is fixed so that a failing value turns up again on the next run.
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> ordinary(-1e6, 1e6);
  for (int i = 0; i < 50000; ++i) {
    // Even turns take 64 random bits as a double, which reaches extreme exponents and subnormals;
    // odd turns draw everyday magnitudes, which random bits seldom give. About one bit pattern in
    // 2048 is NaN or infinite and is skipped below.
    const double v = i % 2 ? ordinary(rng) : std::bit_cast<double>(rng());
    if (!std::isfinite(v)) continue;
    std::string out;
    ASSERT_TRUE(appendJsonFloat(out, v));
    const double back = std::strtod(out.c_str(), nullptr);
    // Bits are compared because == would accept 0 for -0 and hide a lost sign.
    ASSERT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(v)) << out;
    JsonValue parsed;
    ASSERT_TRUE(parseJson(out, &parsed)) << out;
    ASSERT_EQ(std::bit_cast<uint64_t>(parsed.number), std::bit_cast<uint64_t>(v)) << out;
    const double a = std::fabs(v);
    // Zero needs its own clause: it lies below 1e-6 yet prints without an exponent.
    const bool plain = a == 0 || (a >= 1e-6 && a < 1e21);
    ASSERT_EQ(out.find('e') == std::string::npos, plain) << out;
  }
}

// ---- Command reader -------------------------------------------------------------------------

// One-line rendering of a parse result, so a table row states the whole expected command.
std::string describe(const std::optional<IncomingCmd>& cmd) {
  if (!cmd) return "invalid";
  std::string s = "action=";
  appendJsonString(s, cmd->Action);
  s += " value=";
  // An absent field shows as a bare dash. A text that is itself a dash would appear in quotes, so
  // absent, empty and "-" stay three different results. Action is not optional: a line without it
  // shows an empty string.
  if (cmd->Value) {
    appendJsonFloat(s, *cmd->Value);
  } else {
    s += "-";
  }
  // The loop holds pointers to the two optional texts, and the address tells which label to write.
  for (const auto* field : {&cmd->Text, &cmd->StringValue}) {
    s += field == &cmd->Text ? " text=" : " stringValue=";
    if (*field) {
      appendJsonString(s, **field);
    } else {
      s += "-";
    }
  }
  return s;
}

// A null line counts as an empty command, the same as {}, with an empty action and no other
// fields. One wrong type, one out-of-range number or any text after the object rejects the whole
// line, even when the action before it was readable. A value too small for a double is still
// accepted and keeps its sign, so -1e-400 reads as -0.
TEST(WireCommandReader, Lines) {
  const struct {
    std::string line, want;
  } cases[] = {
      {R"({"action":"ps.brush_size","value":0.2})", R"(action="ps.brush_size" value=0.2 text=- stringValue=-)"},
      {R"({ "action" : "kb.type" , "text" : "line\nbreak \u00e9 \ud83d\ude00" })",
       "action=\"kb.type\" value=- text=\"line\\nbreak é 😀\" stringValue=-"},
      {R"({"text":"","stringValue":"x"})", R"(action="" value=- text="" stringValue="x")"},
      {R"({})", R"(action="" value=- text=- stringValue=-)"},
      {R"(null)", R"(action="" value=- text=- stringValue=-)"},
      {R"({"action":null,"value":null,"text":null,"stringValue":null})", R"(action="" value=- text=- stringValue=-)"},
      // Keys ignore letter case, including the non-ASCII long s that folds to 's'.
      {R"({"Action":"a","VALUE":-3,"TeXt":"t","STRINGVALUE":"s"})", R"(action="a" value=-3 text="t" stringValue="s")"},
      {"{\"\xC5\xBFtringValue\":\"s\"}", R"(action="" value=- text=- stringValue="s")"},
      {R"({"\u0061ction":"escaped key"})", R"(action="escaped key" value=- text=- stringValue=-)"},
      {"{\"act\xC4\xB0on\":\"x\"}", R"(action="" value=- text=- stringValue=-)"},  // İ does not fold to i
      {R"({"actions":"x","valu":1})", R"(action="" value=- text=- stringValue=-)"},
      // A repeated key: the later value wins, and a later null clears the field.
      {R"({"action":"a","Action":"b"})", R"(action="b" value=- text=- stringValue=-)"},
      {R"({"action":"a","action":null,"value":1,"value":null,"text":"t","text":null})", R"(action="" value=- text=- stringValue=-)"},
      // Unknown keys are skipped, but must hold valid JSON.
      {R"({"x":{"y":[1,2,{"z":null}],"w":true},"action":"a"})", R"(action="a" value=- text=- stringValue=-)"},
      {R"({"x":[1,],"action":"a"})", "invalid"},
      {R"({"x":1e999,"action":"a"})", "invalid"},
      // Numbers: out of float64 range is invalid, below it reads as zero.
      {R"({"value":1e400})", "invalid"},
      {R"({"value":-1e-400})", R"(action="" value=-0 text=- stringValue=-)"},
      {R"({"value":1.7976931348623157e308})", R"(action="" value=1.7976931348623157e+308 text=- stringValue=-)"},
      // Wrong types make the whole line invalid.
      {R"({"action":"sys.volume","value":"0.5"})", "invalid"},
      {R"({"value":true})", "invalid"},
      {R"({"action":5})", "invalid"},
      {R"({"text":{}})", "invalid"},
      {R"({"stringValue":["a"]})", "invalid"},
      // Not exactly one object (or null).
      {R"([{"action":"a"}])", "invalid"},
      {R"("action")", "invalid"},
      {"1", "invalid"},
      {"true", "invalid"},
      {"", "invalid"},
      {R"({"action":"a"} x)", "invalid"},
      {R"({"action":"a"}{})", "invalid"},
      {"null null", "invalid"},
      {R"({"action":"a",})", "invalid"},
      {R"({"action" "a"})", "invalid"},
      {R"({"action":"a")", "invalid"},
      {R"({action:"a"})", "invalid"},
      {"{\"action\":\"a\tb\"}", "invalid"},  // raw control character in a string
      // Invalid UTF-8 inside strings reads as U+FFFD.
      {"{\"action\":\"a\xFF" "b\",\"text\":\"\\udc00\"}", "action=\"a\uFFFDb\" value=- text=\"\uFFFD\" stringValue=-"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(parseIncomingCmd(c.line)), c.want) << c.line;
}

TEST(WireCommandReader, DeepNestingInAnUnknownKeyDoesNotRecurse) {
  // Each level costs two bytes, an opening and a closing bracket. The 40 bytes held back cover the
  // 19 bytes of surrounding text, so the line nests almost as deep as maxLineBytes allows while
  // still fitting.
  const std::size_t depth = maxLineBytes / 2 - 20;
  const std::string line = R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"action":"a"})";
  EXPECT_EQ(describe(parseIncomingCmd(line)), R"(action="a" value=- text=- stringValue=-)");
  // The arrays are opened but never closed, so the brace meets an open array at full depth and the
  // line must be refused there.
  EXPECT_EQ(parseIncomingCmd(R"({"x":)" + std::string(depth, '[') + "}"), std::nullopt);
}

// ---- General reader -------------------------------------------------------------------------

TEST(WireJsonReader, StringDecoding) {
  const struct {
    std::string json, want;
  } cases[] = {
      {R"("a\"\\\/\b\f\n\r\t")", "a\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u00E9\u4e2d\uD834\uDD1E")", "éé中\U0001D11E"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {R"("\uD800")", "\uFFFD"},                 // lone high surrogate
      {R"("\uDC00x")", "\uFFFDx"},               // lone low surrogate
      {R"("\uD800\n")", "\uFFFD\n"},             // high surrogate before another escape
      {R"("\uD800\u0041")", "\uFFFDA"},          // high surrogate before a non-surrogate
      {R"("\uDd1e\uD834")", "\uFFFD\uFFFD"},     // pair in the wrong order
      {R"("\uD800\uD800\uDC00")", "\uFFFD\U00010000"},
      {"\"\xE0\xFF\"", "\uFFFD\uFFFD"},
      {"\"\xED\xA0\x80\"", "\uFFFD\uFFFD\uFFFD"},  // encoded surrogate, one per byte
      {"\"\xF0\x9F\x98\x80\xC3\"", "😀\uFFFD"},
      {"\"\uFFFD\xBD\"", "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    JsonValue v;
    ASSERT_TRUE(parseJson(c.json, &v)) << c.json;
    EXPECT_EQ(v.kind, JsonKind::String);
    EXPECT_EQ(v.text, c.want) << c.json;
  }
  // In order: too few hex digits, a non-hex digit, an unknown escape, an end right after the
  // backslash, a raw line feed, and no closing quote. Passing nullptr checks the text without
  // building a value.
  for (const char* bad : {R"("\u12")", R"("\u12G4")", R"("\x")", R"("\)", "\"a\nb\"", R"("abc)"}) {
    EXPECT_FALSE(parseJson(bad, nullptr)) << bad;
  }
}

// Too large is an error, too small is not. The smallest subnormal is about 4.94e-324, so 4e-324
// rounds up to it and 2e-324, below its half, becomes 0. A zero mantissa stays zero whatever its
// exponent, and an exponent with dozens of digits must not wrap round into a small one.
TEST(WireJsonReader, NumberRange) {
  const struct {
    const char* json;
    bool valid;
    double want;
  } cases[] = {
      {"1.7976931348623157e308", true, 1.7976931348623157e308},
      {"1.7976931348623159e308", false, 0},  // rounds past the largest double
      {"-1e309", false, 0},
      {"0.4e0066999999999999999999999999999999999999", false, 0},
      {"4e-324", true, 5e-324},
      {"2e-324", true, 0},  // below half the smallest subnormal: underflow
      {"-123.456e-789", true, -0.0},
      {"0e999999999999", true, 0},
      {"0.000e-99999999", true, 0},
      {"-1231231231231231231231231231231", true, -1.231231231231231231231231231231e30},
  };
  for (const auto& c : cases) {
    JsonValue v;
    EXPECT_EQ(parseJson(c.json, &v), c.valid) << c.json;
    // Rejected rows carry 0 only to fill the column; it is not compared.
    if (!c.valid) continue;
    EXPECT_EQ(std::bit_cast<uint64_t>(v.number), std::bit_cast<uint64_t>(c.want)) << c.json;
  }
}

// keys[i] names items[i], and a repeated key keeps both entries in the order read. Choosing
// between duplicates is left to the user of the value; the command reader, by contrast, lets the
// later one win.
TEST(WireJsonReader, ObjectsKeepOrderAndDuplicates) {
  JsonValue v;
  ASSERT_TRUE(parseJson(R"( {"b":1,"a":[true,false,null],"b":"x"} )", &v));
  ASSERT_EQ(v.kind, JsonKind::Object);
  EXPECT_THAT(v.keys, ElementsAre("b", "a", "b"));
  ASSERT_EQ(v.items.size(), 3u);
  EXPECT_EQ(v.items[0].number, 1);
  ASSERT_EQ(v.items[1].kind, JsonKind::Array);
  EXPECT_EQ(v.items[1].items[0].boolean, true);
  EXPECT_EQ(v.items[1].items[1].kind, JsonKind::Bool);
  EXPECT_EQ(v.items[1].items[2].kind, JsonKind::Null);
  EXPECT_EQ(v.items[2].text, "x");
}

// Building, and dropping, a value far deeper than any call stack could recurse.
TEST(WireJsonReader, DeepNestingIsIterative) {
  const std::size_t depth = 100000;
  const std::string text = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_TRUE(parseJson(text, nullptr));
  // Without its first bracket the text closes one array more than it opens, so the surplus bracket
  // at the end must be refused.
  EXPECT_FALSE(parseJson(text.substr(1), nullptr));
  JsonValue v;
  ASSERT_TRUE(parseJson(text, &v));
  // The move hands the whole tree to copy, and the assignment after it drops all 100000 levels
  // inside the test body. A destructor that recursed per level could exhaust the stack there.
  JsonValue copy = std::move(v);
  copy = JsonValue{};
}

// Nested levels indent by two spaces, empty containers stay on one line, and the text ends without
// a line feed. Strings and numbers follow the writer's rules, as the escaped "<" and the -1.5e-7
// show.
TEST(WireJsonReader, PrettyPrinting) {
  JsonValue v;
  ASSERT_TRUE(parseJson(R"({"a":[1,{"b":null}],"c":{},"d":[],"e":"x<","f":-1.5e-7})", &v));
  EXPECT_EQ(prettyJson(v),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {\n"
            "      \"b\": null\n"
            "    }\n"
            "  ],\n"
            "  \"c\": {},\n"
            "  \"d\": [],\n"
            "  \"e\": \"x\\u003c\",\n"
            "  \"f\": -1.5e-7\n"
            "}");
}

// ---- Conformance cases ----------------------------------------------------------------------

std::filesystem::path conformanceDir() {
#ifdef BRAMBLINK_CONFORMANCE_DIR
  return BRAMBLINK_CONFORMANCE_DIR;
#else
  // Without a directory from the build, the path is worked out from this source file. If the
  // compiler was given a relative path, it resolves against the folder the test is run from.
  return std::filesystem::path(__FILE__).parent_path() /
         "../../../shared/conformance/json-test-suite/test_parsing";
#endif
}

// The implementation-defined cases this reader rejects: numbers beyond the float64 range, a
// byte order mark, and UTF-16 text. Every other i_ case is accepted (underflow reads as zero,
// bad UTF-8 and lone surrogates as U+FFFD, 500 levels of nesting are fine).
const std::set<std::string> rejectedImplementationCases = {
    "i_number_huge_exp.json",          "i_number_neg_int_huge_exp.json",
    "i_number_pos_double_huge_exp.json", "i_number_real_neg_overflow.json",
    "i_number_real_pos_overflow.json", "i_string_UTF-16LE_with_BOM.json",
    "i_string_utf16BE_no_BOM.json",    "i_string_utf16LE_no_BOM.json",
    "i_structure_UTF-8_BOM_empty_object.json",
};

TEST(WireJsonReader, ConformanceSuite) {
  const auto dir = conformanceDir();
  // Stops here with the path in the message, because the directory iterator below would throw on a
  // folder that does not exist.
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // A case is named by one letter and an underscore: y_ must be accepted, n_ must be refused,
    // and i_ is left to the implementation. Other names are skipped and not counted.
    if (name.size() < 2 || name[1] != '_') continue;
    // Binary mode keeps the bytes as stored; text mode on Windows would translate line ends and
    // could stop early at a control character.
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool want = name[0] == 'y' || (name[0] == 'i' && !rejectedImplementationCases.count(name));
    ++files;
    JsonValue v;
    const bool got = parseJson(text, &v);
    EXPECT_EQ(got, want) << name;
    EXPECT_EQ(parseJson(text, nullptr), got) << name << ": validating disagrees with building";
    if (!got) continue;
    // What the reader accepted prints as JSON that reads back to the same value.
    const std::string pretty = prettyJson(v);
    JsonValue again;
    ASSERT_TRUE(parseJson(pretty, &again)) << name << "\n" << pretty;
    // Comparing the two printed texts stands in for comparing the trees, and covers key order,
    // duplicates and number formatting together.
    EXPECT_EQ(prettyJson(again), pretty) << name;
  }
  // An empty or half-copied folder would otherwise pass without having checked anything.
  EXPECT_GT(files, 300);
}

// ---- Line framing ---------------------------------------------------------------------------

// Feeds the chunks as a stream would deliver them and lists what comes out: each line (empty
// ones included), then "<too long>" if the stream had to end.
std::vector<std::string> frameLines(const std::vector<std::string>& chunks) {
  LineFramer f;
  std::vector<std::string> out;
  std::string_view line;
  // Starting at NeedMore lets an empty list of chunks still go through the end-of-stream step.
  LineStatus s = LineStatus::NeedMore;
  for (const auto& chunk : chunks) {
    // Each chunk is added whole and then drained of complete lines before the next one. The line
    // is only a view, so it is copied into the result before the framer is called again.
    appendBytes(f, chunk);
    while ((s = nextLine(f, line)) == LineStatus::Line) out.emplace_back(line);
    if (s == LineStatus::TooLong) break;
  }
  // finishLine hands out a last line that has no line feed. It is skipped after TooLong, since a
  // stream that broke the limit delivers nothing more.
  if (s != LineStatus::TooLong) {
    while ((s = finishLine(f, line)) == LineStatus::Line) out.emplace_back(line);
  }
  if (s == LineStatus::TooLong) out.emplace_back("<too long>");
  return out;
}

// White space, including Unicode blanks such as U+00A0 and U+3000, is trimmed at both ends but
// kept inside a line. A terminated blank line comes out as an empty string, while a blank
// remainder at the end of the stream gives no line. Chunk borders must not matter: "x\ny" and
// "z\n\nw" give x, yz, an empty line and w.
TEST(WireFraming, Lines) {
  const struct {
    std::vector<std::string> chunks;
    std::vector<std::string> want;
  } cases[] = {
      {{"a\nb\nc\n"}, {"a", "b", "c"}},
      {{"{\"action\":\"x\"}\r\n", "a\r\r\n"}, {"{\"action\":\"x\"}", "a"}},
      {{"\n\r\n \t\n"}, {"", "", ""}},
      {{" \t a b \xC2\xA0\xE3\x80\x80\n"}, {"a b"}},
      {{"\xE2\x80\xA8\xE1\x9A\x80x\xE2\x80\x8A\xE2\x81\x9F\xC2\x85\v\f\n"}, {"x"}},
      {{"\xC2\xA9x\xE2\x80\x8B\n"}, {"\xC2\xA9x\xE2\x80\x8B"}},  // © and U+200B are not white space
      {{"a\nb"}, {"a", "b"}},                                    // last line without LF counts
      {{"a\n  \r"}, {"a"}},
      {{""}, {}},
      {{"a", "b", "\r", "\n", "c", "d", "\n"}, {"ab", "cd"}},
      {{"x\ny", "z\n\nw"}, {"x", "yz", "", "w"}},
  };
  for (const auto& c : cases) EXPECT_THAT(frameLines(c.chunks), ElementsAreArray(c.want));
}

TEST(WireFraming, LineLengthLimit) {
  const std::string longest(65535, 'x');  // with its LF exactly at the limit of 64 KiB
  const std::string tooLong(65536, 'x');
  auto pieces = [](const std::string& s, std::size_t n) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < s.size(); i += n) v.push_back(s.substr(i, n));
    return v;
  };
  // The limit applies to one line, not to a chunk: this chunk is larger than 64 KiB and both its
  // lines come through.
  EXPECT_THAT(frameLines({longest + "\nb\n"}), ElementsAre(longest, "b"));
  EXPECT_THAT(frameLines(pieces("a\n" + longest + "\n", 1000)), ElementsAre("a", longest));
  // The carriage return counts towards the limit although it is trimmed later. Here 65534
  // characters plus CR and LF make exactly 65536 bytes; the same ending on 65535 characters,
  // tested below, is one byte too many.
  EXPECT_THAT(frameLines({longest.substr(1) + "\r\n"}), ElementsAre(longest.substr(1)));
  EXPECT_THAT(frameLines({longest}), ElementsAre(longest));  // unterminated at the end
  // Lines completed before the oversized one are still delivered; the "b" after it is lost.
  EXPECT_THAT(frameLines({"a\n" + tooLong + "\nb\n"}), ElementsAre("a", "<too long>"));
  EXPECT_THAT(frameLines({longest + "\r\n"}), ElementsAre("<too long>"));
  EXPECT_THAT(frameLines({tooLong}), ElementsAre("<too long>"));
  // Detected as soon as the limit is reached, before any line feed arrives.
  LineFramer f;
  std::string_view line;
  // This leaves 65535 bytes waiting, where a line feed could still complete a legal line. One more
  // byte that is not a line feed makes that impossible.
  appendBytes(f, tooLong.substr(1));
  EXPECT_EQ(nextLine(f, line), LineStatus::NeedMore);
  appendBytes(f, "x");
  EXPECT_EQ(nextLine(f, line), LineStatus::TooLong);
}

TEST(WireFraming, BufferStaysBoundedOverALongStream) {
  LineFramer f;
  std::string stream;
  // Each line is one byte longer than the one before, so a lost, merged or repeated line shows up
  // in the size check below.
  for (int i = 0; i < 60; ++i) stream += std::string(60000 + i, 'a' + i % 26) + "\n";
  std::string_view line;
  int lines = 0;
  for (std::size_t at = 0; at < stream.size(); at += maxLineBytes) {
    appendBytes(f, std::string_view(stream).substr(at, maxLineBytes));
    // Measured right after the append, when the buffer is fullest: an unfinished line below the
    // limit plus one chunk of at most the limit. A framer that kept lines already handed out would
    // soon pass this bound.
    ASSERT_LE(f.buf.size(), 2 * maxLineBytes);
    while (nextLine(f, line) == LineStatus::Line) {
      EXPECT_EQ(line.size(), 60000u + lines);
      ++lines;
    }
  }
  EXPECT_EQ(lines, 60);
}

}  // namespace
