// Asking before a new phone takes control: the rule, the setting and the remembered phones in the
// registry, and the door of the connection server on loopback (phones from 127.0.0.x addresses,
// so that each is a phone of its own).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/phone_consent.h"
#include "core/state.h"
#include "fake/fake_desktop.h"
#include "fake/fake_disk.h"
#include "fake/fake_event.h"
#include "fake/fake_input.h"
#include "fake/fake_system.h"
#include "fake/fake_win.h"
#include "fake/fake_window.h"
#include "loopback_server.h"
#include "service/connection_server.h"
#include "service/consent_gate.h"
#include "service/pause_and_quit.h"
#include "service/snapshots.h"
#include "shell/control_window.h"
#include "shell/known_phones.h"
#include "shell/shell_texts.h"
#include "shell/tray.h"
#include "test_phone.h"

namespace {

const std::string settingsKey = "Software\\Bramblink";
const std::string knownKey = "Software\\Bramblink\\KnownPhones";

TEST(ConsentRule, DecidesByTheSettingThenMemoryThenARecentRefusal) {
  using D = ConsentDecision;
  struct Case {
    bool ask, remembered, refused;
    D expected;
  };
  const Case cases[] = {
      {false, false, false, D::serve}, {false, false, true, D::serve}, {false, true, true, D::serve},
      {true, true, false, D::serve},   {true, true, true, D::serve},   {true, false, true, D::refuse},
      {true, false, false, D::ask},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decideNewPhone(c.ask, c.remembered, c.refused), c.expected)
        << c.ask << c.remembered << c.refused;
  EXPECT_EQ(phoneNameOf("10.0.0.9", "0a-1b-2c-3d-4e-5f"), "0a-1b-2c-3d-4e-5f");
  EXPECT_EQ(phoneNameOf("10.0.0.9", ""), "10.0.0.9");
  EXPECT_EQ(isoDate(2027, 1, 5), "2027-01-05");
  EXPECT_EQ(approvalPromptText("10.0.0.9", ""), "Bir telefon bu bilgisayarı kontrol etmek istiyor:\r\n10.0.0.9");
  EXPECT_EQ(approvalPromptText("10.0.0.9", "0a-1b-2c-3d-4e-5f"),
            "Bir telefon bu bilgisayarı kontrol etmek istiyor:\r\n10.0.0.9  (MAC: 0a-1b-2c-3d-4e-5f)");
}

TEST(ConsentRule, TrayItemsFollowTheAutostartItem) {
  for (const bool ask : {false, true}) {
    const auto items = trayMenuItems(false, 0, "10.0.0.7", true, ask);
    std::vector<UINT> ids;
    for (const auto& item : items) ids.push_back(item.id);
    const auto at = std::find(ids.begin(), ids.end(), ID_TRAY_AUTOSTART) - ids.begin();
    ASSERT_LT(at + 2, static_cast<long>(items.size()));
    EXPECT_EQ(items[at + 1].id, ID_TRAY_ASK_NEW_PHONES);
    EXPECT_EQ(items[at + 1].text, "Yeni Telefonlara Sor");
    EXPECT_EQ(items[at + 1].flags, ask ? UINT{MF_CHECKED} : UINT{MF_STRING});
    EXPECT_EQ(items[at + 2].id, ID_TRAY_FORGET_PHONES);
    EXPECT_EQ(items[at + 2].text, "Tanınan Telefonları Unut");
    EXPECT_EQ(items[at + 2].flags, UINT{MF_STRING});
  }
}

// When the prompt cannot come to the front, the tray says that a phone waits, with its address.
TEST(ConsentRule, TheTrayBalloonNamesTheWaitingPhone) {
  resetFakeDesktop();
  trayIconData = NOTIFYICONDATAW{};
  showTrayBalloon(approvalBalloonTitle, "10.0.0.9");
  EXPECT_TRUE(fakeDesktop.notifyCalls.empty()) << "no icon yet";
  hwndMain = reinterpret_cast<HWND>(uintptr_t{0x1234});
  addTrayIcon();
  fakeDesktop.notifyCalls.clear();
  showTrayBalloon(approvalBalloonTitle, "10.0.0.9");
  ASSERT_EQ(fakeDesktop.notifyCalls.size(), 1u);
  const auto& [message, data] = fakeDesktop.notifyCalls[0];
  EXPECT_EQ(message, DWORD{NIM_MODIFY});
  EXPECT_EQ(data.uFlags, UINT{NIF_INFO});
  EXPECT_EQ(utf8FromUtf16(data.szInfoTitle, 64), "Bir telefon bağlanmak istiyor");
  EXPECT_EQ(utf8FromUtf16(data.szInfo, 256), "10.0.0.9");
  trayIconData = NOTIFYICONDATAW{};
  hwndMain = nullptr;
}

class KnownPhones : public ::testing::Test {
 protected:
  void SetUp() override { resetFakeDesktop(); }
  void TearDown() override {
    EXPECT_EQ(fakeDesktop.openKeys, 0);
    EXPECT_EQ(fakeDesktop.registryMisuses, 0);
  }
};

FakeRegValue regBytes(DWORD type, std::vector<BYTE> data) { return {type, std::move(data)}; }

// Only a DWORD counts; any other type or size, or a key that cannot be read, is as if absent.
TEST_F(KnownPhones, TheSettingIsANonZeroDwordAndAnythingElseIsOff) {
  struct Case {
    const char* what;
    std::optional<FakeRegValue> value;
    bool unreadable;
    bool on;
  };
  const Case cases[] = {
      {"absent", std::nullopt, false, false},
      {"0", fakeRegDword(0), false, false},
      {"1", fakeRegDword(1), false, true},
      {"2", fakeRegDword(2), false, true},
      {"the text 1", fakeRegString("1"), false, false},
      {"four binary bytes", regBytes(REG_BINARY, {1, 0, 0, 0}), false, false},
      {"a DWORD of eight bytes", regBytes(REG_DWORD, {1, 0, 0, 0, 0, 0, 0, 0}), false, false},
      {"a DWORD of two bytes", regBytes(REG_DWORD, {1, 0}), false, false},
      {"an unreadable key", fakeRegDword(1), true, false},
  };
  for (const Case& c : cases) {
    resetFakeDesktop();
    fakeDesktop.regKeys[settingsKey].unreadable = c.unreadable;
    if (c.value) setFakeRegValue(settingsKey, "AskNewPhones", *c.value);
    EXPECT_EQ(isAskNewPhonesOn(), c.on) << c.what;
  }
  resetFakeDesktop();
  EXPECT_FALSE(isAskNewPhonesOn()) << "no key at all";
  setAskNewPhones(true);
  EXPECT_TRUE(isAskNewPhonesOn());
  ASSERT_TRUE(fakeRegValue(settingsKey, "asknewphones")) << "names compare without case";
  setAskNewPhones(false);
  EXPECT_EQ(fakeRegValue(settingsKey, "AskNewPhones")->data, fakeRegDword(0).data);
}

TEST_F(KnownPhones, OnlyAStringValueRemembersAPhone) {
  EXPECT_FALSE(isPhoneRemembered("0a-1b-2c-3d-4e-5f")) << "no key";
  setFakeRegValue(knownKey, "0a-1b-2c-3d-4e-5f", fakeRegString("2026-12-01"));
  setFakeRegValue(knownKey, "10.0.0.9", fakeRegDword(1));
  setFakeRegValue(knownKey, "10.0.0.10", regBytes(REG_BINARY, {}));
  EXPECT_TRUE(isPhoneRemembered("0a-1b-2c-3d-4e-5f"));
  EXPECT_TRUE(isPhoneRemembered("0A-1B-2C-3D-4E-5F"));
  EXPECT_FALSE(isPhoneRemembered("10.0.0.9"));
  EXPECT_FALSE(isPhoneRemembered("10.0.0.10"));
  EXPECT_FALSE(isPhoneRemembered("10.0.0.11"));
  EXPECT_FALSE(isPhoneRemembered(""));
  fakeDesktop.regKeys[knownKey].unreadable = true;
  EXPECT_FALSE(isPhoneRemembered("0a-1b-2c-3d-4e-5f"));
}

// Among thousands of remembered phones a look-up is one open and one query of one value, and
// forgetting takes them all and nothing else.
TEST_F(KnownPhones, ThousandsAreLookedUpByNameAndForgottenAtOnce) {
  setAskNewPhones(true);
  for (int i = 0; i < 5000; ++i)
    setFakeRegValue(knownKey, "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                    fakeRegString("2026-12-01"));
  fakeDesktop.opens.clear();
  EXPECT_TRUE(isPhoneRemembered("10.1.19.135"));
  EXPECT_FALSE(isPhoneRemembered("10.1.20.0"));
  EXPECT_EQ(fakeDesktop.opens.size(), 2u);

  rememberPhone("0a-1b-2c-3d-4e-5f", "2026-12-15");
  const auto written = fakeRegValue(knownKey, "0a-1b-2c-3d-4e-5f");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->type, DWORD{REG_SZ});
  EXPECT_EQ(fakeRegText(*written), "2026-12-15");
  EXPECT_EQ(fakeRegValueCount(knownKey), 5001u);

  forgetKnownPhones();
  EXPECT_EQ(fakeRegValueCount(knownKey), 0u);
  EXPECT_FALSE(isPhoneRemembered("10.1.19.135"));
  EXPECT_TRUE(isAskNewPhonesOn()) << "the setting stays";
  forgetKnownPhones();  // nothing left to forget
  rememberPhone("10.0.0.9", "2026-12-15");  // the key comes back
  EXPECT_TRUE(isPhoneRemembered("10.0.0.9"));
}

// --- The door of the connection server ---

std::size_t phonesWaiting() {
  std::lock_guard lock(consentMu);
  return phonesAtTheDoor.size();
}

// The question open about `ip`, once it is; its id, 0 when it never comes.
uint64_t questionAbout(const std::string& ip) {
  uint64_t id = 0;
  eventually([&] {
    const ConsentQuestion q = currentConsentQuestion();
    id = q.ip == ip ? q.id : 0;
    return id != 0;
  });
  return id;
}

bool isSnapshot(const std::optional<std::string>& line) {
  return line && line->find("\"type\"") != std::string::npos;
}

const std::string enter = R"({"action":"kbd.enter"})", space = R"({"action":"kbd.space"})";

int64_t eventCount(const std::string& event) {
  const auto events = fakeInputEvents();
  return std::count(events.begin(), events.end(), event);
}

class ConnectionServerConsent : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startFromNoPhone());
    resetFakeInput();
    resetFakeDisk();  // the tick at 1000, the local date 2026-12-15
    resetFakeDesktop();
    connectServiceCalls();
    setFakeRegValue(settingsKey, "AskNewPhones", fakeRegDword(1));
    setFakeNeighbour("127.0.0.2", "0a-1b-2c-3d-4e-5f");
  }
  void TearDown() override {
    fakeShell.promptShows = true;
    if (isServicePaused()) toggleServicePause();
    closeConsentLine();
    ASSERT_TRUE(eventually([] { return getClientCount() == 0 && phonesWaiting() == 0; }));
    setFakeNeighbour("127.0.0.2", "");
    EXPECT_EQ(fakeDesktop.openKeys, 0);
    EXPECT_EQ(fakeDesktop.registryMisuses, 0);
    resetFakeDesktop();  // asking off again for the other suites' phones
    initSharedState();
  }
};

