// The scripts the Photoshop bridge sends, as Photoshop and PowerShell must receive them, written
// out once for every suite that checks them. "@@" marks where a value goes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// `text` with each "@@" replaced by the next of `values`.
inline std::string withValues(std::string_view text, std::initializer_list<std::string> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find("@@", from);
    if (at == std::string_view::npos || value == values.end()) return out.append(text.substr(from));
    out.append(text.substr(from, at - from)).append(*value++);
    from = at + 2;
  }
}

namespace psText {

// An adjustment of the given kind: it steps back over its own live preview, then applies `body`
// as one history state named after the kind.
inline std::string adjustment(const std::string& kind, const std::string& body) {
  return withValues(
      R"(try { if (app.documents.length > 0) { var doc = app.activeDocument; try { if (doc.activeHistoryState && String(doc.activeHistoryState.name) === 'BL_LIVE_@@' && doc.historyStates.length > 1) { doc.activeHistoryState = doc.historyStates[doc.historyStates.length - 2]; } } catch(eH) {} doc.suspendHistory('BL_LIVE_@@', "@@"); } } catch(e) {})",
      {kind, kind, body});
}

// What the brightness and contrast adjustment applies.
inline std::string brightnessContrastBody(int64_t brightness, int64_t contrast) {
  return withValues(
      R"(var d = new ActionDescriptor(); d.putInteger(charIDToTypeID('Brgh'), @@); d.putInteger(charIDToTypeID('Cntr'), @@); d.putBoolean(stringIDToTypeID('useLegacy'), false); executeAction(charIDToTypeID('BrgC'), d, DialogModes.NO);)",
      {std::to_string(brightness), std::to_string(contrast)});
}

inline std::string color(const std::string& hex) {
  return withValues(
      R"(try { var c = new SolidColor(); c.rgb.hexValue = '@@'; app.foregroundColor = c; if (app.documents.length > 0 && app.activeDocument.activeLayer && app.activeDocument.activeLayer.kind == LayerKind.TEXT) { app.activeDocument.activeLayer.textItem.color = c; } } catch(e) {})", {hex});
}

inline std::string brushSize(int64_t px) {
  const std::string n = std::to_string(px);
  return withValues(
      R"(function blSetBrushDiameter(px) { var d = new ActionDescriptor(); var r = new ActionReference(); r.putEnumerated(charIDToTypeID('Brsh'), charIDToTypeID('Ordn'), charIDToTypeID('Trgt')); d.putReference(charIDToTypeID('null'), r); var b = new ActionDescriptor(); b.putUnitDouble(stringIDToTypeID('masterDiameter'), charIDToTypeID('#Pxl'), px); d.putObject(charIDToTypeID('T   '), charIDToTypeID('Brsh'), b); executeAction(charIDToTypeID('setd'), d, DialogModes.NO); } try { blSetBrushDiameter(@@); } catch(e1) { try { var dt = new ActionDescriptor(); var rt = new ActionReference(); rt.putClass(stringIDToTypeID('paintbrushTool')); dt.putReference(charIDToTypeID('null'), rt); executeAction(charIDToTypeID('slct'), dt, DialogModes.NO); blSetBrushDiameter(@@); } catch(e2) {} })", {n, n});
}

inline std::string textSize(int64_t pt) {
  return withValues(
      R"(try { if (app.documents.length > 0 && app.activeDocument.activeLayer && app.activeDocument.activeLayer.kind == LayerKind.TEXT) { app.activeDocument.activeLayer.textItem.size = new UnitValue(@@, 'pt'); } } catch(e) {})", {std::to_string(pt)});
}

inline std::string leading(int64_t delta) {
  return withValues(
      R"(try { if (app.documents.length > 0 && app.activeDocument.activeLayer && app.activeDocument.activeLayer.kind == LayerKind.TEXT) { var ti = app.activeDocument.activeLayer.textItem; var cur = 0; try { if (!ti.useAutoLeading) { cur = Number(ti.leading.as('pt')) || Number(ti.leading) || 0; } } catch(e) {} if (cur <= 0) { var sz = 36; try { sz = Number(ti.size.as('pt')) || Number(ti.size) || 36; } catch(e2) {} cur = Math.round(sz * 1.2); } var next = Math.max(6, Math.min(500, Math.round(cur + (@@)))); if (ti.useAutoLeading) ti.useAutoLeading = false; ti.leading = new UnitValue(next, 'pt'); } } catch(e) {})", {std::to_string(delta)});
}

inline std::string tracking(int64_t delta) {
  return withValues(
      R"(try { if (app.documents.length > 0 && app.activeDocument.activeLayer && app.activeDocument.activeLayer.kind == LayerKind.TEXT) { var ti = app.activeDocument.activeLayer.textItem; var cur = Math.round(Number(ti.tracking) || 0); ti.tracking = Math.max(-500, Math.min(1000, cur + (@@))); } } catch(e) {})", {std::to_string(delta)});
}

inline std::string strokeWidth(int64_t px) {
  return withValues(
      R"(try { var d1 = new ActionDescriptor(); var r1 = new ActionReference(); r1.putEnumerated(stringIDToTypeID('contentLayer'), charIDToTypeID('Ordn'), charIDToTypeID('Trgt')); d1.putReference(charIDToTypeID('null'), r1); var d2 = new ActionDescriptor(); var d3 = new ActionDescriptor(); d3.putInteger(stringIDToTypeID('strokeStyleVersion'), 2); d3.putBoolean(stringIDToTypeID('strokeEnabled'), true); d3.putUnitDouble(stringIDToTypeID('strokeStyleLineWidth'), charIDToTypeID('#Pxl'), @@); d2.putObject(stringIDToTypeID('strokeStyle'), stringIDToTypeID('strokeStyle'), d3); d1.putObject(charIDToTypeID('T   '), stringIDToTypeID('shapeStyle'), d2); executeAction(charIDToTypeID('setd'), d1, DialogModes.NO); } catch(e) {})", {std::to_string(px)});
}

// The PowerShell that hands a script, given as Base64, to Photoshop.
inline std::string wrapper(const std::string& scriptBase64) {
  return withValues(
      R"(try { if ($null -eq $global:blPsApp) { try { $global:blPsApp = [Runtime.InteropServices.Marshal]::GetActiveObject("Photoshop.Application") } catch {}; if ($null -eq $global:blPsApp) { $global:blPsApp = New-Object -ComObject Photoshop.Application } }; $jsx = [System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String("@@")); [void]$global:blPsApp.DoJavaScript($jsx) } catch { $global:blPsApp = $null })", {scriptBase64});
}

}  // namespace psText
