// Starting programs and bringing windows forward: the Windows quoting of arguments, the address
// handed to the default browser, the browser requests of the phone and activation by identifier.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/activation.h"
#include "apps/launch.h"
#include "commands/browser_commands.h"
#include "context/context.h"
#include "service/dispatch.h"
#include "fake/fake_desktop.h"
#include "fake/fake_disk.h"
#include "fake/fake_system.h"
#include "fake/fake_input.h"
#include "fake/fake_netcheck.h"
#include "fake/fake_window.h"
#include "core/command_line.h"
#include "core/log.h"
#include "core/state.h"
#include "win/window.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// How the C runtime and CommandLineToArgvW split the arguments after the program name: white
// space separates outside quotes; 2n backslashes before a quote give n and the quote toggles
// quoting, 2n+1 give n and a literal quote; other backslashes are literal; "" inside quotes is a
// literal quote.
std::vector<std::string> splitWindowsArgs(const std::string& s) {
  std::vector<std::string> args;
  std::size_t i = 0;
  for (;;) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) return args;
    std::string arg;
    bool quoted = false;
    while (i < s.size() && (quoted || (s[i] != ' ' && s[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i < s.size() && s[i] == '\\') ++backslashes, ++i;
      if (i < s.size() && s[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2) {
          arg += '"';
        } else if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (i < s.size() && (quoted || (s[i] != ' ' && s[i] != '\t'))) arg += s[i++];
      }
    }
    args.push_back(arg);
  }
}

TEST(WindowsArgs, QuotedOnlyWhenNeededAndReadBackUnchanged) {
  struct Case {
    const char* arg;
    const char* quoted;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"https://a.example/x?q=1&r=^2", "https://a.example/x?q=1&r=^2"},  // no interpreter: & and ^ are plain
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\"", "\"\\\"\""},
      {"C:\\dir\\", "C:\\dir\\"},                      // no quoting needed: backslashes stay single
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},          // a trailing backslash is doubled before the quote
      {"a\\\"b", "\"a\\\\\\\"b\""},                    // backslash then quote: 3 backslashes and the quote
      {"a\\\\b c", "\"a\\\\b c\""},                    // backslashes not before a quote stay as they are
      {"end\\\\", "end\\\\"},
      {"sp \\\\", "\"sp \\\\\\\\\""},
      {"line\nbreak", "\"line\nbreak\""},
  };
  for (const auto& c : cases) {
    const std::string line = quoteWindowsArgument(c.arg);
    EXPECT_EQ(line, c.quoted) << c.arg;
    EXPECT_THAT(splitWindowsArgs(line), ElementsAre(c.arg)) << line;
  }
}

TEST(WindowsArgs, CommandLinesKeepEveryArgumentWhole) {
  const std::vector<std::string> args = {"https://x.example/a b", "", "q\"\\", "\\\\server\\share\\", "-flag", "&calc"};
  const std::string line = buildCommandLine("C:\\Program Files\\App\\app.exe", args);
  ASSERT_TRUE(line.starts_with("\"C:\\Program Files\\App\\app.exe\" "));
  EXPECT_EQ(splitWindowsArgs(line.substr(line.find("\" ") + 2)), args);
}

TEST(DefaultBrowserUrl, OnlyCharactersThatCouldSplitTheArgumentAreEncoded) {
  struct Case {
    const char* url;
    const char* handed;
  };
  const Case cases[] = {
      {"https://example.com/a?b=1&c=^2#x", "https://example.com/a?b=1&c=^2#x"},
      {"https://example.com/İstanbul €", "https://example.com/İstanbul%20€"},
      {"https://x.example/\"--evil\" now", "https://x.example/%22--evil%22%20now"},
      {"https://x.example/a\\b\\", "https://x.example/a\\b%5C"},
      {"https://x.example/\\\\", "https://x.example/%5C%5C"},
      {"https://x.example/\t\r\n\x7f", "https://x.example/%09%0D%0A%7F"},
      {"https://x.example/100%", "https://x.example/100%"},
  };
  for (const auto& c : cases) EXPECT_EQ(urlForShell(c.url), c.handed) << c.url;
}

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    initSharedState();
    resetFakeWindows();
    resetFakeInput();
    resetFakeDesktop();
  }
  void TearDown() override { EXPECT_EQ(fakeWindows.openProcessHandles, 0); }
};