// A phone nobody has said yes to is sent nothing and its lines do not run, then or later; once
// allowed it gets its snapshot and is served.
TEST_F(ConnectionServerConsent, AWaitingPhoneGetsNothingAndWhatItSentIsDroppedForGood) {
  TestPhone phone;
  connectPhoneFrom(phone, "127.0.0.2");
  const uint64_t id = questionAbout("127.0.0.2");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(currentConsentQuestion().mac, "0a-1b-2c-3d-4e-5f");
  // The question is seen before the task that opened it has told the prompt.
  EXPECT_TRUE(eventually([] { return fakeShell.promptUpdates >= 1; }));
  EXPECT_EQ(getClientCount(), 0) << "not counted as connected while held";
  EXPECT_FALSE(periodicSnapshotTurn());
  ASSERT_TRUE(sendText(phone, space + "\n" + space));  // one whole line, one begun

  answerConsent(id, ConsentAnswer::allowOnce);
  // Anything sent before the answer would come ahead of the greeting: the first two lines are the
  // greeting and then a snapshot built after it, told apart by the volume.
  EXPECT_TRUE(isSnapshot(readLine(phone)));
  curVolume = 0.25;
  ASSERT_TRUE(periodicSnapshotTurn());
  const auto after = readLine(phone);
  ASSERT_TRUE(after);
  EXPECT_NE(after->find("\"volume\":0.25,"), std::string::npos) << "nothing before the answer: " << *after;
  EXPECT_EQ(currentConsentQuestion().id, 0u);
  EXPECT_EQ(getClientCount(), 1);
  EXPECT_FALSE(fakeRegValue(knownKey, "0a-1b-2c-3d-4e-5f")) << "once is not always";
  // Had the begun line been kept, this line feed would end it and a space would be typed.
  ASSERT_TRUE(sendText(phone, "\n" + enter + "\n"));
  ASSERT_TRUE(eventually([] { return eventCount("Enter up") == 1; }));
  EXPECT_EQ(fakeInputEvents(), (std::vector<std::string>{"Enter down", "sleep 12", "Enter up"}));
  answerConsent(id, ConsentAnswer::refuse);  // settled already: changes nothing
  ASSERT_TRUE(sendText(phone, enter + "\n"));
  EXPECT_TRUE(eventually([] { return eventCount("Enter up") == 2; }));
}

