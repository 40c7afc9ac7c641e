#include "core/log.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "win/net.h"
#include "core/clocks.h"
#include "core/local_networks.h"
#include "core/state.h"
#include "core/task.h"
#include "core/utf8.h"
#include "win/file.h"
#include "win/module.h"
#include "win/pipe_process.h"

namespace {

// The writer is gathering: a new line needs no wake (logMu).
bool logWriterGathering = false;
// What a line may take of a text from outside (a program name, a system message); the rest is
// cut, so a line stays short.
constexpr std::size_t longestLogText = 1000;

constexpr std::string_view logFileName = "\\bramblink.log";

// Indexed by the enums of core/log.h.
constexpr std::string_view phoneEndTexts[] = {
    "ended",                                 // none: not expected, but never an empty reason
    "ended: closed by the phone",            // closedByPhone
    "ended: connection lost",                // connectionLost
    "ended: write failed",                   // writeFailed
    "ended: service paused",                 // paused
    "ended: too far behind",                 // tooFarBehind
    "ended: line too long",                  // lineTooLong
    "ended: no task to run its commands",    // noWorker
    "ended: dropped to make room",           // madeRoom
    "ended: service quit",                   // quit
    "ended: not allowed on the PC",          // notAllowed
    "ended: replaced by its new connection", // replaced
    "ended: too many phones waiting",        // lineFull
    "ended: sleep",                          // sleep
    "ended: this session was disconnected",  // sessionAway
};
constexpr std::string_view phoneRefusalTexts[] = {
    "refused: service paused",                          // paused
    "refused: too many connections from its address",  // tooManyFromPeer
    "refused: too many connections in all",             // tooManyInAll
};
struct ServerPartTexts {
  std::string_view started, failed;
};
constexpr ServerPartTexts serverPartTexts[] = {
    {"listening for phones on TCP port ", "cannot listen for phones on TCP port "},  // listener
    {"answering discovery on UDP port ", "cannot answer discovery on UDP port "},    // discovery
    {"beacon sent on UDP port ", "beacon cannot be sent on UDP port "},              // beacon
};

std::string utf8(const Utf16String& s) { return utf8FromUtf16(s.c_str(), s.size()); }

// `text` without the part that would make its line longer than longestLogText, never cut inside
// a character.
std::string_view cutText(std::string_view text) {
  if (text.size() <= longestLogText) return text;
  std::size_t end = longestLogText;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string localLine(std::string_view text) {
  SYSTEMTIME t{};
  win::GetLocalTime(&t);
  return logLine(t, text);
}

void runLogWriter();

// Queues the line for `text`; drops it when the queue is full or nothing is logged. Starts the
// writer task when none runs.
void logEvent(std::string_view text) {
  std::string line = localLine(text);
  bool startWriter = false;
  {
    std::lock_guard lock(logMu);
    if (logFolder.empty() || logQuitWritten) return;
    if (logQueue.size() >= logQueueLimit) {
      ++logLinesDropped;
      return;
    }
    logQueue.push_back(std::move(line));
    startWriter = !logWriterRunning;
    logWriterRunning = true;
    if (!startWriter && logWriterGathering) return;
  }
  if (!startWriter) {
    logLinesWaiting.notify_one();
    return;
  }
  // Without a task the lines wait for the next call to try again, or for the flush at exit.
  if (!startTask(runLogWriter)) {
    std::lock_guard lock(logMu);
    logWriterRunning = false;
  }
}

void runLogWriter() {
  std::unique_lock lock(logMu);
  while (logLinesWaiting.wait_for(lock, logWriterIdleLimit, [] { return !logQueue.empty(); })) {
    logWriterGathering = true;
    lock.unlock();
    std::this_thread::sleep_for(logGatherTime);
    flushLog();
    lock.lock();
    logWriterGathering = false;
  }
  logWriterRunning = false;
}

// Opens the log for appending, creating it when missing. Others may read, write, rename or delete
// it meanwhile, so a viewer never stops the log and the log never stops a viewer.
win::OwnedHandle openLogForAppending(const Utf16String& path) {
  const HANDLE h = win::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return win::OwnedHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// Appends `lines` to the log in `folder`, moving a file that would pass logRotateBytes to
// bramblink.log.1 first. What cannot be written is dropped; the caller holds logFileMu.
void writeLogLines(const Utf16String& folder, const std::deque<std::string>& lines) {
  win::CreateDirectoryW(folder.c_str(), nullptr);  // there already, but for the first line ever
  const Utf16String path = folder + utf16FromUtf8(logFileName);
  const Utf16String oldPath = path + utf16FromUtf8(".1");
  win::OwnedHandle file = openLogForAppending(path);
  LARGE_INTEGER size{};
  if (!file || !win::GetFileSizeEx(file.get(), &size)) return;
  int64_t bytes = size.QuadPart;
  bool canRotate = true;  // a move that failed is not tried again for every line
  for (const std::string& line : lines) {
    if (bytes > 0 && bytes + static_cast<int64_t>(line.size()) > logRotateBytes && canRotate) {
      file.reset();
      canRotate = win::MoveFileExW(path.c_str(), oldPath.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
      file = openLogForAppending(path);
      if (!file || !win::GetFileSizeEx(file.get(), &size)) return;
      bytes = size.QuadPart;
    }
    DWORD written = 0;
    if (!win::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) return;
    bytes += written;
  }
}

}  // namespace

std::string logLine(const SYSTEMTIME& t, std::string_view text) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u  ", unsigned{t.wYear}, unsigned{t.wMonth},
                unsigned{t.wDay}, unsigned{t.wHour}, unsigned{t.wMinute}, unsigned{t.wSecond},
                unsigned{t.wMilliseconds});
  std::string line = stamp;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    line += u < 0x20 || u == 0x7F ? ' ' : c;  // one event, one line
  }
  return line + "\r\n";
}

