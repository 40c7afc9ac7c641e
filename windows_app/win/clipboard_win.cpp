#include "win/clipboard.h"

namespace win {

BOOL OpenClipboard(HWND owner) { return ::OpenClipboard(owner); }
BOOL EmptyClipboard() { return ::EmptyClipboard(); }
BOOL CloseClipboard() { return ::CloseClipboard(); }
HANDLE SetClipboardData(UINT format, HANDLE data) { return ::SetClipboardData(format, data); }
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) { return ::GlobalAlloc(flags, bytes); }
void* GlobalLock(HGLOBAL block) { return ::GlobalLock(block); }
BOOL GlobalUnlock(HGLOBAL block) { return ::GlobalUnlock(block); }
HGLOBAL GlobalFree(HGLOBAL block) { return ::GlobalFree(block); }

}  // namespace win
