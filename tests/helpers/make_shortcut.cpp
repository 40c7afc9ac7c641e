// Writes a shell shortcut (.lnk) through the shell's own IShellLink, as installers do:
//   make_shortcut.exe LNK_PATH_HEX TARGET_PATH_HEX ARGUMENTS_HEX
// Texts arrive hex-encoded UTF-8.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <string>

#include "hex_arg.h"
#include "core/utf8.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  const auto lnk = utf16Ptr(fromHex(argv[1]));
  const auto target = utf16Ptr(fromHex(argv[2]));
  const auto args = utf16Ptr(fromHex(argv[3]));
  if (!lnk || !target || !args) return 2;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
  int status = 4;
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    link->SetPath(reinterpret_cast<LPCWSTR>(target.get()));
    link->SetArguments(reinterpret_cast<LPCWSTR>(args.get()));
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      if (SUCCEEDED(file->Save(reinterpret_cast<LPCWSTR>(lnk.get()), TRUE))) status = 0;
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return status;
}
