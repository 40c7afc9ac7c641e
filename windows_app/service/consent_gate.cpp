#include "service/consent_gate.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/clocks.h"
#include "core/state.h"
#include "core/task.h"
#include "service/snapshots.h"
#include "shell/approval_prompt.h"
#include "shell/known_phones.h"
#include "win/event.h"
#include "win/net.h"
#include "win/sleep.h"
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
    // The read waiting since the phone was held ends at once (what it may have brought is dropped
    // by onRead), and the next one hears the phone.
    c->socket.cancel(ec);
    // Greeted only now: a phone answers its first snapshot with commands, which must not be taken
    // for what it sent before the answer and dropped with it.
    greetWhenReady(c);
  });
}

std::string today() {
  SYSTEMTIME t{};
  win::GetLocalTime(&t);
  return isoDate(t.wYear, t.wMonth, t.wDay);
}

// Settles question `id` with `answer`: the front phone leaves the line, is let in or turned away,
// and the next phone in line is asked about. False (and nothing done) when `id` is not the open
// question. Tells nobody: the caller does (questionChanged).
bool settle(uint64_t id, ConsentAnswer answer) {
  PhoneAtTheDoor phone;
  {
    std::lock_guard lock(consentMu);
    if (!id || id != consentQuestionId) return false;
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
  return true;
}

// The open question, 0 when none.
uint64_t openQuestion() {
  std::lock_guard lock(consentMu);
  return consentQuestionId;
}

// Tells the prompt that the open question changed. Where no prompt can show it, nobody can say yes:
// the question counts as refused, and so on down the line, one after another (never by a call back
// from the prompt).
void tellPrompt() {
  while (!approvalPromptChanged())
    if (!settle(openQuestion(), ConsentAnswer::refuse)) return;
}

// What wakes the deadline task before its time: any change of the open question. Made once, for
// the life of the process; null when Windows refused it (the task then sleeps out each wait).
HANDLE deadlineWake() {
  static const HANDLE event = win::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return event;
}

// The deadline task: sleeps until the open question's deadline (or until the question changes),
// refuses a question whose consentAnswerTime has passed, and ends once no question is open. So it
// costs nothing while nobody waits at the door and wakes at each deadline, not before.
void runDeadlineTask() {
  for (;;) {
    uint64_t overdue = 0;
    uint64_t left = 0;
    {
      std::lock_guard lock(consentMu);
      if (!consentQuestionId) {
        consentTimerRuns = false;
        return;
      }
      const uint64_t now = win::GetTickCount64();
      if (now >= consentDeadlineTick)
        overdue = consentQuestionId;
      else
        left = consentDeadlineTick - now;
    }
    if (overdue) {
      // Answered meanwhile: the id no longer matches and nothing happens.
      if (settle(overdue, ConsentAnswer::refuse)) tellPrompt();
      continue;
    }
    const DWORD wait = static_cast<DWORD>(std::min<uint64_t>(left, INFINITE - 1));
    if (const HANDLE wake = deadlineWake())
      win::WaitForSingleObject(wake, wait);
    else
      win::Sleep(wait);
  }
}

// The open question changed (asked, answered, its phone gone): the prompt follows, and so does the
// deadline task, which is started for a question when none runs and woken otherwise.
void questionChanged() {
  tellPrompt();
  bool start = false, wake = false;
  {
    std::lock_guard lock(consentMu);
    wake = consentTimerRuns;
    if (!consentTimerRuns && consentQuestionId) start = consentTimerRuns = true;
  }
  if (wake) {
    if (const HANDLE event = deadlineWake()) win::SetEvent(event);
    return;
  }
  if (!start) return;
  if (!startTask(runDeadlineTask)) {
    // No task for the deadline now: the question waits for its answer alone, and the next change
    // of the question tries again.
    std::lock_guard lock(consentMu);
    consentTimerRuns = false;
  }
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
  bool frontChanged = false;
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
          frontChanged = same == phonesAtTheDoor.begin();
        } else if (phonesAtTheDoor.size() > maxPhonesInLine) {
          turnedAway = PhoneEnd::lineFull;
          break;
        } else {
          phonesAtTheDoor.push_back({c, name, ip, mac});
          if (phonesAtTheDoor.size() == 1) {
            askAboutFront(now);
            frontChanged = true;
          }
        }
        c->awaitingConsent = true;
        break;
      }
    }
  }
  if (turnedAway != PhoneEnd::none) turnAway(c, turnedAway);
  if (replaced) turnAway(replaced, PhoneEnd::replaced);
  if (frontChanged) questionChanged();
  return false;
}

ConsentQuestion currentConsentQuestion() {
  std::lock_guard lock(consentMu);
  if (!consentQuestionId) return {};
  const PhoneAtTheDoor& front = phonesAtTheDoor.front();
  return {consentQuestionId, front.ip, front.mac};
}

void answerConsent(uint64_t id, ConsentAnswer answer) {
  // Nobody can say yes to a question no prompt shows.
  if (answer == ConsentAnswer::nobodyAsked) answer = ConsentAnswer::refuse;
  if (settle(id, answer)) questionChanged();
}

void leaveConsentLine(const ConnectionPtr& c) {
  bool frontChanged = false;
  {
    std::lock_guard lock(consentMu);
    const auto it = std::find_if(phonesAtTheDoor.begin(), phonesAtTheDoor.end(),
                                 [&](const PhoneAtTheDoor& p) { return p.connection == c; });
    if (it == phonesAtTheDoor.end()) return;
    frontChanged = it == phonesAtTheDoor.begin();
    phonesAtTheDoor.erase(it);
    if (frontChanged) askAboutFront(win::GetTickCount64());
  }
  if (frontChanged) questionChanged();
}

void closeConsentLine() {
  std::deque<PhoneAtTheDoor> held;
  {
    std::lock_guard lock(consentMu);
    held.swap(phonesAtTheDoor);
    consentQuestionId = 0;
  }
  for (const PhoneAtTheDoor& p : held) turnAway(p.connection, PhoneEnd::paused);
  if (!held.empty()) questionChanged();
}
