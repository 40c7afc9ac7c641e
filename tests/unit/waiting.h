// Waiting in the native tests. Every wait polls for the state it needs and has a deadline far
// beyond what a slow or loaded machine takes, so a test fails (instead of hanging) only when that
// state never comes. Nothing here measures how long anything took.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

// How long a test waits for anything before it counts as never coming.
inline constexpr std::chrono::milliseconds testDeadline = 20s;

// Polls `done` until it holds; false when `limit` passed first.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = testDeadline) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Whether `f` (a promise another task keeps) is ready within the deadline.
template <typename T>
bool arrives(std::future<T>& f, std::chrono::milliseconds limit = testDeadline) {
  return f.wait_for(limit) == std::future_status::ready;
}
template <typename T>
bool arrives(const std::shared_future<T>& f, std::chrono::milliseconds limit = testDeadline) {
  return f.wait_for(limit) == std::future_status::ready;
}

// Tasks that a test runs beside its own, each one body; finishTestTasks waits for them.
using TestTasks = std::vector<std::future<void>>;

inline void startTestTask(TestTasks& tasks, std::function<void()> body) {
  tasks.push_back(std::async(std::launch::async, std::move(body)));
}

// Waits for every task to end, passing on what a body threw. A task still running at the
// deadline ends the test program with a message: waiting on would hang the run, and a task that
// uses the test's variables cannot be abandoned.
inline void finishTestTasks(TestTasks& tasks, std::chrono::milliseconds limit = testDeadline) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  for (auto& t : tasks)
    if (t.wait_until(giveUp) != std::future_status::ready) {
      std::fprintf(stderr, "a test task was still running at its deadline\n");
      std::abort();
    }
  for (auto& t : tasks) t.get();
  tasks.clear();
}

// Joins `t`. A task still running at the deadline ends the test program with a message naming
// `what`: a plain join would hang the run, and the task may use the test's variables.
inline void joinWithin(std::thread& t, const char* what, std::chrono::milliseconds limit = testDeadline) {
  std::mutex mu;
  std::condition_variable cv;
  bool joined = false;
  std::thread watch([&] {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, limit, [&] { return joined; })) {
      std::fprintf(stderr, "%s was still running at its deadline\n", what);
      std::abort();
    }
  });
  t.join();
  {
    std::lock_guard lock(mu);
    joined = true;
  }
  cv.notify_all();
  watch.join();
}
