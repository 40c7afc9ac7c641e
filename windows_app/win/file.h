// Files, with the Win32 shapes. std::filesystem serves existence tests and directory walks
// everywhere; this answers the one question it cannot answer on Windows: whether a folder entry
// is a link (a symbolic link or a junction), which a walk must not descend into. The log writes
// its file through these and through CreateFileW, WriteFile and GetLastError (win/pipe_process.h).
// The real layer forwards to kernel32; the native tests link the fake, which reads the real file
// system for attributes and keeps the files the program writes in memory.
#pragma once

#include <cstdint>

#include "win/process.h"  // SECURITY_ATTRIBUTES
#include "win/types.h"

#ifndef _WIN32
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD FILE_APPEND_DATA = 0x4;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;

// Only the whole 64-bit value is used here.
struct LARGE_INTEGER {
  int64_t QuadPart;
};
#endif

namespace win {

// The attributes of the entry at `path` itself (a link is reported, not followed), or
// INVALID_FILE_ATTRIBUTES when it cannot be read.
DWORD GetFileAttributesW(LPCWSTR path);

// Creates one folder; its parent must exist. Zero when it cannot be made or already exists
// (ERROR_ALREADY_EXISTS).
BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES* attributes);

// The size in bytes of the open file `file`. Zero on failure.
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);

// Renames `from` to `to`; with MOVEFILE_REPLACE_EXISTING an existing `to` is replaced. Zero on
// failure (`from` held open without delete sharing, `to` held open, `to` existing without the
// flag).
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);

}  // namespace win
