#include "fake/fake_disk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>

#include "core/utf8.h"
#include "fake/fake_event.h"
#include "fake/fake_process.h"
#include "win/registry.h"

namespace {

// Never destroyed: the log's writer task may still use the disk while the test program exits.
std::mutex& mu = *new std::mutex;

// Handles of this fake carry a tag of their own, so that the other fakes pass them on.
constexpr uintptr_t tag = uintptr_t{0x5B} << 40;
constexpr uintptr_t tagMask = uintptr_t{0xFF} << 40;

constexpr DWORD readAccess = 0x80000000 | 0x1;                // GENERIC_READ, FILE_READ_DATA
constexpr DWORD writeAccess = 0x40000000 | 0x2 | 0x4;        // GENERIC_WRITE, FILE_WRITE_DATA, FILE_APPEND_DATA
constexpr DWORD writeFromPointer = 0x40000000 | 0x2;          // GENERIC_WRITE, FILE_WRITE_DATA
constexpr DWORD deleteAccess = 0x10000;                       // DELETE
constexpr DWORD createNew = 1, truncateExisting = 5;
constexpr DWORD errorDiskFull = 112, errorInsufficientBuffer = 122, errorNoText = 317;

struct OpenFile {
  std::string path;
  DWORD access;
  DWORD share;
  std::size_t pointer = 0;  // where a write that does not append goes
};

std::set<std::string>& folders = *new std::set<std::string>;
std::map<std::string, std::string>& files = *new std::map<std::string, std::string>;
std::map<uintptr_t, OpenFile>& handles = *new std::map<uintptr_t, OpenFile>;
std::vector<std::string>& misuses = *new std::vector<std::string>;
std::map<DWORD, std::string>& errorTexts = *new std::map<DWORD, std::string>;
std::function<void()>& openHook = *new std::function<void()>;
uintptr_t nextHandle = 1;
bool writesFail = false;
SYSTEMTIME localTime;
uint64_t tick;

std::string utf8(LPCWSTR s) { return s ? utf8FromUtf16(s, Utf16String(s).size()) : std::string(); }

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

OpenFile* find(HANDLE h) {
  const auto it = handles.find(reinterpret_cast<uintptr_t>(h));
  return it == handles.end() ? nullptr : &it->second;
}

bool ours(HANDLE h) { return (reinterpret_cast<uintptr_t>(h) & tagMask) == tag; }

// Whether a handle with `access` and `share` may be opened beside every handle open on `path`.
bool sharingAllows(const std::string& path, DWORD access, DWORD share) {
  for (const auto& [h, f] : handles) {
    if (f.path != path) continue;
    const auto conflict = [](DWORD wanted, DWORD sharedBy) {
      return ((wanted & readAccess) && !(sharedBy & FILE_SHARE_READ)) ||
             ((wanted & writeAccess) && !(sharedBy & FILE_SHARE_WRITE)) ||
             ((wanted & deleteAccess) && !(sharedBy & FILE_SHARE_DELETE));
    };
    if (conflict(access, f.share) || conflict(f.access, share)) return false;
  }
  return true;
}

bool fail(DWORD error) {
  fakeSetLastError(error);
  return false;
}

HANDLE failOpen(DWORD error) {
  fakeSetLastError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

void resetFakeDisk() {
  {
    std::lock_guard lock(mu);
    folders = {"C:"};
    files.clear();
    handles.clear();
    misuses.clear();
    errorTexts.clear();
    openHook = nullptr;
    writesFail = false;
    localTime = SYSTEMTIME{2026, 12, 2, 15, 19, 40, 2, 123};
    tick = 1000;
  }
  fakeTickMoved();  // timed waits follow the tick (fake_event)
}

void fakeDiskAddFolder(const std::string& path) {
  std::lock_guard lock(mu);
  for (std::string p = path; !p.empty(); p = parentOf(p)) folders.insert(p);
}

bool fakeDiskHasFolder(const std::string& path) {
  std::lock_guard lock(mu);
  return folders.count(path) > 0;
}

void fakeDiskSetFile(const std::string& path, std::string content) {
  std::lock_guard lock(mu);
  files[path] = std::move(content);
}

bool fakeDiskHasFile(const std::string& path) {
  std::lock_guard lock(mu);
  return files.count(path) > 0;
}

std::string fakeDiskFile(const std::string& path) {
  std::lock_guard lock(mu);
  const auto it = files.find(path);
  return it == files.end() ? std::string() : it->second;
}

void fakeDiskSetWritesFail(bool fail) {
  std::lock_guard lock(mu);
  writesFail = fail;
}

void fakeDiskSetOpenHook(std::function<void()> hook) {
  std::lock_guard lock(mu);
  openHook = std::move(hook);
}

int fakeDiskOpenHandles() {
  std::lock_guard lock(mu);
  return static_cast<int>(handles.size());
}

std::vector<std::string> fakeDiskMisuses() {
  std::lock_guard lock(mu);
  return misuses;
}

void fakeDiskSetLocalTime(const SYSTEMTIME& time) {
  std::lock_guard lock(mu);
  localTime = time;
}

void fakeDiskSetTick(uint64_t ms) {
  {
    std::lock_guard lock(mu);
    tick = ms;
  }
  fakeTickMoved();  // timed waits follow the tick (fake_event)
}

void fakeDiskSetErrorText(DWORD code, const std::string& text) {
  std::lock_guard lock(mu);
  errorTexts[code] = text;
}

HANDLE fakeDiskCreateFile(LPCWSTR name, DWORD access, DWORD share, DWORD disposition) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mu);
    hook = openHook;
  }
  if (hook) hook();
  std::lock_guard lock(mu);
  const std::string path = utf8(name);
  if (!folders.count(parentOf(path))) return failOpen(ERROR_PATH_NOT_FOUND);
  if (folders.count(path)) return failOpen(ERROR_ACCESS_DENIED);
  const bool exists = files.count(path) > 0;
  if (!exists && (disposition == OPEN_EXISTING || disposition == truncateExisting))
    return failOpen(ERROR_FILE_NOT_FOUND);
  if (exists && disposition == createNew) return failOpen(ERROR_ALREADY_EXISTS);
  if (!sharingAllows(path, access, share)) return failOpen(ERROR_SHARING_VIOLATION);
  if (!exists || disposition == CREATE_ALWAYS || disposition == truncateExisting) files[path].clear();
  const uintptr_t h = tag | (nextHandle++ << 4);
  handles[h] = OpenFile{path, access, share};
  return reinterpret_cast<HANDLE>(h);
}