TEST_F(ConnectionServerConsent, RefusingClosesWithoutALineAndRefusesThatPhoneAtOnceForAMinute) {
  const int start = fakeShell.promptUpdates;
  TestPhone first;
  connectPhoneFrom(first, "127.0.0.2");
  answerConsent(questionAbout("127.0.0.2"), ConsentAnswer::refuse);
  EXPECT_TRUE(closedWithoutData(first));
  // Asked and answered: both told the prompt (the asking may tell it after the answer did).
  ASSERT_TRUE(eventually([&] { return fakeShell.promptUpdates >= start + 2; }));

  const int updates = fakeShell.promptUpdates;
  TestPhone again;
  connectPhoneFrom(again, "127.0.0.2");
  EXPECT_TRUE(closedWithoutData(again));
  EXPECT_EQ(fakeShell.promptUpdates, updates) << "no prompt for a phone refused a moment ago";

  TestPhone other;  // another phone is asked about as usual
  connectPhoneFrom(other, "127.0.0.3");
  answerConsent(questionAbout("127.0.0.3"), ConsentAnswer::allowOnce);
  EXPECT_TRUE(isSnapshot(readLine(other)));

  fakeDiskSetTick(1000 + 60'000);
  TestPhone later;
  connectPhoneFrom(later, "127.0.0.2");
  EXPECT_NE(questionAbout("127.0.0.2"), 0u) << "a minute on it is asked about again";
}

// The gate's own deadline task refuses the question when its minute is up, and not a moment
// before. It waits on the tick, which the test moves: asleep until the deadline exactly, and gone
// once no question is open, so that nobody at the door costs nothing.
// Only the waits with a limit are counted: the snapshot task waits for a new phone without one.
TEST_F(ConnectionServerConsent, NoAnswerWithinAMinuteCountsAsRefused) {
  ASSERT_TRUE(eventually([] { return fakeEventWaitsNow(/*timedOnly=*/true) == 0; })) << "no task before a question";
  clearFakeEventWaitLimits();
  TestPhone phone;
  connectPhoneFrom(phone, "127.0.0.3");
  const uint64_t id = questionAbout("127.0.0.3");
  ASSERT_TRUE(eventually([] { return fakeEventWaitsNow(/*timedOnly=*/true) == 1; }));
  // Every wait is to the deadline exactly, never a shorter poll. (A wake the task was given as an
  // earlier question closed may still be set as it starts; it then waits again, as long.)
  const auto toTheDeadline = [] {
    const auto limits = fakeEventWaitLimits(/*timedOnly=*/true);
    return !limits.empty() && std::all_of(limits.begin(), limits.end(), [](DWORD l) { return l == 60'000; });
  };
  EXPECT_TRUE(toTheDeadline()) << ::testing::PrintToString(fakeEventWaitLimits(/*timedOnly=*/true));
  fakeDiskSetTick(1000 + 59'999);
  EXPECT_EQ(currentConsentQuestion().id, id);
  fakeDiskSetTick(1000 + 60'000);
  EXPECT_TRUE(closedWithoutData(phone));
  EXPECT_EQ(currentConsentQuestion().id, 0u);
  EXPECT_TRUE(eventually([] { return fakeEventWaitsNow(/*timedOnly=*/true) == 0; })) << "the task ends with the question";
  EXPECT_TRUE(toTheDeadline()) << ::testing::PrintToString(fakeEventWaitLimits(/*timedOnly=*/true));
  TestPhone again;
  connectPhoneFrom(again, "127.0.0.3");
  EXPECT_TRUE(closedWithoutData(again)) << "refused like a Reddet";
  EXPECT_TRUE(fakeEventMisuses().empty());
}

// Each question gets a minute of its own from when it is asked; an answer takes the deadline with
// it, and the deadline task ends at once when no question is left.
TEST_F(ConnectionServerConsent, EachQuestionHasAMinuteOfItsOwnAndAnAnswerEndsTheWait) {
  TestPhone first, second;
  connectPhoneFrom(first, "127.0.0.2");
  const uint64_t id = questionAbout("127.0.0.2");
  connectPhoneFrom(second, "127.0.0.3");
  ASSERT_TRUE(eventually([] { return phonesWaiting() == 2 && fakeEventWaitsNow(/*timedOnly=*/true) == 1; }));
  fakeDiskSetTick(1000 + 30'000);
  clearFakeEventWaitLimits();
  answerConsent(id, ConsentAnswer::allowOnce);
  EXPECT_TRUE(isSnapshot(readLine(first)));
  const uint64_t next = questionAbout("127.0.0.3");
  ASSERT_TRUE(eventually([] { return fakeEventWaitLimits(/*timedOnly=*/true) == std::vector<DWORD>{60'000}; }))
      << "woken by the answer, asleep for the next question's minute";
  fakeDiskSetTick(1000 + 60'000);  // the first question's deadline: no longer anyone's
  EXPECT_EQ(currentConsentQuestion().id, next);
  answerConsent(next, ConsentAnswer::allowOnce);
  EXPECT_TRUE(isSnapshot(readLine(second)));
  EXPECT_TRUE(eventually([] { return fakeEventWaitsNow(/*timedOnly=*/true) == 0; }));
  EXPECT_TRUE(fakeEventMisuses().empty());
}

// Without a window to ask with nobody can say yes: the gate refuses the question itself, and so
// every phone in line, one after another, without the prompt calling back into it.
TEST_F(ConnectionServerConsent, WithoutAPromptEveryQuestionCountsAsRefused) {
  fakeShell.promptShows = false;
  TestPhone phone;
  connectPhoneFrom(phone, "127.0.0.2");
  EXPECT_TRUE(closedWithoutData(phone));
  EXPECT_EQ(currentConsentQuestion().id, 0u);
  fakeShell.promptShows = true;
  TestPhone again;
  connectPhoneFrom(again, "127.0.0.2");
  EXPECT_TRUE(closedWithoutData(again)) << "refused like a Reddet";

  // A prompt that could not be made says so on the UI thread: the gate refuses, the next is asked.
  TestPhone a, b;
  connectPhoneFrom(a, "127.0.0.3");
  const uint64_t id = questionAbout("127.0.0.3");
  connectPhoneFrom(b, "127.0.0.4");
  ASSERT_TRUE(eventually([] { return phonesWaiting() == 2; }));
  answerConsent(id, ConsentAnswer::nobodyAsked);
  EXPECT_TRUE(closedWithoutData(a));
  EXPECT_NE(questionAbout("127.0.0.4"), 0u);
  answerConsent(id, ConsentAnswer::nobodyAsked);  // settled already: changes nothing
  EXPECT_EQ(phonesWaiting(), 1u);
}

// Always allowing remembers the phone by its MAC address where known, else by its address, with
// the date; it is then served at once without a question, until the phones are forgotten.
TEST_F(ConnectionServerConsent, AlwaysAllowingRemembersThePhoneUntilForgotten) {
  for (const auto& [address, name] : {std::pair{"127.0.0.2", "0a-1b-2c-3d-4e-5f"}, {"127.0.0.3", "127.0.0.3"}}) {
    const int start = fakeShell.promptUpdates;
    TestPhone phone;
    connectPhoneFrom(phone, address);
    answerConsent(questionAbout(address), ConsentAnswer::allowAlways);
    EXPECT_TRUE(isSnapshot(readLine(phone)));
    const auto value = fakeRegValue(knownKey, name);
    ASSERT_TRUE(value) << name;
    EXPECT_EQ(fakeRegText(*value), "2026-12-15");
    ASSERT_TRUE(eventually([&] { return fakeShell.promptUpdates >= start + 2; }));  // asked and answered

    const int updates = fakeShell.promptUpdates;
    TestPhone again;
    connectPhoneFrom(again, address);
    EXPECT_TRUE(isSnapshot(readLine(again))) << "served without asking";
    EXPECT_EQ(fakeShell.promptUpdates, updates);
  }
  forgetKnownPhones();
  TestPhone forgotten;
  connectPhoneFrom(forgotten, "127.0.0.3");
  EXPECT_NE(questionAbout("127.0.0.3"), 0u);
}

// One question at a time: the others wait in line, at most eight, and are asked about in turn; a
// phone that leaves while asked about gives the question to the next.
TEST_F(ConnectionServerConsent, OneQuestionAtATimeAndABoundedLineAskedInTurn) {
  std::vector<TestPhone> phones(11);
  for (int i = 0; i < 10; ++i) {
    connectPhoneFrom(phones[i], "127.0.0." + std::to_string(10 + i));
    ASSERT_TRUE(eventually([&] { return phonesWaiting() == std::min<std::size_t>(i + 1, 9); })) << i;
  }
  EXPECT_TRUE(closedWithoutData(phones[9])) << "a tenth finds the line full";
  EXPECT_EQ(currentConsentQuestion().ip, "127.0.0.10");

  phones[0].socket.close();  // gives up while asked about
  EXPECT_NE(questionAbout("127.0.0.11"), 0u);
  connectPhoneFrom(phones[10], "127.0.0.30");  // there is room for one again
  ASSERT_TRUE(eventually([] { return phonesWaiting() == 9; }));
  for (int i = 1; i < 9; ++i) {
    const std::string ip = "127.0.0." + std::to_string(10 + i);
    const uint64_t id = questionAbout(ip);
    ASSERT_NE(id, 0u) << ip;
    answerConsent(id, i % 2 ? ConsentAnswer::allowOnce : ConsentAnswer::refuse);
    if (i % 2)
      EXPECT_TRUE(isSnapshot(readLine(phones[i]))) << ip;
    else
      EXPECT_TRUE(closedWithoutData(phones[i])) << ip;
  }
  EXPECT_NE(questionAbout("127.0.0.30"), 0u);
}

// A phone that connects again while it is asked about takes its old connection's place under the
// same question; the old connection is closed without a line.
TEST_F(ConnectionServerConsent, AReconnectWaitsUnderTheSameQuestion) {
  TestPhone old, fresh;
  connectPhoneFrom(old, "127.0.0.2");
  const uint64_t id = questionAbout("127.0.0.2");
  connectPhoneFrom(fresh, "127.0.0.2");
  EXPECT_TRUE(closedWithoutData(old));
  EXPECT_EQ(currentConsentQuestion().id, id);
  EXPECT_EQ(phonesWaiting(), 1u);
  answerConsent(id, ConsentAnswer::allowOnce);
  EXPECT_TRUE(isSnapshot(readLine(fresh)));
}

TEST_F(ConnectionServerConsent, PausingClosesTheQuestionAndEveryWaitingPhone) {
  TestPhone a, b;
  connectPhoneFrom(a, "127.0.0.2");
  connectPhoneFrom(b, "127.0.0.3");
  ASSERT_TRUE(eventually([] { return phonesWaiting() == 2; }));
  toggleServicePause();
  EXPECT_EQ(currentConsentQuestion().id, 0u);
  EXPECT_EQ(phonesWaiting(), 0u);
  EXPECT_TRUE(closedWithoutData(a));
  EXPECT_TRUE(closedWithoutData(b));
  toggleServicePause();
  TestPhone c;
  connectPhoneFrom(c, "127.0.0.2");
  EXPECT_NE(questionAbout("127.0.0.2"), 0u) << "a pause refuses nobody for later";
}

// With asking off (the start value) a phone is greeted at once and nothing about it is looked up.
TEST_F(ConnectionServerConsent, WithAskingOffPhonesAreServedAsAlways) {
  setFakeRegValue(settingsKey, "AskNewPhones", fakeRegDword(0));
  const int lookups = fakeNet.neighbourLookups;
  TestPhone phone;
  connectPhoneFrom(phone, "127.0.0.2");
  EXPECT_TRUE(isSnapshot(readLine(phone)));
  EXPECT_EQ(fakeNet.neighbourLookups, lookups);
  EXPECT_EQ(phonesWaiting(), 0u);
}

}  // namespace
