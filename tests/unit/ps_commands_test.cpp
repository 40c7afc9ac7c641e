// The ps. family against the recording fake: the chords and keys of the shortcut, tool and text
// rows, the Photoshop page they set, and the scripts of the script rows with their arithmetic
// and their refusal of bad input. Scripts are read from the queue, whose worker is held off.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "service/dispatch.h"
#include "fake/fake_input.h"
#include "fake/fake_sleep.h"
#include "fake/fake_window.h"
#include "ps_texts.h"
#include "core/state.h"

namespace {

class PsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    initSharedState();
    resetFakeWindows();
    resetFakeInput();
    // Scripts stay in the queue: a worker counts as running, so none is started.
    std::lock_guard lock(psScriptLane.mu);
    psScriptLane.busy = true;
  }
  void TearDown() override {
    initSharedState();
    resetFakeSleep();  // lets a held clock run again
  }

  // The script waiting in the queue, taken out; empty when none was enqueued.
  static std::string takeScript() {
    std::lock_guard lock(psScriptLane.mu);
    std::string s;
    s.swap(psScriptLane.pending);
    return s;
  }
  static std::string subMode() {
    std::lock_guard lock(contextMu);
    return curPsSubMode;
  }
  static int64_t lastAction() {
    std::lock_guard lock(contextMu);
    return lastPsUserActionMs;
  }
  static void inFront(const char* title, const char* className, const char* exe) {
    fakeWindows.foreground = addFakeWindow(title, className, exe);
  }
};

TEST_F(PsCommands, ShortcutRowsSendTheirChords) {
  const struct {
    const char* act;
    Events events;
  } cases[] = {
      {"ps.undo", keys("Ctrl down, sleep 12, Z down, sleep 12, Z up, Ctrl up")},
      {"ps.redo", keys("Ctrl down, sleep 12, Y down, sleep 12, Y up, Ctrl up")},
      {"ps.zoom_in", {"Ctrl down", "sleep 8", "WHEEL 0x00000078", "sleep 8", "Ctrl up"}},
      {"ps.zoom_out", {"Ctrl down", "sleep 8", "WHEEL 0xffffff88", "sleep 8", "Ctrl up"}},
      {"ps.transform", keys("Ctrl down, sleep 12, T down, sleep 12, T up, Ctrl up")},
      {"ps.free_transform", keys("Ctrl down, sleep 12, T down, sleep 12, T up, Ctrl up")},
      {"ps.duplicate_layer", keys("Ctrl down, sleep 12, J down, sleep 12, J up, Ctrl up")},
      {"ps.new_layer", keys("Ctrl down, Shift down, sleep 12, N down, sleep 12, N up, Shift up, Ctrl up")},
      {"ps.merge_down", keys("Ctrl down, sleep 12, E down, sleep 12, E up, Ctrl up")},
      {"ps.deselect", keys("Ctrl down, sleep 12, D down, sleep 12, D up, Ctrl up")},
      {"ps.invert", keys("Ctrl down, sleep 12, I down, sleep 12, I up, Ctrl up")},
      {"ps.fit_screen", keys("Ctrl down, sleep 12, 0 down, sleep 12, 0 up, Ctrl up")},
      {"ps.actual_pixels", keys("Ctrl down, sleep 12, 1 down, sleep 12, 1 up, Ctrl up")},
      {"ps.text.size_inc", keys("Ctrl down, Shift down, sleep 12, Period down, sleep 12, Period up, Shift up, Ctrl up")},
      {"ps.text.size_dec", keys("Ctrl down, Shift down, sleep 12, Comma down, sleep 12, Comma up, Shift up, Ctrl up")},
      {"ps.text.all_caps", keys("Ctrl down, Shift down, sleep 12, K down, sleep 12, K up, Shift up, Ctrl up")},
      {"ps.shape.target_fill", {}},
      {"ps.shape.target_stroke", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.act), c.events) << c.act;
  EXPECT_EQ(takeScript(), "");
}