bool fakeDiskWriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, BOOL& result) {
  if (!ours(file)) return false;
  std::lock_guard lock(mu);
  *written = 0;
  result = FALSE;
  OpenFile* f = find(file);
  if (!f) {
    misuses.push_back("WriteFile on a file handle not held");
    fakeSetLastError(6);  // ERROR_INVALID_HANDLE
    return true;
  }
  if (!(f->access & writeAccess)) {
    fakeSetLastError(ERROR_ACCESS_DENIED);
    return true;
  }
  if (writesFail) {
    fakeSetLastError(errorDiskFull);
    return true;
  }
  std::string& content = files[f->path];
  const char* bytes = static_cast<const char*>(data);
  if (f->access & writeFromPointer) {
    if (content.size() < f->pointer + size) content.resize(f->pointer + size);
    std::copy_n(bytes, size, content.begin() + static_cast<std::ptrdiff_t>(f->pointer));
    f->pointer += size;
  } else {
    content.append(bytes, size);  // opened for appending only: always at the end
  }
  *written = size;
  result = TRUE;
  return true;
}

bool fakeDiskCloseHandle(HANDLE h, BOOL& result) {
  if (!ours(h)) return false;
  std::lock_guard lock(mu);
  result = handles.erase(reinterpret_cast<uintptr_t>(h)) ? TRUE : FALSE;
  if (!result) misuses.push_back("CloseHandle of a file handle not held");
  return true;
}

namespace win {

BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES*) {
  std::lock_guard lock(mu);
  const std::string p = utf8(path);
  if (folders.count(p) || files.count(p)) return fail(ERROR_ALREADY_EXISTS);
  if (!folders.count(parentOf(p))) return fail(ERROR_PATH_NOT_FOUND);
  folders.insert(p);
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  std::lock_guard lock(mu);
  const OpenFile* f = find(file);
  if (!f) {
    misuses.push_back("GetFileSizeEx on a handle not held");
    return fail(6);
  }
  size->QuadPart = static_cast<int64_t>(files[f->path].size());
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  std::lock_guard lock(mu);
  const std::string source = utf8(from), target = utf8(to);
  if (!files.count(source)) return fail(ERROR_FILE_NOT_FOUND);
  if (!folders.count(parentOf(target))) return fail(ERROR_PATH_NOT_FOUND);
  for (const auto& [h, f] : handles) {
    if (f.path == source && !(f.share & FILE_SHARE_DELETE)) return fail(ERROR_SHARING_VIOLATION);
    if (f.path == target) return fail(ERROR_ACCESS_DENIED);
  }
  if (files.count(target) && !(flags & MOVEFILE_REPLACE_EXISTING)) return fail(ERROR_ALREADY_EXISTS);
  files[target] = std::move(files[source]);
  files.erase(source);
  for (auto& [h, f] : handles)
    if (f.path == source) f.path = target;  // an open handle follows its file
  return TRUE;
}

void GetLocalTime(SYSTEMTIME* time) {
  std::lock_guard lock(mu);
  *time = localTime;
}

// Stack pages are the host's business in the native tests.
void GiveBackUnusedStack() {}

uint64_t GetTickCount64() {
  std::lock_guard lock(mu);
  return tick;
}

DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD, LPWSTR buf, DWORD size, va_list*) {
  std::lock_guard lock(mu);
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !(flags & FORMAT_MESSAGE_IGNORE_INSERTS) || source) {
    misuses.push_back("FormatMessageW not asked for a system text without inserts");
    return 0;
  }
  const auto it = errorTexts.find(messageId);
  if (it == errorTexts.end()) {
    fakeSetLastError(errorNoText);
    return 0;
  }
  const Utf16String text = utf16FromUtf8(it->second);
  if (text.size() + 1 > size) {
    fakeSetLastError(errorInsufficientBuffer);
    return 0;
  }
  std::copy(text.begin(), text.end(), buf);
  buf[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

}  // namespace win
