#include "fake/fake_gdi.h"
#include "fake/fake_session.h"
#include "fake/fake_input.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

FakeGdi& fakeGdi = *new FakeGdi;  // never destroyed: tasks may call in as the process exits

namespace {

std::mutex& gdiMu = *new std::mutex;

struct Bitmap {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0x00RRGGBB, which is blue, green, red, 0 in memory
  int selectedIn = 0;        // the DC it is selected into, 0 when none
};

struct Dc {
  bool screen = false;
  int selected = 0;  // the bitmap in the DC; memory DCs start with the stock 1x1 bitmap
  int font = 0;      // the font in the DC, 0 for the stock system font
};

constexpr int stockBitmap = 1;
int nextId = 2;
std::map<int, Dc> dcs;
std::map<int, std::unique_ptr<Bitmap>> bitmaps;
// Fonts by handle: their lfHeight. Their own range of handles, so that no bitmap shares one.
std::map<int, int> fonts;
constexpr int firstFont = 1 << 20;
int nextFont = firstFont;
constexpr int systemFontHeight = -16;  // what a DC draws with before a font is selected

int idOf(const void* h) { return static_cast<int>(reinterpret_cast<uintptr_t>(h)); }
template <typename H>
H handleOf(int id) {
  return reinterpret_cast<H>(static_cast<uintptr_t>(id));
}

// Counts the call; true when the script says this one fails.
bool fails(const std::string& name) {
  const int n = ++fakeGdi.calls[name];
  const auto it = fakeGdi.failAt.find(name);
  return it != fakeGdi.failAt.end() && it->second == n;
}

void log(const std::string& entry) { fakeGdi.log.push_back(entry); }
std::string str(int id) { return std::to_string(id); }

// The desk as the calls see it; the caller holds gdiMu.
std::vector<FakeMonitor> desk() {
  if (!fakeGdi.monitors.empty()) return fakeGdi.monitors;
  return {{{0, 0, fakeGdi.screenW, fakeGdi.screenH}, 1}};
}

bool contains(const RECT& r, int x, int y) { return x >= r.left && y >= r.top && x < r.right && y < r.bottom; }

Bitmap* bitmapIn(int dc) {
  const auto d = dcs.find(dc);
  if (d == dcs.end() || d->second.screen) return nullptr;
  const auto b = bitmaps.find(d->second.selected);
  return b == bitmaps.end() ? nullptr : b->second.get();
}

// What `dc` shows, as a reader of colours at (x, y): the screen, or the bitmap selected into
// it. Resolved once per blit, as blits touch millions of pixels.
std::function<uint32_t(int, int)> readerOf(int dc) {
  const auto d = dcs.find(dc);
  if (d == dcs.end()) return [](int, int) { return 0u; };
  if (d->second.screen) {
    const std::vector<FakeMonitor> monitors = desk();
    return [monitors](int x, int y) {
      for (const FakeMonitor& m : monitors)
        if (contains(m.rect, x, y)) return fakeGdi.screenPixel(x, y) & 0xFFFFFF;
      return 0u;
    };
  }
  const Bitmap* b = bitmapIn(dc);
  if (!b) return [](int, int) { return 0u; };
  return [b](int x, int y) {
    return x >= 0 && y >= 0 && x < b->w && y < b->h ? b->px[static_cast<size_t>(y) * b->w + x] : 0u;
  };
}

int newBitmap(int w, int h) {
  const int id = nextId++;
  auto b = std::make_unique<Bitmap>();
  b->w = w;
  b->h = h;
  b->px.assign(static_cast<size_t>(w) * h, 0);
  bitmaps[id] = std::move(b);
  ++fakeGdi.liveObjects;
  return id;
}

}  // namespace

void resetFakeGdi() {
  resetFakeSession();
  std::lock_guard lock(gdiMu);
  fakeGdi = FakeGdi{};
  dcs.clear();
  bitmaps.clear();
  nextId = 2;
  fonts.clear();
  nextFont = firstFont;
}

void setFakeMonitors(const std::vector<RECT>& rects) {
  std::lock_guard lock(gdiMu);
  static int nextMonitor = 100;
  fakeGdi.monitors.clear();
  for (const RECT& r : rects) fakeGdi.monitors.push_back({r, nextMonitor++});
  fakeGdi.screenW = rects.at(0).right - rects[0].left;
  fakeGdi.screenH = rects[0].bottom - rects[0].top;
}

