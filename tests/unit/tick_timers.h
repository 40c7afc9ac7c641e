// Driving the program's tick timers (TickTimer) in the native tests, where the tick stands still
// until a test moves it.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>

#include "fake/fake_disk.h"
#include "service/port_retry.h"
#include "waiting.h"

// Moves the fake tick to `tick` and waits until `io`, run by another task, has run every tick
// timer due by then. A mark due at `tick` fires together with every timer due no later, and the
// handler it posts runs after all that fired with it, in whatever order they fired. False when the
// context never got there.
inline bool tickReached(asio::io_context& io, uint64_t tick) {
  fakeDiskSetTick(tick);
  auto mark = std::make_shared<TickTimer>(io, TickClock::time_point(std::chrono::milliseconds(tick)));
  auto ran = std::make_shared<std::promise<void>>();
  auto ranFuture = ran->get_future();
  mark->async_wait([&io, mark, ran](const asio::error_code&) { asio::post(io, [ran] { ran->set_value(); }); });
  return arrives(ranFuture);
}
