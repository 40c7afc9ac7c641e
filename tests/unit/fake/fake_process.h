// Child processes and pipes of the fake Windows layer. Tests script what each started child
// does (print a text, exit with a status, or run until the test ends it) and read back what
// the program gave it: program, command line, window and handle set-up, and every byte written
// into its standard input. The fake also checks the rules a real start depends on: the
// parent's own pipe ends are never inheritable, the child inherits exactly its standard
// handles, and every handle and attribute list is released once.
//
// Pipes are as strict as Windows' anonymous pipes with their default buffer of fakePipeBytes: a
// write takes at most the free room (a short write) and waits while the pipe is full, until the
// reader takes bytes or goes away; a child's output waits the same way for the program to read
// it, and a child that exits by itself does so only once all its output is in the pipe. A child
// reads its standard input as it arrives unless a test makes it stop (a PowerShell stuck on a
// dialog). Calls may come from several tasks at once; WaitForSingleObject, ReadFile and WriteFile
// block like the real ones. A wait that would last past the tests' deadline gives up and is
// noted as a misuse, so that a broken program fails its test instead of hanging it.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "win/pipe_process.h"

// The buffer of every fake pipe, in bytes.
constexpr std::size_t fakePipeBytes = 4096;

// What the next started child does.
struct FakeChildScript {
  std::string stdoutText;  // printed at once when its standard output is a pipe
  DWORD exitCode = 0;
  bool exitsAtOnce = false;  // exits once its output is in the pipe; false: runs until fakeEndChild
};

// One started child as the program set it up.
struct FakeChild {
  std::string application;  // UTF-8
  std::string commandLine;  // UTF-8
  DWORD creationFlags = 0;
  BOOL inheritHandles = FALSE;
  DWORD startupFlags = 0;
  WORD showWindow = 0;
  bool stdinIsPipe = false, stdoutIsPipe = false, stderrIsNul = false, stdoutIsNul = false, stdinIsNul = false;
  std::string stdinReceived;  // bytes it read from its standard-input pipe
  DWORD exitCode = STILL_ACTIVE;
  bool exited = false;
  bool terminated = false;  // ended by TerminateProcess
  bool readsStdin = true;   // false: stuck, its input pipe fills (fakeStopChildReading)
};

struct FakeProcesses {
  bool pipeFails = false;          // CreatePipe fails
  bool startFails = false;         // CreateProcessW fails with ERROR_FILE_NOT_FOUND
  std::deque<FakeChildScript> scripts;  // taken one per start; none left: runs until ended
  // Called (outside the fake's lock) at the start of every WriteFile, with the index of the
  // child whose pipe is written; tests end a child there to break the pipe mid-use.
  std::function<void(std::size_t)> beforeWrite;
};
extern FakeProcesses& fakeProcesses;

// Ends every child, then clears the children, the scripts and the records.
void resetFakeProcesses();

// Copies of the records, safe while tasks run.
std::vector<FakeChild> fakeChildren();
std::size_t fakeChildCount();
int fakeOpenHandles();  // handles handed out and not yet closed, attribute lists included
// Rule breaks noticed so far, each described ("parent pipe end inheritable", "double close").
std::vector<std::string> fakeProcessMisuses();

// How many times CreateProcessW was called, failed starts included.
int fakeStartAttempts();

// The child closes its standard input but keeps running: writes into the pipe fail from now on.
void fakeCloseChildStdin(std::size_t index);

// The child exits with `code`: its ends of the pipes close, waits on it return.
void fakeEndChild(std::size_t index, DWORD code = 0);

// The child stops reading its standard input (stuck on a dialog): what is written stays in the
// pipe, and once the pipe is full writes wait. With `stopped` false it reads again and takes what
// waits.
void fakeStopChildReading(std::size_t index, bool stopped = true);

// Bytes written into the child's standard-input pipe and not yet read by it.
std::size_t fakeChildStdinWaiting(std::size_t index);

// Calls of WriteFile waiting for room in a full pipe right now.
int fakeBlockedWrites();

// The fake's CreateProcessW hands starts with redirected standard handles (children with
// pipes) to this; same arguments and result as CreateProcessW.
BOOL fakeStartPipedChild(LPCWSTR application, LPWSTR commandLine, BOOL inheritHandles, DWORD creationFlags,
                         STARTUPINFOW* startup, PROCESS_INFORMATION* info);

// A process the fake's ShellExecuteExW started (SEE_MASK_NOCLOSEPROCESS): recorded as a child with
// `file` as its program and `parameters` as its command line, already ended with `exitCode` (a
// copy started elevated runs apart from this process), or still running when that is
// STILL_ACTIVE, until fakeEndChild; its handle, which the caller closes.
HANDLE fakeShellStartedProcess(const std::string& file, const std::string& parameters, DWORD exitCode);

// Called by the fake's CloseHandle for handles it does not own; TRUE when this fake (or the disk
// fake, for files) owned `h`.
bool fakeCloseProcessLayerHandle(HANDLE h, BOOL& result);

// Sets what GetLastError answers on the calling task, for the other fakes.
void fakeSetLastError(DWORD code);