void unplugFakeMonitor(size_t index) {
  std::lock_guard lock(gdiMu);
  if (index == 0 || index >= fakeGdi.monitors.size()) std::abort();  // the primary never goes alone
  fakeGdi.monitors.erase(fakeGdi.monitors.begin() + static_cast<long>(index));
}

HFONT fakeFont(int height) {
  std::lock_guard lock(gdiMu);
  const int id = nextFont++;
  fonts[id] = height;
  return handleOf<HFONT>(id);
}

std::vector<std::string> fakeGdiLogFrom(const std::string& name) {
  std::lock_guard lock(gdiMu);
  for (size_t i = 0; i < fakeGdi.log.size(); ++i)
    if (fakeGdi.log[i].rfind(name, 0) == 0) return {fakeGdi.log.begin() + static_cast<long>(i), fakeGdi.log.end()};
  return {};
}

namespace win {

int GetSystemMetrics(int index) {
  std::lock_guard lock(gdiMu);
  return index == SM_CXSCREEN ? fakeGdi.screenW : index == SM_CYSCREEN ? fakeGdi.screenH : 0;
}

// As on Windows, the rectangles are in virtual-screen coordinates; only the whole desk is listed
// here (no DC, no clip), which is all the program asks.
BOOL EnumDisplayMonitors(HDC hdc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data) {
  std::vector<FakeMonitor> monitors;
  {
    std::lock_guard lock(gdiMu);
    if (fails("EnumDisplayMonitors") || hdc || clip || !proc) return FALSE;
    monitors = desk();
  }
  for (FakeMonitor& m : monitors)
    if (!proc(handleOf<HMONITOR>(m.id), nullptr, &m.rect, data)) break;
  return TRUE;
}

// The point's monitor; off every monitor, by `flags`: none, the primary, or the monitor nearest
// to the point (MonitorFromPoint's documented choices).
HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
  std::lock_guard lock(gdiMu);
  ++fakeGdi.calls["MonitorFromPoint"];
  const std::vector<FakeMonitor> monitors = desk();
  for (const FakeMonitor& m : monitors)
    if (contains(m.rect, pt.x, pt.y)) return handleOf<HMONITOR>(m.id);
  if (flags == MONITOR_DEFAULTTOPRIMARY) return handleOf<HMONITOR>(monitors.at(0).id);
  if (flags != MONITOR_DEFAULTTONEAREST) return nullptr;
  const FakeMonitor* best = nullptr;
  double bestDistance = 0;
  for (const FakeMonitor& m : monitors) {
    const double dx = pt.x < m.rect.left ? m.rect.left - pt.x : pt.x >= m.rect.right ? pt.x - m.rect.right + 1 : 0;
    const double dy = pt.y < m.rect.top ? m.rect.top - pt.y : pt.y >= m.rect.bottom ? pt.y - m.rect.bottom + 1 : 0;
    if (!best || dx * dx + dy * dy < bestDistance) best = &m, bestDistance = dx * dx + dy * dy;
  }
  return handleOf<HMONITOR>(best->id);
}

// Windows checks cbSize and fails for a handle of a monitor that is gone.
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
  std::lock_guard lock(gdiMu);
  if (fails("GetMonitorInfoW") || !info || info->cbSize != sizeof(MONITORINFO)) return FALSE;
  const std::vector<FakeMonitor> monitors = desk();
  for (size_t i = 0; i < monitors.size(); ++i)
    if (handleOf<HMONITOR>(monitors[i].id) == monitor) {
      info->rcMonitor = monitors[i].rect;
      info->rcWork = monitors[i].rect;
      info->dwFlags = i == 0 ? MONITORINFOF_PRIMARY : 0;
      return TRUE;
    }
  return FALSE;
}

UINT timeBeginPeriod(UINT ms) {
  std::lock_guard lock(gdiMu);
  log("timeBeginPeriod(" + std::to_string(ms) + ")");
  fakeGdi.timerPeriods.push_back(ms);
  return 0;
}

UINT timeEndPeriod(UINT ms) {
  std::lock_guard lock(gdiMu);
  log("timeEndPeriod(" + std::to_string(ms) + ")");
  // As on Windows, every end must match an earlier begin with the same period.
  const auto it = std::find(fakeGdi.timerPeriods.begin(), fakeGdi.timerPeriods.end(), ms);
  if (it == fakeGdi.timerPeriods.end()) return 97;  // TIMERR_NOCANDO
  fakeGdi.timerPeriods.erase(it);
  return 0;
}

