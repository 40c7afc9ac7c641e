#include "win/icon.h"

#include <shellapi.h>

namespace win {

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  return ::LoadImageW(instance, name, type, cx, cy, flags);
}
HICON LoadIconW(HINSTANCE instance, LPCWSTR name) { return ::LoadIconW(instance, name); }
UINT ExtractIconExW(LPCWSTR file, int index, HICON* large, HICON* small, UINT count) {
  return ::ExtractIconExW(file, index, large, small, count);
}
BOOL DestroyIcon(HICON icon) { return ::DestroyIcon(icon); }

}  // namespace win
