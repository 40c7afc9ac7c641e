// File attribute queries, with the Win32 shape. std::filesystem serves existence tests and
// directory walks everywhere; this answers the one question it cannot answer on Windows: whether
// a folder entry is a link (a symbolic link or a junction), which a walk must not descend into.
// The real layer forwards to kernel32; the native tests link the fake, which reads the real file
// system.
#pragma once

#include "win/types.h"

#ifndef _WIN32
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
#endif

namespace win {

// The attributes of the entry at `path` itself (a link is reported, not followed), or
// INVALID_FILE_ATTRIBUTES when it cannot be read.
DWORD GetFileAttributesW(LPCWSTR path);

}  // namespace win
