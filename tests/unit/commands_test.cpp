// The dispatcher and the command families against the recording fake: the action table against
// the index, the event sequences and pauses of every key, chord and pointer command, and the
// shared values the commands move.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "command_fixture.h"
#include "commands/general_commands.h"
#include "commands/input.h"
#include "commands/screen_size.h"
#include "core/media_clock.h"
#include "core/rounding.h"
#include "core/state.h"
#include "fake/fake_gdi.h"
#include "fake/fake_input.h"
#include "fake/fake_sleep.h"
#include "fake/fake_window.h"
#include "service/dispatch.h"
#include "service/snapshots.h"
#include "waiting.h"
#include "win/cursor.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    initSharedState();
    resetFakeWindows();
    resetFakeInput();
    resetFakeGdi();
  }
  void TearDown() override {
    endCommandSession();
    resetFakeSleep();  // lets the clock run again
  }

  static int cursorReads() { return fakeGdi.calls["GetCursorPos"]; }
};

// --- The table against the index ---

// The action index: every name the phone may send, by family.
const std::map<std::string, std::vector<std::string>> actionIndex = {
    {"sys.", {"volume", "brightness", "mute", "mute_toggle", "esc", "alt_tab", "next_app", "app_switcher", "prev_app",
              "screenshot", "activity_monitor", "launch_app", "activate_app"}},
    {"gen.", {"back", "undo", "redo", "cut", "copy", "paste"}},
    {"kbd.", {"backspace", "enter", "space", "esc", "char", "type"}},
    {"media.", {"play_pause", "next", "prev"}},
    {"win.", {"fullscreen"}},
    {"doc.", {"size_inc", "size_dec"}},
    {"mouse.", {"move", "drag", "click", "left_click", "middle_click", "double_click", "right_click", "left_down",
                "left_up", "scroll", "zoom_in", "zoom_out"}},
    {"trackpad.", {"stream_start", "stream_stop", "swipe3_up", "swipe3_down", "swipe4_left", "swipe4_right"}},
    {"browser.", {"new_tab", "close_tab", "next_tab", "prev_tab", "back", "forward", "reload", "search", "open_yt",
                  "open_url", "open_multi_url"}},
    {"safari.", {"new_tab", "close_tab", "next_tab", "prev_tab", "back", "forward", "reload", "focus_url"}},
    {"yt.", {"play_pause", "mute", "next", "prev", "rew5", "fwd5", "rew10", "fwd10", "scrub", "shorts_next",
             "shorts_prev", "shorts_like", "fullscreen"}},
    {"ppt.", {"start", "end", "next", "prev", "blackout", "whiteout", "slide.1", "new_slide", "dup_slide"}},
    {"ide.", {"save", "undo", "redo", "find", "palette", "quick_open", "toggle_panel", "comment", "quick_fix"}},
    {"finder.", {"open_selected", "new_folder", "duplicate", "trash", "copy_path", "rotate_right", "open_in_ps"}},
    {"vid.", {"split", "mark_in", "mark_out"}},
    {"ps.", {"undo", "redo", "zoom_in", "zoom_out", "transform", "free_transform", "duplicate_layer", "new_layer",
             "merge_down", "deselect", "invert", "fit_screen", "actual_pixels", "text.size_inc", "text.size_dec",
             "text.all_caps", "tool.brush", "tool.crop", "tool.text", "tool.shape", "tool.move", "tool.eraser",
             "tool.eyedropper", "text.bold", "text.italic", "text.underline", "text.align_left",
             "text.align_center", "text.align_right", "shape.target_fill", "shape.target_stroke", "color",
             "brush_size", "text.size_scrub", "text.leading_inc", "text.leading_dec", "text.tracking_inc",
             "text.tracking_dec", "shape.stroke_scrub", "apply_adjustment"}},
};

TEST(ActionTable, HoldsEveryIndexedNameOnceAndNothingElse) {
  std::set<std::string> indexed;
  for (const auto& [prefix, names] : actionIndex)
    for (const auto& n : names) EXPECT_TRUE(indexed.insert(prefix + n).second) << prefix + n;
  ASSERT_EQ(indexed.size(), 149u);

  std::multiset<std::string> rows;
  for (auto family : {generalActions(), pointerActions(), browserActions(), appShortcutActions(), photoshopActions()})
    for (const auto& row : family) {
      rows.insert(std::string(row.name));
      EXPECT_NE(row.run, nullptr) << row.name;
    }
  for (const auto& name : rows) {
    EXPECT_EQ(rows.count(name), 1u) << name << " has several rows";
    EXPECT_TRUE(indexed.count(name)) << name << " is not in the index";
  }
  for (const auto& name : indexed) {
    EXPECT_TRUE(rows.count(name)) << name << " has no row";
    EXPECT_NE(findAction(name), nullptr) << name;
  }
}