TEST_F(PsCommands, ToolRowsSetThePageQuietThePollerAndTapTheKey) {
  const int64_t now = 1'700'000'000'000;
  const struct {
    const char* act;
    const char* mode;
    const char* keys;
  } cases[] = {
      {"ps.tool.text", "photoshop_text", "T down, sleep 12, T up"},
      {"ps.tool.brush", "photoshop", "B down, sleep 12, B up"},
      {"ps.tool.shape", "photoshop_shape", "U down, sleep 12, U up"},
      {"ps.tool.crop", "photoshop", "C down, sleep 12, C up"},
      {"ps.tool.move", "photoshop", "V down, sleep 12, V up"},
      {"ps.tool.eraser", "photoshop", "E down, sleep 12, E up"},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(contextMu);
      lastPsUserActionMs = 0;
    }
    holdFakeClock(now);
    EXPECT_EQ(run(c.act), keys(c.keys)) << c.act;
    EXPECT_EQ(subMode(), c.mode) << c.act;
    EXPECT_EQ(lastAction(), now) << c.act << ": stamped before its key";
  }
  // The eyedropper only taps its key.
  {
    std::lock_guard lock(contextMu);
    curPsSubMode = "photoshop_text";
    lastPsUserActionMs = 0;
  }
  EXPECT_EQ(run("ps.tool.eyedropper"), keys("I down, sleep 12, I up"));
  EXPECT_EQ(subMode(), "photoshop_text");
  EXPECT_EQ(lastAction(), 0);
}

TEST_F(PsCommands, TextFormattingFollowsTheApplicationInFront) {
  const struct {
    const char* act;
    Events photoshop, other;
  } cases[] = {
      {"ps.text.bold", keys("Ctrl down, Shift down, sleep 12, B down, sleep 12, B up, Shift up, Ctrl up"),
       keys("Ctrl down, sleep 12, B down, sleep 12, B up, Ctrl up")},
      {"ps.text.italic", keys("Ctrl down, Shift down, sleep 12, I down, sleep 12, I up, Shift up, Ctrl up"),
       keys("Ctrl down, sleep 12, I down, sleep 12, I up, Ctrl up")},
      {"ps.text.underline", keys("Ctrl down, Shift down, sleep 12, U down, sleep 12, U up, Shift up, Ctrl up"),
       keys("Ctrl down, sleep 12, U down, sleep 12, U up, Ctrl up")},
      {"ps.text.align_left", keys("Ctrl down, Shift down, sleep 12, L down, sleep 12, L up, Shift up, Ctrl up"),
       keys("Ctrl down, sleep 12, L down, sleep 12, L up, Ctrl up")},
      {"ps.text.align_center", keys("Ctrl down, Shift down, sleep 12, C down, sleep 12, C up, Shift up, Ctrl up"),
       keys("Ctrl down, sleep 12, E down, sleep 12, E up, Ctrl up")},
      {"ps.text.align_right", keys("Ctrl down, Shift down, sleep 12, R down, sleep 12, R up, Shift up, Ctrl up"),
       keys("Ctrl down, sleep 12, R down, sleep 12, R up, Ctrl up")},
  };
  inFront("Report.docx - Word", "OpusApp", "C:\\Office\\WINWORD.EXE");
  for (const auto& c : cases) EXPECT_EQ(run(c.act), c.other) << c.act;
  inFront("poster.psd @ 50%", "Photoshop", "C:\\Adobe\\Photoshop.exe");
  for (const char* mode : {"photoshop", "photoshop_text", "photoshop_shape"}) {
    {
      std::lock_guard lock(contextMu);
      curPsSubMode = mode;
    }
    for (const auto& c : cases) EXPECT_EQ(run(c.act), c.photoshop) << c.act << " " << mode;
  }
}