std::string windowsErrorText(int code) {
  WCHAR buf[512];
  const DWORD n = win::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(code), 0, buf, 512, nullptr);
  std::string text = n ? utf8FromUtf16(buf, n) : std::string();
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
  std::string out = "error " + std::to_string(code);
  if (!text.empty()) out += " (" + std::string(cutText(text)) + ")";
  return out;
}

void startLog() {
  DWORD size = win::GetEnvironmentVariableW(utf16Ptr("LOCALAPPDATA").get(), nullptr, 0);
  Utf16String base(size, 0);
  if (size) size = win::GetEnvironmentVariableW(utf16Ptr("LOCALAPPDATA").get(), base.data(), size);
  base.resize(size < base.size() ? size : 0);
  {
    std::lock_guard lock(logMu);
    logFolder = base.empty() ? Utf16String() : base + utf16FromUtf8("\\Bramblink");
  }
  logEvent("start: Bramblink " BRAMBLINK_VERSION ", program " + std::string(cutText(utf8(programFilePath()))) +
           ", address " + shownLocalIP());
}

void logServerStart(ServerPart part, unsigned short port, int windowsError) {
  if (part == ServerPart::beacon) {
    std::lock_guard lock(logMu);
    if (lastBeaconResult == windowsError) return;
    lastBeaconResult = windowsError;
  }
  const ServerPartTexts& texts = serverPartTexts[static_cast<int>(part)];
  if (windowsError == 0)
    logEvent(std::string(texts.started) + std::to_string(port));
  else
    logEvent(std::string(texts.failed) + std::to_string(port) + ": " + windowsErrorText(windowsError));
}

void logPhoneConnected(const asio::ip::address& peer) { logEvent("phone " + peer.to_string() + " connected"); }

void logPhoneRefused(const asio::ip::address& peer, PhoneRefusal why) {
  logEvent("phone " + peer.to_string() + " " + std::string(phoneRefusalTexts[static_cast<int>(why)]));
}

void logPhoneEnded(const asio::ip::address& peer, PhoneEnd why) {
  logEvent("phone " + peer.to_string() + " " + std::string(phoneEndTexts[static_cast<int>(why)]));
}

void logPowerShellStarted(bool started) {
  {
    std::lock_guard lock(logMu);
    const bool failsAgain = !started && powerShellStartFailed;
    powerShellStartFailed = !started;
    if (failsAgain) return;
  }
  logEvent(started ? "PowerShell host started" : "PowerShell host cannot start");
}