// Quick actions run on the network task, where a pause or a started program would hold up every
// phone's traffic: with any argument they only move, press, turn the wheel or set a flag.
TEST_F(Commands, QuickActionsNeverPauseOrStartAnything) {
  std::set<std::string> quick;
  for (auto family : {generalActions(), pointerActions(), browserActions(), appShortcutActions(), photoshopActions()})
    for (const auto& row : family)
      if (row.quick) quick.insert(std::string(row.name));
  EXPECT_EQ(quick, (std::set<std::string>{"mouse.move", "mouse.drag", "mouse.left_down", "mouse.left_up",
                                           "mouse.scroll", "trackpad.stream_start", "trackpad.stream_stop"}));
  EXPECT_FALSE(isQuickAction("mouse.click"));
  EXPECT_FALSE(isQuickAction("Mouse.move"));
  for (const auto& act : quick)
    for (const char* text : {"", "5,-3", "-40|12", "1e300,1e300", "zoom", "x"}) {
      const Events events = run(act, 1.0, text);
      for (const auto& e : events) {
        EXPECT_FALSE(e.starts_with("sleep")) << act << " '" << text << "': " << e;
        EXPECT_FALSE(e.starts_with("CreateProcessW") || e.starts_with("ShellExecuteExW")) << act << ": " << e;
      }
    }
}

// On Windows an arrow, Home, End, Page Up/Down, Insert or Delete without the extended flag is the
// keypad's key, a digit while NumLock is on ("ppt.next" would type a 6 into the slide), and a key
// without its scan code is no key to a program that reads scan codes. No action, in any context
// and with any argument, sends either; the extended keys the actions use all appear.
TEST_F(Commands, EveryActionSendsEachKeyWithItsScanCodeAndExtendedFlag) {
  const std::vector<std::vector<std::string>> fronts = {
      {},
      {"Deck - PowerPoint", "PPTFrameClass", "C:\\Office\\POWERPNT.EXE"},
      {"Video - YouTube - Google Chrome", "Chrome_WidgetWin_1", "C:\\Chrome\\chrome.exe"},
      {"Documents", "CabinetWClass", "C:\\Windows\\explorer.exe"},
      {"main.cpp - Visual Studio Code", "Chrome_WidgetWin_1", "C:\\VS Code\\Code.exe"},
      {"poster.psd @ 50%", "Photoshop", "C:\\Adobe\\Photoshop.exe"},
  };
  std::set<std::string> keysSeen;
  for (const auto& front : fronts) {
    resetFakeWindows();
    if (!front.empty()) fakeWindows.foreground = addFakeWindow(front[0], front[1], front[2]);
    for (const auto& [prefix, names] : actionIndex)
      for (const auto& name : names) {
        for (const auto& [value, text] : std::vector<std::pair<std::optional<double>, std::optional<std::string>>>{
                 {std::nullopt, std::nullopt}, {1.0, "5,-3"}, {0.0, "a"}})
          for (const auto& e : run(prefix + name, value, text)) {
            EXPECT_FALSE(e.starts_with("keybd_event(") || e.starts_with("Keypad") || e.starts_with("menu opened"))
                << prefix + name << " in front of '" << (front.empty() ? "" : front[0]) << "': " << e;
            if (e.ends_with(" down") && !e.starts_with("Keypad")) keysSeen.insert(e.substr(0, e.size() - 5));
          }
        endCommandSession();
      }
  }
  for (const char* key : {"Left", "Right", "Up", "Down", "Delete", "Win", "VolUp", "VolDown", "VolMute",
                          "MediaPlay", "MediaNext", "MediaPrev"})
    EXPECT_TRUE(keysSeen.count(key)) << key;
}

// The fake is as strict as Windows about the keys the program gets wrong most easily.
TEST_F(Commands, TheFakeKeyboardTakesAKeyAsWindowsDoes) {
  struct Case {
    BYTE vk, scan;
    DWORD flags;
    bool numLock;
    const char* logged;
  };
  const Case cases[] = {
      {VK_LEFT, 0x4B, KEYEVENTF_EXTENDEDKEY, true, "Left down"},
      {VK_LEFT, 0x4B, 0, true, "Keypad4 down"},
      {VK_RIGHT, 0x4D, KEYEVENTF_KEYUP, true, "Keypad6 up"},
      {VK_DELETE, 0x53, 0, true, "Keypad. down"},
      {VK_LEFT, 0x4B, 0, false, "KeypadLeft down"},
      {VK_LEFT, 0, KEYEVENTF_EXTENDEDKEY, true, "keybd_event(0x00000025, 0x00000000, 0x00000001, 0)"},
      {'A', 0, 0, true, "keybd_event(0x00000041, 0x00000000, 0x00000000, 0)"},
      {VK_RETURN, 0x1C, KEYEVENTF_EXTENDEDKEY, true, "keybd_event(0x0000000d, 0x0000001c, 0x00000001, 0)"},
      {VK_LWIN, 0x5B, 0, true, "keybd_event(0x0000005b, 0x0000005b, 0x00000000, 0)"},
  };
  for (const auto& c : cases) {
    clearFakeInputEvents();
    fakeInput.numLockOn = c.numLock;
    win::keybd_event(c.vk, c.scan, c.flags, 0);
    EXPECT_THAT(fakeInputEvents(), ElementsAre(c.logged));
  }
  fakeInput.numLockOn = true;

  // A lone Alt opens the menu of the window in front; a key between, or a change of window, does not.
  const HWND notes = addFakeWindow("Notes", "Notepad", "C:\\Windows\\notepad.exe");
  fakeWindows.foreground = notes;
  EXPECT_THAT(run("gen.back"), ::testing::Not(::testing::Contains(::testing::StartsWith("menu"))));
  clearFakeInputEvents();
  tapVk(VK_MENU);
  EXPECT_THAT(fakeInputEvents(), ElementsAre("Alt down", "sleep 12", "Alt up",
                                             "menu opened in " + std::to_string(reinterpret_cast<uintptr_t>(notes))));
}

