#include "photoshop/ps_scripts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "core/base64.h"
#include "core/rounding.h"

const std::string_view psToolQueryScript =
    R"(try { $app = [Runtime.InteropServices.Marshal]::GetActiveObject("Photoshop.Application"); Write-Output $app.CurrentTool } catch {})";

namespace {

// Templates hold printf-style placeholders (%d, %s, %q, %.2f, %.3f); fillTemplate puts the
// already formatted values in, in order.
constexpr std::string_view wrapperTemplate =
    R"(try { if ($null -eq $global:blPsApp) { try { $global:blPsApp = [Runtime.InteropServices.Marshal]::GetActiveObject("Photoshop.Application") } catch {}; if ($null -eq $global:blPsApp) { $global:blPsApp = New-Object -ComObject Photoshop.Application } }; $jsx = [System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String("%s")); [void]$global:blPsApp.DoJavaScript($jsx) } catch { $global:blPsApp = $null })";

constexpr std::string_view historyTemplate =
    R"(try { if (app.documents.length > 0) { var doc = app.activeDocument; try { if (doc.activeHistoryState && String(doc.activeHistoryState.name) === '%s' && doc.historyStates.length > 1) { doc.activeHistoryState = doc.historyStates[doc.historyStates.length - 2]; } } catch(eH) {} doc.suspendHistory('%s', %q); } } catch(e) {})";

constexpr std::string_view colorTemplate =
    R"(try { var c = new SolidColor(); c.rgb.hexValue = '%s'; app.foregroundColor = c; if (app.documents.length > 0 && app.activeDocument.activeLayer && app.activeDocument.activeLayer.kind == LayerKind.TEXT) { app.activeDocument.activeLayer.textItem.color = c; } } catch(e) {})";

constexpr std::string_view brushTemplate =
    R"(function blSetBrushDiameter(px) { var d = new ActionDescriptor(); var r = new ActionReference(); r.putEnumerated(charIDToTypeID('Brsh'), charIDToTypeID('Ordn'), charIDToTypeID('Trgt')); d.putReference(charIDToTypeID('null'), r); var b = new ActionDescriptor(); b.putUnitDouble(stringIDToTypeID('masterDiameter'), charIDToTypeID('#Pxl'), px); d.putObject(charIDToTypeID('T   '), charIDToTypeID('Brsh'), b); executeAction(charIDToTypeID('setd'), d, DialogModes.NO); } try { blSetBrushDiameter(%d); } catch(e1) { try { var dt = new ActionDescriptor(); var rt = new ActionReference(); rt.putClass(stringIDToTypeID('paintbrushTool')); dt.putReference(charIDToTypeID('null'), rt); executeAction(charIDToTypeID('slct'), dt, DialogModes.NO); blSetBrushDiameter(%d); } catch(e2) {} })";

constexpr std::string_view textSizeTemplate =
    R"(try { if (app.documents.length > 0 && app.activeDocument.activeLayer && app.activeDocument.activeLayer.kind == LayerKind.TEXT) { app.activeDocument.activeLayer.textItem.size = new UnitValue(%d, 'pt'); } } catch(e) {})";

constexpr std::string_view leadingTemplate =
    R"(try { if (app.documents.length > 0 && app.activeDocument.activeLayer && app.activeDocument.activeLayer.kind == LayerKind.TEXT) { var ti = app.activeDocument.activeLayer.textItem; var cur = 0; try { if (!ti.useAutoLeading) { cur = Number(ti.leading.as('pt')) || Number(ti.leading) || 0; } } catch(e) {} if (cur <= 0) { var sz = 36; try { sz = Number(ti.size.as('pt')) || Number(ti.size) || 36; } catch(e2) {} cur = Math.round(sz * 1.2); } var next = Math.max(6, Math.min(500, Math.round(cur + (%d)))); if (ti.useAutoLeading) ti.useAutoLeading = false; ti.leading = new UnitValue(next, 'pt'); } } catch(e) {})";

constexpr std::string_view trackingTemplate =
    R"(try { if (app.documents.length > 0 && app.activeDocument.activeLayer && app.activeDocument.activeLayer.kind == LayerKind.TEXT) { var ti = app.activeDocument.activeLayer.textItem; var cur = Math.round(Number(ti.tracking) || 0); ti.tracking = Math.max(-500, Math.min(1000, cur + (%d))); } } catch(e) {})";

constexpr std::string_view strokeTemplate =
    R"(try { var d1 = new ActionDescriptor(); var r1 = new ActionReference(); r1.putEnumerated(stringIDToTypeID('contentLayer'), charIDToTypeID('Ordn'), charIDToTypeID('Trgt')); d1.putReference(charIDToTypeID('null'), r1); var d2 = new ActionDescriptor(); var d3 = new ActionDescriptor(); d3.putInteger(stringIDToTypeID('strokeStyleVersion'), 2); d3.putBoolean(stringIDToTypeID('strokeEnabled'), true); d3.putUnitDouble(stringIDToTypeID('strokeStyleLineWidth'), charIDToTypeID('#Pxl'), %d); d2.putObject(stringIDToTypeID('strokeStyle'), stringIDToTypeID('strokeStyle'), d3); d1.putObject(charIDToTypeID('T   '), stringIDToTypeID('shapeStyle'), d2); executeAction(charIDToTypeID('setd'), d1, DialogModes.NO); } catch(e) {})";

// The adjustment bodies by kind.
constexpr std::string_view levelsBody =
    R"(var d = new ActionDescriptor(); d.putEnumerated(stringIDToTypeID('presetKind'), stringIDToTypeID('presetKindType'), stringIDToTypeID('presetKindCustom')); var adjList = new ActionList(); var chDesc = new ActionDescriptor(); var ref = new ActionReference(); ref.putEnumerated(charIDToTypeID('Chnl'), charIDToTypeID('Chnl'), charIDToTypeID('Cmps')); chDesc.putReference(charIDToTypeID('Chnl'), ref); var inp = new ActionList(); inp.putInteger(%d); inp.putInteger(%d); chDesc.putList(charIDToTypeID('Inpt'), inp); chDesc.putDouble(charIDToTypeID('Gmm '), %.2f); adjList.putObject(charIDToTypeID('LvlA'), chDesc); d.putList(charIDToTypeID('Adjs'), adjList); executeAction(charIDToTypeID('Lvls'), d, DialogModes.NO);)";
constexpr std::string_view briConBody =
    R"(var d = new ActionDescriptor(); d.putInteger(charIDToTypeID('Brgh'), %d); d.putInteger(charIDToTypeID('Cntr'), %d); d.putBoolean(stringIDToTypeID('useLegacy'), false); executeAction(charIDToTypeID('BrgC'), d, DialogModes.NO);)";
constexpr std::string_view hueSatBody =
    R"(var d = new ActionDescriptor(); d.putBoolean(charIDToTypeID('Clrz'), false); var l = new ActionList(); var a = new ActionDescriptor(); a.putInteger(charIDToTypeID('H   '), %d); a.putInteger(charIDToTypeID('Strt'), %d); a.putInteger(charIDToTypeID('Lght'), %d); l.putObject(charIDToTypeID('Hst2'), a); d.putList(charIDToTypeID('Adjs'), l); executeAction(charIDToTypeID('HStr'), d, DialogModes.NO);)";
constexpr std::string_view shdHglBody =
    R"(var d = new ActionDescriptor(); d.putUnitDouble(stringIDToTypeID('shadowAmount'), charIDToTypeID('#Prc'), %d); d.putUnitDouble(stringIDToTypeID('highlightAmount'), charIDToTypeID('#Prc'), %d); executeAction(stringIDToTypeID('adaptCorrect'), d, DialogModes.NO);)";
constexpr std::string_view exposureBody =
    R"(var d = new ActionDescriptor(); d.putEnumerated(stringIDToTypeID('presetKind'), stringIDToTypeID('presetKindType'), stringIDToTypeID('presetKindCustom')); d.putDouble(charIDToTypeID('Exps'), %.2f); d.putDouble(charIDToTypeID('Ofst'), %.3f); d.putDouble(stringIDToTypeID('gammaCorrection'), %.2f); executeAction(charIDToTypeID('Exps'), d, DialogModes.NO);)";
constexpr std::string_view vibranceBody =
    R"(var d = new ActionDescriptor(); d.putInteger(stringIDToTypeID('vibrance'), %d); d.putInteger(charIDToTypeID('Strt'), %d); executeAction(stringIDToTypeID('vibrance'), d, DialogModes.NO);)";
constexpr std::string_view colorBalBody =
    R"(var d = new ActionDescriptor(); var s = new ActionList(); s.putInteger(0); s.putInteger(0); s.putInteger(0); d.putList(charIDToTypeID('ShdL'), s); var m = new ActionList(); m.putInteger(%d); m.putInteger(%d); m.putInteger(%d); d.putList(charIDToTypeID('MdtL'), m); var h = new ActionList(); h.putInteger(0); h.putInteger(0); h.putInteger(0); d.putList(charIDToTypeID('HghL'), h); d.putBoolean(charIDToTypeID('PrsL'), true); executeAction(charIDToTypeID('ClrB'), d, DialogModes.NO);)";

// Replaces each placeholder of `tpl` with the next of `values`; inserted text is not scanned
// again. A placeholder without a value is left out.
std::string fillTemplate(std::string_view tpl, std::initializer_list<std::string_view> values) {
  static constexpr std::array<std::string_view, 5> placeholders = {"%d", "%s", "%q", "%.2f", "%.3f"};
  std::string out;
  out.reserve(tpl.size() + 64);
  auto next = values.begin();
  for (std::size_t i = 0; i < tpl.size();) {
    bool replaced = false;
    if (tpl[i] == '%') {
      for (std::string_view p : placeholders) {
        if (tpl.substr(i, p.size()) == p) {
          if (next != values.end()) out += *next++;
          i += p.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += tpl[i++];
  }
  return out;
}

std::string base64Of(std::string_view bytes) {
  return base64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string decimal(int64_t v) { return std::to_string(v); }

// `v` in fixed-point notation with `digits` decimals, correctly rounded, whatever the locale.
std::string fixed(double v, int digits) {
  std::array<char, 400> buf;  // room for the largest double in fixed notation
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, digits);
  return std::string(buf.data(), r.ptr);
}

// A payload number: decimal notation with optional sign, fraction and exponent, nothing else
// (no blanks, no "inf" or "nan", no hexadecimal). Anything else, and a number beyond the
// double range, counts as 0.
double parsePayloadNumber(std::string_view s) {
  std::size_t i = 0;
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);  // from_chars takes no plus sign
  } else if (!s.empty() && s[0] == '-') {
    i = 1;
  }
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  std::size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return 0;
  }
  if (i != s.size()) return 0;
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return 0;
  return v;
}

}  // namespace

