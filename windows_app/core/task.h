// The one way the program starts a task (a thread of its own that runs detached). The only other
// thread is the seam's: win::ShellExecuteExW makes its call on a thread that it joins at once.
#pragma once

#include <chrono>
#include <functional>

// Starts `body` on a new detached task. False when the system refuses another thread (out of
// memory or handles); then `body` never runs and nothing else happens. Every caller has the same
// answer to that: the work it wanted to hand over does not happen now, and the service and the
// other phones carry on; nothing ends the process.
bool startTask(std::function<void()> body);

// Asks `done` every `period` until it answers true or `limit` has passed on the system's tick
// (the last pause is cut to what is left, so the wait gives up exactly at the limit). Returns the
// last answer. For waits on something that sends no signal.
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds period);

#include <condition_variable>
#include <mutex>

// Work that the process's end should not cut off halfway: a phone's command (a chord cut between
// its key presses and their releases leaves keys held down for the whole system), a snapshot
// build or a frame capture, so that the process ends between pieces of work, not inside one.
// Quitting closes the gate: no such work starts any more, and the quit waits, with a deadline, for
// the work under way.
class QuitGate {
 public:
  // Counts one piece of work in; false (and nothing counted) once the gate is closed.
  bool enter();
  void leave();
  // Closes the gate and waits until the work under way has left or `limit` has passed; returns
  // whether it all left.
  bool close(std::chrono::milliseconds limit);

 private:
  std::mutex mu_;
  std::condition_variable left_;
  int underWay_ = 0;
  bool closed_ = false;
};

// The program's gate, closed by the quit.
extern QuitGate& quitGate;

// Holds its place in a gate for as long as it lives; test it before starting the work.
class WorkBeforeQuit {
 public:
  explicit WorkBeforeQuit(QuitGate& gate = quitGate) : gate_(gate), entered_(gate.enter()) {}
  ~WorkBeforeQuit() {
    if (entered_) gate_.leave();
  }
  WorkBeforeQuit(const WorkBeforeQuit&) = delete;
  WorkBeforeQuit& operator=(const WorkBeforeQuit&) = delete;
  explicit operator bool() const { return entered_; }

 private:
  QuitGate& gate_;
  bool entered_;
};