TEST_F(Commands, UnknownWrongCaseAndPaddedNamesDoNothing) {
  for (const std::string& act : std::vector<std::string>{"", "Sys.mute", "SYS.MUTE", " sys.mute", "sys.mute ", "sys.mute\n", "sys.", "sys",
                                "mute", std::string("sys.mute\0", 9), "media.play_pause.", "kbd.type2"}) {
    EXPECT_EQ(findAction(act), nullptr) << act;
    EXPECT_THAT(run(act, 1, "a"), IsEmpty()) << act;
  }
  EXPECT_FALSE(curMuted);
  EXPECT_FALSE(curPlaying);
  EXPECT_DOUBLE_EQ(curVolume, 0.65);
}

TEST(CommandArgs, TextBeforeStringValueAndZeroForAMissingValue) {
  IncomingCmd c;
  c.Action = " as sent ";
  EXPECT_EQ(deriveCommandArgs(c).act, " as sent ");
  EXPECT_EQ(deriveCommandArgs(c).val, 0);
  EXPECT_EQ(deriveCommandArgs(c).str, "");
  c.StringValue = "sv";
  EXPECT_EQ(deriveCommandArgs(c).str, "sv");
  c.Text = "";  // present, even empty, it wins
  EXPECT_EQ(deriveCommandArgs(c).str, "");
  c.Value = -2.5;
  EXPECT_EQ(deriveCommandArgs(c).val, -2.5);
}

// --- Keys and chords ---

TEST_F(Commands, KeyAndChordActionsSendTheirEventsWithTheirPauses) {
  const std::vector<std::pair<std::string, Events>> cases = {
      {"sys.mute", tap("VolMute")},
      {"sys.mute_toggle", tap("VolMute")},
      {"sys.esc", tap("Esc")},
      {"sys.alt_tab", chord({"Alt"}, "Esc")},
      {"sys.next_app", chord({"Alt"}, "Esc")},
      {"sys.app_switcher", chord({"Alt"}, "Esc")},
      {"sys.prev_app", chord({"Alt", "Shift"}, "Esc")},
      {"sys.screenshot", chord({"Win", "Shift"}, "S")},
      {"sys.activity_monitor", chord({"Ctrl", "Shift"}, "Esc")},
      {"gen.back", chord({"Alt"}, "Left")},
      {"gen.undo", chord({"Ctrl"}, "Z")},
      {"gen.redo", chord({"Ctrl"}, "Y")},
      {"gen.cut", chord({"Ctrl"}, "X")},
      {"gen.copy", chord({"Ctrl"}, "C")},
      {"gen.paste", chord({"Ctrl"}, "V")},
      {"kbd.backspace", tap("Back")},
      {"kbd.enter", tap("Enter")},
      {"kbd.space", tap("Space")},
      {"kbd.esc", tap("Esc")},
      {"media.play_pause", tap("MediaPlay")},
      {"media.next", tap("MediaNext")},
      {"media.prev", tap("MediaPrev")},
      {"win.fullscreen", tap("F")},
      {"doc.size_inc", chord({"Ctrl", "Shift"}, "Period")},
      {"doc.size_dec", chord({"Ctrl", "Shift"}, "Comma")},
      {"trackpad.swipe3_up", chord({"Win"}, "Tab")},
      {"trackpad.swipe3_down", chord({"Win"}, "D")},
      {"trackpad.swipe4_left", chord({"Ctrl", "Win"}, "Right")},
      {"trackpad.swipe4_right", chord({"Ctrl", "Win"}, "Left")},
      {"browser.new_tab", chord({"Ctrl"}, "T")},
      {"browser.close_tab", chord({"Ctrl"}, "W")},
      {"browser.next_tab", chord({"Ctrl"}, "Tab")},
      {"browser.prev_tab", chord({"Ctrl", "Shift"}, "Tab")},
      {"browser.back", chord({"Alt"}, "Left")},
      {"browser.forward", chord({"Alt"}, "Right")},
      {"browser.reload", chord({"Ctrl"}, "R")},
      {"browser.search", chord({"Ctrl"}, "L")},
      {"safari.new_tab", chord({"Ctrl"}, "T")},
      {"safari.close_tab", chord({"Ctrl"}, "W")},
      {"safari.next_tab", chord({"Ctrl"}, "Tab")},
      {"safari.prev_tab", chord({"Ctrl", "Shift"}, "Tab")},
      {"safari.back", chord({"Alt"}, "Left")},
      {"safari.forward", chord({"Alt"}, "Right")},
      {"safari.reload", chord({"Ctrl"}, "R")},
      {"safari.focus_url", chord({"Ctrl"}, "L")},
      {"yt.play_pause", tap("K")},
      {"yt.mute", tap("VolMute")},
      {"yt.next", chord({"Shift"}, "N")},
      {"yt.prev", chord({"Shift"}, "P")},
      {"yt.shorts_next", tap("Down")},
      {"yt.shorts_prev", tap("Up")},
      {"yt.shorts_like", tap("L")},
      {"yt.fullscreen", tap("F")},
      {"ppt.start", tap("F5")},
      {"ppt.end", tap("Esc")},
      {"ppt.next", tap("Right")},
      {"ppt.prev", tap("Left")},
      {"ppt.blackout", tap("B")},
      {"ppt.whiteout", tap("W")},
      {"ppt.slide.1", tap("1") + Events{"sleep 15"} + tap("Enter")},
      {"ppt.new_slide", chord({"Ctrl"}, "M")},
      {"ppt.dup_slide", chord({"Ctrl"}, "D")},
      {"ide.save", chord({"Ctrl"}, "S")},
      {"ide.undo", chord({"Ctrl"}, "Z")},
      {"ide.redo", chord({"Ctrl"}, "Y")},
      {"ide.find", chord({"Ctrl"}, "F")},
      {"ide.palette", chord({"Ctrl", "Shift"}, "P")},
      {"ide.quick_open", chord({"Ctrl"}, "P")},
      {"ide.toggle_panel", chord({"Ctrl"}, "J")},
      {"ide.comment", chord({"Ctrl"}, "Slash")},
      {"ide.quick_fix", chord({"Ctrl"}, "Period")},
      {"finder.open_selected", tap("Enter")},
      {"finder.new_folder", chord({"Ctrl", "Shift"}, "N")},
      {"finder.duplicate", chord({"Ctrl"}, "C") + Events{"sleep 35"} + chord({"Ctrl"}, "V")},
      {"finder.trash", tap("Delete")},
      {"finder.copy_path", chord({"Ctrl", "Shift"}, "C")},
      {"finder.rotate_right", chord({"Ctrl"}, "R")},
      {"vid.split", chord({"Ctrl"}, "K")},
      {"vid.mark_in", tap("I")},
      {"vid.mark_out", tap("O")},
  };
  for (const auto& [act, expected] : cases) EXPECT_THAT(run(act, 0.7, "ignored"), ElementsAreArray(expected)) << act;
}

