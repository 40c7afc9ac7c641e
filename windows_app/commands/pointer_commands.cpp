// The mouse. and trackpad. families: the phone as mouse and trackpad, and the switch of the
// screen stream shown under the phone's trackpad.
#include <algorithm>
#include <mutex>

#include "commands/actions.h"
#include "commands/input.h"
#include "commands/screen_size.h"
#include "core/clocks.h"
#include "core/rounding.h"
#include "core/state.h"
#include "win/sleep.h"

namespace {

constexpr DWORD clickHoldMs = 15;
constexpr DWORD doubleClickGapMs = 35;

// The session of the connection whose commands this task runs; a task that binds none (a test)
// uses its own.
thread_local CommandSession ownSession;
thread_local CommandSession* boundSession = nullptr;

CommandSession& session() { return boundSession ? *boundSession : ownSession; }

void button(DWORD flags) { sendButton(flags); }

// Relative motion in screen pixels, accumulated in the floating-point virtual cursor and confined
// to the desk's monitors.
void move(const CommandArgs& a) {
  const auto delta = splitCoordPair(a.str);
  if (!delta) return;
  const int64_t nowMs = unixMs();
  if (!virtualCurKnown.load() || nowMs - lastMouseMoveMs.load() > cursorResyncTime.count()) {
    // A cursor that cannot be read (the secure desktop is showing) leaves the last known position;
    // with none known there is nothing to move from, rather than a jump to the screen's corner.
    POINT p{};
    if (win::GetCursorPos(&p)) {
      virtualCurX = p.x;
      virtualCurY = p.y;
      virtualCurKnown = true;
    } else if (!virtualCurKnown.load()) {
      return;
    }
  }
  lastMouseMoveMs = nowMs;
  const DeskPoint to = clampToDesk(deskMonitors(), virtualCurX.load() + delta->x, virtualCurY.load() + delta->y);
  virtualCurX = to.x;
  virtualCurY = to.y;
  win::SetCursorPos(roundToInt32(to.x), roundToInt32(to.y));
}

void click(const CommandArgs&) {
  button(MOUSEEVENTF_LEFTDOWN);
  win::Sleep(clickHoldMs);
  button(MOUSEEVENTF_LEFTUP);
  session().leftButtonHeld = false;
}

void doubleClick(const CommandArgs&) {
  for (int i = 0; i < 2; ++i) {
    button(MOUSEEVENTF_LEFTDOWN);
    win::Sleep(keyHoldMs);
    button(MOUSEEVENTF_LEFTUP);
    win::Sleep(doubleClickGapMs);
  }
  session().leftButtonHeld = false;
}

void rightClick(const CommandArgs&) {
  button(MOUSEEVENTF_RIGHTDOWN);
  win::Sleep(clickHoldMs);
  button(MOUSEEVENTF_RIGHTUP);
}

void leftDown(const CommandArgs&) {
  button(MOUSEEVENTF_LEFTDOWN);
  session().leftButtonHeld = true;
}

void leftUp(const CommandArgs&) {
  button(MOUSEEVENTF_LEFTUP);
  session().leftButtonHeld = false;
}

// The second number drives the vertical wheel, the first the horizontal one with its sign
// reversed; 10 on the phone is one notch (120).
void scroll(const CommandArgs& a) {
  const auto pair = splitCoordPair(a.str);
  if (!pair) return;
  if (std::abs(pair->y) > 0.1) sendWheel(MOUSEEVENTF_WHEEL, truncToInt32(12 * pair->y));
  if (std::abs(pair->x) > 0.1) sendWheel(MOUSEEVENTF_HWHEEL, truncToInt32(-12 * pair->x));
}

void zoomIn(const CommandArgs&) { zoomChord(120); }
void zoomOut(const CommandArgs&) { zoomChord(-120); }

void streamStart(const CommandArgs& a) {
  {
    std::lock_guard lock(screenStreamMu);
    screenStreamMode = a.str == "zoom" ? "zoom" : "full";
    screenStreamActive = true;
  }
  wakeScreenStream();
}

void streamStop(const CommandArgs&) {
  std::lock_guard lock(screenStreamMu);
  screenStreamActive = false;
}

constexpr ActionEntry rows[] = {
    {"mouse.move", move, quickAction},
    {"mouse.drag", move, quickAction},
    {"mouse.click", click},
    {"mouse.left_click", click},
    {"mouse.middle_click", click},  // the phone's middle button clicks left
    {"mouse.double_click", doubleClick},
    {"mouse.right_click", rightClick},
    {"mouse.left_down", leftDown, quickAction},
    {"mouse.left_up", leftUp, quickAction, runsWhileAway},
    {"mouse.scroll", scroll, quickAction},
    {"mouse.zoom_in", zoomIn},
    {"mouse.zoom_out", zoomOut},

    {"trackpad.stream_start", streamStart, quickAction, runsWhileAway},
    {"trackpad.stream_stop", streamStop, quickAction, runsWhileAway},
    {"trackpad.swipe3_up", chordAction<VK_LWIN, VK_TAB>},
    {"trackpad.swipe3_down", chordAction<VK_LWIN, 'D'>},
    {"trackpad.swipe4_left", chordAction<VK_CONTROL, VK_LWIN, VK_RIGHT>},
    {"trackpad.swipe4_right", chordAction<VK_CONTROL, VK_LWIN, VK_LEFT>},
};

}  // namespace

std::span<const ActionEntry> pointerActions() { return rows; }

void setCommandSession(CommandSession* s) {
  boundSession = s;
  bindLaunchBudget(s ? &s->launches : nullptr);
}

void endCommandSession() {
  if (!session().leftButtonHeld) return;
  session().leftButtonHeld = false;
  button(MOUSEEVENTF_LEFTUP);
}
