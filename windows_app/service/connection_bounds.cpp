#include "service/connection_bounds.h"

#include <chrono>
#include <map>

#include "core/clocks.h"
#include "core/state.h"
#include "win/system.h"

using ConnectionPtr = std::shared_ptr<Connection>;

ConnectionPtr connectionToDrop(bool idleToo) {
  const uint64_t now = win::GetTickCount64();
  const auto idleLimit = static_cast<uint64_t>(std::chrono::milliseconds(idlePhoneLimit).count());
  ConnectionPtr unfinished, idle;
  for (const auto& c : clients) {
    if (c->unfinishedBytes > 0 && (!unfinished || c->unfinishedSince.load() < unfinished->unfinishedSince.load()))
      unfinished = c;
    if (!idleToo || unfinished) continue;
    std::lock_guard lock(c->queueMu);
    const bool reading = c->queue.empty() || now - c->lastTaken < idleLimit;
    if (!reading && (!idle || c->lastTaken < idle->lastTaken)) idle = c;
  }
  if (unfinished || idle || !idleToo) return unfinished ? unfinished : idle;
  // Nobody is unfinished or idle (a crowd that has just come in and not yet been read): the
  // address holding the most connections gives one up, the one that took its lines least
  // recently, so that a phone with an address of its own still gets in.
  std::map<asio::ip::address, std::size_t> held;
  for (const auto& c : clients) ++held[c->peer];
  ConnectionPtr crowded;
  std::size_t most = 1;  // an address with one connection never gives it up
  uint64_t crowdedTaken = 0;
  for (const auto& c : clients) {
    const std::size_t n = held[c->peer];
    std::lock_guard lock(c->queueMu);
    if (n > most || (crowded && n == most && c->lastTaken < crowdedTaken)) {
      crowded = c;
      most = n;
      crowdedTaken = c->lastTaken;
    }
  }
  return crowded;
}

void holdUnfinishedBytes(const ConnectionPtr& c) {
  const std::size_t now = c->endAfterCommands ? 0 : c->framer.buf.size() - c->framer.start;
  if (now > 0 && c->unfinishedBytes == 0) c->unfinishedSince = std::chrono::steady_clock::now();
  unfinishedBytesHeld = unfinishedBytesHeld - c->unfinishedBytes + now;
  c->unfinishedBytes = now;
  while (unfinishedBytesHeld > unfinishedBytesLimit) {
    ConnectionPtr victim;
    {
      std::lock_guard lock(clientsMu);
      victim = connectionToDrop(/*idleToo=*/false);
    }
    if (!victim) break;
    // Its bytes stop counting now; its read ends with the close and ends the connection.
    unfinishedBytesHeld -= victim->unfinishedBytes;
    victim->unfinishedBytes = 0;
    victim->framer = LineFramer{};
    victim->endAfterCommands = true;
    noteConnectionEnd(*victim, PhoneEnd::madeRoom);
    releaseConnection(victim);
  }
}
