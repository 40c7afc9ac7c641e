#include "service/consent_gate.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/clocks.h"
#include "core/state.h"
#include "shell/approval_prompt.h"
#include "shell/known_phones.h"
#include "win/net.h"
#include "win/system.h"

namespace {

using ConnectionPtr = std::shared_ptr<Connection>;

uint64_t msOf(std::chrono::milliseconds d) { return static_cast<uint64_t>(d.count()); }

// Opens a question about the front phone, if one waits. consentMu held.
void askAboutFront(uint64_t now) {
  if (phonesAtTheDoor.empty()) {
    consentQuestionId = 0;
    return;
  }
  consentQuestionId = ++lastConsentQuestionId;
  consentDeadlineTick = now + msOf(consentAnswerTime);
}

// Closes a phone the gate turned away: it leaves clients and the network task ends it.
void turnAway(const ConnectionPtr& c, PhoneEnd why) {
  noteConnectionEnd(*c, why);
  releaseConnection(c);
}

// Lets a held phone in: from the network task's next turn on, what it sends is heard; whatever it
// sent until then, also what still waits in the socket, is dropped there. Its first snapshot
// follows on the snapshot task.
void letIn(const ConnectionPtr& c) {
  asio::post(c->socket.get_executor(), [c] {
    // What arrived before the answer and is not yet read goes unread: the socket never blocks.
    asio::error_code ec;
    std::array<char, 4096> scratch;
    while (!ec && c->socket.available(ec) > 0) c->socket.read_some(asio::buffer(scratch), ec);
    c->awaitingConsent = false;
    // Greeted only now: a phone answers its first snapshot with commands, which must not be taken
    // for what it sent before the answer and dropped with it.
    {
      std::lock_guard lock(snapshotMu);
      phonesToGreet.push_back(c);
    }
    snapshotWake.notify_one();
  });
}

std::string today() {
  SYSTEMTIME t{};
  win::GetLocalTime(&t);
  return isoDate(t.wYear, t.wMonth, t.wDay);
}

}  // namespace

bool admitThroughConsent(const ConnectionPtr& c) {
  // Asking off: nothing is looked up, the phone is served exactly as it always was.
  if (!isAskNewPhonesOn()) return true;
  const bool v4 = c->peer.is_v4();
  const std::string ip = c->peer.to_string();
  const std::string mac = v4 ? neighbourMacAddress(c->peer.to_v4()) : std::string();
  const std::string name = phoneNameOf(ip, mac);
  // One registry look-up per connection, never per line.
  const bool remembered = isPhoneRemembered(name);

  ConnectionPtr replaced;
  PhoneEnd turnedAway = PhoneEnd::none;
  bool questionChanged = false;
  {
    std::lock_guard lock(consentMu);
    const uint64_t now = win::GetTickCount64();
    std::erase_if(refusedPhones, [now](const auto& entry) { return entry.second <= now; });
    switch (decideNewPhone(true, remembered, refusedPhones.count(name) > 0)) {
      case ConsentDecision::serve:
        return true;
      case ConsentDecision::refuse:
        turnedAway = PhoneEnd::notAllowed;
        break;
      case ConsentDecision::ask: {
        const auto same = std::find_if(phonesAtTheDoor.begin(), phonesAtTheDoor.end(),
                                       [&](const PhoneAtTheDoor& p) { return p.name == name; });
        if (same != phonesAtTheDoor.end()) {
          // The phone connected again: the new connection waits in the old one's place, under the
          // same question if it is open.
          replaced = std::move(same->connection);
          same->connection = c;
          same->ip = ip;
          questionChanged = same == phonesAtTheDoor.begin();
        } else if (phonesAtTheDoor.size() > maxPhonesInLine) {
          turnedAway = PhoneEnd::lineFull;
          break;
        } else {
          phonesAtTheDoor.push_back({c, name, ip, mac});
          if (phonesAtTheDoor.size() == 1) {
            askAboutFront(now);
            questionChanged = true;
          }
        }
        c->awaitingConsent = true;
        break;
      }
    }
  }
  if (turnedAway != PhoneEnd::none) turnAway(c, turnedAway);
  if (replaced) turnAway(replaced, PhoneEnd::replaced);
  if (questionChanged) approvalPromptChanged();
  return false;
}

ConsentQuestion currentConsentQuestion() {
  std::lock_guard lock(consentMu);
  if (!consentQuestionId) return {};
  const PhoneAtTheDoor& front = phonesAtTheDoor.front();
  return {consentQuestionId, front.ip, front.mac};
}

void answerConsent(uint64_t id, ConsentAnswer answer) {
  PhoneAtTheDoor phone;
  {
    std::lock_guard lock(consentMu);
    if (!id || id != consentQuestionId) return;
    phone = std::move(phonesAtTheDoor.front());
    phonesAtTheDoor.pop_front();
    const uint64_t now = win::GetTickCount64();
    if (answer == ConsentAnswer::refuse) refusedPhones[phone.name] = now + msOf(refusalMemory);
    askAboutFront(now);
  }
  if (answer == ConsentAnswer::refuse) {
    turnAway(phone.connection, PhoneEnd::notAllowed);
  } else {
    if (answer == ConsentAnswer::allowAlways) rememberPhone(phone.name, today());
    letIn(phone.connection);
  }
  approvalPromptChanged();
}

void expireConsentQuestion() {
  uint64_t id = 0;
  {
    std::lock_guard lock(consentMu);
    if (consentQuestionId && win::GetTickCount64() >= consentDeadlineTick) id = consentQuestionId;
  }
  // Answered meanwhile: the id no longer matches and this does nothing.
  if (id) answerConsent(id, ConsentAnswer::refuse);
}

void leaveConsentLine(const ConnectionPtr& c) {
  bool questionChanged = false;
  {
    std::lock_guard lock(consentMu);
    const auto it = std::find_if(phonesAtTheDoor.begin(), phonesAtTheDoor.end(),
                                 [&](const PhoneAtTheDoor& p) { return p.connection == c; });
    if (it == phonesAtTheDoor.end()) return;
    questionChanged = it == phonesAtTheDoor.begin();
    phonesAtTheDoor.erase(it);
    if (questionChanged) askAboutFront(win::GetTickCount64());
  }
  if (questionChanged) approvalPromptChanged();
}

void closeConsentLine() {
  std::deque<PhoneAtTheDoor> held;
  {
    std::lock_guard lock(consentMu);
    held.swap(phonesAtTheDoor);
    consentQuestionId = 0;
  }
  for (const PhoneAtTheDoor& p : held) turnAway(p.connection, PhoneEnd::paused);
  if (!held.empty()) approvalPromptChanged();
}
