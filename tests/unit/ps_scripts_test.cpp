// The texts the Photoshop bridge sends, byte for byte: the adjustment scripts, the panel's
// scripts, the wrapper, the PowerShell line and the quoting of program arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "photoshop/ps_scripts.h"
#include "powershell/powershell_host.h"
#include "core/rounding.h"
#include "core/base64.h"
#include "core/command_line.h"
#include "ps_texts.h"

namespace {

std::string encodeBase64(const std::string& s) { return base64(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

TEST(PsScripts, PowerShellLineIsBase64OfUtf8ThenCrLf) {
  const std::string script = "Write-Host \"İğ\"\nline two";
  const std::string line = powerShellLine(script);
  EXPECT_EQ(line, encodeBase64(script) + "\r\n");
  EXPECT_EQ(line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            line.size() - 2);
}

// Adjustment payloads and the body each gives inside the adjustment wrapper: halves away from
// zero, the levels gamma unrounded and clamped, the exposure gamma at least 0.20, bad numbers as
// 0, extra fields ignored.
TEST(PsScripts, AdjustmentScriptsByteForByte) {
  // The adjustments with several rows below, with places for their numbers: levels (gamma) and
  // exposure (exposure, offset, gamma).
  const std::string levels =
      R"(var d = new ActionDescriptor(); d.putEnumerated(stringIDToTypeID('presetKind'), stringIDToTypeID('presetKindType'), stringIDToTypeID('presetKindCustom')); var adjList = new ActionList(); var chDesc = new ActionDescriptor(); var ref = new ActionReference(); ref.putEnumerated(charIDToTypeID('Chnl'), charIDToTypeID('Chnl'), charIDToTypeID('Cmps')); chDesc.putReference(charIDToTypeID('Chnl'), ref); var inp = new ActionList(); inp.putInteger(10); inp.putInteger(245); chDesc.putList(charIDToTypeID('Inpt'), inp); chDesc.putDouble(charIDToTypeID('Gmm '), @@); adjList.putObject(charIDToTypeID('LvlA'), chDesc); d.putList(charIDToTypeID('Adjs'), adjList); executeAction(charIDToTypeID('Lvls'), d, DialogModes.NO);)";
  const std::string exposure =
      R"(var d = new ActionDescriptor(); d.putEnumerated(stringIDToTypeID('presetKind'), stringIDToTypeID('presetKindType'), stringIDToTypeID('presetKindCustom')); d.putDouble(charIDToTypeID('Exps'), @@); d.putDouble(charIDToTypeID('Ofst'), @@); d.putDouble(stringIDToTypeID('gammaCorrection'), @@); executeAction(charIDToTypeID('Exps'), d, DialogModes.NO);)";
  const struct {
    std::string payload, body;
  } cases[] = {
      {"bri_con|20|-15|0", psText::brightnessContrastBody(20, -15)},
      {"bri_con|10.5|-10.5|0", psText::brightnessContrastBody(11, -11)},
      {"levels|10|245|1", withValues(levels, {"1.00"})},
      {"levels|10|245|5", withValues(levels, {"3.00"})},
      {"levels|10|245|0", withValues(levels, {"0.20"})},
      {"levels|10|245|0.456", withValues(levels, {"0.46"})},
      {"exposure|150|-25|100", withValues(exposure, {"1.50", "-0.025", "1.00"})},
      {"exposure|0|0|0", withValues(exposure, {"0.00", "0.000", "0.20"})},
      {"hue_sat|-180|25.5|-2.5",
       R"(var d = new ActionDescriptor(); d.putBoolean(charIDToTypeID('Clrz'), false); var l = new ActionList(); var a = new ActionDescriptor(); a.putInteger(charIDToTypeID('H   '), -180); a.putInteger(charIDToTypeID('Strt'), 26); a.putInteger(charIDToTypeID('Lght'), -3); l.putObject(charIDToTypeID('Hst2'), a); d.putList(charIDToTypeID('Adjs'), l); executeAction(charIDToTypeID('HStr'), d, DialogModes.NO);)"},
      {"shd_hgl|35|0.49|7",
       R"(var d = new ActionDescriptor(); d.putUnitDouble(stringIDToTypeID('shadowAmount'), charIDToTypeID('#Prc'), 35); d.putUnitDouble(stringIDToTypeID('highlightAmount'), charIDToTypeID('#Prc'), 0); executeAction(stringIDToTypeID('adaptCorrect'), d, DialogModes.NO);)"},
      {"vibrance|x|30|0",
       R"(var d = new ActionDescriptor(); d.putInteger(stringIDToTypeID('vibrance'), 0); d.putInteger(charIDToTypeID('Strt'), 30); executeAction(stringIDToTypeID('vibrance'), d, DialogModes.NO);)"},
      {"color_bal|10|0|-10|99",
       R"(var d = new ActionDescriptor(); var s = new ActionList(); s.putInteger(0); s.putInteger(0); s.putInteger(0); d.putList(charIDToTypeID('ShdL'), s); var m = new ActionList(); m.putInteger(10); m.putInteger(0); m.putInteger(-10); d.putList(charIDToTypeID('MdtL'), m); var h = new ActionList(); h.putInteger(0); h.putInteger(0); h.putInteger(0); d.putList(charIDToTypeID('HghL'), h); d.putBoolean(charIDToTypeID('PrsL'), true); executeAction(charIDToTypeID('ClrB'), d, DialogModes.NO);)"},
  };
  for (const auto& c : cases) {
    const std::string kind = c.payload.substr(0, c.payload.find('|'));
    EXPECT_EQ(buildPhotoshopAdjustmentJSX(c.payload), psText::adjustment(kind, c.body)) << c.payload;
  }
}

TEST(PsScripts, RejectedPayloadsGiveNoScript) {
  for (const char* payload : {"hue_sat|5|6", "Levels|1|2|3", "BRI_CON|1|2|3", "curves|1|2|3", "", "|||",
                              "bri_con", "bri_con'); app.quit(); ('|1|2|3", " bri_con|1|2|3"})
    EXPECT_EQ(buildPhotoshopAdjustmentJSX(payload), "") << payload;
}

// Only numbers reach a script: anything that is not a plain decimal number counts as 0, and
// numbers too large for an integer give its end instead of undefined behaviour.
TEST(PsScripts, PayloadNumbersAreStrictDecimals) {
  const auto briCon = [](const std::string& a, const std::string& b) {
    return buildPhotoshopAdjustmentJSX("bri_con|" + a + "|" + b + "|0");
  };
  const struct {
    std::string field, inserted;
  } cases[] = {
      {"12", "12"},      {"+12", "12"},      {"-0.5", "-1"},    {"2.5e1", "25"},  {".5", "1"},
      {"1e400", "0"},    {"inf", "0"},       {"nan", "0"},      {"0x10", "0"},    {" 12", "0"},
      {"12 ", "0"},      {"1,5", "0"},       {"", "0"},         {"-", "0"},       {"+-3", "0"},
      {"3); app.quit(); (4", "0"},
      {"1e300", std::to_string(std::numeric_limits<int64_t>::max())},
      {"-1e300", std::to_string(std::numeric_limits<int64_t>::min())},
  };
  for (const auto& c : cases) {
    const std::string script = briCon(c.field, "7");
    EXPECT_NE(script.find("putInteger(charIDToTypeID('Brgh'), " + c.inserted + ");"), std::string::npos) << c.field;
  }
  // Exposure values beyond the integer range stay plain numbers in fixed notation.
  const std::string exposure = buildPhotoshopAdjustmentJSX("exposure|1e20|-1e20|0");
  EXPECT_NE(exposure.find("d.putDouble(charIDToTypeID('Exps'), 92233720368547760.00);"), std::string::npos);
  EXPECT_NE(exposure.find("d.putDouble(charIDToTypeID('Ofst'), -9223372036854776.000);"), std::string::npos);
}

TEST(PsScripts, RoundingAndClamping) {
  const struct {
    double in;
    int64_t out;
  } rounding[] = {{0.5, 1}, {-0.5, -1}, {1.49, 1}, {2.5, 3}, {-2.5, -3}, {0, 0}, {1e300, INT64_MAX}, {-1e300, INT64_MIN},
                  {std::numeric_limits<double>::quiet_NaN(), 0}, {std::numeric_limits<double>::infinity(), INT64_MAX}};
  for (const auto& c : rounding) EXPECT_EQ(roundHalfAway(c.in), c.out) << c.in;
  EXPECT_EQ(clampFraction(-3), 0);
  EXPECT_EQ(clampFraction(0.25), 0.25);
  EXPECT_EQ(clampFraction(7), 1);
  EXPECT_EQ(clampFraction(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(PsScripts, QuotedLiteralEscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(quoteScriptLiteral("plain 'body';"), "\"plain 'body';\"");
  EXPECT_EQ(quoteScriptLiteral("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quoteScriptLiteral("x\ny\rz\tq\x01"), "\"x\\ny\\rz\\tq\\x01\"");
  EXPECT_EQ(quoteScriptLiteral("İğ"), "\"İğ\"");
}

TEST(PsScripts, PanelScriptsByteForByte) {
  EXPECT_EQ(buildColorJSX("FF8800"), psText::color("FF8800"));
  EXPECT_EQ(buildBrushSizeJSX(101), psText::brushSize(101));
  EXPECT_EQ(buildTextSizeJSX(52), psText::textSize(52));
  EXPECT_EQ(buildLeadingJSX(-6), psText::leading(-6));
  EXPECT_EQ(buildTrackingJSX(60), psText::tracking(60));
  EXPECT_EQ(buildStrokeWidthJSX(40), psText::strokeWidth(40));
}

// The script travels inside the wrapper as Base64, so quotes and "%s" cannot change the wrapper.
TEST(PsScripts, WrapperCarriesTheScriptAsBase64) {
  EXPECT_EQ(wrapPhotoshopJSX("alert(\"%s\")"), psText::wrapper("YWxlcnQoIiVzIik="));
}

TEST(PsScripts, ColourTextsAreCleanedOrRefused) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  #ff8800 ", "FF8800"}, {"a1B2c3", "A1B2C3"}, {"\t#000000\n", "000000"},
      {"ff88", ""}, {"#GG0000", ""}, {"", ""}, {"##ff8800", ""}, {"ff8800ff", ""}, {"ff 800", ""},
      {"ff8800'; app.quit(); '", ""}, {"ｆｆ8800", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPhotoshopHexColor(c.in), c.out) << c.in;
}

// What a program parsing its command line by the Windows rules receives, for each argument.
TEST(PsScripts, ArgumentsAreQuotedByTheWindowsRules) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"-NoProfile", "-NoProfile"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir\\", "C:\\dir\\"},                         // no quoting needed: backslashes stay
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},              // doubled before the closing quote
      {"a\\\"b", "\"a\\\\\\\"b\""},                       // backslash then quote
      {"tab\there", "\"tab\there\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteWindowsArgument(c.in), c.out) << c.in;
  const std::vector<std::string> args = {"C:\\Program Files\\ps.exe", "-Command", "x = \"1\""};
  EXPECT_EQ(buildWindowsCommandLine(args), "\"C:\\Program Files\\ps.exe\" -Command \"x = \\\"1\\\"\"");
}

}  // namespace