BOOL GetCursorPos(POINT* pt) {
  if (fakeOffDisplay("GetCursorPos")) return FALSE;
  std::lock_guard lock(gdiMu);
  if (fails("GetCursorPos")) return FALSE;
  *pt = fakeGdi.cursorPos;
  return TRUE;
}

BOOL GetCursorInfo(CURSORINFO* info) {
  if (fakeOffDisplay("GetCursorInfo")) return FALSE;
  std::lock_guard lock(gdiMu);
  if (!fakeGdi.cursorInfoOk || info->cbSize != sizeof(CURSORINFO)) return FALSE;
  info->flags = fakeGdi.cursorFlags;
  info->hCursor = fakeGdi.cursor;
  info->ptScreenPos = fakeGdi.cursorPos;
  return TRUE;
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
  std::lock_guard lock(gdiMu);
  if (!fakeGdi.iconInfoOk || icon != fakeGdi.cursor) return FALSE;
  *info = ICONINFO{};
  info->xHotspot = fakeGdi.hotspotX;
  info->yHotspot = fakeGdi.hotspotY;
  info->hbmMask = handleOf<HBITMAP>(newBitmap(fakeGdi.cursorSize, fakeGdi.cursorSize));
  if (fakeGdi.iconHasColor) info->hbmColor = handleOf<HBITMAP>(newBitmap(fakeGdi.cursorSize, fakeGdi.cursorSize));
  log("GetIconInfo");
  return TRUE;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH, UINT flags) {
  std::lock_guard lock(gdiMu);
  log("DrawIconEx(" + str(idOf(hdc)) + "," + std::to_string(x) + "," + std::to_string(y) + ")");
  Bitmap* b = bitmapIn(idOf(hdc));
  if (!fakeGdi.drawIconOk || !b || icon != fakeGdi.cursor || cx != 0 || cy != 0 || step != 0 || flags != DI_NORMAL)
    return FALSE;
  for (int yy = std::max(0, y); yy < std::min(b->h, y + fakeGdi.cursorSize); ++yy)
    for (int xx = std::max(0, x); xx < std::min(b->w, x + fakeGdi.cursorSize); ++xx)
      b->px[static_cast<size_t>(yy) * b->w + xx] = fakeGdi.cursorColor;
  fakeGdi.drawnCursors.push_back({x, y});
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  std::lock_guard lock(gdiMu);
  if (hwnd != nullptr || fails("GetDC")) {
    log("GetDC->0");
    return nullptr;
  }
  const int id = nextId++;
  dcs[id].screen = true;
  ++fakeGdi.liveDcs;
  log("GetDC->" + str(id));
  return handleOf<HDC>(id);
}

int ReleaseDC(HWND hwnd, HDC hdc) {
  std::lock_guard lock(gdiMu);
  log("ReleaseDC(" + str(idOf(hdc)) + ")");
  const auto d = dcs.find(idOf(hdc));
  if (hwnd != nullptr || d == dcs.end() || !d->second.screen) return 0;
  dcs.erase(d);
  --fakeGdi.liveDcs;
  return 1;
}

HDC CreateCompatibleDC(HDC hdc) {
  std::lock_guard lock(gdiMu);
  if (fails("CreateCompatibleDC") || !dcs.count(idOf(hdc))) {
    log("CreateCompatibleDC->0");
    return nullptr;
  }
  const int id = nextId++;
  dcs[id].selected = stockBitmap;
  ++fakeGdi.liveDcs;
  log("CreateCompatibleDC->" + str(id));
  return handleOf<HDC>(id);
}

