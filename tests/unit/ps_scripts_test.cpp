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

namespace {

std::string encodeBase64(const std::string& s) { return base64(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

TEST(PsScripts, PowerShellLineIsBase64OfUtf8ThenCrLf) {
  const std::string script = "Write-Host \"İğ\"\nline two";
  const std::string line = powerShellLine(script);
  EXPECT_EQ(line, encodeBase64(script) + "\r\n");
  EXPECT_EQ(line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            line.size() - 2);
}

// Adjustment payloads and the whole script each gives: halves away from zero, the levels gamma
// unrounded and clamped, the exposure gamma at least 0.20, bad numbers as 0, extra fields ignored.
TEST(PsScripts, AdjustmentScriptsByteForByte) {
  const struct {
    std::string payload, script;
  } cases[] = {
    {"bri_con|20|-15|0",
     R"(try { if (app.documents.length > 0) { var doc = app.activeDocument; try { if (doc.activeHistoryState && String(doc.activeHistoryState.name) === 'BL_LIVE_bri_con' && doc.historyStates.length > 1) { doc.activeHistoryState = doc.historyStates[doc.historyStates.length - 2]; } } catch(eH) {} doc.suspendHistory('BL_LIVE_bri_con', "var d = new ActionDescriptor(); d.putInteger(charIDToTypeID('Brgh'), 20); d.putInteger(charIDToTypeID('Cntr'), -15); d.putBoolean(stringIDToTypeID('useLegacy'), false); executeAction(charIDToTypeID('BrgC'), d, DialogModes.NO);"); } } catch(e) {})"},
    {"bri_con|10.5|-10.5|0",
     R"(try { if (app.documents.length > 0) { var doc = app.activeDocument; try { if (doc.activeHistoryState && String(doc.activeHistoryState.name) === 'BL_LIVE_bri_con' && doc.historyStates.length > 1) { doc.activeHistoryState = doc.historyStates[doc.historyStates.length - 2]; } } catch(eH) {} doc.suspendHistory('BL_LIVE_bri_con', "var d = new ActionDescriptor(); d.putInteger(charIDToTypeID('Brgh'), 11); d.putInteger(charIDToTypeID('Cntr'), -11); d.putBoolean(stringIDToTypeID('useLegacy'), false); executeAction(charIDToTypeID('BrgC'), d, DialogModes.NO);"); } } catch(e) {})"},
    {"levels|10|245|1",
     R"(try { if (app.documents.length > 0) { var doc = app.activeDocument; try { if (doc.activeHistoryState && String(doc.activeHistoryState.name) === 'BL_LIVE_levels' && doc.historyStates.length > 1) { doc.activeHistoryState = doc.historyStates[doc.historyStates.length - 2]; } } catch(eH) {} doc.suspendHistory('BL_LIVE_levels', "var d = new ActionDescriptor(); d.putEnumerated(stringIDToTypeID('presetKind'), stringIDToTypeID('presetKindType'), stringIDToTypeID('presetKindCustom')); var adjList = new ActionList(); var chDesc = new ActionDescriptor(); var ref = new ActionReference(); ref.putEnumerated(charIDToTypeID('Chnl'), charIDToTypeID('Chnl'), charIDToTypeID('Cmps')); chDesc.putReference(charIDToTypeID('Chnl'), ref); var inp = new ActionList(); inp.putInteger(10); inp.putInteger(245); chDesc.putList(charIDToTypeID('Inpt'), inp); chDesc.putDouble(charIDToTypeID('Gmm '), 1.00); adjList.putObject(charIDToTypeID('LvlA'), chDesc); d.putList(charIDToTypeID('Adjs'), adjList); executeAction(charIDToTypeID('Lvls'), d, DialogModes.NO);"); } } catch(e) {})"},
    {"levels|10|245|5",
     R"(try { if (app.documents.length > 0) { var doc = app.activeDocument; try { if (doc.activeHistoryState && String(doc.activeHistoryState.name) === 'BL_LIVE_levels' && doc.historyStates.length > 1) { doc.activeHistoryState = doc.historyStates[doc.historyStates.length - 2]; } } catch(eH) {} doc.suspendHistory('BL_LIVE_levels', "var d = new ActionDescriptor(); d.putEnumerated(stringIDToTypeID('presetKind'), stringIDToTypeID('presetKindType'), stringIDToTypeID('presetKindCustom')); var adjList = new ActionList(); var chDesc = new ActionDescriptor(); var ref = new ActionReference(); ref.putEnumerated(charIDToTypeID('Chnl'), charIDToTypeID('Chnl'), charIDToTypeID('Cmps')); chDesc.putReference(charIDToTypeID('Chnl'), ref); var inp = new ActionList(); inp.putInteger(10); inp.putInteger(245); chDesc.putList(charIDToTypeID('Inpt'), inp); chDesc.putDouble(charIDToTypeID('Gmm '), 3.00); adjList.putObject(charIDToTypeID('LvlA'), chDesc); d.putList(charIDToTypeID('Adjs'), adjList); executeAction(charIDToTypeID('Lvls'), d, DialogModes.NO);"); } } catch(e) {})"},
    {"levels|10|245|0",
     R"(try { if (app.documents.length > 0) { var doc = app.activeDocument; try { if (doc.activeHistoryState && String(doc.activeHistoryState.name) === 'BL_LIVE_levels' && doc.historyStates.length > 1) { doc.activeHistoryState = doc.historyStates[doc.historyStates.length - 2]; } } catch(eH) {} doc.suspendHistory('BL_LIVE_levels', "var d = new ActionDescriptor(); d.putEnumerated(stringIDToTypeID('presetKind'), stringIDToTypeID('presetKindType'), stringIDToTypeID('presetKindCustom')); var adjList = new ActionList(); var chDesc = new ActionDescriptor(); var ref = new ActionReference(); ref.putEnumerated(charIDToTypeID('Chnl'), charIDToTypeID('Chnl'), charIDToTypeID('Cmps')); chDesc.putReference(charIDToTypeID('Chnl'), ref); var inp = new ActionList(); inp.putInteger(10); inp.putInteger(245); chDesc.putList(charIDToTypeID('Inpt'), inp); chDesc.putDouble(charIDToTypeID('Gmm '), 0.20); adjList.putObject(charIDToTypeID('LvlA'), chDesc); d.putList(charIDToTypeID('Adjs'), adjList); executeAction(charIDToTypeID('Lvls'), d, DialogModes.NO);"); } } catch(e) {})"},
    {"levels|10|245|0.456",
     R"(try { if (app.documents.length > 0) { var doc = app.activeDocument; try { if (doc.activeHistoryState && String(doc.activeHistoryState.name) === 'BL_LIVE_levels' && doc.historyStates.length > 1) { doc.activeHistoryState = doc.historyStates[doc.historyStates.length - 2]; } } catch(eH) {} doc.suspendHistory('BL_LIVE_levels', "var d = new ActionDescriptor(); d.putEnumerated(stringIDToTypeID('presetKind'), stringIDToTypeID('presetKindType'), stringIDToTypeID('presetKindCustom')); var adjList = new ActionList(); var chDesc = new ActionDescriptor(); var ref = new ActionReference(); ref.putEnumerated(charIDToTypeID('Chnl'), charIDToTypeID('Chnl'), charIDToTypeID('Cmps')); chDesc.putReference(charIDToTypeID('Chnl'), ref); var inp = new ActionList(); inp.putInteger(10); inp.putInteger(245); chDesc.putList(charIDToTypeID('Inpt'), inp); chDesc.putDouble(charIDToTypeID('Gmm '), 0.46); adjList.putObject(charIDToTypeID('LvlA'), chDesc); d.putList(charIDToTypeID('Adjs'), adjList); executeAction(charIDToTypeID('Lvls'), d, DialogModes.NO);"); } } catch(e) {})"},
    {"exposure|150|-25|100",
     R"(try { if (app.documents.length > 0) { var doc = app.activeDocument; try { if (doc.activeHistoryState && String(doc.activeHistoryState.name) === 'BL_LIVE_exposure' && doc.historyStates.length > 1) { doc.activeHistoryState = doc.historyStates[doc.historyStates.length - 2]; } } catch(eH) {} doc.suspendHistory('BL_LIVE_exposure', "var d = new ActionDescriptor(); d.putEnumerated(stringIDToTypeID('presetKind'), stringIDToTypeID('presetKindType'), stringIDToTypeID('presetKindCustom')); d.putDouble(charIDToTypeID('Exps'), 1.50); d.putDouble(charIDToTypeID('Ofst'), -0.025); d.putDouble(stringIDToTypeID('gammaCorrection'), 1.00); executeAction(charIDToTypeID('Exps'), d, DialogModes.NO);"); } } catch(e) {})"},
    {"exposure|0|0|0",
     R"(try { if (app.documents.length > 0) { var doc = app.activeDocument; try { if (doc.activeHistoryState && String(doc.activeHistoryState.name) === 'BL_LIVE_exposure' && doc.historyStates.length > 1) { doc.activeHistoryState = doc.historyStates[doc.historyStates.length - 2]; } } catch(eH) {} doc.suspendHistory('BL_LIVE_exposure', "var d = new ActionDescriptor(); d.putEnumerated(stringIDToTypeID('presetKind'), stringIDToTypeID('presetKindType'), stringIDToTypeID('presetKindCustom')); d.putDouble(charIDToTypeID('Exps'), 0.00); d.putDouble(charIDToTypeID('Ofst'), 0.000); d.putDouble(stringIDToTypeID('gammaCorrection'), 0.20); executeAction(charIDToTypeID('Exps'), d, DialogModes.NO);"); } } catch(e) {})"},
    {"hue_sat|-180|25.5|-2.5",
     R"(try { if (app.documents.length > 0) { var doc = app.activeDocument; try { if (doc.activeHistoryState && String(doc.activeHistoryState.name) === 'BL_LIVE_hue_sat' && doc.historyStates.length > 1) { doc.activeHistoryState = doc.historyStates[doc.historyStates.length - 2]; } } catch(eH) {} doc.suspendHistory('BL_LIVE_hue_sat', "var d = new ActionDescriptor(); d.putBoolean(charIDToTypeID('Clrz'), false); var l = new ActionList(); var a = new ActionDescriptor(); a.putInteger(charIDToTypeID('H   '), -180); a.putInteger(charIDToTypeID('Strt'), 26); a.putInteger(charIDToTypeID('Lght'), -3); l.putObject(charIDToTypeID('Hst2'), a); d.putList(charIDToTypeID('Adjs'), l); executeAction(charIDToTypeID('HStr'), d, DialogModes.NO);"); } } catch(e) {})"},
    {"shd_hgl|35|0.49|7",
     R"(try { if (app.documents.length > 0) { var doc = app.activeDocument; try { if (doc.activeHistoryState && String(doc.activeHistoryState.name) === 'BL_LIVE_shd_hgl' && doc.historyStates.length > 1) { doc.activeHistoryState = doc.historyStates[doc.historyStates.length - 2]; } } catch(eH) {} doc.suspendHistory('BL_LIVE_shd_hgl', "var d = new ActionDescriptor(); d.putUnitDouble(stringIDToTypeID('shadowAmount'), charIDToTypeID('#Prc'), 35); d.putUnitDouble(stringIDToTypeID('highlightAmount'), charIDToTypeID('#Prc'), 0); executeAction(stringIDToTypeID('adaptCorrect'), d, DialogModes.NO);"); } } catch(e) {})"},
    {"vibrance|x|30|0",
     R"(try { if (app.documents.length > 0) { var doc = app.activeDocument; try { if (doc.activeHistoryState && String(doc.activeHistoryState.name) === 'BL_LIVE_vibrance' && doc.historyStates.length > 1) { doc.activeHistoryState = doc.historyStates[doc.historyStates.length - 2]; } } catch(eH) {} doc.suspendHistory('BL_LIVE_vibrance', "var d = new ActionDescriptor(); d.putInteger(stringIDToTypeID('vibrance'), 0); d.putInteger(charIDToTypeID('Strt'), 30); executeAction(stringIDToTypeID('vibrance'), d, DialogModes.NO);"); } } catch(e) {})"},
    {"color_bal|10|0|-10|99",
     R"(try { if (app.documents.length > 0) { var doc = app.activeDocument; try { if (doc.activeHistoryState && String(doc.activeHistoryState.name) === 'BL_LIVE_color_bal' && doc.historyStates.length > 1) { doc.activeHistoryState = doc.historyStates[doc.historyStates.length - 2]; } } catch(eH) {} doc.suspendHistory('BL_LIVE_color_bal', "var d = new ActionDescriptor(); var s = new ActionList(); s.putInteger(0); s.putInteger(0); s.putInteger(0); d.putList(charIDToTypeID('ShdL'), s); var m = new ActionList(); m.putInteger(10); m.putInteger(0); m.putInteger(-10); d.putList(charIDToTypeID('MdtL'), m); var h = new ActionList(); h.putInteger(0); h.putInteger(0); h.putInteger(0); d.putList(charIDToTypeID('HghL'), h); d.putBoolean(charIDToTypeID('PrsL'), true); executeAction(charIDToTypeID('ClrB'), d, DialogModes.NO);"); } } catch(e) {})"},
  };
  for (const auto& c : cases) EXPECT_EQ(buildPhotoshopAdjustmentJSX(c.payload), c.script) << c.payload;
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
  EXPECT_EQ(buildColorJSX("FF8800"),
            R"(try { var c = new SolidColor(); c.rgb.hexValue = 'FF8800'; app.foregroundColor = c; if (app.documents.length > 0 && app.activeDocument.activeLayer && app.activeDocument.activeLayer.kind == LayerKind.TEXT) { app.activeDocument.activeLayer.textItem.color = c; } } catch(e) {})");
  EXPECT_EQ(buildBrushSizeJSX(101),
            R"(function blSetBrushDiameter(px) { var d = new ActionDescriptor(); var r = new ActionReference(); r.putEnumerated(charIDToTypeID('Brsh'), charIDToTypeID('Ordn'), charIDToTypeID('Trgt')); d.putReference(charIDToTypeID('null'), r); var b = new ActionDescriptor(); b.putUnitDouble(stringIDToTypeID('masterDiameter'), charIDToTypeID('#Pxl'), px); d.putObject(charIDToTypeID('T   '), charIDToTypeID('Brsh'), b); executeAction(charIDToTypeID('setd'), d, DialogModes.NO); } try { blSetBrushDiameter(101); } catch(e1) { try { var dt = new ActionDescriptor(); var rt = new ActionReference(); rt.putClass(stringIDToTypeID('paintbrushTool')); dt.putReference(charIDToTypeID('null'), rt); executeAction(charIDToTypeID('slct'), dt, DialogModes.NO); blSetBrushDiameter(101); } catch(e2) {} })");
  EXPECT_EQ(buildTextSizeJSX(52),
            R"(try { if (app.documents.length > 0 && app.activeDocument.activeLayer && app.activeDocument.activeLayer.kind == LayerKind.TEXT) { app.activeDocument.activeLayer.textItem.size = new UnitValue(52, 'pt'); } } catch(e) {})");
  EXPECT_EQ(buildLeadingJSX(-6),
            R"(try { if (app.documents.length > 0 && app.activeDocument.activeLayer && app.activeDocument.activeLayer.kind == LayerKind.TEXT) { var ti = app.activeDocument.activeLayer.textItem; var cur = 0; try { if (!ti.useAutoLeading) { cur = Number(ti.leading.as('pt')) || Number(ti.leading) || 0; } } catch(e) {} if (cur <= 0) { var sz = 36; try { sz = Number(ti.size.as('pt')) || Number(ti.size) || 36; } catch(e2) {} cur = Math.round(sz * 1.2); } var next = Math.max(6, Math.min(500, Math.round(cur + (-6)))); if (ti.useAutoLeading) ti.useAutoLeading = false; ti.leading = new UnitValue(next, 'pt'); } } catch(e) {})");
  EXPECT_EQ(buildTrackingJSX(60),
            R"(try { if (app.documents.length > 0 && app.activeDocument.activeLayer && app.activeDocument.activeLayer.kind == LayerKind.TEXT) { var ti = app.activeDocument.activeLayer.textItem; var cur = Math.round(Number(ti.tracking) || 0); ti.tracking = Math.max(-500, Math.min(1000, cur + (60))); } } catch(e) {})");
  EXPECT_EQ(buildStrokeWidthJSX(40),
            R"(try { var d1 = new ActionDescriptor(); var r1 = new ActionReference(); r1.putEnumerated(stringIDToTypeID('contentLayer'), charIDToTypeID('Ordn'), charIDToTypeID('Trgt')); d1.putReference(charIDToTypeID('null'), r1); var d2 = new ActionDescriptor(); var d3 = new ActionDescriptor(); d3.putInteger(stringIDToTypeID('strokeStyleVersion'), 2); d3.putBoolean(stringIDToTypeID('strokeEnabled'), true); d3.putUnitDouble(stringIDToTypeID('strokeStyleLineWidth'), charIDToTypeID('#Pxl'), 40); d2.putObject(stringIDToTypeID('strokeStyle'), stringIDToTypeID('strokeStyle'), d3); d1.putObject(charIDToTypeID('T   '), stringIDToTypeID('shapeStyle'), d2); executeAction(charIDToTypeID('setd'), d1, DialogModes.NO); } catch(e) {})");
}

// The script travels inside the wrapper as Base64, so quotes and "%s" cannot change the wrapper.
TEST(PsScripts, WrapperCarriesTheScriptAsBase64) {
  EXPECT_EQ(wrapPhotoshopJSX("alert(\"%s\")"),
            R"(try { if ($null -eq $global:blPsApp) { try { $global:blPsApp = [Runtime.InteropServices.Marshal]::GetActiveObject("Photoshop.Application") } catch {}; if ($null -eq $global:blPsApp) { $global:blPsApp = New-Object -ComObject Photoshop.Application } }; $jsx = [System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String("YWxlcnQoIiVzIik=")); [void]$global:blPsApp.DoJavaScript($jsx) } catch { $global:blPsApp = $null })");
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
