// File attributes for the native tests, read from the real file system: the tests build their
// folder trees in a temporary folder. A symbolic link reports the reparse-point attribute, as a
// link or junction does on Windows.
#include <filesystem>
#include <system_error>

#include "win/file.h"
#include "core/utf8.h"

namespace win {

DWORD GetFileAttributesW(LPCWSTR path) {
  namespace fs = std::filesystem;
  const fs::path p(utf8FromUtf16(path, Utf16String(path).size()));
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(p, ec);
  if (ec || !fs::exists(own)) return INVALID_FILE_ATTRIBUTES;
  if (fs::is_symlink(own)) {
    const bool toFolder = fs::is_directory(p, ec);
    return FILE_ATTRIBUTE_REPARSE_POINT | (toFolder ? FILE_ATTRIBUTE_DIRECTORY : 0);
  }
  return fs::is_directory(own) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace win
