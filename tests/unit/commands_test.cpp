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
  // The wall clock of every command test: held still and moved only by the program's pauses, so
  // that the pointer's pause rule sees the same time gaps however slowly the test runs.
  static constexpr int64_t heldNow = 1'700'000'000'000;

  void SetUp() override {
    initSharedState();
    resetFakeWindows();
    resetFakeInput();
    resetFakeGdi();
    holdFakeClock(heldNow);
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
      {"sys.mute", keys("VolMute down, sleep 12, VolMute up")},
      {"sys.mute_toggle", keys("VolMute down, sleep 12, VolMute up")},
      {"sys.esc", keys("Esc down, sleep 12, Esc up")},
      {"sys.alt_tab", keys("Alt down, sleep 12, Esc down, sleep 12, Esc up, Alt up")},
      {"sys.next_app", keys("Alt down, sleep 12, Esc down, sleep 12, Esc up, Alt up")},
      {"sys.app_switcher", keys("Alt down, sleep 12, Esc down, sleep 12, Esc up, Alt up")},
      {"sys.prev_app", keys("Alt down, Shift down, sleep 12, Esc down, sleep 12, Esc up, Shift up, Alt up")},
      {"sys.screenshot", keys("Win down, Shift down, sleep 12, S down, sleep 12, S up, Shift up, Win up")},
      {"sys.activity_monitor", keys("Ctrl down, Shift down, sleep 12, Esc down, sleep 12, Esc up, Shift up, Ctrl up")},
      {"gen.back", keys("Alt down, sleep 12, Left down, sleep 12, Left up, Alt up")},
      {"gen.undo", keys("Ctrl down, sleep 12, Z down, sleep 12, Z up, Ctrl up")},
      {"gen.redo", keys("Ctrl down, sleep 12, Y down, sleep 12, Y up, Ctrl up")},
      {"gen.cut", keys("Ctrl down, sleep 12, X down, sleep 12, X up, Ctrl up")},
      {"gen.copy", keys("Ctrl down, sleep 12, C down, sleep 12, C up, Ctrl up")},
      {"gen.paste", keys("Ctrl down, sleep 12, V down, sleep 12, V up, Ctrl up")},
      {"kbd.backspace", keys("Back down, sleep 12, Back up")},
      {"kbd.enter", keys("Enter down, sleep 12, Enter up")},
      {"kbd.space", keys("Space down, sleep 12, Space up")},
      {"kbd.esc", keys("Esc down, sleep 12, Esc up")},
      {"media.play_pause", keys("MediaPlay down, sleep 12, MediaPlay up")},
      {"media.next", keys("MediaNext down, sleep 12, MediaNext up")},
      {"media.prev", keys("MediaPrev down, sleep 12, MediaPrev up")},
      {"win.fullscreen", keys("F down, sleep 12, F up")},
      {"doc.size_inc", keys("Ctrl down, Shift down, sleep 12, Period down, sleep 12, Period up, Shift up, Ctrl up")},
      {"doc.size_dec", keys("Ctrl down, Shift down, sleep 12, Comma down, sleep 12, Comma up, Shift up, Ctrl up")},
      {"trackpad.swipe3_up", keys("Win down, sleep 12, Tab down, sleep 12, Tab up, Win up")},
      {"trackpad.swipe3_down", keys("Win down, sleep 12, D down, sleep 12, D up, Win up")},
      {"trackpad.swipe4_left", keys("Ctrl down, Win down, sleep 12, Right down, sleep 12, Right up, Win up, Ctrl up")},
      {"trackpad.swipe4_right", keys("Ctrl down, Win down, sleep 12, Left down, sleep 12, Left up, Win up, Ctrl up")},
      {"browser.new_tab", keys("Ctrl down, sleep 12, T down, sleep 12, T up, Ctrl up")},
      {"browser.close_tab", keys("Ctrl down, sleep 12, W down, sleep 12, W up, Ctrl up")},
      {"browser.next_tab", keys("Ctrl down, sleep 12, Tab down, sleep 12, Tab up, Ctrl up")},
      {"browser.prev_tab", keys("Ctrl down, Shift down, sleep 12, Tab down, sleep 12, Tab up, Shift up, Ctrl up")},
      {"browser.back", keys("Alt down, sleep 12, Left down, sleep 12, Left up, Alt up")},
      {"browser.forward", keys("Alt down, sleep 12, Right down, sleep 12, Right up, Alt up")},
      {"browser.reload", keys("Ctrl down, sleep 12, R down, sleep 12, R up, Ctrl up")},
      {"browser.search", keys("Ctrl down, sleep 12, L down, sleep 12, L up, Ctrl up")},
      {"safari.new_tab", keys("Ctrl down, sleep 12, T down, sleep 12, T up, Ctrl up")},
      {"safari.close_tab", keys("Ctrl down, sleep 12, W down, sleep 12, W up, Ctrl up")},
      {"safari.next_tab", keys("Ctrl down, sleep 12, Tab down, sleep 12, Tab up, Ctrl up")},
      {"safari.prev_tab", keys("Ctrl down, Shift down, sleep 12, Tab down, sleep 12, Tab up, Shift up, Ctrl up")},
      {"safari.back", keys("Alt down, sleep 12, Left down, sleep 12, Left up, Alt up")},
      {"safari.forward", keys("Alt down, sleep 12, Right down, sleep 12, Right up, Alt up")},
      {"safari.reload", keys("Ctrl down, sleep 12, R down, sleep 12, R up, Ctrl up")},
      {"safari.focus_url", keys("Ctrl down, sleep 12, L down, sleep 12, L up, Ctrl up")},
      {"yt.play_pause", keys("K down, sleep 12, K up")},
      {"yt.mute", keys("VolMute down, sleep 12, VolMute up")},
      {"yt.next", keys("Shift down, sleep 12, N down, sleep 12, N up, Shift up")},
      {"yt.prev", keys("Shift down, sleep 12, P down, sleep 12, P up, Shift up")},
      {"yt.shorts_next", keys("Down down, sleep 12, Down up")},
      {"yt.shorts_prev", keys("Up down, sleep 12, Up up")},
      {"yt.shorts_like", keys("L down, sleep 12, L up")},
      {"yt.fullscreen", keys("F down, sleep 12, F up")},
      {"ppt.start", keys("F5 down, sleep 12, F5 up")},
      {"ppt.end", keys("Esc down, sleep 12, Esc up")},
      {"ppt.next", keys("Right down, sleep 12, Right up")},
      {"ppt.prev", keys("Left down, sleep 12, Left up")},
      {"ppt.blackout", keys("B down, sleep 12, B up")},
      {"ppt.whiteout", keys("W down, sleep 12, W up")},
      {"ppt.slide.1", keys("1 down, sleep 12, 1 up") + Events{"sleep 15"} + keys("Enter down, sleep 12, Enter up")},
      {"ppt.new_slide", keys("Ctrl down, sleep 12, M down, sleep 12, M up, Ctrl up")},
      {"ppt.dup_slide", keys("Ctrl down, sleep 12, D down, sleep 12, D up, Ctrl up")},
      {"ide.save", keys("Ctrl down, sleep 12, S down, sleep 12, S up, Ctrl up")},
      {"ide.undo", keys("Ctrl down, sleep 12, Z down, sleep 12, Z up, Ctrl up")},
      {"ide.redo", keys("Ctrl down, sleep 12, Y down, sleep 12, Y up, Ctrl up")},
      {"ide.find", keys("Ctrl down, sleep 12, F down, sleep 12, F up, Ctrl up")},
      {"ide.palette", keys("Ctrl down, Shift down, sleep 12, P down, sleep 12, P up, Shift up, Ctrl up")},
      {"ide.quick_open", keys("Ctrl down, sleep 12, P down, sleep 12, P up, Ctrl up")},
      {"ide.toggle_panel", keys("Ctrl down, sleep 12, J down, sleep 12, J up, Ctrl up")},
      {"ide.comment", keys("Ctrl down, sleep 12, Slash down, sleep 12, Slash up, Ctrl up")},
      {"ide.quick_fix", keys("Ctrl down, sleep 12, Period down, sleep 12, Period up, Ctrl up")},
      {"finder.open_selected", keys("Enter down, sleep 12, Enter up")},
      {"finder.new_folder", keys("Ctrl down, Shift down, sleep 12, N down, sleep 12, N up, Shift up, Ctrl up")},
      {"finder.duplicate", keys("Ctrl down, sleep 12, C down, sleep 12, C up, Ctrl up") + Events{"sleep 35"} +
                               keys("Ctrl down, sleep 12, V down, sleep 12, V up, Ctrl up")},
      {"finder.trash", keys("Delete down, sleep 12, Delete up")},
      {"finder.copy_path", keys("Ctrl down, Shift down, sleep 12, C down, sleep 12, C up, Shift up, Ctrl up")},
      {"finder.rotate_right", keys("Ctrl down, sleep 12, R down, sleep 12, R up, Ctrl up")},
      {"vid.split", keys("Ctrl down, sleep 12, K down, sleep 12, K up, Ctrl up")},
      {"vid.mark_in", keys("I down, sleep 12, I up")},
      {"vid.mark_out", keys("O down, sleep 12, O up")},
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
    const char* tap;
    int taps;
    double volumeAfter;
  };
  const Case cases[] = {
      {0.5, "VolDown down, sleep 12, VolDown up", 4, 0.5},    // 3.75 rounds to 4
      {0.68, "VolUp down, sleep 12, VolUp up", 1, 0.68},    // 0.75 rounds to 1
      {0.655, "VolUp down, sleep 12, VolUp up", 0, 0.655},  // below 1 % of change: no tap, still remembered
      {0.675, "VolUp down, sleep 12, VolUp up", 1, 0.675},  // 0.625 rounds to 1
      {0.67, "VolUp down, sleep 12, VolUp up", 1, 0.67},    // 0.5 rounds away from zero
      {0.662, "VolUp down, sleep 12, VolUp up", 1, 0.662},  // 0.3 rounds to 0, but the change exceeds 1 %
      {2, "VolUp down, sleep 12, VolUp up", 6, 1},          // 34 capped at 6
      {std::nullopt, "VolDown down, sleep 12, VolDown up", 6, 0},  // no value aims at 0
      {-5, "VolDown down, sleep 12, VolDown up", 6, 0},
      {1e308, "VolUp down, sleep 12, VolUp up", 6, 1},
      {0.65, "VolDown down, sleep 12, VolDown up", 0, 0.65},
  };
  for (const auto& c : cases) {
    curVolume = 0.65;
    Events expected;
    for (int i = 0; i < c.taps; ++i) expected = expected + keys(c.tap);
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
  EXPECT_THAT(run("yt.fwd10"), ElementsAreArray(keys("L down, sleep 12, L up")));
  EXPECT_NEAR(readMediaClock().fraction, 0.5 + 10.0 / 180, 1e-12);
  EXPECT_NEAR(readMediaClock().seconds, 100, 1e-9);
  seekMediaClock(0.01);
  EXPECT_THAT(run("yt.rew5"), ElementsAreArray(keys("Left down, sleep 12, Left up")));
  EXPECT_EQ(readMediaClock().fraction, 0);
  EXPECT_EQ(readMediaClock().seconds, 0);
  seekMediaClock(0.99);
  EXPECT_THAT(run("yt.fwd5"), ElementsAreArray(keys("Right down, sleep 12, Right up")));
  EXPECT_EQ(readMediaClock().fraction, 1);
  EXPECT_EQ(readMediaClock().seconds, 180);
  seekMediaClock(0.5);
  EXPECT_THAT(run("yt.rew10"), ElementsAreArray(keys("J down, sleep 12, J up")));
  EXPECT_NEAR(readMediaClock().fraction, 0.5 - 10.0 / 180, 1e-12);
}

