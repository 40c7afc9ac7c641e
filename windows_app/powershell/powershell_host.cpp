#include "powershell/powershell_host.h"

#include <array>
#include <cstdint>
#include <mutex>

#include "powershell/powershell_process.h"
#include "core/base64.h"
#include "core/log.h"
#include "core/state.h"
#include "core/task.h"
#include "win/pipe_process.h"

const std::string_view psReadLoopScript =
    R"(while ($b64 = [Console]::In.ReadLine()) { if ($b64) { try { $cmd = [System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String($b64)); Invoke-Expression $cmd } catch {} } })";

std::string powerShellLine(std::string_view script) {
  return base64(reinterpret_cast<const uint8_t*>(script.data()), script.size()) + "\r\n";
}

namespace {

// Waits for one host process to exit, then forgets the stored pipe if it is still that
// process's pipe. Handle values are reused once closed, so the waiter recognises its own pipe by
// the serial of its start. A newer host may have been started after a failed write before this waiter
// ran; its pipe must stay, or the next script would start a second PowerShell beside it.
void waitPersistentPowerShellExit(HANDLE process, uint64_t serial) {
  win::OwnedHandle own(process);
  win::WaitForSingleObject(own.get(), INFINITE);
  DWORD exitCode = 0;
  win::GetExitCodeProcess(own.get(), &exitCode);
  logPowerShellEnded(exitCode);
  {
    std::lock_guard lock(psStdinMu);
    if (psPersistentStdin && psPersistentHostSerial == serial) psPersistentStdin.reset();
  }
  own.reset();
  --psHostExitWaiters;
}

// Starts the host; the caller holds psStdinMu and psPersistentStdin is empty.
bool startPersistentPowerShell() {
  static const std::array<std::string, 6>& args =  // never destroyed: tasks use it at exit
      *new std::array<std::string, 6>{"-NoProfile", "-STA", "-WindowStyle", "Hidden", "-Command",
                                                  std::string(psReadLoopScript)};
  PowerShellChild child;
  const bool started = startHiddenPowerShell(args, ChildPipe::input, child);
  logPowerShellStarted(started);
  if (!started) return false;
  psPersistentStdin = std::move(child.stdinWrite);
  const uint64_t serial = ++psPersistentHostSerial;
  ++psHostExitWaiters;
  const HANDLE process = child.process.get();
  if (startTask([process, serial] { waitPersistentPowerShellExit(process, serial); }))
    child.process.release();  // the waiter owns it now
  else
    --psHostExitWaiters;  // without a waiter the host's end is noticed by the next failing write
  return true;
}

}  // namespace

void endPersistentPowerShell() {
  std::unique_lock lock(psStdinMu, std::try_to_lock);
  if (lock) psPersistentStdin.reset();
}

bool writeToPersistentPowerShell(const std::string& script) {
  if (script.empty()) return false;
  const std::string line = powerShellLine(script);
  std::lock_guard lock(psStdinMu);
  if (!psPersistentStdin && !startPersistentPowerShell()) return false;
  // A pipe takes what fits in its buffer (a few KiB) and the rest waits for PowerShell to read,
  // so a long line goes in several writes. A write that fails or takes nothing means the host no
  // longer reads: the pipe is given up. A line cut short that way never runs: PowerShell reads the
  // cut rest at the end of its input, and every script sent here is one try block, of which no
  // shorter piece parses.
  std::size_t done = 0;
  while (done < line.size()) {
    DWORD written = 0;
    if (!win::WriteFile(psPersistentStdin.get(), line.data() + done, static_cast<DWORD>(line.size() - done), &written,
                        nullptr) ||
        written == 0) {
      psPersistentStdin.reset();
      return false;
    }
    done += written;
  }
  return true;
}
