// The ps. family: the phone's Photoshop panel. Shortcuts and tool keys go to the window in
// front; colour, sizes, text spacing, stroke and live adjustments are Photoshop scripts handed
// to the coalesced queue, so a moving slider costs one script per about 35 ms and its last
// value always arrives.
#include <algorithm>
#include <mutex>

#include "photoshop/ps_commands.h"
#include "commands/input.h"
#include "context/context.h"
#include "photoshop/ps_scripts.h"
#include "photoshop/script_queue.h"
#include "core/rounding.h"
#include "core/state.h"

namespace {

// Whether the context in front, asked afresh, is one of the Photoshop pages.
bool photoshopInFront() { return detectWindowsContext().mode.starts_with("photoshop"); }

// Switches the phone's Photoshop page, keeps the tool poller quiet for a while, then taps the
// tool's key (never under the lock).
void selectTool(const char* subMode, BYTE key) {
  {
    std::lock_guard lock(contextMu);
    curPsSubMode = subMode;
    lastPsUserActionMs = unixMs();
  }
  tapVk(key);
}

void toolBrush(const CommandArgs&) { selectTool("photoshop", 'B'); }
void toolCrop(const CommandArgs&) { selectTool("photoshop", 'C'); }
void toolText(const CommandArgs&) { selectTool("photoshop_text", 'T'); }
void toolShape(const CommandArgs&) { selectTool("photoshop_shape", 'U'); }
void toolMove(const CommandArgs&) { selectTool("photoshop", 'V'); }
void toolEraser(const CommandArgs&) { selectTool("photoshop", 'E'); }

// Photoshop's character formatting is Ctrl+Shift+key; word processors use Ctrl+key.
template <BYTE photoshopKey, BYTE otherKey>
void textFormat(const CommandArgs&) {
  if (photoshopInFront()) tapShortcut({VK_CONTROL, VK_SHIFT}, photoshopKey);
  else tapShortcut({VK_CONTROL}, otherKey);
}

void zoomIn(const CommandArgs&) { zoomChord(120); }
void zoomOut(const CommandArgs&) { zoomChord(-120); }

// Recognised, and nothing to do on this host.
void noEffect(const CommandArgs&) {}

void color(const CommandArgs& a) {
  const std::string cleanHex = cleanPhotoshopHexColor(a.str);
  if (!cleanHex.empty()) enqueueCoalescedPhotoshopJSX(buildColorJSX(cleanHex));
}

void brushSize(const CommandArgs& a) {
  const int64_t px = roundHalfAway(1 + 199 * clampFraction(a.val));
  if (prevBrushPx.exchange(px) == px) return;  // an unchanged size sends nothing
  enqueueCoalescedPhotoshopJSX(buildBrushSizeJSX(px));
}

void textSizeScrub(const CommandArgs& a) {
  const int64_t targetPt = roundHalfAway(8 + 88 * clampFraction(a.val));
  const int64_t previous = prevTextSizePt.exchange(targetPt);
  const bool isDec = a.str == "dec" || (a.str.empty() && targetPt < previous);
  if (photoshopInFront()) {
    enqueueCoalescedPhotoshopJSX(buildTextSizeJSX(targetPt));
  } else {
    tapShortcut({VK_CONTROL, VK_SHIFT}, isDec ? VK_OEM_COMMA : VK_OEM_PERIOD);
  }
}

// The number of steps a spacing command asks for: at least 1, at most 25.
int64_t spacingSteps(double val) {
  if (!(val >= 1)) return 1;  // below 1, and NaN
  return std::min<int64_t>(roundHalfAway(val), 25);
}

void leadingInc(const CommandArgs& a) { enqueueCoalescedPhotoshopJSX(buildLeadingJSX(2 * spacingSteps(a.val))); }
void leadingDec(const CommandArgs& a) { enqueueCoalescedPhotoshopJSX(buildLeadingJSX(-2 * spacingSteps(a.val))); }
void trackingInc(const CommandArgs& a) { enqueueCoalescedPhotoshopJSX(buildTrackingJSX(20 * spacingSteps(a.val))); }
void trackingDec(const CommandArgs& a) { enqueueCoalescedPhotoshopJSX(buildTrackingJSX(-20 * spacingSteps(a.val))); }

void strokeScrub(const CommandArgs& a) {
  // Unlike the brush, an unchanged width is sent again.
  enqueueCoalescedPhotoshopJSX(buildStrokeWidthJSX(roundHalfAway(1 + 39 * clampFraction(a.val))));
}

void applyAdjustment(const CommandArgs& a) {
  const std::string jsx = buildPhotoshopAdjustmentJSX(a.str);
  if (!jsx.empty()) enqueueCoalescedPhotoshopJSX(jsx);
}

const ActionEntry photoshopRows[] = {
    // Shortcuts.
    {"ps.undo", chordAction<VK_CONTROL, 'Z'>},
    {"ps.redo", chordAction<VK_CONTROL, 'Y'>},
    {"ps.zoom_in", zoomIn},
    {"ps.zoom_out", zoomOut},
    {"ps.transform", chordAction<VK_CONTROL, 'T'>},
    {"ps.free_transform", chordAction<VK_CONTROL, 'T'>},
    {"ps.duplicate_layer", chordAction<VK_CONTROL, 'J'>},
    {"ps.new_layer", chordAction<VK_CONTROL, VK_SHIFT, 'N'>},
    {"ps.merge_down", chordAction<VK_CONTROL, 'E'>},
    {"ps.deselect", chordAction<VK_CONTROL, 'D'>},
    {"ps.invert", chordAction<VK_CONTROL, 'I'>},
    {"ps.fit_screen", chordAction<VK_CONTROL, '0'>},
    {"ps.actual_pixels", chordAction<VK_CONTROL, '1'>},
    {"ps.text.size_inc", chordAction<VK_CONTROL, VK_SHIFT, VK_OEM_PERIOD>},
    {"ps.text.size_dec", chordAction<VK_CONTROL, VK_SHIFT, VK_OEM_COMMA>},
    {"ps.text.all_caps", chordAction<VK_CONTROL, VK_SHIFT, 'K'>},
    // Tools.
    {"ps.tool.brush", toolBrush},
    {"ps.tool.crop", toolCrop},
    {"ps.tool.text", toolText},
    {"ps.tool.shape", toolShape},
    {"ps.tool.move", toolMove},
    {"ps.tool.eraser", toolEraser},
    {"ps.tool.eyedropper", keyAction<'I'>},  // the page and the poller's quiet time stay as they are
    // Text formatting, by the application in front.
    {"ps.text.bold", textFormat<'B', 'B'>},
    {"ps.text.italic", textFormat<'I', 'I'>},
    {"ps.text.underline", textFormat<'U', 'U'>},
    {"ps.text.align_left", textFormat<'L', 'L'>},
    {"ps.text.align_center", textFormat<'C', 'E'>},
    {"ps.text.align_right", textFormat<'R', 'R'>},
    // Shape targets.
    {"ps.shape.target_fill", noEffect},
    {"ps.shape.target_stroke", noEffect},
    // Scripts.
    {"ps.color", color},
    {"ps.brush_size", brushSize},
    {"ps.text.size_scrub", textSizeScrub},
    {"ps.text.leading_inc", leadingInc},
    {"ps.text.leading_dec", leadingDec},
    {"ps.text.tracking_inc", trackingInc},
    {"ps.text.tracking_dec", trackingDec},
    {"ps.shape.stroke_scrub", strokeScrub},
    {"ps.apply_adjustment", applyAdjustment},
};

}  // namespace

std::span<const ActionEntry> photoshopActions() { return photoshopRows; }
