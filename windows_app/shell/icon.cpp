#include "shell/icon.h"

HICON loadEmbeddedIconHandle(HINSTANCE hInst, int size) {
  // The icon group is 2; the other ids are where a rebuilt resource script might put it.
  for (const WORD id : {2, 1, 3, 101}) {
    if (HANDLE h = win::LoadImageW(hInst, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0)) return static_cast<HICON>(h);
    if (HICON h = win::LoadIconW(hInst, MAKEINTRESOURCEW(id))) return h;
  }
  const Utf16String exe = programFilePath();
  if (!exe.empty()) {
    HICON large = nullptr;
    HICON small = nullptr;
    if (win::ExtractIconExW(exe.c_str(), 0, &large, &small, 1) >= 1) {
      HICON keep = size <= 20 && small ? small : large ? large : small;
      // Both come from the extraction; the one not returned is ours to destroy.
      if (large && large != keep) win::DestroyIcon(large);
      if (small && small != keep) win::DestroyIcon(small);
      if (keep) return keep;
    }
  }
  return win::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
}