TEST_F(Commands, ScrubJumpsByTenthsAndNudgesWithinOne) {
  struct Case {
    double from, to;
    Events expected;
    double after;
  };
  const Case cases[] = {
      {0.31, 0.55, keys("5 down, sleep 12, 5 up"), 0.55},
      {0.31, 0.33, keys("Right down, sleep 12, Right up"), 0.33},
      {0.31, 0.32, {}, 0.32},
      {0.33, 0.31, keys("Left down, sleep 12, Left up"), 0.31},
      {0.95, 1.0, keys("Right down, sleep 12, Right up"), 1},
      {0.5, 1.4, keys("9 down, sleep 12, 9 up"), 1},
      {1.0, 0.97, keys("9 down, sleep 12, 9 up"), 0.97},
      {0.5, -3, keys("0 down, sleep 12, 0 up"), 0},
      {0.5, 1e308, keys("9 down, sleep 12, 9 up"), 1},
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
  virtualCurKnown = true;
  lastMouseMoveMs = heldNow;  // just moved
  EXPECT_THAT(run("mouse.move", std::nullopt, "50,0"), ElementsAre("SetCursorPos 1919,500"));
  EXPECT_THAT(run("mouse.move", std::nullopt, "50,0"), ElementsAre("SetCursorPos 1919,500"));
  EXPECT_THAT(run("mouse.move", std::nullopt, "-5000,-5000"), ElementsAre("SetCursorPos 0,0"));
  EXPECT_THAT(run("mouse.move", std::nullopt, "1e300,1e300"), ElementsAre("SetCursorPos 1919,1079"));
  // The screen's size is read once, not per move; a display change is noticed when the window
  // hears of it. A tiny screen still leaves a 100-pixel square.
  fakeGdi.screenW = fakeGdi.screenH = 50;
  EXPECT_THAT(run("mouse.move", std::nullopt, "-919,-79"), ElementsAre("SetCursorPos 1000,1000"));
  refreshDeskMonitors();
  EXPECT_THAT(run("mouse.move", std::nullopt, "500,500"), ElementsAre("SetCursorPos 100,100"));
}

// A desk of three monitors: a 1280 x 1024 one left of the primary (negative x), the 1920 x 1080
// primary, and a 1280 x 1024 one right of it.
void threeMonitors() { setFakeMonitors({{-1280, 0, 0, 1024}, {0, 0, 1920, 1080}, {1920, 0, 3200, 1024}}); }

TEST_F(Commands, MovesReachEveryMonitorAndStopAtTheDesksEdges) {
  threeMonitors();
  lastMouseMoveMs = heldNow;  // just moved
  virtualCurKnown = true;
  const struct {
    const char* what;
    double fromX, fromY;
    const char* delta;
    const char* lands;
  } cases[] = {
      {"onto the right monitor", 1900, 500, "50,0", "SetCursorPos 1950,500"},
      {"stops at its far edge", 3000, 500, "500,0", "SetCursorPos 3199,500"},
      {"beside the right monitor's bottom: stays on the taller primary", 1900, 1050, "25,0", "SetCursorPos 1919,1050"},
      {"further: onto the nearer right monitor's bottom", 1900, 1050, "50,0", "SetCursorPos 1950,1023"},
      {"down the right monitor: its own bottom", 2500, 1000, "0,100", "SetCursorPos 2500,1023"},
      {"diagonally into the gap: the nearest monitor", 1915, 1030, "10,40", "SetCursorPos 1919,1070"},
      {"onto the left monitor: negative x", 10, 500, "-100,0", "SetCursorPos -90,500"},
      {"stops at the left monitor's far edge", -1200, 500, "-1000,0", "SetCursorPos -1280,500"},
      {"from the left monitor's bottom to the primary", -10, 1020, "20,50", "SetCursorPos 10,1070"},
      {"far beyond the bottom right", 100, 100, "1e300,1e300", "SetCursorPos 3199,1023"},
      {"far beyond the top left", 100, 100, "-1e300,-1e300", "SetCursorPos -1280,0"},
  };
  for (const auto& c : cases) {
    virtualCurX = c.fromX;
    virtualCurY = c.fromY;
    EXPECT_THAT(run("mouse.move", std::nullopt, c.delta), ElementsAre(c.lands)) << c.what;
  }
  EXPECT_EQ(cursorReads(), 0);
  EXPECT_EQ(fakeGdi.calls["EnumDisplayMonitors"], 1);  // listed once, not per move
}

// "Not read yet" is a flag of its own: a cursor read at a negative position is a position.
TEST_F(Commands, ACursorLeftOfThePrimaryIsReadOnceAndMovedFrom) {
  threeMonitors();
  fakeGdi.cursorPos = {-640, 300};
  EXPECT_THAT(run("mouse.move", std::nullopt, "1,0"), ElementsAre("SetCursorPos -639,300"));
  EXPECT_THAT(run("mouse.move", std::nullopt, "1,0"), ElementsAre("SetCursorPos -638,300"));
  EXPECT_EQ(cursorReads(), 1);
}

// Unplugging a monitor is noticed with the display change; the pointer is then kept off it.
TEST_F(Commands, AMonitorUnpluggedIsLeftAtTheNextDisplayChange) {
  threeMonitors();
  virtualCurKnown = true;
  virtualCurX = 1900;
  virtualCurY = 500;
  lastMouseMoveMs = heldNow;  // just moved
  EXPECT_THAT(run("mouse.move", std::nullopt, "100,0"), ElementsAre("SetCursorPos 2000,500"));
  unplugFakeMonitor(2);
  refreshDeskMonitors();
  EXPECT_THAT(run("mouse.move", std::nullopt, "1,0"), ElementsAre("SetCursorPos 1919,500"));
  // A desk that cannot be listed counts as the primary screen.
  fakeGdi.failAt["EnumDisplayMonitors"] = fakeGdi.calls["EnumDisplayMonitors"] + 1;
  fakeGdi.screenW = 800;
  fakeGdi.screenH = 600;
  refreshDeskMonitors();
  EXPECT_THAT(run("mouse.move", std::nullopt, "-5000,5000"), ElementsAre("SetCursorPos 0,599"));
}

// The real cursor is read again only when the last move is more than 1.5 s old. The clock is
// held, so "ago" is exact however slowly the test runs.
TEST_F(Commands, MoveRereadsTheCursorOnlyAfterAPause) {
  const int64_t now = heldNow;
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
  advanceFakeClock(2000);  // a pause: the cursor is read again
  EXPECT_THAT(run("mouse.move", std::nullopt, "1,1"), ElementsAre("SetCursorPos 966,546"));  // kept the last
}

TEST_F(Commands, InvalidPairsChangeNothing) {
  for (const char* text : {"", "5", "1,2,3", "a,b", "nan,1", "1 2"}) {
    EXPECT_THAT(run("mouse.move", std::nullopt, text), IsEmpty()) << text;
    EXPECT_THAT(run("mouse.scroll", std::nullopt, text), IsEmpty()) << text;
  }
  EXPECT_EQ(lastMouseMoveMs, 0);
  EXPECT_FALSE(virtualCurKnown);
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
