#include "fake/fake_process.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

#include "core/utf8.h"
#include "fake/fake_sleep.h"
#include "fake/fake_disk.h"
#include "fake/fake_event.h"

FakeProcesses& fakeProcesses = *new FakeProcesses;  // never destroyed: tasks may call in as the process exits

namespace {

// Never destroyed: tasks of the program (a PowerShell exit waiter) may still wait on them while
// the test program exits, and destroying a condition variable with waiters blocks forever.
std::mutex& mu = *new std::mutex;
std::condition_variable& changed = *new std::condition_variable;  // a child or a pipe changed

// How long a blocking call of this fake waits before it counts the wait as endless: beyond any
// test's own deadline, so that the test reports the fault itself when it can.
constexpr auto endlessWait = std::chrono::seconds(60);

// Handles of this fake carry a tag, so that a stray handle is noticed instead of misread.
constexpr uintptr_t tag = uintptr_t{0x5A} << 40;

enum class Kind { pipeRead, pipeWrite, nul, process, thread, attributeList };

struct Object {
  Kind kind;
  std::size_t pipe = 0;   // pipe ends
  std::size_t child = 0;  // process and thread handles
  bool inheritable = false;
};

// One anonymous pipe: the ends the parent holds are handles; a child holds its end while it runs.
struct Pipe {
  int parentReaders = 0, parentWriters = 0;
  bool childReads = false, childWrites = false;  // held by `child` while it runs
  std::size_t child = 0;
  std::string buffer;         // written, not yet read; at most fakePipeBytes
  std::string childUnwritten;  // output the child still waits to write into a full pipe
};

// Children that exit by themselves once their output is in the pipe: index -> exit code.
std::map<std::size_t, DWORD>& exitWhenWritten = *new std::map<std::size_t, DWORD>;
int blockedWrites = 0;  // WriteFile calls waiting for room

std::map<uintptr_t, Object>& objects = *new std::map<uintptr_t, Object>;
std::vector<Pipe>& pipes = *new std::vector<Pipe>;
std::vector<FakeChild>& children = *new std::vector<FakeChild>;
std::map<uintptr_t, std::vector<HANDLE>>& handleLists = *new std::map<uintptr_t, std::vector<HANDLE>>;  // attribute list -> handles to inherit
std::vector<std::string>& misuses = *new std::vector<std::string>;
uintptr_t nextHandle = 1;
int startAttempts = 0;
thread_local DWORD lastError = 0;

HANDLE handOut(Object o) {
  const uintptr_t h = tag | (nextHandle++ << 4);
  objects[h] = o;
  return reinterpret_cast<HANDLE>(h);
}

Object* find(HANDLE h) {
  const auto it = objects.find(reinterpret_cast<uintptr_t>(h));
  return it == objects.end() ? nullptr : &it->second;
}

bool childRuns(std::size_t i) { return i < children.size() && !children[i].exited; }

bool pipeHasReader(const Pipe& p) { return p.parentReaders > 0 || (p.childReads && childRuns(p.child)); }
bool pipeHasWriter(const Pipe& p) { return p.parentWriters > 0 || (p.childWrites && childRuns(p.child)); }

// Ends a child; output it had not yet written is lost. The caller holds mu.
void endChild(std::size_t i, DWORD code) {
  if (!childRuns(i)) return;
  children[i].exited = true;
  children[i].exitCode = code;
  exitWhenWritten.erase(i);
  for (Pipe& p : pipes)
    if (p.childWrites && p.child == i) p.childUnwritten.clear();
  changed.notify_all();
}

// The child's side of a pipe after any change: a running child that reads takes what was written
// to it, and a child with output waiting writes as much as now fits (exiting, when scripted to,
// once it has all gone). The caller holds mu.
void moveChildBytes(Pipe& p) {
  changed.notify_all();
  if (!childRuns(p.child)) return;
  FakeChild& c = children[p.child];
  if (p.childReads && c.readsStdin && !p.buffer.empty()) {
    c.stdinReceived += p.buffer;
    p.buffer.clear();
  }
  if (p.childWrites && !p.childUnwritten.empty()) {
    const std::size_t n = std::min(fakePipeBytes - p.buffer.size(), p.childUnwritten.size());
    p.buffer.append(p.childUnwritten, 0, n);
    p.childUnwritten.erase(0, n);
  }
  if (p.childWrites && p.childUnwritten.empty()) {
    const auto it = exitWhenWritten.find(p.child);
    if (it != exitWhenWritten.end()) endChild(p.child, it->second);
  }
}

// Waits on `changed` until `ready` holds; false (noted as a misuse) when the wait would be endless.
template <typename Ready>
bool waitFor(std::unique_lock<std::mutex>& lock, const char* call, Ready ready) {
  if (changed.wait_for(lock, endlessWait, ready)) return true;
  misuses.push_back(std::string(call) + " blocked past every deadline");
  std::fprintf(stderr, "fake process layer: %s blocked past every deadline\n", call);
  return false;
}

}  // namespace

