#include "win/module.h"

#include <vector>

Utf16String programFilePath() {
  // Paths may be longer than MAX_PATH (260); a cut path would name another file, so grow the
  // buffer until the whole path fits, up to the longest path Windows has (32767 units).
  constexpr DWORD longestPath = 32768;
  for (DWORD size = 260;; size = size * 2 < longestPath ? size * 2 : longestPath) {
    std::vector<WCHAR> buf(size);
    const DWORD n = win::GetModuleFileNameW(nullptr, buf.data(), size);
    if (n == 0) return {};
    if (n < size) return Utf16String(buf.data(), n);
    if (size == longestPath) return {};
  }
}

Utf16String systemProgramPath(const Utf16String& file) {
  WCHAR buf[512];
  const UINT n = win::GetSystemDirectoryW(buf, 512);
  if (n == 0 || n >= 512) return {};
  Utf16String path(buf, n);
  if (path.back() != '\\') path += '\\';
  return path + file;
}
