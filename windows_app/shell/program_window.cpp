#include "shell/program_window.h"

#include <algorithm>
#include <cstddef>

#include "core/rounding.h"
#include "core/utf8.h"

int scaleToDpi(int px, int dpi) {
  // Exact for every size a window has: a half (px * dpi = 96 k + 48) is a double without error.
  return roundToInt32(static_cast<double>(px) * dpi / 96);
}

TextBox scaleBoxToDpi(const TextBox& at96, int dpi) {
  return {scaleToDpi(at96.x, dpi), scaleToDpi(at96.y, dpi), scaleToDpi(at96.w, dpi), scaleToDpi(at96.h, dpi)};
}

ScreenPoint centredOnScreen(int screenW, int screenH, int w, int h) {
  const int x = (screenW - w) / 2, y = (screenH - h) / 2;
  return {x < 0 ? 0 : x, y < 0 ? 0 : y};
}

TextBox measureControlText(HFONT font, const std::string& text, TextKind kind, const TextBox& place, int dpi) {
  win::WindowDc screen(nullptr);
  if (!screen.hdc || !font) return {0, 0, 0, 0};
  const win::Selection selected(screen.hdc, font);
  if (!selected.previous) return {0, 0, 0, 0};
  const auto wide = utf16Ptr(text);
  const WCHAR empty[1] = {0};
  const WCHAR* units = wide ? wide.get() : empty;
  const auto extent = [&](UINT format, int width) {
    RECT r{0, 0, width, 0};
    win::DrawTextW(screen.hdc, units, -1, &r, format | DT_CALCRECT);
    return TextBox{0, 0, static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top)};
  };
  if (kind == TextKind::button) {
    // A themed push button draws its text inside its frame and focus rectangle.
    const TextBox line = extent(DT_SINGLELINE, 0);
    return {0, 0, line.w + scaleToDpi(16, dpi), line.h + scaleToDpi(6, dpi)};
  }
  // A static breaks its text where the words let it, expands tabs and shows "&" as written.
  const TextBox broken = extent(DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX, place.w);
  if (broken.w <= place.w && broken.h <= place.h) return broken;
  return extent(DT_EXPANDTABS | DT_NOPREFIX, 0);
}

namespace {

bool overlap(int a, int aLength, int b, int bLength) { return a < b + bLength && b < a + aLength; }

// The growth of every control and how far it moves, along one axis: a control moves by the most
// that any control ending before it on its line (`across` overlapping) moved and grew.
std::vector<int> shifts(const std::vector<TextBox>& places, const std::vector<int>& grow, bool horizontal) {
  const std::size_t n = places.size();
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  const auto start = [&](std::size_t i) { return horizontal ? places[i].x : places[i].y; };
  const auto end = [&](std::size_t i) { return horizontal ? places[i].x + places[i].w : places[i].y + places[i].h; };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return start(a) < start(b); });
  std::vector<int> shift(n, 0);
  for (const std::size_t i : order)
    for (std::size_t j = 0; j < n; ++j) {
      const TextBox &p = places[i], &q = places[j];
      const bool sameLine = horizontal ? overlap(p.y, p.h, q.y, q.h) : overlap(p.x, p.w, q.x, q.w);
      if (j != i && sameLine && end(j) <= start(i)) shift[i] = std::max(shift[i], shift[j] + grow[j]);
    }
  return shift;
}

}  // namespace

FittedTexts fitTexts(const std::vector<TextBox>& places, const std::vector<TextBox>& needs, int clientW, int clientH,
                     int maxW, int maxH) {
  const std::size_t n = places.size();
  int right = 0, bottom = 0;
  for (const TextBox& p : places) {
    right = std::max(right, p.x + p.w);
    bottom = std::max(bottom, p.y + p.h);
  }
  const int marginX = std::max(0, clientW - right), marginY = std::max(0, clientH - bottom);
  std::vector<int> growW(n), growH(n);
  for (std::size_t i = 0; i < n; ++i) {
    growW[i] = std::max(0, needs[i].w - places[i].w);
    growH[i] = std::max(0, needs[i].h - places[i].h);
  }
  FittedTexts out;
  // Twice at most: once as the texts ask, once more after what is beyond the work area is given back.
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<int> dx = shifts(places, growW, true), dy = shifts(places, growH, false);
    out.boxes.assign(n, {});
    int needW = clientW, needH = clientH;
    for (std::size_t i = 0; i < n; ++i) {
      const TextBox& p = places[i];
      out.boxes[i] = {p.x + dx[i], p.y + dy[i], p.w + growW[i], p.h + growH[i]};
      needW = std::max(needW, out.boxes[i].x + out.boxes[i].w + marginX);
      needH = std::max(needH, out.boxes[i].y + out.boxes[i].h + marginY);
    }
    out.clientW = std::min(needW, std::max(clientW, maxW));
    out.clientH = std::min(needH, std::max(clientH, maxH));
    const int overW = needW - out.clientW, overH = needH - out.clientH;
    if (overW <= 0 && overH <= 0) break;
    for (std::size_t i = 0; i < n; ++i) {
      growW[i] = std::max(0, growW[i] - overW);
      growH[i] = std::max(0, growH[i] - overH);
    }
  }
  // Two controls that grew on one line may still reach past the edge: each ends at the margin.
  out.cut.assign(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    TextBox& b = out.boxes[i];
    b.w = std::max(0, std::min(b.w, out.clientW - marginX - b.x));
    b.h = std::max(0, std::min(b.h, out.clientH - marginY - b.y));
    out.cut[i] = needs[i].w > b.w || needs[i].h > b.h;
  }
  return out;
}