void resetFakeProcesses() {
  std::lock_guard lock(mu);
  for (std::size_t i = 0; i < children.size(); ++i) endChild(i, 1);
  objects.clear();
  pipes.clear();
  children.clear();
  handleLists.clear();
  misuses.clear();
  exitWhenWritten.clear();
  startAttempts = 0;
  fakeProcesses = FakeProcesses{};
}

std::vector<FakeChild> fakeChildren() {
  std::lock_guard lock(mu);
  return children;
}

std::size_t fakeChildCount() {
  std::lock_guard lock(mu);
  return children.size();
}

int fakeOpenHandles() {
  std::lock_guard lock(mu);
  return static_cast<int>(objects.size());
}

std::vector<std::string> fakeProcessMisuses() {
  std::lock_guard lock(mu);
  return misuses;
}

int fakeStartAttempts() {
  std::lock_guard lock(mu);
  return startAttempts;
}

void fakeCloseChildStdin(std::size_t index) {
  std::lock_guard lock(mu);
  for (Pipe& p : pipes)
    if (p.childReads && p.child == index) p.childReads = false;
  changed.notify_all();
}

void fakeEndChild(std::size_t index, DWORD code) {
  std::lock_guard lock(mu);
  endChild(index, code);
}

void fakeStopChildReading(std::size_t index, bool stopped) {
  std::lock_guard lock(mu);
  if (index >= children.size()) return;
  children[index].readsStdin = !stopped;
  for (Pipe& p : pipes)
    if (p.childReads && p.child == index) moveChildBytes(p);
}

std::size_t fakeChildStdinWaiting(std::size_t index) {
  std::lock_guard lock(mu);
  std::size_t n = 0;
  for (const Pipe& p : pipes)
    if (p.childReads && p.child == index) n += p.buffer.size();
  return n;
}

int fakeBlockedWrites() {
  std::lock_guard lock(mu);
  return blockedWrites;
}
void fakeSetLastError(DWORD code) { lastError = code; }

HANDLE fakeShellStartedProcess(const std::string& file, const std::string& parameters, DWORD exitCode) {
  std::lock_guard lock(mu);
  FakeChild c;
  c.application = file;
  c.commandLine = parameters;
  c.exited = exitCode != STILL_ACTIVE;
  c.exitCode = exitCode;
  children.push_back(c);
  return handOut({Kind::process, 0, children.size() - 1, false});
}

bool fakeCloseProcessLayerHandle(HANDLE h, BOOL& result) {
  if (fakeDiskCloseHandle(h, result)) return true;
  if ((reinterpret_cast<uintptr_t>(h) & tag) != tag) return false;
  std::lock_guard lock(mu);
  Object* o = find(h);
  if (!o || o->kind == Kind::attributeList) {
    misuses.push_back("CloseHandle of a handle not held");
    result = FALSE;
    return true;
  }
  if (o->kind == Kind::pipeRead && --pipes[o->pipe].parentReaders == 0) {
    // A child waiting to write more finds the pipe broken; its output is lost.
    Pipe& p = pipes[o->pipe];
    p.childUnwritten.clear();
    moveChildBytes(p);
  }
  if (o->kind == Kind::pipeWrite) --pipes[o->pipe].parentWriters;
  objects.erase(reinterpret_cast<uintptr_t>(h));
  changed.notify_all();
  result = TRUE;
  return true;
}