void logPowerShellEnded(DWORD exitCode) {
  logEvent("PowerShell host ended with exit code " + std::to_string(exitCode));
}

void logServicePaused(bool paused) { logEvent(paused ? "service paused" : "service resumed"); }

void logSleep(bool resumed) { logEvent(resumed ? "resumed from sleep" : "going to sleep: phones closed"); }

void logConnectionCheck(std::string_view why, const std::string& line) {
  logEvent("check (" + std::string(why) + ") " + line);
}

void logQuit() {
  logEvent("quit");
  std::lock_guard lock(logMu);
  logQuitWritten = true;  // tasks still running while the process ends add nothing after it
}

void logRefusedInput(const std::string& foregroundProgram) {
  const uint64_t now = win::GetTickCount64();
  {
    std::lock_guard lock(logMu);
    const bool sameBurst = lastRefusedInputTick != 0 && now - lastRefusedInputTick < static_cast<uint64_t>(refusedInputBurst.count());
    lastRefusedInputTick = now;
    if (sameBurst) return;
  }
  logEvent("input refused while " + std::string(cutText(foregroundProgram)) + " is in front");
}

namespace {

// Whether an event at `now` starts a new burst after the one at `last` (0: none yet); `last` is
// set to `now` either way. The caller holds logMu.
bool startsBurst(uint64_t& last, uint64_t now, std::chrono::milliseconds burst) {
  const bool sameBurst = last != 0 && now - last < static_cast<uint64_t>(burst.count());
  last = now;
  return !sameBurst;
}

}  // namespace

bool logInputHeldForHigherWindow(const std::string& foregroundProgram) {
  const uint64_t now = win::GetTickCount64();
  {
    std::lock_guard lock(logMu);
    if (!startsBurst(lastHeldInputTick, now, heldInputBurst)) return false;
  }
  const std::string who = foregroundProgram.empty() ? std::string("a program that cannot be asked")
                                                    : std::string(cutText(foregroundProgram));
  logEvent("input held back: " + who + " in front runs with higher rights (elevated)");
  return true;
}

void logCommandDroppedWhileAway(std::string_view action) {
  const uint64_t now = win::GetTickCount64();
  {
    std::lock_guard lock(logMu);
    if (!startsBurst(lastDroppedCommandTick, now, heldInputBurst)) return;
  }
  logEvent("command " + std::string(cutText(action)) + " dropped: the session is locked or away");
}

void logSessionChange(std::string_view change) { logEvent("session " + std::string(change)); }

void logPowerThrottling(int error) {
  static std::atomic<int> last{-1};  // the code of the last call, -1 before the first
  if (last.exchange(error) == error) return;
  logEvent(error ? "power throttling cannot be opted out of: " + windowsErrorText(error)
                 : std::string("power throttling opted out of while frames flow"));
}

void logActivation(const std::string& program, std::string_view outcome) {
  logEvent("activation of " + std::string(cutText(program)) + ": " + std::string(outcome));
}

void logTrayIconMissing() {
  logEvent("tray icon cannot be added yet: tried again every " + std::to_string(trayIconRetryPeriod.count() / 1000) +
           " s for " + std::to_string(trayIconRetryTime.count()) + " s, then when the taskbar starts");
}

void logTrayIconAdded() { logEvent("tray icon added"); }

void logAutoStartOffInWindowsSettings() {
  logEvent("autostart is switched off in Windows' startup settings: left as it is");
}

void flushLog() {
  std::lock_guard fileLock(logFileMu);
  std::deque<std::string> lines;
  uint64_t dropped;
  Utf16String folder;
  {
    std::lock_guard lock(logMu);
    lines.swap(logQueue);
    dropped = std::exchange(logLinesDropped, 0);
    folder = logFolder;
  }
  // The dropped lines came after the queued ones: the queue was full when they arrived.
  if (dropped) lines.push_back(localLine("log: " + std::to_string(dropped) + " lines dropped, the queue was full"));
  if (!lines.empty() && !folder.empty()) writeLogLines(folder, lines);
}

Utf16String logFilePath() {
  std::lock_guard lock(logMu);
  return logFolder.empty() ? Utf16String() : logFolder + utf16FromUtf8(logFileName);
}