TEST_F(Launch, DefaultBrowserRefusesAnythingButWebAddresses) {
  for (const char* url : {"file:///C:/Windows/System32/calc.exe", "C:\\Windows\\notepad.exe", "calc", "",
                          "mailto:a@b.example", "https:/x", " https://x"})
    EXPECT_FALSE(openInDefaultBrowser(url)) << url;
  EXPECT_THAT(fakeInputEvents(), IsEmpty());
  EXPECT_TRUE(openInDefaultBrowser("HTTPS://x.example"));
  EXPECT_THAT(fakeInputEvents(), ElementsAre("ShellExecuteExW HTTPS://x.example"));
}

TEST_F(Launch, StartedProgramsGetTheirArgumentsAndTheirHandlesClosed) {
  const std::vector<std::string> args = {"a b", "c"};
  EXPECT_TRUE(startProgram("C:\\Apps\\tool.exe", args));
  EXPECT_TRUE(startProgram("explorer.exe"));
  EXPECT_THAT(fakeInput.commandLines, ElementsAre("\"C:\\Apps\\tool.exe\" \"a b\" c", "\"explorer.exe\""));
  // A path names the program itself; a bare name goes through the search path.
  EXPECT_THAT(fakeInput.applicationNames, ElementsAre("C:\\Apps\\tool.exe", ""));
  EXPECT_FALSE(startProgram("C:\\x.exe", std::vector<std::string>{std::string("a\0b", 3)}));
  EXPECT_FALSE(startProgram("C:\\x\".exe"));
  EXPECT_EQ(fakeInput.commandLines.size(), 2u);
  fakeInput.startsFail = true;
  EXPECT_FALSE(startProgram("C:\\Apps\\tool.exe"));
}

// --- Browser requests ---

IncomingCmd openUrl(const std::string& text, const char* act = "browser.open_url") {
  IncomingCmd c;
  c.Action = act;
  c.Text = text;
  return c;
}

TEST_F(Launch, BrowserRequestsStartOneProgramPerAddress) {
  installedPaths["com.google.Chrome"] = "C:\\Chrome\\chrome.exe";
  handleCommand(openUrl(" com.google.Chrome ::BROWSER:: example.com | a b.example/x y |"
                        "q.example/\"x\\\"\\ | HTTP://Up.example/&^ ||mailto:a@b.example"));
  EXPECT_THAT(fakeInput.commandLines,
              ElementsAre("\"C:\\Chrome\\chrome.exe\" https://example.com",
                          "\"C:\\Chrome\\chrome.exe\" \"https://a b.example/x y\"",
                          "\"C:\\Chrome\\chrome.exe\" \"https://q.example/\\\"x\\\\\\\"\\\\\"",
                          "\"C:\\Chrome\\chrome.exe\" HTTP://Up.example/&^",
                          "\"C:\\Chrome\\chrome.exe\" https://mailto:a@b.example"));
  const std::vector<std::string> expectedUrls = {"https://example.com", "https://a b.example/x y",
                                                 "https://q.example/\"x\\\"\\", "HTTP://Up.example/&^",
                                                 "https://mailto:a@b.example"};
  for (std::size_t i = 0; i < expectedUrls.size(); ++i) {
    const std::string& line = fakeInput.commandLines[i];
    EXPECT_THAT(splitWindowsArgs(line.substr(line.find("\" ") + 2)), ElementsAre(expectedUrls[i]));
  }
  EXPECT_THAT(fakeInput.shellFiles, IsEmpty());
}