std::string wrapPhotoshopJSX(std::string_view jsx) { return fillTemplate(wrapperTemplate, {base64Of(jsx)}); }

double clampFraction(double v) {
  if (std::isnan(v)) return 0;
  return std::clamp(v, 0.0, 1.0);
}

std::string quoteScriptLiteral(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += "\\x";
          out += hex[u >> 4];
          out += hex[u & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string buildPhotoshopAdjustmentJSX(std::string_view payload) {
  std::vector<std::string_view> fields;
  for (std::size_t from = 0;;) {
    const std::size_t bar = payload.find('|', from);
    fields.push_back(payload.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  if (fields.size() < 4) return {};
  const std::string_view kind = fields[0];
  const double d1 = parsePayloadNumber(fields[1]);
  const double d2 = parsePayloadNumber(fields[2]);
  const double d3 = parsePayloadNumber(fields[3]);
  const int64_t v1 = roundHalfAway(d1), v2 = roundHalfAway(d2), v3 = roundHalfAway(d3);

  std::string body;
  if (kind == "levels") {
    body = fillTemplate(levelsBody, {decimal(v1), decimal(v2), fixed(std::clamp(d3, 0.2, 3.0), 2)});
  } else if (kind == "bri_con") {
    body = fillTemplate(briConBody, {decimal(v1), decimal(v2)});
  } else if (kind == "hue_sat") {
    body = fillTemplate(hueSatBody, {decimal(v1), decimal(v2), decimal(v3)});
  } else if (kind == "shd_hgl") {
    body = fillTemplate(shdHglBody, {decimal(v1), decimal(v2)});
  } else if (kind == "exposure") {
    body = fillTemplate(exposureBody, {fixed(static_cast<double>(v1) / 100, 2), fixed(static_cast<double>(v2) / 1000, 3),
                                       fixed(std::max(0.2, static_cast<double>(v3) / 100), 2)});
  } else if (kind == "vibrance") {
    body = fillTemplate(vibranceBody, {decimal(v1), decimal(v2)});
  } else if (kind == "color_bal") {
    body = fillTemplate(colorBalBody, {decimal(v1), decimal(v2), decimal(v3)});
  } else {
    return {};
  }
  const std::string histTag = "BL_LIVE_" + std::string(kind);
  return fillTemplate(historyTemplate, {histTag, histTag, quoteScriptLiteral(body)});
}

std::string buildColorJSX(std::string_view cleanHex) { return fillTemplate(colorTemplate, {cleanHex}); }

std::string buildBrushSizeJSX(int64_t px) { return fillTemplate(brushTemplate, {decimal(px), decimal(px)}); }

std::string buildTextSizeJSX(int64_t pt) { return fillTemplate(textSizeTemplate, {decimal(pt)}); }

std::string buildLeadingJSX(int64_t delta) { return fillTemplate(leadingTemplate, {decimal(delta)}); }

std::string buildTrackingJSX(int64_t delta) { return fillTemplate(trackingTemplate, {decimal(delta)}); }

std::string buildStrokeWidthJSX(int64_t px) { return fillTemplate(strokeTemplate, {decimal(px)}); }

std::string cleanPhotoshopHexColor(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return {};
  std::string out;
  for (char c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return {};
    out += c;
  }
  return out;
}
