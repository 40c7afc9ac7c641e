// How the program's windows make room for their texts: measured as the controls draw them (through
// the fake's proportional font), a text that fits leaves every rectangle as the window's own layout
// has it, and one that does not widens its control, moves what follows and grows the window, up to
// the work area, past which the text is cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_gdi.h"
#include "shell/program_window.h"
#include "shell/shell_texts.h"

namespace {

struct Control {
  TextBox place;  // at 96 DPI
  TextKind kind;
  bool bold;
  std::string text;
};

// The control window's texts (the icon has none) in their own rectangles, with a usual address.
std::vector<Control> controlWindow(const std::string& status) {
  return {
      {{58, 16, 345, 22}, TextKind::label, true, "Bramblink Windows v3.0  •  Masaüstü Bağlantı & Kontrol"},
      {{18, 46, 380, 22}, TextKind::label, true, status},
      {{18, 76, 285, 22}, TextKind::label, false, ipLabelText("192.168.1.20")},
      {{310, 71, 86, 28}, TextKind::button, false, "IP Kopyala"},
      {{18, 110, 380, 22}, TextKind::label, false, appLabelText("Windows", "MASAÜSTÜ", 14, 48, 60)},
      {{18, 146, 378, 38}, TextKind::button, true, toggleButtonText(false)},
      {{18, 194, 378, 34}, TextKind::button, false, autostartButtonText(false)},
      {{18, 242, 228, 34}, TextKind::button, false, "Tepsiye Küçült (Arka Plan)"},
      {{256, 242, 140, 34}, TextKind::button, false, "Çıkış (Kapat)"},
  };
}

TextBox scaled(const TextBox& b, int dpi) {
  return {scaleToDpi(b.x, dpi), scaleToDpi(b.y, dpi), scaleToDpi(b.w, dpi), scaleToDpi(b.h, dpi)};
}

class TextFit : public ::testing::Test {
 protected:
  void SetUp() override { resetFakeGdi(); }
};

TEST_F(TextFit, TextsThatFitLeaveEveryRectangleAndTheWindowAsTheyAre) {
  for (const int dpi : {96, 144}) {
    const HFONT bold = fakeFont(scaleToDpi(-15, dpi)), regular = fakeFont(scaleToDpi(-14, dpi));
    for (const std::string& status : {statusLabelText(false, 0), statusLabelText(false, 1), statusLabelText(true, 0)}) {
      std::vector<TextBox> places, needs;
      for (const Control& c : controlWindow(status)) {
        places.push_back(scaled(c.place, dpi));
        needs.push_back(measureControlText(c.bold ? bold : regular, c.text, c.kind, places.back(), dpi));
        ASSERT_GT(needs.back().w, 0) << c.text;
      }
      const int clientW = scaleToDpi(424, dpi), clientH = scaleToDpi(316, dpi);
      const FittedTexts fitted = fitTexts(places, needs, clientW, clientH, 1920, 1040);
      EXPECT_EQ(fitted.boxes, places) << status << " at " << dpi;
      EXPECT_EQ(fitted.clientW, clientW);
      EXPECT_EQ(fitted.clientH, clientH);
      EXPECT_EQ(fitted.cut, std::vector<bool>(places.size(), false));
    }
  }
  // Every screen DC was given back, with its own font selected again.
  EXPECT_EQ(fakeGdi.liveDcs, 0);
}

TEST_F(TextFit, ALabelIsMeasuredBrokenAtItsWidthWhenItFitsSoElseWholeAndAButtonWithItsFrame) {
  const HFONT font = fakeFont(-15);  // a unit 5 pixels wide, a line 20 tall
  struct Case {
    const char* what;
    std::string text;
    TextKind kind;
    TextBox place;
    TextBox need;
  };
  const Case cases[] = {
      {"one line", "abcd efgh", TextKind::label, {0, 0, 100, 22}, {0, 0, 45, 20}},
      {"a label shows & as written", "a&b && c", TextKind::label, {0, 0, 100, 22}, {0, 0, 40, 20}},
      {"in a button the mnemonic prefix takes no room, && shows one &", "a&b && c", TextKind::button,
       {0, 0, 100, 40}, {0, 0, 30 + 16, 20 + 6}},
      {"two lines in a label two lines tall", "abcd efgh", TextKind::label, {0, 0, 30, 40}, {0, 0, 20, 40}},
      {"broken lines that do not fit: whole", "abcd efgh", TextKind::label, {0, 0, 30, 22}, {0, 0, 45, 20}},
      {"its own line breaks stay", "abcd\r\nefghij", TextKind::label, {0, 0, 20, 22}, {0, 0, 30, 40}},
      {"a button: one line, with 8 pixels each side and 3 above and below", "abcd efgh", TextKind::button,
       {0, 0, 30, 40}, {0, 0, 61, 26}},
  };
  for (const Case& c : cases) EXPECT_EQ(measureControlText(font, c.text, c.kind, c.place, 96), c.need) << c.what;
  EXPECT_EQ(measureControlText(fakeFont(-15), "abcd", TextKind::button, {0, 0, 30, 40}, 144),
            (TextBox{0, 0, 20 + 24, 20 + 9}))
      << "the frame's margins scale with the DPI";
  EXPECT_EQ(fakeGdi.liveDcs, 0);
}

TEST_F(TextFit, AControlThatNeedsMoreRoomGrowsAndMovesWhatFollowsAndTheWindowWithIt) {
  // Three rows: a label and a button beside it; a wide label; two buttons side by side.
  const std::vector<TextBox> places{
      {10, 10, 200, 20}, {220, 8, 80, 26}, {10, 40, 290, 20}, {10, 70, 140, 30}, {160, 70, 140, 30}};
  const std::vector<TextBox> fit(places.begin(), places.end());
  struct Case {
    const char* what;
    std::vector<TextBox> needs;
    int maxW;
    std::vector<TextBox> boxes;
    std::vector<bool> cut;
    int clientW, clientH;
  };
  auto with = [&](std::size_t i, TextBox need) {
    std::vector<TextBox> n = fit;
    n[i] = need;
    return n;
  };
  const std::vector<bool> none(places.size(), false);
  const Case cases[] = {
      {"every text fits", fit, 1000, places, none, 320, 110},
      {"the first label 50 wider: its button moves along, the window grows by as much",
       with(0, {0, 0, 250, 18}), 1000,
       {{10, 10, 250, 20}, {270, 8, 80, 26}, {10, 40, 290, 20}, {10, 70, 140, 30}, {160, 70, 140, 30}}, none, 370,
       110},
      {"the left button wider: the right one moves, the rows above stay", with(3, {0, 0, 170, 30}), 1000,
       {{10, 10, 200, 20}, {220, 8, 80, 26}, {10, 40, 290, 20}, {10, 70, 170, 30}, {190, 70, 140, 30}}, none, 350,
       110},
      {"the wide label two lines tall: the buttons below move down, the window grows in height",
       with(2, {0, 0, 290, 40}), 1000,
       {{10, 10, 200, 20}, {220, 8, 80, 26}, {10, 40, 290, 40}, {10, 90, 140, 30}, {160, 90, 140, 30}}, none, 320,
       130},
      {"past the work area: the window stops there and the label is cut", with(2, {0, 0, 900, 18}), 500,
       {{10, 10, 200, 20}, {220, 8, 80, 26}, {10, 40, 470, 20}, {10, 70, 140, 30}, {160, 70, 140, 30}},
       {false, false, true, false, false}, 500, 110},
  };
  for (const Case& c : cases) {
    const FittedTexts fitted = fitTexts(places, c.needs, 320, 110, c.maxW, 800);
    EXPECT_EQ(fitted.boxes, c.boxes) << c.what;
    EXPECT_EQ(fitted.cut, c.cut) << c.what;
    EXPECT_EQ(fitted.clientW, c.clientW) << c.what;
    EXPECT_EQ(fitted.clientH, c.clientH) << c.what;
  }
}

TEST_F(TextFit, AWorkAreaSmallerThanTheWindowsOwnSizeNeverShrinksIt) {
  const std::vector<TextBox> places{{10, 10, 200, 20}};
  const FittedTexts fitted = fitTexts(places, {{0, 0, 300, 20}}, 240, 50, 100, 30);
  EXPECT_EQ(fitted.clientW, 240);
  EXPECT_EQ(fitted.clientH, 50);
  EXPECT_EQ(fitted.boxes, places);
  EXPECT_EQ(fitted.cut, std::vector<bool>{true});
}

}  // namespace