namespace win {

BOOL CreatePipe(HANDLE* read, HANDLE* write, SECURITY_ATTRIBUTES* attributes, DWORD) {
  std::lock_guard lock(mu);
  if (fakeProcesses.pipeFails) {
    lastError = 8;  // ERROR_NOT_ENOUGH_MEMORY
    return FALSE;
  }
  const bool inherit = attributes && attributes->bInheritHandle;
  pipes.push_back(Pipe{1, 1, false, false, 0, {}, {}});
  *read = handOut({Kind::pipeRead, pipes.size() - 1, 0, inherit});
  *write = handOut({Kind::pipeWrite, pipes.size() - 1, 0, inherit});
  return TRUE;
}

BOOL SetHandleInformation(HANDLE h, DWORD mask, DWORD flags) {
  std::lock_guard lock(mu);
  Object* o = find(h);
  if (!o) return FALSE;
  if (mask & HANDLE_FLAG_INHERIT) o->inheritable = (flags & HANDLE_FLAG_INHERIT) != 0;
  return TRUE;
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* attributes, DWORD disposition, DWORD,
                   HANDLE) {
  // Files on the disk belong to the disk fake; the null device is this fake's.
  if (Utf16String(name) != utf16FromUtf8("NUL")) return fakeDiskCreateFile(name, access, share, disposition);
  std::lock_guard lock(mu);
  if (disposition != OPEN_EXISTING) {
    lastError = 2;  // ERROR_FILE_NOT_FOUND
    return INVALID_HANDLE_VALUE;
  }
  return handOut({Kind::nul, 0, 0, attributes && attributes->bInheritHandle});
}

BOOL InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD count, DWORD, SIZE_T* size) {
  std::lock_guard lock(mu);
  if (!list) {
    *size = 64;
    lastError = 122;  // ERROR_INSUFFICIENT_BUFFER, as the size query answers
    return FALSE;
  }
  if (count != 1 || *size < 64) return FALSE;
  const auto key = reinterpret_cast<uintptr_t>(list);
  if (handleLists.count(key)) misuses.push_back("attribute list initialised twice");
  handleLists[key] = {};
  objects[key | 1] = Object{Kind::attributeList};  // counted as held until deleted
  return TRUE;
}

BOOL UpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD, DWORD_PTR attribute, void* value,
                               SIZE_T size, void*, SIZE_T*) {
  std::lock_guard lock(mu);
  const auto it = handleLists.find(reinterpret_cast<uintptr_t>(list));
  if (it == handleLists.end() || attribute != PROC_THREAD_ATTRIBUTE_HANDLE_LIST || size % sizeof(HANDLE)) return FALSE;
  const auto* hs = static_cast<HANDLE*>(value);
  it->second.assign(hs, hs + size / sizeof(HANDLE));
  return TRUE;
}

void DeleteProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list) {
  std::lock_guard lock(mu);
  const auto key = reinterpret_cast<uintptr_t>(list);
  if (!handleLists.erase(key)) misuses.push_back("attribute list deleted but not held");
  objects.erase(key | 1);
}

}  // namespace win