// One phone may start 16 programs or addresses in any 10 s; the rest of a burst is dropped, and
// another phone (another session) is not charged for it.
TEST_F(Launch, APhoneStartsAtMostSixteenProgramsInTenSeconds) {
  installedPaths["com.google.Chrome"] = "C:\\Chrome\\chrome.exe";
  std::string burst = "com.google.Chrome::BROWSER::";
  for (int i = 0; i < 40; ++i) burst += "u" + std::to_string(i) + ".example|";
  CommandSession phone, other;
  setCommandSession(&phone);
  handleCommand(openUrl(burst));
  handleCommand(openUrl("https://late.example"));  // default browser: the same budget
  EXPECT_EQ(fakeInput.commandLines.size(), 16u);
  EXPECT_EQ(fakeInput.commandLines.back(), "\"C:\\Chrome\\chrome.exe\" https://u15.example");
  EXPECT_THAT(fakeInput.shellFiles, IsEmpty());

  setCommandSession(&other);
  handleCommand(openUrl("https://other.example"));
  EXPECT_THAT(fakeInput.shellFiles, ElementsAre("https://other.example"));

  // Ten seconds after its first start the phone may start again.
  setCommandSession(&phone);
  const auto first = phone.launches.starts.front();
  EXPECT_FALSE(takeLaunchSlot(first + std::chrono::milliseconds(9'999)));
  EXPECT_TRUE(takeLaunchSlot(first + std::chrono::seconds(10)));
  setCommandSession(nullptr);
  EXPECT_TRUE(takeLaunchSlot());  // the service's own starts are never limited
}

TEST_F(Launch, DefaultBrowserServesUnknownEmptyAndDefaultIds) {
  installedPaths["com.google.Chrome"] = "C:\\Chrome\\chrome.exe";
  handleCommand(openUrl("a.example|b.example"));
  handleCommand(openUrl("::BROWSER::c.example"));
  handleCommand(openUrl("org.example.none::BROWSER::d.example"));
  handleCommand(openUrl("default::BROWSER::e.example", "browser.open_multi_url"));
  handleCommand(openUrl("||"));
  handleCommand(openUrl("  |  "));
  handleCommand(openUrl(""));
  IncomingCmd yt;
  yt.Action = "browser.open_yt";
  yt.Text = "ignored.example";
  handleCommand(yt);
  EXPECT_THAT(fakeInput.shellFiles, ElementsAre("https://a.example", "https://b.example", "https://c.example",
                                                "https://d.example", "https://e.example", "https://www.youtube.com/"));
  EXPECT_THAT(fakeInput.commandLines, IsEmpty());
}

TEST_F(Launch, FailedStartsDoNotStopTheRemainingAddresses) {
  installedPaths["com.google.Chrome"] = "C:\\Chrome\\chrome.exe";
  fakeInput.startsFail = true;
  handleCommand(openUrl("com.google.Chrome::BROWSER::a.example|b.example"));
  EXPECT_EQ(fakeInput.commandLines.size(), 2u);
}

// --- Activation and launch ---

// Each way to the foreground is tried only when Windows refused the one before; a window already
// in front gets no key, since a lone Alt would open its menu and take the phone's next keys.
TEST_F(Launch, ActivationTriesTheGentlestWayFirstAndSendsNoKeyToTheWindowInFront) {
  enum Front { none, target, other, ours };
  struct Case {
    const char* name;
    Front front;
    bool receivedLastInput, altGrants, locked;
    ForegroundOutcome outcome;
    std::vector<std::string> steps;  // after ShowWindow; "T" is the target, "S" SetForegroundWindow
  };
  const Case cases[] = {
      {"already in front", target, false, true, false, ForegroundOutcome::alreadyInFront, {}},
      {"no window in front", none, false, true, false, ForegroundOutcome::granted, {"BringWindowToTop T", "S"}},
      {"our own window in front", ours, false, true, false, ForegroundOutcome::granted, {"BringWindowToTop T", "S"}},
      {"the last input was ours", other, true, true, false, ForegroundOutcome::granted, {"BringWindowToTop T", "S"}},
      {"another program in front", other, false, true, false, ForegroundOutcome::grantedWithAlt,
       {"BringWindowToTop T", "S", "Alt down", "S", "Alt up"}},
      {"the Alt press is not enough", other, false, false, false, ForegroundOutcome::grantedAttached,
       {"BringWindowToTop T", "S", "Alt down", "S", "Unassigned down", "Unassigned up", "Alt up", "attach on", "S",
        "attach off"}},
      {"the foreground is locked", other, false, true, true, ForegroundOutcome::refused,
       {"BringWindowToTop T", "S", "Alt down", "S", "Unassigned down", "Unassigned up", "Alt up", "attach on", "S",
        "attach off"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetFakeWindows();
    resetFakeInput();
    openWindowHwnds.clear();
    const HWND notes = addFakeWindow("Notes", "Notepad", "C:\\Windows\\notepad.exe");
    const HWND chrome = addFakeWindow("New Tab - Google Chrome", "Chrome_WidgetWin_1", "C:\\Chrome\\chrome.exe");
    const HWND control = addFakeWindow("Bramblink", "BramblinkControl", "");
    fakeWindows.windows.back().pid = fakeWindows.ownPid;
    openWindowHwnds["com.google.Chrome"] = chrome;
    installedPaths["com.google.Chrome"] = "C:\\Chrome\\chrome.exe";
    const HWND before = c.front == none ? nullptr : c.front == target ? chrome : c.front == ours ? control : notes;
    fakeWindows.foreground = before;
    fakeWindows.receivedLastInput = c.receivedLastInput;
    fakeWindows.altGrantsForeground = c.altGrants;
    fakeWindows.refusesForeground = c.locked;

    EXPECT_EQ(bringWindowForward(chrome), c.outcome);

    const std::string t = std::to_string(reinterpret_cast<uintptr_t>(chrome));
    const std::string threads = std::to_string(win::GetCurrentThreadId()) + " " +
                                std::to_string(fakeWindows.windows[0].tid);
    std::vector<std::string> expected = {"IsIconic " + t, "ShowWindow " + t + " 5"};
    for (std::string step : c.steps) {
      if (step == "S") step = "SetForegroundWindow T";
      if (step.starts_with("attach")) step = "AttachThreadInput " + threads + step.substr(6);
      if (step.ends_with(" T")) step = step.substr(0, step.size() - 1) + t;
      expected.push_back(step);
    }
    EXPECT_THAT(fakeInputEvents(), ::testing::ElementsAreArray(expected));
    EXPECT_EQ(fakeWindows.foreground, c.outcome == ForegroundOutcome::refused ? before : chrome);
    EXPECT_THAT(fakeWindows.attachedInput, IsEmpty()) << "every attachment is undone";
    EXPECT_THAT(fakeInput.commandLines, IsEmpty()) << "the application runs: nothing is started";
  }
  openWindowHwnds.clear();
  installedPaths.clear();
}

// A window closed after the phone chose it gets no Alt press: the press would reach the window in
// front, which saw no call for its menu, and the outcome is logged.
TEST_F(Launch, AWindowGoneBeforeTheAltStepGetsNoKey) {
  const HWND notes = addFakeWindow("Notes", "Notepad", "C:\\Windows\\notepad.exe");
  const HWND chrome = fakeHwnd(0x4711);  // recorded by the last running-list build, closed since
  openWindowHwnds["com.google.Chrome"] = chrome;
  fakeWindows.foreground = notes;
  EXPECT_EQ(bringWindowForward(chrome), ForegroundOutcome::gone);
  const std::string t = std::to_string(reinterpret_cast<uintptr_t>(chrome));
  EXPECT_THAT(fakeInputEvents(), ElementsAre("IsIconic " + t, "ShowWindow " + t + " 5", "BringWindowToTop " + t,
                                             "SetForegroundWindow " + t));
  EXPECT_EQ(fakeWindows.foreground, notes);
  openWindowHwnds.clear();
}

// A minimised window is restored before it comes forward, and the identifier is trimmed.
TEST_F(Launch, AMinimisedRecordedWindowIsRestoredFirst) {
  const HWND chrome = addFakeWindow("New Tab - Google Chrome", "Chrome_WidgetWin_1", "C:\\Chrome\\chrome.exe");
  openWindowHwnds["com.google.Chrome"] = chrome;
  fakeInput.minimised.insert(chrome);
  activateOrLaunchWindowsApp("  com.google.Chrome \t");
  const std::string n = std::to_string(reinterpret_cast<uintptr_t>(chrome));
  EXPECT_THAT(fakeInputEvents(), ElementsAre("IsIconic " + n, "ShowWindow " + n + " 9", "BringWindowToTop " + n,
                                             "SetForegroundWindow " + n));
  EXPECT_EQ(fakeWindows.foreground, chrome);
}

// When every way is refused the window stays behind the one in front: nothing is started in its
// place (the application runs, and a second copy would come up behind as well), and the log says
// that Windows refused.
TEST_F(Launch, ARefusedActivationStartsNothingInItsPlaceAndSaysSo) {
  resetFakeDisk();
  resetFakeSystem();
  fakeSystem.environment["LOCALAPPDATA"] = "C:\\Local";
  fakeDiskAddFolder("C:\\Local");
  startLog();
  const HWND notes = addFakeWindow("Notes", "Notepad", "C:\\Windows\\notepad.exe");
  const HWND chrome = addFakeWindow("New Tab - Google Chrome", "Chrome_WidgetWin_1", "C:\\Chrome\\chrome.exe");
  fakeWindows.foreground = notes;
  fakeWindows.refusesForeground = true;
  openWindowHwnds["com.google.Chrome"] = chrome;
  installedPaths["com.google.Chrome"] = "C:\\Chrome\\chrome.exe";  // a start would be possible
  activateOrLaunchWindowsApp("com.google.Chrome");
  EXPECT_THAT(fakeInput.commandLines, IsEmpty());
  EXPECT_THAT(fakeInput.shellFiles, IsEmpty());
  flushLog();
  const std::string log = fakeDiskFile("C:\\Local\\Bramblink\\bramblink.log");
  EXPECT_NE(log.find("activation of chrome.exe: refused by Windows, the window stays behind"), std::string::npos) << log;
  installedPaths.clear();
}

// A started program may come forward: the right to is passed on before each start.
TEST_F(Launch, StartsPassTheForegroundRightOn) {
  resetFakeNetCheck();
  fakeWindows.receivedLastInput = true;
  EXPECT_TRUE(startProgram("notepad.exe"));
  EXPECT_TRUE(openInDefaultBrowser("https://a.example/"));
  EXPECT_THAT(fakeNetCheck.foregroundAllowed, ElementsAre(ASFW_ANY, ASFW_ANY));
}

TEST_F(Launch, BrowserAliasesPreferOpenThenInstalledThenTheDefaultBrowser) {
  openWindowHwnds["com.microsoft.Edge"] = fakeHwnd(0x30);
  openWindowHwnds["com.google.Chrome"] = fakeHwnd(0x40);
  installedPaths["org.mozilla.firefox"] = "C:\\Firefox\\firefox.exe";
  activateOrLaunchWindowsApp("browser");
  EXPECT_EQ(fakeWindows.foreground, fakeHwnd(0x40));  // Chrome precedes Edge

  resetFakeInput();
  openWindowHwnds.clear();
  openWindowHwnds["com.google.Chrome"] = nullptr;  // a zero handle is no window
  installedPaths["com.opera.Browser"] = "C:\\Opera\\opera.exe";
  activateOrLaunchWindowsApp("com.apple.safari");
  EXPECT_THAT(fakeInput.commandLines, ElementsAre("\"C:\\Firefox\\firefox.exe\""));

  resetFakeInput();
  installedPaths.clear();
  activateOrLaunchWindowsApp(" Browser ");  // compared lower-cased
  EXPECT_THAT(fakeInputEvents(), ElementsAre("ShellExecuteExW https://www.google.com/"));
}

TEST_F(Launch, InstalledShortcutsOpenThroughTheShellAndExecutablesStartDirectly) {
  installedPaths["win.app.field_&_notes_^1"] = "C:\\Start Menu\\Field & Notes ^1.LNK";
  installedPaths["com.microsoft.VSCode"] = "C:\\VS Code\\Code.exe";
  activateOrLaunchWindowsApp("win.app.field_&_notes_^1");
  activateOrLaunchWindowsApp("com.microsoft.VSCode");
  EXPECT_THAT(fakeInputEvents(), ElementsAre("ShellExecuteExW C:\\Start Menu\\Field & Notes ^1.LNK",
                                             "CreateProcessW \"C:\\VS Code\\Code.exe\""));
}

TEST_F(Launch, ExplorerFallbackAndUnknownIds) {
  installedPaths["com.apple.finder"] = "C:\\Windows\\explorer.exe";
  activateOrLaunchWindowsApp("com.apple.finder");
  activateOrLaunchWindowsApp("win.open.file explorer");
  activateOrLaunchWindowsApp("Finder.Other");
  EXPECT_THAT(fakeInput.commandLines,
              ElementsAre("\"C:\\Windows\\explorer.exe\"", "\"explorer.exe\"", "\"explorer.exe\""));
  resetFakeInput();
  for (const char* id : {"com.example.none", "", "   ", "com.google.chrome"}) activateOrLaunchWindowsApp(id);
  EXPECT_THAT(fakeInputEvents(), IsEmpty());
}

TEST_F(Launch, ActivationCommandsNeedAnIdAndOpenInPhotoshopIgnoresItsArguments) {
  installedPaths["com.adobe.Photoshop"] = "C:\\Adobe\\Photoshop.exe";
  IncomingCmd c;
  c.Action = "sys.launch_app";
  handleCommand(c);  // no id: nothing
  c.Action = "sys.activate_app";
  c.StringValue = "com.adobe.Photoshop";
  handleCommand(c);
  c.Action = "finder.open_in_ps";
  c.Text = "C:\\some file.psd";
  c.Value = 3;
  handleCommand(c);
  EXPECT_THAT(fakeInput.commandLines,
              ElementsAre("\"C:\\Adobe\\Photoshop.exe\"", "\"C:\\Adobe\\Photoshop.exe\""));
}

}  // namespace
