#include "core/task.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "win/sleep.h"
#include "win/system.h"

bool startTask(std::function<void()> body) {
  try {
    std::thread([body = std::move(body)] {
      win::GiveBackUnusedStack();
      body();
    }).detach();
    return true;
  } catch (const std::exception&) {
    // std::system_error when no thread can be made, std::bad_alloc when its state cannot.
    return false;
  }
}

bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds period) {
  const uint64_t end = win::GetTickCount64() + static_cast<uint64_t>(limit.count());
  for (;;) {
    if (done()) return true;
    const uint64_t now = win::GetTickCount64();
    if (now >= end) return false;
    win::Sleep(static_cast<DWORD>(std::min<uint64_t>(static_cast<uint64_t>(period.count()), end - now)));
  }
}

// Never destroyed: tasks still pass through it while the process ends.
QuitGate& quitGate = *new QuitGate;

bool QuitGate::enter() {
  std::lock_guard lock(mu_);
  if (closed_) return false;
  ++underWay_;
  return true;
}

void QuitGate::leave() {
  std::lock_guard lock(mu_);
  if (--underWay_ == 0) left_.notify_all();
}

bool QuitGate::close(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  closed_ = true;
  return left_.wait_for(lock, limit, [this] { return underWay_ == 0; });
}
