// The clipboard and the movable global memory it takes, with the Win32 shapes, and holders that
// close the clipboard and free an unclaimed block on every path. The real layer forwards to
// user32 and kernel32; the native tests link the recording fake instead.
#pragma once

#include <cstddef>

#include "win/types.h"

#ifndef _WIN32
using HGLOBAL = void*;
using SIZE_T = std::size_t;
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT GMEM_MOVEABLE = 0x0002;
#endif

namespace win {

// Zero when another window holds the clipboard open.
BOOL OpenClipboard(HWND owner);
BOOL EmptyClipboard();
BOOL CloseClipboard();
// On success the system owns `data` from then on; on failure (null) the caller still does.
HANDLE SetClipboardData(UINT format, HANDLE data);
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
// Null on success.
HGLOBAL GlobalFree(HGLOBAL block);

}  // namespace win

// The clipboard, opened by the caller; closed when the holder goes.
struct OpenedClipboard {
  OpenedClipboard() = default;
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  ~OpenedClipboard() { win::CloseClipboard(); }
};

// A global memory block, freed when the holder goes unless it was handed on (release).
struct GlobalBlock {
  HGLOBAL h = nullptr;
  explicit GlobalBlock(HGLOBAL block) : h(block) {}
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  ~GlobalBlock() {
    if (h) win::GlobalFree(h);
  }
  HGLOBAL release() {
    HGLOBAL out = h;
    h = nullptr;
    return out;
  }
};
