// Child processes with pipes: what starting a program with its window hidden and its standard
// handles redirected needs beside CreateProcessW (win/process.h), the pipe I/O and the wait for
// the exit. The real layer forwards to kernel32; the native tests link the recording fake, which
// scripts the children and records what they were given. Handles are released with CloseHandle
// (win/window.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/process.h"  // CreateProcessW and its records
#include "win/types.h"
#include "win/window.h"

#ifndef _WIN32
using SIZE_T = std::size_t;
using DWORD_PTR = uintptr_t;

struct PROC_THREAD_ATTRIBUTE_LIST;  // opaque; its size comes from InitializeProcThreadAttributeList
using LPPROC_THREAD_ATTRIBUTE_LIST = PROC_THREAD_ATTRIBUTE_LIST*;

struct STARTUPINFOEXW {
  STARTUPINFOW StartupInfo;
  LPPROC_THREAD_ATTRIBUTE_LIST lpAttributeList;
};

struct OVERLAPPED;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~uintptr_t{0});
constexpr DWORD STARTF_USESHOWWINDOW = 0x1;
constexpr DWORD STARTF_USESTDHANDLES = 0x100;
constexpr WORD SW_HIDE = 0;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x400;
constexpr DWORD EXTENDED_STARTUPINFO_PRESENT = 0x00080000;
constexpr DWORD_PTR PROC_THREAD_ATTRIBUTE_HANDLE_LIST = 0x20002;
constexpr DWORD HANDLE_FLAG_INHERIT = 0x1;
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD ERROR_BROKEN_PIPE = 109;
constexpr DWORD ERROR_NO_DATA = 232;
#endif

namespace win {

// An anonymous pipe: `read` and `write` receive its two ends. Zero on failure.
BOOL CreatePipe(HANDLE* read, HANDLE* write, SECURITY_ATTRIBUTES* attributes, DWORD size);

// Sets the flags of `h` chosen by `mask` (HANDLE_FLAG_INHERIT) to `flags`. Zero on failure.
BOOL SetHandleInformation(HANDLE h, DWORD mask, DWORD flags);

// Opens a file or device ("NUL"); INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* attributes, DWORD disposition,
                   DWORD flags, HANDLE templateFile);

// The attribute list that names exactly which handles a child inherits. Called first with a
// null list to learn the size in `size` (that call fails by design).
BOOL InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD count, DWORD flags, SIZE_T* size);
BOOL UpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD flags, DWORD_PTR attribute, void* value,
                               SIZE_T size, void* previous, SIZE_T* returnSize);
void DeleteProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list);

// Blocking pipe I/O (`overlapped` is always null here). A read of 0 bytes that succeeds, or a
// failure with ERROR_BROKEN_PIPE, means every write end is closed. A write may take fewer bytes
// than offered (`written` says how many); it waits while the pipe's buffer is full.
BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, OVERLAPPED* overlapped);
BOOL ReadFile(HANDLE file, void* data, DWORD size, DWORD* read, OVERLAPPED* overlapped);

// Looks into a pipe's read end without taking anything or waiting: `available` receives how many
// bytes a read would find now (`buffer` may be null). Zero on failure; ERROR_BROKEN_PIPE then
// means every write end is closed and nothing is left.
BOOL PeekNamedPipe(HANDLE pipe, void* buffer, DWORD size, DWORD* read, DWORD* available, DWORD* leftInMessage);

// Waits for `h` (a process: until it has exited; an event, win/event.h: until it is set) at most
// `ms` milliseconds (INFINITE: without limit); WAIT_OBJECT_0 when it is signalled, WAIT_TIMEOUT
// when the time ran out first.
DWORD WaitForSingleObject(HANDLE h, DWORD ms);

// Ends the process at once with `exitCode`. Zero on failure.
BOOL TerminateProcess(HANDLE process, UINT exitCode);

// The exit status of a process, STILL_ACTIVE while it runs. Zero on failure.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);

// The calling thread's last error code.
DWORD GetLastError();

// Owns one handle and closes it once, so every way out of a function releases it.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  OwnedHandle(OwnedHandle&& o) noexcept : h_(o.release()) {}
  OwnedHandle& operator=(OwnedHandle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.release();
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }
  HANDLE get() const { return h_; }
  // Gives up ownership without closing.
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace win
