#include "win/process.h"

#include <objbase.h>

#include <system_error>
#include <thread>

namespace win {

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    void* environment, LPCWSTR currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation) {
  return ::CreateProcessW(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles,
                          creationFlags, environment, currentDirectory, startupInfo, processInformation);
}

// The shell opens shortcuts and some address handlers through COM objects that want a
// single-threaded apartment, while the calling task may already have joined the multithreaded one
// (the volume reader does), which it cannot leave. So the call runs on a short-lived thread of its
// own that enters a single-threaded apartment, and returns once the shell has handed over.
// The call's error code is handed back to the caller's thread, where GetLastError reads it (a
// refused elevation is ERROR_CANCELLED).
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  BOOL ok = FALSE;
  DWORD error = 0;
  try {
    std::thread([&] {
      const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      ok = ::ShellExecuteExW(info);
      error = ok ? 0 : ::GetLastError();
      if (SUCCEEDED(hr)) CoUninitialize();
    }).join();
  } catch (const std::system_error&) {
    return FALSE;  // no thread to run it on
  }
  ::SetLastError(error);
  return ok;
}

}  // namespace win