BOOL DeleteDC(HDC hdc) {
  std::lock_guard lock(gdiMu);
  log("DeleteDC(" + str(idOf(hdc)) + ")");
  const auto d = dcs.find(idOf(hdc));
  if (d == dcs.end() || d->second.screen) return FALSE;
  if (const auto b = bitmaps.find(d->second.selected); b != bitmaps.end()) b->second->selectedIn = 0;
  dcs.erase(d);
  --fakeGdi.liveDcs;
  return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  std::lock_guard lock(gdiMu);
  if (fails("CreateCompatibleBitmap") || !dcs.count(idOf(hdc)) || cx < 1 || cy < 1) {
    log("CreateCompatibleBitmap->0");
    return nullptr;
  }
  const int id = newBitmap(cx, cy);
  log("CreateCompatibleBitmap(" + std::to_string(cx) + "x" + std::to_string(cy) + ")->" + str(id));
  return handleOf<HBITMAP>(id);
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section, DWORD offset) {
  std::lock_guard lock(gdiMu);
  *bits = nullptr;
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  // Only the form a frame needs: a top-down 32-bit BI_RGB bitmap in memory.
  if (fails("CreateDIBSection") || !dcs.count(idOf(hdc)) || h.biSize != sizeof(BITMAPINFOHEADER) ||
      h.biWidth < 1 || h.biHeight >= 0 || h.biPlanes != 1 || h.biBitCount != 32 || h.biCompression != BI_RGB ||
      usage != DIB_RGB_COLORS || section != nullptr || offset != 0) {
    log("CreateDIBSection->0");
    return nullptr;
  }
  const int id = newBitmap(h.biWidth, -h.biHeight);
  const bool noBits = fakeGdi.failAt.count("CreateDIBSection.bits") > 0;
  if (!noBits) *bits = bitmaps[id]->px.data();
  log("CreateDIBSection(" + std::to_string(h.biWidth) + "x" + std::to_string(-h.biHeight) + ")->" + str(id));
  return handleOf<HBITMAP>(id);
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  std::lock_guard lock(gdiMu);
  const auto d = dcs.find(idOf(hdc));
  const int id = idOf(obj);
  // A font goes into any DC, a screen's too, and gives back the one it replaces.
  if (d != dcs.end() && (fonts.count(id) || id == firstFont - 1)) {
    const int previous = d->second.font ? d->second.font : firstFont - 1;
    d->second.font = id == firstFont - 1 ? 0 : id;
    log("SelectObject(" + str(d->first) + ",font " + str(id) + ")->" + str(previous));
    return handleOf<HGDIOBJ>(previous);
  }
  const auto b = bitmaps.find(id);
  if (d == dcs.end() || d->second.screen || (id != stockBitmap && (b == bitmaps.end() || b->second->selectedIn))) {
    log("SelectObject(" + str(idOf(hdc)) + "," + str(id) + ")->0");
    return nullptr;
  }
  const int previous = d->second.selected;
  if (const auto p = bitmaps.find(previous); p != bitmaps.end()) p->second->selectedIn = 0;
  d->second.selected = id;
  if (b != bitmaps.end()) b->second->selectedIn = d->first;
  log("SelectObject(" + str(d->first) + "," + str(id) + ")->" + str(previous));
  return handleOf<HGDIOBJ>(previous);
}

BOOL DeleteObject(HGDIOBJ obj) {
  std::lock_guard lock(gdiMu);
  log("DeleteObject(" + str(idOf(obj)) + ")");
  const auto b = bitmaps.find(idOf(obj));
  if (b == bitmaps.end() || b->second->selectedIn) return FALSE;  // a selected bitmap stays
  bitmaps.erase(b);
  --fakeGdi.liveObjects;
  return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop) {
  if (fakeGdi.onBitBlt) fakeGdi.onBitBlt();
  std::lock_guard lock(gdiMu);
  log("BitBlt(" + str(idOf(dst)) + "," + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(cx) +
      "x" + std::to_string(cy) + "," + str(idOf(src)) + "," + std::to_string(x1) + "," + std::to_string(y1) + ")");
  Bitmap* b = bitmapIn(idOf(dst));
  if (fails("BitBlt") || !b || !dcs.count(idOf(src)) || rop != SRCCOPY) return FALSE;
  // Only the input desktop can be read: while the session is locked or the secure desktop is up,
  // a copy from the screen fails (fake_session.h).
  if (dcs[idOf(src)].screen && fakeDesktopAway()) return FALSE;
  const auto read = readerOf(idOf(src));
  for (int j = 0; j < cy; ++j)
    for (int i = 0; i < cx; ++i)
      if (x + i >= 0 && y + j >= 0 && x + i < b->w && y + j < b->h)
        b->px[static_cast<size_t>(y + j) * b->w + x + i] = read(x1 + i, y1 + j);
  return TRUE;
}