BOOL fakeStartPipedChild(LPCWSTR application, LPWSTR commandLine, BOOL inheritHandles, DWORD creationFlags,
                         STARTUPINFOW* startup, PROCESS_INFORMATION* info) {
  std::lock_guard lock(mu);
  ++startAttempts;
  FakeChild c;
  c.application = application ? utf8FromUtf16(application, Utf16String(application).size()) : "";
  c.commandLine = commandLine ? utf8FromUtf16(commandLine, Utf16String(commandLine).size()) : "";
  c.creationFlags = creationFlags;
  c.inheritHandles = inheritHandles;
  c.startupFlags = startup->dwFlags;
  c.showWindow = startup->wShowWindow;

  // The handles it would inherit: only those of the attribute list, which must be exactly its
  // standard handles; none of the parent's own pipe ends may be inheritable at this moment.
  std::vector<HANDLE> inherited;
  if (creationFlags & EXTENDED_STARTUPINFO_PRESENT) {
    const auto* ex = reinterpret_cast<STARTUPINFOEXW*>(startup);
    if (startup->cb != sizeof(STARTUPINFOEXW)) misuses.push_back("STARTUPINFOEXW size");
    const auto it = handleLists.find(reinterpret_cast<uintptr_t>(ex->lpAttributeList));
    if (it != handleLists.end()) inherited = it->second;
  } else if (inheritHandles) {
    misuses.push_back("inherits every inheritable handle");
  }
  std::vector<HANDLE> stdHandles = {startup->hStdInput, startup->hStdOutput, startup->hStdError};
  auto sorted = [](std::vector<HANDLE> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  };
  if (sorted(inherited) != sorted(stdHandles) || inherited.size() != sorted(inherited).size())
    misuses.push_back("inherited handles are not exactly the standard handles");
  for (HANDLE h : stdHandles) {
    const Object* o = find(h);
    if (!o) misuses.push_back("standard handle not held");
    else if (!o->inheritable) misuses.push_back("standard handle not inheritable");
  }
  for (const auto& [h, o] : objects) {
    const bool childEnd = std::find(stdHandles.begin(), stdHandles.end(), reinterpret_cast<HANDLE>(h)) != stdHandles.end();
    if (!childEnd && o.inheritable && (o.kind == Kind::pipeRead || o.kind == Kind::pipeWrite))
      misuses.push_back("parent pipe end inheritable");
  }

  if (fakeProcesses.startFails) {
    lastError = 2;  // ERROR_FILE_NOT_FOUND
    return FALSE;
  }

  const std::size_t index = children.size();
  const FakeChildScript script = fakeProcesses.scripts.empty() ? FakeChildScript{} : fakeProcesses.scripts.front();
  if (!fakeProcesses.scripts.empty()) fakeProcesses.scripts.pop_front();
  const auto kindOf = [&](HANDLE h) { const Object* o = find(h); return o ? o->kind : Kind::thread; };
  c.stdinIsPipe = kindOf(startup->hStdInput) == Kind::pipeRead;
  c.stdinIsNul = kindOf(startup->hStdInput) == Kind::nul;
  c.stdoutIsPipe = kindOf(startup->hStdOutput) == Kind::pipeWrite;
  c.stdoutIsNul = kindOf(startup->hStdOutput) == Kind::nul;
  c.stderrIsNul = kindOf(startup->hStdError) == Kind::nul;
  children.push_back(c);
  if (c.stdinIsPipe) {
    Pipe& p = pipes[find(startup->hStdInput)->pipe];
    p.childReads = true;
    p.child = index;
  }
  if (script.exitsAtOnce) exitWhenWritten[index] = script.exitCode;
  if (c.stdoutIsPipe) {
    Pipe& p = pipes[find(startup->hStdOutput)->pipe];
    p.childWrites = true;
    p.child = index;
    p.childUnwritten = script.stdoutText;
    moveChildBytes(p);
  }
  if (script.exitsAtOnce && !c.stdoutIsPipe) endChild(index, script.exitCode);
  info->hProcess = handOut({Kind::process, 0, index, false});
  info->hThread = handOut({Kind::thread, 0, index, false});
  info->dwProcessId = static_cast<DWORD>(1000 + index);
  info->dwThreadId = static_cast<DWORD>(2000 + index);
  return TRUE;
}

namespace win {

BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, OVERLAPPED*) {
  BOOL toDisk = FALSE;
  if (fakeDiskWriteFile(file, data, size, written, toDisk)) return toDisk;
  std::function<void(std::size_t)> hook;
  std::size_t child = 0;
  {
    std::lock_guard lock(mu);
    const Object* o = find(file);
    if (o && o->kind == Kind::pipeWrite) child = pipes[o->pipe].child;
    hook = fakeProcesses.beforeWrite;
  }
  if (hook) hook(child);
  std::unique_lock lock(mu);
  *written = 0;
  const Object* o = find(file);
  if (!o || o->kind != Kind::pipeWrite) {
    misuses.push_back("WriteFile on a handle that is no pipe write end");
    lastError = 6;  // ERROR_INVALID_HANDLE
    return FALSE;
  }
  const std::size_t pi = o->pipe;
  const auto hasRoom = [&] { return !pipeHasReader(pipes[pi]) || pipes[pi].buffer.size() < fakePipeBytes; };
  bool room = hasRoom();
  if (!room) {
    ++blockedWrites;
    room = waitFor(lock, "WriteFile", hasRoom);
    --blockedWrites;
  }
  Pipe& p = pipes[pi];
  if (!room || !pipeHasReader(p)) {
    lastError = ERROR_NO_DATA;  // the pipe is being closed
    return FALSE;
  }
  const std::size_t n = std::min<std::size_t>(size, fakePipeBytes - p.buffer.size());
  p.buffer.append(static_cast<const char*>(data), n);
  *written = static_cast<DWORD>(n);
  moveChildBytes(p);
  return TRUE;
}

