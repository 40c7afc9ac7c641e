#include "shell/clipboard.h"

#include <cstring>

#include "core/state.h"
#include "win/clipboard.h"
#include "core/utf8.h"

void copyTextToClipboard(const std::string& text) {
  if (!win::OpenClipboard(hwndMain.load())) return;  // another program holds it: leave it alone
  OpenedClipboard opened;
  win::EmptyClipboard();
  const Utf16String wide = utf16FromUtf8(text);
  const std::size_t bytes = (wide.size() + 1) * sizeof(WCHAR);
  GlobalBlock block(win::GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (!block.h) return;
  void* p = win::GlobalLock(block.h);
  if (!p) return;
  std::memcpy(p, wide.c_str(), bytes);
  win::GlobalUnlock(block.h);
  // Once the clipboard has taken the block it is the system's; if it refused, ours to free.
  if (win::SetClipboardData(CF_UNICODETEXT, block.h)) block.release();
}
