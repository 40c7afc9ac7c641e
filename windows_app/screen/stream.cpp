#include "screen/stream.h"

#include <charconv>
#include <memory>
#include <mutex>

#include "screen/capture.h"
#include "core/clocks.h"
#include "core/state.h"
#include "win/display.h"
#include "win/sleep.h"

namespace {

void appendFixed4(std::string& out, double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  out.append(buf, r.ptr);
}

}  // namespace

std::string formatScreenFrameLine(std::string_view frame, double cx, double cy) {
  static constexpr std::string_view head = "{\"type\":\"screen_frame\",\"frame\":\"";
  std::string line;
  line.reserve(head.size() + frame.size() + 40);
  line += head;
  line += frame;  // Base64 needs no escaping inside a JSON string
  line += "\",\"cx\":";
  appendFixed4(line, cx);
  line += ",\"cy\":";
  appendFixed4(line, cy);
  line += "}\n";
  return line;
}

StreamTurn screenStreamTurn() {
  std::string mode;
  {
    std::lock_guard lock(screenStreamMu);
    if (!screenStreamActive) return StreamTurn::Idle;
    mode = screenStreamMode;
  }
  {
    std::lock_guard lock(clientsMu);
    if (servicePaused || clients.empty()) return StreamTurn::Waiting;
  }
  const ScreenFrame f = captureWindowsScreenFrame(mode);
  if (!f.ok) return StreamTurn::Failed;
  // A phone whose queue still holds lines skips this frame rather than build a backlog: it gets
  // the next one fresh.
  serviceCalls.broadcastLine(std::make_shared<const std::string>(formatScreenFrameLine(f.frame, f.normCx, f.normCy)),
                             /*skipWhenBusy=*/true);
  return StreamTurn::Sent;
}

void runScreenStreamLoop() {
  win::SetProcessDPIAware();
  // For the rest of the process's life, so that the pause between frames does not stretch to a
  // full default timer tick.
  win::timeBeginPeriod(1);
  for (;;) {
    win::Sleep(static_cast<DWORD>(framePeriod.count()));
    screenStreamTurn();
  }
}
