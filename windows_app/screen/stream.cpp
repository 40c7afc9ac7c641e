#include "screen/stream.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>

#include "screen/capture.h"
#include "core/clocks.h"
#include "core/state.h"
#include "core/log.h"
#include "core/task.h"
#include "win/cursor.h"
#include "win/display.h"
#include "win/pipe_process.h"
#include "win/session.h"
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

// While the session is locked or disconnected the screen cannot be read, and nobody is there to
// see it: nothing is captured, and the change back wakes the task (shell/session_watch). The
// secure desktop sends no notice; its failed captures back off instead (captureRetryLimit).
bool screenCanBeShown() { return !sessionLocked && !sessionDisconnected; }

// Whether a frame is wanted now: the stream is on, the screen can be shown, and some phone can
// take one. The caller holds screenStreamMu.
bool framesWantedLocked() { return screenStreamActive && screenCanBeShown() && someoneHasRoom(); }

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
  // still busy with earlier lines; nor while the session is locked or disconnected.
  if (!screenCanBeShown() || !someoneHasRoom()) return StreamTurn::Waiting;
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

namespace {

// While frames flow the process holds a 1 ms timer resolution, which keeps the pause between
// frames from stretching to a full default tick, and opts out of Windows 11's power throttling:
// a process whose windows are all hidden may otherwise run as EcoQoS and have its timer
// resolution ignored (the 8 ms pause would become 15.6 ms). Between bursts both go back to the
// system's choice, which saves power; EcoQoS is not asked for outright, since the same process
// runs the phones' commands, which must stay quick.
class FrameFlow {
 public:
  void set(bool flowing) {
    if (flowing == flowing_) return;
    flowing_ = flowing;
    if (flowing)
      fineTimer_ = win::timeBeginPeriod(1) == 0;
    else if (fineTimer_)
      win::timeEndPeriod(1);
    constexpr ULONG kinds = PROCESS_POWER_THROTTLING_EXECUTION_SPEED | PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
    PROCESS_POWER_THROTTLING_STATE state{PROCESS_POWER_THROTTLING_CURRENT_VERSION, flowing ? kinds : 0, 0};
    const BOOL ok = win::SetProcessInformation(win::GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state);
    logPowerThrottling(ok ? 0 : static_cast<int>(win::GetLastError()));
  }

 private:
  bool flowing_ = false;
  bool fineTimer_ = false;
};

}  // namespace

void runScreenStreamLoop() {
  // At start, not with the first burst: a stream starts while the phone moves the pointer, and a
  // thread's first contact with the display is kept away from that.
  win::joinDisplay();  // frames draw the pointer where it is
  FrameFlow flow;
  for (;;) {
    bool wanted;
    {
      std::lock_guard lock(screenStreamMu);
      wanted = framesWantedLocked();
    }
    if (!wanted) {
      flow.set(false);
      waitUntilFramesWanted();
    }
    flow.set(true);
    // A burst: a frame 8 ms after the previous one was handed over, for as long as some phone has
    // taken what it was sent by then. The room is asked after the pause, in which the network
    // task writes out what the socket did not take of the last frame at once. A failed capture
    // doubles the pause, up to captureRetryLimit, and the frame that comes through sets it back.
    auto pause = framePeriod;
    StreamTurn turn;
    do {
      win::Sleep(static_cast<DWORD>(pause.count()));
      turn = screenStreamTurn();
      if (turn == StreamTurn::Failed) {
        pause = std::min<std::chrono::milliseconds>(pause * 2, captureRetryLimit);
        flow.set(false);  // no frames flow: retries need neither the fine timer nor full speed
        // The secure desktop (an elevation prompt, Ctrl+Alt+Del) is one reason; while it is up
        // phones' commands are dropped too.
        secureDesktopUp = !win::inputDesktopIsDefault();
      } else if (turn == StreamTurn::Sent) {
        pause = framePeriod;
        flow.set(true);
        secureDesktopUp = false;
      }
    } while (turn == StreamTurn::Sent || turn == StreamTurn::Failed);
  }
}
