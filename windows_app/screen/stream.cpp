#include "screen/stream.h"

#include <charconv>
#include <memory>
#include <mutex>

#include "screen/capture.h"
#include "core/clocks.h"
#include "core/state.h"
#include "core/task.h"
#include "win/cursor.h"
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

namespace {

bool someoneHasRoom() { return serviceCalls.phoneHasRoom && serviceCalls.phoneHasRoom(); }

// Whether a frame is wanted now: the stream is on and some phone can take one. The caller holds
// screenStreamMu.
bool framesWantedLocked() { return screenStreamActive && someoneHasRoom(); }

// Sleeps until a frame is wanted. Nothing wakes the task meanwhile but the events that can change
// the answer (wakeScreenStream).
void waitUntilFramesWanted() {
  std::unique_lock lock(screenStreamMu);
  screenStreamAsleep = true;
  screenStreamWake.wait(lock, [] {
    // Said before the room is asked, so that a queue emptying meanwhile is sure to wake the task.
    screenStreamWaitsForRoom = screenStreamActive;
    return framesWantedLocked();
  });
  screenStreamWaitsForRoom = false;
  screenStreamAsleep = false;
}

}  // namespace

StreamTurn screenStreamTurn() {
  std::string mode;
  {
    std::lock_guard lock(screenStreamMu);
    if (!screenStreamActive) return StreamTurn::Idle;
    mode = screenStreamMode;
  }
  // Nothing is captured or encoded that no phone could take: paused, no phone, or every phone
  // still busy with earlier lines.
  if (!someoneHasRoom()) return StreamTurn::Waiting;
  const WorkBeforeQuit work;
  if (!work) return StreamTurn::Idle;  // quitting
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
  // At start, not with the first burst: a stream starts while the phone moves the pointer, and a
  // thread's first contact with the display is kept away from that.
  win::joinDisplay();  // frames draw the pointer where it is
  bool fineTimer = false;
  for (;;) {
    bool wanted;
    {
      std::lock_guard lock(screenStreamMu);
      wanted = framesWantedLocked();
    }
    if (!wanted) {
      // Between bursts the system timer goes back to its default resolution, which saves power.
      if (fineTimer) win::timeEndPeriod(1);
      fineTimer = false;
      waitUntilFramesWanted();
    }
    // While frames flow, a 1 ms resolution keeps the pause between frames from stretching to a
    // full default timer tick.
    if (!fineTimer) fineTimer = win::timeBeginPeriod(1) == 0;
    // A burst: a frame 8 ms after the previous one was handed over, for as long as some phone has
    // taken what it was sent by then. The room is asked after the pause, in which the network
    // task writes out what the socket did not take of the last frame at once.
    StreamTurn turn;
    do {
      win::Sleep(static_cast<DWORD>(framePeriod.count()));
      turn = screenStreamTurn();
    } while (turn == StreamTurn::Sent || turn == StreamTurn::Failed);
  }
}
