#include "shell/single_instance.h"

#include "core/clocks.h"
#include "core/names.h"
#include "core/task.h"
#include "core/utf8.h"
#include "shell/control_window.h"
#include "win/netcheck.h"
#include "win/tray.h"
#include "win/window.h"

bool handOverToRunningInstance(std::chrono::milliseconds windowWait) {
  // "Local\": one per session, so that two users on one PC each have theirs. The handle is kept
  // for the life of the process; Windows frees the mutex when the process ends.
  const Utf16String name = utf16FromUtf8(instanceMutexName);
  HANDLE mutex = win::CreateMutexW(nullptr, FALSE, name.c_str());
  if (!mutex || win::GetLastError() != ERROR_ALREADY_EXISTS) return false;
  win::CloseHandle(mutex);

  const Utf16String windowClass = utf16FromUtf8(controlWindowClass);
  HWND running = nullptr;
  pollUntil([&] { return (running = win::FindWindowW(windowClass.c_str(), nullptr)) != nullptr; }, windowWait,
            instanceWindowPollPeriod);
  if (running) {
    // The user just started this process, so it may hand its right to the foreground on.
    DWORD pid = 0;
    win::GetWindowThreadProcessId(running, &pid);
    if (pid) win::AllowSetForegroundWindow(pid);
    win::PostMessageW(running, WM_COMMAND, ID_TRAY_OPEN_UI, 0);
  }
  return true;
}