TEST_F(Commands, ChordsHoldModifiersInWrittenOrderAndReleaseInReverse) {
  // The notation the table above relies on, spelled out once.
  EXPECT_THAT(run("finder.new_folder"), ElementsAre("Ctrl down", "Shift down", "sleep 12", "N down", "sleep 12",
                                                     "N up", "Shift up", "Ctrl up"));
  resetFakeInput();
  tapShortcut({}, 'Q');
  EXPECT_THAT(fakeInputEvents(), ElementsAre("sleep 12", "Q down", "sleep 12", "Q up"));
  resetFakeInput();
  tapVk(VK_F5);
  EXPECT_THAT(fakeInputEvents(), ElementsAre("F5 down", "sleep 12", "F5 up"));
}

// --- Unicode typing ---

TEST_F(Commands, TypedTextArrivesAsUtf16UnitsInFortyByteRecords) {
  struct Case {
    const char* text;
    Events expected;
  };
  const Case cases[] = {
      {"İş", {"type U+0130", "type U+015F"}},
      {"ğüÖç€", {"type U+011F", "type U+00FC", "type U+00D6", "type U+00E7", "type U+20AC"}},
      {"😀", {"type U+D83D", "type U+DE00"}},  // one pair per surrogate
      {"a b", {"type U+0061", "type U+0020", "type U+0062"}},
      // Bad UTF-8 (here a surrogate encoded on its own) types U+FFFD per byte, never a lone surrogate.
      {"\xED\xA0\x80", {"type U+FFFD", "type U+FFFD", "type U+FFFD"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_THAT(run("kbd.type", std::nullopt, c.text), ElementsAreArray(c.expected)) << c.text;
  EXPECT_THAT(run("kbd.char", std::nullopt, "x"), ElementsAre("type U+0078"));
  // A NUL inside refuses the whole text.
  EXPECT_THAT(run("kbd.type", std::nullopt, std::string("ab\0cd", 5)), IsEmpty());
}

TEST_F(Commands, PresentEmptyTextWinsOverStringValue) {
  IncomingCmd c = command("kbd.type", std::nullopt, "");
  c.StringValue = "sv";
  resetFakeInput();
  handleCommand(c);
  EXPECT_THAT(fakeInputEvents(), IsEmpty());
  c.Text.reset();
  handleCommand(c);
  EXPECT_THAT(fakeInputEvents(), ElementsAre("type U+0073", "type U+0076"));
}

TEST_F(Commands, LongTextTypesEveryUnitInOrder) {
  std::string text;
  for (int i = 0; i < 60 * 1024; ++i) text += static_cast<char>('a' + i % 26);
  const Events events = run("kbd.type", std::nullopt, text);
  ASSERT_EQ(events.size(), text.size());
  for (std::size_t i = 0; i < text.size(); i += 997) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "type U+%04X", static_cast<unsigned>(text[i]));
    ASSERT_EQ(events[i], expected) << i;
  }
}

// --- Coordinate pairs ---

// While Windows drops injected input (an elevated window in front), typed text is counted as
// refused, a press and a release per UTF-16 unit. A chord goes through keybd_event, which reports
// nothing, so it cannot be counted. When Windows stops a unit after its press, the release follows
// on its own, so no key stays down. Either way nothing the phone sees changes.
TEST_F(Commands, RefusedOrCutInputIsCountedAndChangesNothingThePhoneSees) {
  // A snapshot without the telemetry figures, which are modelled afresh at every build.
  const auto phoneView = [] {
    SyncPacket p = buildSyncPacket();
    p.CpuUsage = p.RamUsage = p.GpuUsage = p.CpuTemp = p.GpuTemp = p.Fps = 0;
    std::string json;
    appendSyncPacketJson(json, p);
    return json;
  };
  const std::string before = phoneView();
  const struct {
    const char* act;
    std::optional<std::string> text;
    bool refusing;   // Windows drops every injected event
    UINT takesAtMost;  // SendInput inserts at most this many records a call (0: all)
    Events expected;
    uint64_t refused;
  } cases[] = {
      {"kbd.type", "Ağ\xF0\x9F\x98\x80", true, 0, {}, 8},  // A, ğ and an emoji's two surrogates
      {"kbd.char", "x", true, 0, {}, 2},
      {"gen.copy", std::nullopt, true, 0, {"sleep 12", "sleep 12"}, 0},
      {"kbd.type", "Ağ", false, 1, {"U+0041 down", "U+0041 up", "U+011F down", "U+011F up"}, 0},
      {"kbd.char", "x", false, 1, {"U+0078 down", "U+0078 up"}, 0},
  };
  for (const auto& c : cases) {
    refusedInputEvents = 0;
    resetFakeInput();
    fakeInput.refusesInput = c.refusing;
    fakeInput.sendInputTakesAtMost = c.takesAtMost;
    EXPECT_THAT(run(c.act, std::nullopt, c.text), ElementsAreArray(c.expected)) << c.act;
    EXPECT_EQ(refusedInputEvents.load(), c.refused) << c.act;
  }
  EXPECT_EQ(phoneView(), before);
}

TEST(SplitCoordPair, ReadsTwoDecimalNumbersBetweenCommasAndBars) {
  struct Case {
    const char* text;
    std::optional<std::pair<double, double>> expected;
  };
  const Case cases[] = {
      {"12.5,-3", std::pair{12.5, -3.0}},
      {"4|7", std::pair{4.0, 7.0}},
      {"  4 , 7  ", std::pair{4.0, 7.0}},
      {"\t4|\n7", std::pair{4.0, 7.0}},
      {"4,,7", std::pair{4.0, 7.0}},
      {",4,7,", std::pair{4.0, 7.0}},
      {"|,4|,|7,|", std::pair{4.0, 7.0}},
      {"+1e2,.5", std::pair{100.0, 0.5}},
      {"-0.25,1E-1", std::pair{-0.25, 0.1}},
      {"1e300,-1e300", std::pair{1e300, -1e300}},
      {"4", std::nullopt},
      {"4,7,9", std::nullopt},
      {"4 7", std::nullopt},
      {"x,7", std::nullopt},
      {"4,7x", std::nullopt},
      {"", std::nullopt},
      {",|,", std::nullopt},
      {"inf,1", std::nullopt},
      {"nan,1", std::nullopt},
      {"1,-infinity", std::nullopt},
      {"0x10,1", std::nullopt},
      {"--1,1", std::nullopt},
      {"+-1,1", std::nullopt},
      {"1e999,1", std::nullopt},  // beyond the double range
      {"1,", std::nullopt},
      {"1, ", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = splitCoordPair(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
    if (got) {
      EXPECT_DOUBLE_EQ(got->x, c.expected->first) << c.text;
      EXPECT_DOUBLE_EQ(got->y, c.expected->second) << c.text;
    }
  }
}

TEST(IntegerConversion, TruncatesRoundsAndSaturates) {
  EXPECT_EQ(truncToInt32(-2.9), -2);
  EXPECT_EQ(truncToInt32(2.9), 2);
  EXPECT_EQ(truncToInt32(1e300), 2147483647);
  EXPECT_EQ(truncToInt32(-1e300), -2147483647 - 1);
  EXPECT_EQ(roundToInt32(2.5), 3);
  EXPECT_EQ(roundToInt32(-2.5), -3);
  EXPECT_EQ(roundToInt32(100.49), 100);
  EXPECT_EQ(roundToInt32(1e300), 2147483647);
  EXPECT_EQ(roundToInt32(-2147483648.6), -2147483647 - 1);
  EXPECT_EQ(roundToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(truncToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
}

// --- Volume, brightness, mute, play/pause ---

TEST_F(Commands, VolumeTapsTowardTheWantedLevel) {
  struct Case {
    std::optional<double> val;
    const char* key;
    int taps;
    double volumeAfter;
  };
  const Case cases[] = {
      {0.5, "VolDown", 4, 0.5},    // 3.75 rounds to 4
      {0.68, "VolUp", 1, 0.68},    // 0.75 rounds to 1
      {0.655, "VolUp", 0, 0.655},  // below 1 % of change: no tap, still remembered
      {0.675, "VolUp", 1, 0.675},  // 0.625 rounds to 1
      {0.67, "VolUp", 1, 0.67},    // 0.5 rounds away from zero
      {0.662, "VolUp", 1, 0.662},  // 0.3 rounds to 0, but the change exceeds 1 %
      {2, "VolUp", 6, 1},          // 34 capped at 6
      {std::nullopt, "VolDown", 6, 0},  // no value aims at 0
      {-5, "VolDown", 6, 0},
      {1e308, "VolUp", 6, 1},
      {0.65, "VolDown", 0, 0.65},
  };
  for (const auto& c : cases) {
    curVolume = 0.65;
    Events expected;
    for (int i = 0; i < c.taps; ++i) expected = expected + tap(c.key);
    EXPECT_THAT(run("sys.volume", c.val), ElementsAreArray(expected)) << c.val.value_or(-99);
    EXPECT_DOUBLE_EQ(curVolume, c.volumeAfter);
  }
}

TEST(BrightnessScript, NamesThePercentage) {
  EXPECT_EQ(brightnessScript(50),
            "try { (Get-WmiObject -Namespace root/WMI -Class WmiMonitorBrightnessMethods).WmiSetBrightness(1, 50) } "
            "catch {}");
  EXPECT_EQ(brightnessScript(0),
            "try { (Get-WmiObject -Namespace root/WMI -Class WmiMonitorBrightnessMethods).WmiSetBrightness(1, 0) } "
            "catch {}");
}

TEST_F(Commands, BrightnessIsClampedAndRemembered) {
  for (const auto& [val, expected] : std::vector<std::pair<double, double>>{{0.5, 0.5}, {-1, 0}, {7, 1}, {0.333, 0.333}}) {
    EXPECT_THAT(run("sys.brightness", val), IsEmpty());  // a script, no keys
    EXPECT_DOUBLE_EQ(curBrightness, expected);
  }
}

TEST_F(Commands, TogglesFlipTheirValueEveryTime) {
  run("sys.mute");
  EXPECT_TRUE(curMuted);
  run("sys.mute");
  EXPECT_FALSE(curMuted);
  run("yt.mute");
  EXPECT_TRUE(curMuted);
  run("sys.mute_toggle");
  EXPECT_FALSE(curMuted);
  run("media.play_pause");
  EXPECT_TRUE(curPlaying);
  run("yt.play_pause");
  EXPECT_FALSE(curPlaying);
}

// --- Scrubber ---

TEST_F(Commands, StepsMoveThePositionEstimateWithinTheVideo) {
  seekMediaClock(0.5);
  EXPECT_THAT(run("yt.fwd10"), ElementsAreArray(tap("L")));
  EXPECT_NEAR(readMediaClock().fraction, 0.5 + 10.0 / 180, 1e-12);
  EXPECT_NEAR(readMediaClock().seconds, 100, 1e-9);
  seekMediaClock(0.01);
  EXPECT_THAT(run("yt.rew5"), ElementsAreArray(tap("Left")));
  EXPECT_EQ(readMediaClock().fraction, 0);
  EXPECT_EQ(readMediaClock().seconds, 0);
  seekMediaClock(0.99);
  EXPECT_THAT(run("yt.fwd5"), ElementsAreArray(tap("Right")));
  EXPECT_EQ(readMediaClock().fraction, 1);
  EXPECT_EQ(readMediaClock().seconds, 180);
  seekMediaClock(0.5);
  EXPECT_THAT(run("yt.rew10"), ElementsAreArray(tap("J")));
  EXPECT_NEAR(readMediaClock().fraction, 0.5 - 10.0 / 180, 1e-12);
}

TEST_F(Commands, ScrubJumpsByTenthsAndNudgesWithinOne) {
  struct Case {
    double from, to;
    Events expected;
    double after;
  };
  const Case cases[] = {
      {0.31, 0.55, tap("5"), 0.55},
      {0.31, 0.33, tap("Right"), 0.33},
      {0.31, 0.32, {}, 0.32},
      {0.33, 0.31, tap("Left"), 0.31},
      {0.95, 1.0, tap("Right"), 1},
      {0.5, 1.4, tap("9"), 1},
      {1.0, 0.97, tap("9"), 0.97},
      {0.5, -3, tap("0"), 0},
      {0.5, 1e308, tap("9"), 1},
  };
  for (const auto& c : cases) {
    seekMediaClock(c.from);
    EXPECT_THAT(run("yt.scrub", c.to), ElementsAreArray(c.expected)) << c.from << " -> " << c.to;
    EXPECT_DOUBLE_EQ(readMediaClock().fraction, c.after);
    EXPECT_DOUBLE_EQ(readMediaClock().seconds, 180 * c.after);
  }
}

// --- Pointer ---

TEST_F(Commands, FirstMoveReadsTheCursorThenAccumulatesFractions) {
  fakeGdi.cursorPos = {100, 300};
  EXPECT_THAT(run("mouse.move", std::nullopt, "0.4,0"), ElementsAre("SetCursorPos 100,300"));
  EXPECT_EQ(cursorReads(), 1);
  EXPECT_THAT(run("mouse.move", std::nullopt, "0.4,0"), ElementsAre("SetCursorPos 101,300"));  // 100.8
  // 100.5 and 299.5: halves round away from zero.
  EXPECT_THAT(run("mouse.drag", std::nullopt, "-0.3|-0.5"), ElementsAre("SetCursorPos 101,300"));
  EXPECT_NEAR(virtualCurX, 100.5, 1e-9);
  EXPECT_DOUBLE_EQ(virtualCurY, 299.5);
  EXPECT_THAT(run("mouse.drag", std::nullopt, "-0.2|-0.1"), ElementsAre("SetCursorPos 100,299"));
  EXPECT_EQ(cursorReads(), 1);
}

TEST_F(Commands, MovesStayOnThePrimaryScreen) {
  virtualCurX = 1900;
  virtualCurY = 500;
  lastMouseMoveMs = unixMs() + 60'000;  // "just moved", however slowly the test runs
  EXPECT_THAT(run("mouse.move", std::nullopt, "50,0"), ElementsAre("SetCursorPos 1919,500"));
  EXPECT_THAT(run("mouse.move", std::nullopt, "50,0"), ElementsAre("SetCursorPos 1919,500"));
  EXPECT_THAT(run("mouse.move", std::nullopt, "-5000,-5000"), ElementsAre("SetCursorPos 0,0"));
  EXPECT_THAT(run("mouse.move", std::nullopt, "1e300,1e300"), ElementsAre("SetCursorPos 1919,1079"));
  // The screen's size is read once, not per move; a display change is noticed when the window
  // hears of it. A tiny screen still leaves a 100-pixel square.
  fakeGdi.screenW = fakeGdi.screenH = 50;
  EXPECT_THAT(run("mouse.move", std::nullopt, "-919,-79"), ElementsAre("SetCursorPos 1000,1000"));
  refreshPrimaryScreenSize();
  EXPECT_THAT(run("mouse.move", std::nullopt, "500,500"), ElementsAre("SetCursorPos 100,100"));
}

// The real cursor is read again only when the last move is more than 1.5 s old. The clock is
// held, so "ago" is exact however slowly the test runs.
TEST_F(Commands, MoveRereadsTheCursorOnlyAfterAPause) {
  const int64_t now = 1'700'000'000'000;
  holdFakeClock(now);
  const struct {
    int64_t sinceLastMove;
    bool rereads;
  } cases[] = {{2000, true}, {1000, false}, {1500, false}, {1501, true}, {0, false}};
  for (const auto& c : cases) {
    virtualCurX = 10;
    virtualCurY = 10;
    fakeGdi.cursorPos = {700, 400};
    lastMouseMoveMs = now - c.sinceLastMove;
    const int readsBefore = cursorReads();
    const char* expected = c.rereads ? "SetCursorPos 701,401" : "SetCursorPos 11,11";
    EXPECT_THAT(run("mouse.move", std::nullopt, "1,1"), ElementsAre(expected)) << c.sinceLastMove;
    EXPECT_EQ(cursorReads() - readsBefore, c.rereads ? 1 : 0) << c.sinceLastMove;
    EXPECT_EQ(lastMouseMoveMs, now) << "the move is stamped with the time it ran";
  }
}

TEST_F(Commands, AnUnreadableCursorNeverMakesTheMoveJump) {
  fakeGdi.failAt["GetCursorPos"] = 1;
  EXPECT_THAT(run("mouse.move", std::nullopt, "5,5"), IsEmpty());  // no position known yet
  EXPECT_THAT(run("mouse.move", std::nullopt, "5,5"), ElementsAre("SetCursorPos 965,545"));
  fakeGdi.failAt["GetCursorPos"] = 3;  // the next read
  lastMouseMoveMs = unixMs() - 2000;
  EXPECT_THAT(run("mouse.move", std::nullopt, "1,1"), ElementsAre("SetCursorPos 966,546"));  // kept the last
}

TEST_F(Commands, InvalidPairsChangeNothing) {
  for (const char* text : {"", "5", "1,2,3", "a,b", "nan,1", "1 2"}) {
    EXPECT_THAT(run("mouse.move", std::nullopt, text), IsEmpty()) << text;
    EXPECT_THAT(run("mouse.scroll", std::nullopt, text), IsEmpty()) << text;
  }
  EXPECT_EQ(lastMouseMoveMs, 0);
  EXPECT_EQ(virtualCurX, -1);
}

TEST_F(Commands, MovesHoldBackSnapshotsWithoutTouchingTheDesktop) {
  holdFakeClock(1'700'000'000'000);
  run("mouse.move", std::nullopt, "1,1");
  const int callsBefore = fakeWindows.calls;
  advanceFakeClock(449);
  EXPECT_FALSE(periodicSnapshotTurn());
  EXPECT_EQ(fakeWindows.calls, callsBefore);  // no window was enumerated for a snapshot
}

TEST_F(Commands, ButtonsAndWheelSendTheirMouseEvents) {
  const std::vector<std::pair<std::pair<std::string, std::string>, Events>> cases = {
      {{"mouse.click", ""}, {"LEFTDOWN", "sleep 15", "LEFTUP"}},
      {{"mouse.left_click", ""}, {"LEFTDOWN", "sleep 15", "LEFTUP"}},
      {{"mouse.middle_click", ""}, {"LEFTDOWN", "sleep 15", "LEFTUP"}},
      {{"mouse.right_click", ""}, {"RIGHTDOWN", "sleep 15", "RIGHTUP"}},
      {{"mouse.double_click", ""},
       {"LEFTDOWN", "sleep 12", "LEFTUP", "sleep 35", "LEFTDOWN", "sleep 12", "LEFTUP", "sleep 35"}},
      {{"mouse.left_down", ""}, {"LEFTDOWN"}},
      {{"mouse.left_up", ""}, {"LEFTUP"}},
      {{"mouse.zoom_in", ""}, {"Ctrl down", "sleep 8", "WHEEL 0x00000078", "sleep 8", "Ctrl up"}},
      {{"mouse.zoom_out", ""}, {"Ctrl down", "sleep 8", "WHEEL 0xffffff88", "sleep 8", "Ctrl up"}},
      // Vertical from the second number, horizontal from the first with its sign reversed,
      // truncated toward zero; 0.1 and below is no movement.
      {{"mouse.scroll", "0,-2.5"}, {"WHEEL 0xffffffe2"}},
      {{"mouse.scroll", "3,0"}, {"HWHEEL 0xffffffdc"}},
      {{"mouse.scroll", "-3,10"}, {"WHEEL 0x00000078", "HWHEEL 0x00000024"}},
      {{"mouse.scroll", "0.05,0.1"}, {}},
      {{"mouse.scroll", "0.19,-0.19"}, {"WHEEL 0xfffffffe", "HWHEEL 0xfffffffe"}},
      {{"mouse.scroll", "-1e300,1e300"}, {"WHEEL 0x7fffffff", "HWHEEL 0x7fffffff"}},
  };
  for (const auto& [cmd, expected] : cases) {
    EXPECT_THAT(run(cmd.first, std::nullopt, cmd.second), ElementsAreArray(expected)) << cmd.first << " " << cmd.second;
    endCommandSession();
  }
}

TEST_F(Commands, EndOfSessionReleasesAHeldLeftButtonOnce) {
  resetFakeInput();
  handleCommand(command("mouse.left_down"));
  handleCommand(command("mouse.drag", std::nullopt, "5,5"));
  endCommandSession();
  endCommandSession();
  EXPECT_THAT(fakeInputEvents(), ElementsAre("LEFTDOWN", "SetCursorPos 965,545", "LEFTUP"));

  // A normal pair, or a click after the press, leaves nothing to release.
  for (const char* closing : {"mouse.left_up", "mouse.click", "mouse.double_click"}) {
    resetFakeInput();
    handleCommand(command("mouse.left_down"));
    handleCommand(command(closing));
    const Events before = fakeInputEvents();
    endCommandSession();
    EXPECT_EQ(fakeInputEvents(), before) << closing;
    EXPECT_EQ(std::count(before.begin(), before.end(), "LEFTUP"), closing == std::string("mouse.double_click") ? 2 : 1);
  }
}

class ConcurrentCommands : public Commands {};

TEST_F(ConcurrentCommands, ConnectionsKeepTheirOwnButtonState) {
  // Each connection's commands run on its own reader task: phone B's connection ending must not
  // release the button that phone A holds, and A's own end releases it.
  resetFakeInput();
  std::promise<void> aHolds, bEnded;
  std::future<void> aHeld = aHolds.get_future(), bEnd = bEnded.get_future();
  TestTasks a, b;
  // Each task stands for a phone's command worker, which joins the display first.
  startTestTask(a, [&] {
    win::joinDisplay();
    handleCommand(command("mouse.left_down"));
    aHolds.set_value();
    arrives(bEnd);
    endCommandSession();
  });
  ASSERT_TRUE(arrives(aHeld));
  startTestTask(b, [] {
    win::joinDisplay();
    handleCommand(command("mouse.move", std::nullopt, "1,1"));
    endCommandSession();
  });
  finishTestTasks(b);
  bEnded.set_value();
  finishTestTasks(a);
  EXPECT_THAT(fakeInputEvents(), ElementsAre("LEFTDOWN", "SetCursorPos 961,541", "LEFTUP"));
}

TEST_F(Commands, StreamSwitchSetsModeAndActivity) {
  struct Case {
    const char* act;
    std::optional<std::string> text;
    bool active;
    const char* mode;
  };
  const Case cases[] = {
      {"trackpad.stream_start", "zoom", true, "zoom"},
      {"trackpad.stream_stop", std::nullopt, false, "zoom"},  // the mode stays
      {"trackpad.stream_start", std::nullopt, true, "full"},
      {"trackpad.stream_start", "zoom", true, "zoom"},
      {"trackpad.stream_start", "ZOOM", true, "full"},
      {"trackpad.stream_start", " zoom", true, "full"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(run(c.act, std::nullopt, c.text), IsEmpty());
    std::lock_guard lock(screenStreamMu);
    EXPECT_EQ(screenStreamActive, c.active) << c.act;
    EXPECT_EQ(screenStreamMode, c.mode) << c.act;
  }
}

}  // namespace
