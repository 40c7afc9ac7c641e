// What one screen frame costs under Wine, stage by stage, from a 1920 x 1080 screen to 960 x 540,
// for the test pattern and for a photo-like picture, measured in one run:
//  - capture (GetDC ... BitBlt, and giving the objects back), cursor, scale (DIB, StretchBlt,
//    GdiFlush), encode, Base64, queueing: medians over RUNS frames;
//  - the capture done as one copy instead of in bands, for comparison;
//  - frames per second delivered to one phone on loopback by the real stream loop, against the
//    capture-bound rate 1000 / (capture + scale + 8);
//  - GDI objects of the process before and after 2000 frames;
//  - what a frame spends finding the monitor under the cursor (MonitorFromPoint and two
//    GetMonitorInfoW, before and after the copy), against the primary screen's two metrics.
// Run on a 1920 x 1080 display (make bench-wine does):
//
//   wine stream_cost.exe [RUNS]
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/base64.h"
#include "core/state.h"
#include "frame_pictures.h"
#include "screen/capture.h"
#include "screen/jpeg.h"
#include "screen/stream.h"
#include "service/connection_server.h"
#include "service/send_queue.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// --- a window that shows the picture over the whole screen and owns the cursor ---
const FramePicture* shown = nullptr;

LRESULT CALLBACK pictureProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    BITMAPINFO bmi{};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), shown->w, -shown->h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    StretchDIBits(dc, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 0, 0, shown->w, shown->h,
                  shown->bgrx.data(), &bmi, DIB_RGB_COLORS, SRCCOPY);
    EndPaint(hwnd, &ps);
    return 0;
  }
  if (msg == WM_SETCURSOR) {
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
    return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

HWND openPictureWindow() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = pictureProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"StreamCostPicture";
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"", WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                              GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, wc.hInstance, nullptr);
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  return hwnd;
}

void show(HWND hwnd, const FramePicture& p) {
  shown = &p;
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  pump();
  Sleep(200);
  pump();
}

// --- one frame, stage by stage, the way captureWindowsScreenFrame does it ---
struct Stages {
  double capture = 0, cursor = 0, scale = 0, encode = 0, base64 = 0, queue = 0;
  size_t jpegBytes = 0, lineBytes = 0;
};

Stages stagedFrame(const FrameGeometry& g, bool banded) {
  Stages s;
  auto t = Clock::now();
  HDC screen = GetDC(nullptr);
  HDC captureDc = CreateCompatibleDC(screen);
  HBITMAP captureBmp = CreateCompatibleBitmap(screen, g.srcW, g.srcH);
  HGDIOBJ oldCapture = SelectObject(captureDc, captureBmp);
  const int rows = banded ? std::max(1, (1 << 20) / g.srcW) : g.srcH;
  for (int y = 0; y < g.srcH; y += rows)
    BitBlt(captureDc, 0, y, g.srcW, std::min(rows, g.srcH - y), screen, g.srcX, g.srcY + y, SRCCOPY);
  s.capture = msSince(t);
  t = Clock::now();
  drawNativeWindowsCursor(captureDc, g.srcX, g.srcY);
  s.cursor = msSince(t);
  t = Clock::now();
  HDC outputDc = CreateCompatibleDC(screen);
  BITMAPINFO bmi{};
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), frameWidth, -g.dstH, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(outputDc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ oldOutput = SelectObject(outputDc, dib);
  SetStretchBltMode(outputDc, COLORONCOLOR);
  StretchBlt(outputDc, 0, 0, frameWidth, g.dstH, captureDc, 0, 0, g.srcW, g.srcH, SRCCOPY);
  GdiFlush();
  s.scale = msSince(t);
  t = Clock::now();
  JpegBytes jpeg;
  encodeJpeg(static_cast<const uint8_t*>(bits), frameWidth, g.dstH, 4 * frameWidth, PixelOrder::BGRX, frameQuality,
             jpeg);
  s.encode = msSince(t);
  s.jpegBytes = jpeg.size;
  t = Clock::now();
  SelectObject(outputDc, oldOutput);
  DeleteObject(dib);
  DeleteDC(outputDc);
  SelectObject(captureDc, oldCapture);
  DeleteObject(captureBmp);
  DeleteDC(captureDc);
  ReleaseDC(nullptr, screen);
  s.capture += msSince(t);  // giving the objects back is GDI work too
  t = Clock::now();
  const std::string text = base64(jpeg.data, jpeg.size);
  s.base64 = msSince(t);
  t = Clock::now();
  broadcastLine(std::make_shared<const std::string>(formatScreenFrameLine(text, g.normCx, g.normCy)), true);
  s.queue = msSince(t);
  return s;
}

