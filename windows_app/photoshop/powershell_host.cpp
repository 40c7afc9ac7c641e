#include "photoshop/powershell_host.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "photoshop/powershell_process.h"
#include "photoshop/ps_scripts.h"
#include "service/state.h"
#include "win/pipe_process.h"

namespace {

// Which start the stored pipe belongs to, guarded by psStdinMu with psPersistentStdin. Handle
// values are reused once closed, so an exit waiter recognises its own pipe by this number.
uint64_t psPersistentHostSerial = 0;

std::atomic<int> runningWaiters{0};

// Waits for one host process to exit, then forgets the stored pipe if it is still that
// process's pipe. A newer host may have been started after a failed write before this waiter
// ran; its pipe must stay, or the next script would start a second PowerShell beside it.
void waitPersistentPowerShellExit(HANDLE process, uint64_t serial) {
  win::OwnedHandle own(process);
  win::WaitForSingleObject(own.get(), INFINITE);
  {
    std::lock_guard lock(psStdinMu);
    if (psPersistentStdin && psPersistentHostSerial == serial) {
      win::CloseHandle(psPersistentStdin);
      psPersistentStdin = nullptr;
    }
  }
  own.reset();
  --runningWaiters;
}

// Starts the host; the caller holds psStdinMu and psPersistentStdin is empty.
bool startPersistentPowerShell() {
  static const std::array<std::string, 6> args = {"-NoProfile", "-STA", "-WindowStyle", "Hidden", "-Command",
                                                  std::string(psReadLoopScript)};
  PowerShellChild child;
  if (!startHiddenPowerShell(args, ChildPipe::input, child)) return false;
  psPersistentStdin = child.stdinWrite.release();
  const uint64_t serial = ++psPersistentHostSerial;
  ++runningWaiters;
  try {
    std::thread(waitPersistentPowerShellExit, child.process.get(), serial).detach();
    child.process.release();  // the waiter owns it now
  } catch (...) {
    // Without a waiter the host's end is noticed by the next failing write instead.
    --runningWaiters;
  }
  return true;
}

}  // namespace

bool writeToPersistentPowerShell(const std::string& script) {
  if (script.empty()) return false;
  const std::string line = powerShellLine(script);
  std::lock_guard lock(psStdinMu);
  if (!psPersistentStdin && !startPersistentPowerShell()) return false;
  std::size_t done = 0;
  while (done < line.size()) {
    DWORD written = 0;
    if (!win::WriteFile(psPersistentStdin, line.data() + done, static_cast<DWORD>(line.size() - done), &written,
                        nullptr) ||
        written == 0) {
      win::CloseHandle(psPersistentStdin);
      psPersistentStdin = nullptr;
      return false;
    }
    done += written;
  }
  return true;
}

int runningPowerShellWaitersForTest() { return runningWaiters.load(); }

void resetPowerShellHostForTest() {
  while (runningWaiters.load() > 0) std::this_thread::yield();
  std::lock_guard lock(psStdinMu);
  if (psPersistentStdin) win::CloseHandle(psPersistentStdin);
  psPersistentStdin = nullptr;
}
