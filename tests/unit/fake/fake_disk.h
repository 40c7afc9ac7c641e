// The disk and the clocks of the fake Windows layer, as the log meets them: folders and files kept
// in memory, the local time, the tick count and the system's error texts. The files follow the
// rules a writer depends on: a file opens only in an existing folder, a handle opened for
// appending only ever appends while one opened for writing writes from its start, an open that
// the sharing of a handle already open forbids fails, and a rename fails while the file is open
// without delete sharing or the target exists without the replace flag.
//
// Calls may come from several tasks at once (the log's writer task and the test).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "win/file.h"
#include "win/pipe_process.h"
#include "win/system.h"

// Resets the disk to one existing folder, "C:" itself, no files and no hooks, and the clocks to
// 2026-12-15 19:40:02.123, tick 1000.
void resetFakeDisk();

// Folders and files, by their full UTF-8 path with backslashes.
void fakeDiskAddFolder(const std::string& path);
bool fakeDiskHasFolder(const std::string& path);
void fakeDiskSetFile(const std::string& path, std::string content);
bool fakeDiskHasFile(const std::string& path);
std::string fakeDiskFile(const std::string& path);  // empty when missing

// WriteFile on a file fails (a full disk) while this is set.
void fakeDiskSetWritesFail(bool fail);
// Called at every CreateFileW of a file, outside the fake's lock, before it opens; a test holds a
// writer there to see what happens meanwhile.
void fakeDiskSetOpenHook(std::function<void()> hook);

// File handles handed out and not yet closed, and the rule breaks noticed ("WriteFile on a
// handle not held", "CloseHandle twice").
int fakeDiskOpenHandles();
std::vector<std::string> fakeDiskMisuses();

// What GetLocalTime, GetTickCount64 and FormatMessageW answer. Timed waits on the fake's events
// end by the tick (fake_event.h): setting it wakes them.
void fakeDiskSetLocalTime(const SYSTEMTIME& time);
void fakeDiskSetTick(uint64_t ms);
void fakeDiskSetErrorText(DWORD code, const std::string& text);  // with the system's CR LF

// The fake's CreateFileW hands every name but the null device to this; same arguments and
// result as CreateFileW.
HANDLE fakeDiskCreateFile(LPCWSTR name, DWORD access, DWORD share, DWORD disposition);
// The fake's WriteFile and CloseHandle ask this first; true when the handle was a file of this
// fake, with the call's result in `result`.
bool fakeDiskWriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, BOOL& result);
bool fakeDiskCloseHandle(HANDLE h, BOOL& result);