TEST_F(PsCommands, BrushSizeSpansOneTo200PixelsAndSkipsRepeats) {
  const struct {
    double val;
    int64_t px;  // 0: no script
  } cases[] = {{0, 1}, {1, 200}, {0.5, 101}, {0.5, 0}, {-4, 1}, {1e300, 200}, {0.999, 0}, {0.003, 2}};
  for (const auto& c : cases) {
    run("ps.brush_size", c.val);
    EXPECT_EQ(takeScript(), c.px ? psText::brushSize(c.px) : "") << c.val;
  }
  EXPECT_EQ(prevBrushPx.load(), 2);
}

TEST_F(PsCommands, ColourIsSentOnlyForSixHexDigits) {
  run("ps.color", std::nullopt, "  #ff8800 ");
  EXPECT_EQ(takeScript(), psText::color("FF8800"));
  for (const char* bad : {"ff88", "#GG0000", "", "ff8800'); app.quit(); ('", "#ff8800#"}) {
    EXPECT_EQ(run("ps.color", std::nullopt, bad), Events{});
    EXPECT_EQ(takeScript(), "") << bad;
  }
}

TEST_F(PsCommands, TextSizeIsAScriptInPhotoshopAndASizeStepElsewhere) {
  inFront("poster.psd @ 50%", "Photoshop", "C:\\Adobe\\Photoshop.exe");
  EXPECT_EQ(run("ps.text.size_scrub", 0.5), Events{});
  EXPECT_EQ(takeScript(), psText::textSize(52));
  EXPECT_EQ(prevTextSizePt.load(), 52);

  inFront("Report.docx - Word", "OpusApp", "C:\\Office\\WINWORD.EXE");
  const Events smaller = keys("Ctrl down, Shift down, sleep 12, Comma down, sleep 12, Comma up, Shift up, Ctrl up");
  const Events larger = keys("Ctrl down, Shift down, sleep 12, Period down, sleep 12, Period up, Shift up, Ctrl up");
  EXPECT_EQ(run("ps.text.size_scrub", 0.25), smaller);     // 30 pt, down from 52
  EXPECT_EQ(run("ps.text.size_scrub", 0.25), larger);      // unchanged counts as up
  EXPECT_EQ(run("ps.text.size_scrub", 1, "dec"), smaller);  // told so
  EXPECT_EQ(run("ps.text.size_scrub", 0, "inc"), larger);   // other text: up
  EXPECT_EQ(takeScript(), "");
}

TEST_F(PsCommands, LeadingTrackingAndStrokeScripts) {
  const struct {
    const char* act;
    std::optional<double> val;
    std::string script;
  } cases[] = {
      {"ps.text.leading_inc", std::nullopt, psText::leading(2)},
      {"ps.text.leading_inc", 3, psText::leading(6)},
      {"ps.text.leading_inc", 100, psText::leading(50)},
      {"ps.text.leading_dec", 0.4, psText::leading(-2)},
      {"ps.text.tracking_dec", 2.5, psText::tracking(-60)},
      {"ps.text.tracking_inc", 1e300, psText::tracking(500)},
      {"ps.text.tracking_inc", -7, psText::tracking(20)},
      {"ps.shape.stroke_scrub", 0, psText::strokeWidth(1)},
      {"ps.shape.stroke_scrub", 1, psText::strokeWidth(40)},
      {"ps.shape.stroke_scrub", 1, psText::strokeWidth(40)},  // sent again
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.act, c.val), Events{}) << c.act;
    EXPECT_EQ(takeScript(), c.script) << c.act;
  }
}

TEST_F(PsCommands, AdjustmentsAreQueuedOnlyWhenThePayloadIsAccepted) {
  run("ps.apply_adjustment", std::nullopt, "bri_con|20|-15|0");
  EXPECT_EQ(takeScript(), psText::adjustment("bri_con", psText::brightnessContrastBody(20, -15)));
  for (const char* bad : {"Levels|1|2|3", "hue_sat|5|6", "curves|1|2|3", ""}) {
    run("ps.apply_adjustment", std::nullopt, bad);
    EXPECT_EQ(takeScript(), "") << bad;
  }
}

}  // namespace
