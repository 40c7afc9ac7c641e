#include "context/window_identity.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/text.h"
#include "core/utf8.h"
#include "win/session.h"
#include "win/window.h"

namespace {

// Buffer sizes in UTF-16 units, the terminating NUL included.
constexpr int titleUnits = 512;
constexpr int classUnits = 256;
constexpr DWORD imagePathUnits = 512;  // a longer image path makes the query fail

// Decodes the `count` units a query reported; a count outside the buffer is clamped, so a
// misreporting call can never make us read past it.
std::string decodeUnits(const WCHAR* buf, long long count, long long capacity) {
  if (count <= 0) return {};
  return utf8FromUtf16(buf, static_cast<std::size_t>(std::min(count, capacity)));
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The length of the volume name that starts `path`: "C:" or "\\server\share" (also in the
// forward-slash spelling); 0 when there is none.
std::size_t volumeNameLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    return 2;
  if (path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2])) {
    // \\server\share: up to the separator after the share name, or the end.
    std::size_t server = path.find_first_of("\\/", 2);
    if (server == std::string_view::npos || server == path.size() - 1 || isSeparator(path[server + 1]))
      return 0;
    const std::size_t share = path.find_first_of("\\/", server + 1);
    return share == std::string_view::npos ? path.size() : share;
  }
  return 0;
}

// The final element of a Windows path: what follows the last separator, after the volume name.
std::string_view finalPathElement(std::string_view path) {
  path.remove_prefix(volumeNameLength(path));
  const std::size_t sep = path.find_last_of("\\/");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

// What stays true of a window for its life: its class and the image of the process that owns it.
// Snapshots ask for every visible window twice a second; a window seen before, still owned by the
// same process, is answered from here, which saves opening its process each time.
struct LastingFacts {
  DWORD pid;
  std::string className, exeName;
};
std::mutex& lastingMu = *new std::mutex;
std::map<HWND, LastingFacts>& lastingFacts = *new std::map<HWND, LastingFacts>;
constexpr std::size_t lastingLimit = 1024;  // windows come and go: past this, start afresh

std::optional<LastingFacts> knownFacts(HWND hwnd, DWORD pid) {
  std::lock_guard lock(lastingMu);
  const auto it = lastingFacts.find(hwnd);
  if (it == lastingFacts.end() || it->second.pid != pid) return std::nullopt;
  return it->second;
}

void keepFacts(HWND hwnd, LastingFacts facts) {
  std::lock_guard lock(lastingMu);
  if (lastingFacts.size() >= lastingLimit) lastingFacts.clear();
  lastingFacts[hwnd] = std::move(facts);
}

}  // namespace

WindowIdentity getWindowIdentity(HWND hwnd) {
  WindowIdentity id;
  if (!hwnd) return id;

  WCHAR title[titleUnits];
  id.title = decodeUnits(title, win::GetWindowTextW(hwnd, title, titleUnits), titleUnits);

  DWORD pid = 0;
  win::GetWindowThreadProcessId(hwnd, &pid);
  if (pid != 0) {
    if (auto known = knownFacts(hwnd, pid)) {
      id.className = std::move(known->className);
      id.exeName = std::move(known->exeName);
      return id;
    }
  }

  WCHAR className[classUnits];
  id.className = decodeUnits(className, win::GetClassNameW(hwnd, className, classUnits), classUnits);

  id.exeName = exeNameOfProcess(pid);
  // Only a complete answer is kept: a process that could not be opened is asked again.
  if (!id.exeName.empty() && !id.className.empty()) keepFacts(hwnd, {pid, id.className, id.exeName});
  return id;
}

std::string exeNameOfProcess(DWORD pid) {
  if (pid == 0) return {};
  HANDLE process = win::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return {};
  WCHAR path[imagePathUnits];
  DWORD size = imagePathUnits;
  const BOOL ok = win::QueryFullProcessImageNameW(process, 0, path, &size);
  // The handle is needed for this one query only; close it before anything else can go wrong.
  win::CloseHandle(process);
  if (!ok || size == 0) return {};
  return toLowerSimple(finalPathElement(decodeUnits(path, size, imagePathUnits)));
}

namespace {

// Whether a window outranks us, by window, while the same process owns it (lastingMu): the
// window in front is asked about before every phone's command and in every snapshot.
struct KnownRank {
  DWORD pid;
  bool outranks;
};
std::map<HWND, KnownRank>& knownRanks = *new std::map<HWND, KnownRank>;

DWORD ownIntegrityLevel() {
  DWORD level = 0;
  // Unreadable (never seen on Windows): taken as a person's usual medium level.
  return win::GetProcessIntegrityLevel(win::GetCurrentProcess(), &level) ? level : 0x2000;
}

bool processOutranksUs(DWORD pid) {
  HANDLE process = win::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return true;  // a protected or system process
  DWORD level = 0;
  const BOOL read = win::GetProcessIntegrityLevel(process, &level);
  win::CloseHandle(process);
  return !read || level > ownIntegrityLevel();
}

}  // namespace

bool windowOutranksUs(HWND hwnd) {
  if (!hwnd) return false;
  DWORD pid = 0;
  win::GetWindowThreadProcessId(hwnd, &pid);
  if (pid == 0 || pid == win::GetCurrentProcessId()) return false;  // gone, or ours
  {
    std::lock_guard lock(lastingMu);
    const auto it = knownRanks.find(hwnd);
    if (it != knownRanks.end() && it->second.pid == pid) return it->second.outranks;
  }
  const bool outranks = processOutranksUs(pid);
  std::lock_guard lock(lastingMu);
  if (knownRanks.size() >= lastingLimit) knownRanks.clear();
  knownRanks[hwnd] = {pid, outranks};
  return outranks;
}

void forgetWindowFacts() {
  std::lock_guard lock(lastingMu);
  lastingFacts.clear();
  knownRanks.clear();
}