BOOL ReadFile(HANDLE file, void* data, DWORD size, DWORD* read, OVERLAPPED*) {
  std::unique_lock lock(mu);
  *read = 0;
  const Object* o = find(file);
  if (!o || o->kind != Kind::pipeRead) {
    misuses.push_back("ReadFile on a handle that is no pipe read end");
    lastError = 6;
    return FALSE;
  }
  const std::size_t pi = o->pipe;
  if (pipes[pi].parentWriters > 0 && pipes[pi].buffer.empty()) {
    // The real call would wait for ever: the reader itself keeps the pipe open.
    misuses.push_back("ReadFile while the parent holds the write end");
    lastError = ERROR_BROKEN_PIPE;
    return FALSE;
  }
  if (!waitFor(lock, "ReadFile", [&] { return !pipes[pi].buffer.empty() || !pipeHasWriter(pipes[pi]); })) {
    lastError = ERROR_BROKEN_PIPE;
    return FALSE;
  }
  Pipe& p = pipes[pi];
  if (p.buffer.empty()) {
    lastError = ERROR_BROKEN_PIPE;
    return FALSE;
  }
  const std::size_t n = std::min<std::size_t>(size, p.buffer.size());
  std::copy_n(p.buffer.data(), n, static_cast<char*>(data));
  p.buffer.erase(0, n);
  *read = static_cast<DWORD>(n);
  moveChildBytes(p);  // a child waiting to write goes on
  return TRUE;
}

BOOL PeekNamedPipe(HANDLE pipe, void* buffer, DWORD size, DWORD* read, DWORD* available, DWORD* leftInMessage) {
  std::lock_guard lock(mu);
  const Object* o = find(pipe);
  if (!o || o->kind != Kind::pipeRead) {
    misuses.push_back("PeekNamedPipe on a handle that is no pipe read end");
    lastError = 6;
    return FALSE;
  }
  const Pipe& p = pipes[o->pipe];
  if (p.buffer.empty() && !pipeHasWriter(p)) {
    lastError = ERROR_BROKEN_PIPE;
    return FALSE;
  }
  const std::size_t n = buffer ? std::min<std::size_t>(size, p.buffer.size()) : 0;
  if (buffer) std::copy_n(p.buffer.data(), n, static_cast<char*>(buffer));
  if (read) *read = static_cast<DWORD>(n);
  if (available) *available = static_cast<DWORD>(p.buffer.size());
  if (leftInMessage) *leftInMessage = 0;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
  if (DWORD result; fakeEventWait(h, ms, result)) return result;
  std::unique_lock lock(mu);
  const Object* o = find(h);
  if (!o || o->kind != Kind::process) {
    misuses.push_back("wait on a handle that is no process");
    return WAIT_FAILED;
  }
  const std::size_t i = o->child;
  if (ms == INFINITE) return waitFor(lock, "WaitForSingleObject", [&] { return !childRuns(i); }) ? WAIT_OBJECT_0 : WAIT_FAILED;
  if (!childRuns(i)) return WAIT_OBJECT_0;
  // A timed wait on a running child takes its whole time, as a pause of the fake's clock (its
  // hook may end the child meanwhile).
  lock.unlock();
  fakePause(ms);
  lock.lock();
  return childRuns(i) ? WAIT_TIMEOUT : WAIT_OBJECT_0;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  std::lock_guard lock(mu);
  const Object* o = find(process);
  if (!o || o->kind != Kind::process) {
    misuses.push_back("TerminateProcess of a handle that is no process");
    return FALSE;
  }
  if (childRuns(o->child)) children[o->child].terminated = true;
  endChild(o->child, exitCode);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  std::lock_guard lock(mu);
  const Object* o = find(process);
  if (!o || o->kind != Kind::process) return FALSE;
  *exitCode = children[o->child].exitCode;
  return TRUE;
}

DWORD GetLastError() { return lastError; }

}  // namespace win