int SetStretchBltMode(HDC hdc, int mode) {
  std::lock_guard lock(gdiMu);
  log("SetStretchBltMode(" + str(idOf(hdc)) + "," + std::to_string(mode) + ")");
  return dcs.count(idOf(hdc)) ? 1 : 0;
}

// Nearest neighbour, as COLORONCOLOR drops the rows and columns it does not need.
BOOL StretchBlt(HDC dst, int xDst, int yDst, int wDst, int hDst, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                DWORD rop) {
  std::lock_guard lock(gdiMu);
  log("StretchBlt(" + str(idOf(dst)) + "," + std::to_string(wDst) + "x" + std::to_string(hDst) + "," +
      str(idOf(src)) + "," + std::to_string(wSrc) + "x" + std::to_string(hSrc) + ")");
  Bitmap* b = bitmapIn(idOf(dst));
  if (fails("StretchBlt") || !b || !dcs.count(idOf(src)) || rop != SRCCOPY || wDst < 1 || hDst < 1) return FALSE;
  if (dcs[idOf(src)].screen && fakeDesktopAway()) return FALSE;
  const auto read = readerOf(idOf(src));
  for (int j = 0; j < hDst; ++j)
    for (int i = 0; i < wDst; ++i) {
      const int sx = xSrc + static_cast<int>((static_cast<long long>(2 * i + 1) * wSrc) / (2LL * wDst));
      const int sy = ySrc + static_cast<int>((static_cast<long long>(2 * j + 1) * hSrc) / (2LL * hDst));
      if (xDst + i < b->w && yDst + j < b->h)
        b->px[static_cast<size_t>(yDst + j) * b->w + xDst + i] = read(sx, sy);
    }
  return TRUE;
}

int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rect, UINT format) {
  std::lock_guard lock(gdiMu);
  const auto d = dcs.find(idOf(hdc));
  // Only measuring: painting has nothing to show in the fake.
  if (d == dcs.end() || !text || !rect || !(format & DT_CALCRECT)) return 0;
  const int height = d->second.font ? fonts[d->second.font] : systemFontHeight;
  const int size = height < 0 ? -height : height;
  std::u16string units;
  for (int i = 0; count < 0 ? text[i] != 0 : i < count; ++i) {
    // "&x" shows x underlined and "&&" one "&", unless the caller says DT_NOPREFIX.
    if (!(format & DT_NOPREFIX) && text[i] == u'&' && (count < 0 ? text[i + 1] != 0 : i + 1 < count)) ++i;
    units += text[i];
  }
  const auto widthOf = [size](std::size_t n) { return static_cast<LONG>((n * size + 2) / 3); };
  const LONG lineHeight = static_cast<LONG>((4 * size + 2) / 3);
  const LONG room = rect->right - rect->left;
  std::vector<std::u16string> lines;
  if (format & DT_SINGLELINE) {
    lines.push_back(units);
  } else {
    std::u16string line;
    for (std::size_t i = 0; i <= units.size(); ++i) {
      if (i == units.size() || units[i] == u'\n' || units[i] == u'\r') {
        lines.push_back(line);
        line.clear();
        if (i + 1 < units.size() && units[i] == u'\r' && units[i + 1] == u'\n') ++i;
        continue;
      }
      line += units[i];
      // Word breaking: a line that grows past the rectangle ends at its last space, whose run of
      // spaces is not counted; a single word wider than the rectangle stays whole on its line.
      if ((format & DT_WORDBREAK) && widthOf(line.size()) > room) {
        const std::size_t space = line.find_last_of(u' ');
        if (space == std::u16string::npos) continue;
        std::u16string head = line.substr(0, space);
        while (!head.empty() && head.back() == u' ') head.pop_back();
        lines.push_back(head);
        line = line.substr(space + 1);
      }
    }
  }
  std::size_t widest = 0;
  for (std::u16string& l : lines) {
    while (!l.empty() && l.back() == u' ') l.pop_back();
    widest = std::max(widest, l.size());
  }
  rect->right = rect->left + widthOf(widest);
  rect->bottom = rect->top + lineHeight * static_cast<LONG>(lines.size());
  log("DrawTextW(" + str(d->first) + ",calc)");
  return lineHeight * static_cast<int>(lines.size());
}

BOOL GdiFlush() {
  std::lock_guard lock(gdiMu);
  log("GdiFlush");
  return TRUE;
}

}  // namespace win