// GDI objects of this process. Wine's GetGuiResources is a stub that answers 0; then the
// process's GDI handle table is walked instead (a handle with a zero upper word matches any
// generation of its slot).
DWORD gdiObjects(bool* walked) {
  const DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  *walked = n == 0;
  if (n) return n;
  DWORD count = 0;
  for (uintptr_t i = 0x20; i < 0x10000; ++i)
    if (GetObjectType(reinterpret_cast<HGDIOBJ>(i))) ++count;
  return count;
}

// Frames per second that the real stream loop delivers to one phone on loopback. The calling
// (window) thread keeps pumping messages meanwhile: snapshot building asks the foreground window,
// which is ours, for its title.
double deliveredFps(double seconds, size_t* frameBytes) {
  auto* io = new asio::io_context;  // never destroyed: the network task runs until the end
  auto* acceptor = new asio::ip::tcp::acceptor(*io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  std::thread([acceptor] { acceptConnections(*acceptor); }).detach();
  {
    std::lock_guard lock(screenStreamMu);
    screenStreamActive = true;
    screenStreamMode = "full";
  }
  std::thread(runScreenStreamLoop).detach();

  std::atomic<bool> counting{false}, done{false};
  std::atomic<long> frames{0};
  std::atomic<size_t> bytes{0};
  std::thread phoneTask([&] {
    asio::io_context phoneIo;
    asio::ip::tcp::socket phone(phoneIo);
    phone.connect(acceptor->local_endpoint());
    std::string buf;
    std::vector<char> chunk(1 << 16);
    size_t scanFrom = 0;
    while (!done) {
      asio::error_code ec;
      const size_t n = phone.read_some(asio::buffer(chunk), ec);
      if (ec) {
        std::printf("phone read failed: %s\n", ec.message().c_str());
        return;
      }
      buf.append(chunk.data(), n);
      size_t nl;
      while ((nl = buf.find('\n', scanFrom)) != std::string::npos) {
        if (counting && buf.compare(0, 22, "{\"type\":\"screen_frame\"") == 0) {
          ++frames;
          bytes += nl + 1;
        }
        buf.erase(0, nl + 1);
        scanFrom = 0;
      }
      scanFrom = buf.size();
    }
  });
  const auto pumpFor = [](double s) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    while (Clock::now() < end) {
      pump();
      Sleep(5);
    }
  };
  pumpFor(1.0);  // warm-up
  counting = true;
  const auto start = Clock::now();
  pumpFor(seconds);
  counting = false;
  const double fps = frames / std::chrono::duration<double>(Clock::now() - start).count();
  done = true;
  phoneTask.detach();  // ends with the process
  *frameBytes = frames ? bytes / frames : 0;
  return fps;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int runs = argc > 1 ? _wtoi(argv[1]) : 200;
  // As the service starts: the bounds a phone is admitted within, and the calls the stream hands
  // its frames through.
  initSharedState();
  connectServiceCalls();
  SetProcessDPIAware();
  timeBeginPeriod(1);
  const FramePicture pattern = makeFramePicture(false), photo = makeFramePicture(true);
  HWND hwnd = openPictureWindow();
  SetCursorPos(960, 540);
  show(hwnd, pattern);
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  std::printf("screen %dx%d, %d frames per figure, medians in ms\n", sw, sh, runs);

  // A phone's queue that the staged frames go into (emptied after each, so each is queued).
  asio::io_context io;
  auto sink = std::make_shared<Connection>(asio::ip::tcp::socket(io));
  {
    std::lock_guard lock(clientsMu);
    clients.insert(sink);
  }

  double boundCaptureScale = 0;
  for (const auto& [name, picture] : {std::pair{"pattern", &pattern}, std::pair{"photo-like", &photo}}) {
    show(hwnd, *picture);
    for (const bool zoom : {false, true}) {
      const FrameGeometry g = computeFrameGeometry(sw, sh, 960, 540, zoom);
      std::vector<double> capture, cursor, scale, encode, b64, queue, own, oneCopy, whole;
      size_t jpegBytes = 0;
      for (int i = 0; i < runs; ++i) {
        const Stages s = stagedFrame(g, true);
        oneCopy.push_back(stagedFrame(g, false).capture);
        {
          std::lock_guard lock(sink->queueMu);
          sink->queue.clear();
          sink->queuedBytes = 0;
        }
        capture.push_back(s.capture), cursor.push_back(s.cursor), scale.push_back(s.scale);
        encode.push_back(s.encode), b64.push_back(s.base64), queue.push_back(s.queue);
        own.push_back(s.encode + s.base64 + s.queue);
        jpegBytes = s.jpegBytes;
        const auto t = Clock::now();
        captureWindowsScreenFrame(zoom ? "zoom" : "full");
        whole.push_back(msSince(t));
      }
      std::printf("%-10s %-4s capture %.2f (one copy: %.2f)  cursor %.2f  scale %.2f  encode %.2f  base64 %.3f  "
                  "queue %.3f | own work %.2f | captureWindowsScreenFrame %.2f | jpeg %zu bytes\n",
                  name, zoom ? "zoom" : "full", median(capture), median(oneCopy), median(cursor), median(scale),
                  median(encode), median(b64), median(queue), median(own), median(whole), jpegBytes);
      if (picture == &pattern && !zoom) boundCaptureScale = median(capture) + median(scale);
    }
  }
  {
    std::lock_guard lock(clientsMu);
    clients.erase(sink);
  }

  show(hwnd, pattern);
  bool walked = false;
  const DWORD before = gdiObjects(&walked);
  for (int i = 0; i < 2000; ++i) captureWindowsScreenFrame(i % 2 ? "zoom" : "full");
  const DWORD after = gdiObjects(&walked);
  std::printf("GDI objects (%s): %lu before 2000 frames, %lu after\n", walked ? "handle table walk" : "GetGuiResources",
              static_cast<unsigned long>(before), static_cast<unsigned long>(after));

  {
    std::vector<double> monitor, metrics;
    for (int i = 0; i < runs; ++i) {
      auto t = Clock::now();
      POINT at{960, 540};
      MONITORINFO info{};
      info.cbSize = sizeof info;
      HMONITOR m = MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST);
      GetMonitorInfoW(m, &info);
      GetMonitorInfoW(m, &info);
      monitor.push_back(msSince(t));
      t = Clock::now();
      volatile int sum = GetSystemMetrics(SM_CXSCREEN) + GetSystemMetrics(SM_CYSCREEN);
      (void)sum;
      metrics.push_back(msSince(t));
    }
    std::printf("the cursor's monitor: %.4f ms a frame (the primary's metrics: %.4f)\n", median(monitor),
                median(metrics));
  }

  size_t frameBytes = 0;
  const double fps = deliveredFps(10.0, &frameBytes);
  const double bound = 1000.0 / (boundCaptureScale + 8.0);
  std::printf("delivered to one phone: %.1f frames/s (%zu bytes a line); capture-bound rate 1000/(%.2f+8) = %.1f; "
              "ratio %.2f\n",
              fps, frameBytes, boundCaptureScale, bound, fps / bound);
  std::fflush(stdout);
  ExitProcess(0);  // the stream loop and the accept task run on
}
