// A phone slider dragged for one second, through the real PowerShell path under Wine: 100
// adjustment scripts enqueued 10 ms apart reach the stand-in powershell.exe (built beside this
// program in tests/helpers) as far fewer scripts, the last carrying the last values. Also the
// cost of one enqueue on this path. Prints the figures; exits 1 when the burst is not
// coalesced to at most 30 scripts or the last values did not arrive.
//
//   wine ps_burst.exe
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "photoshop/ps_scripts.h"
#include "powershell/powershell_host.h"
#include "photoshop/script_queue.h"
#include "core/base64.h"
#include "core/state.h"

namespace {

std::wstring ownFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L'\\'));
}

bool queueIdle() {
  std::lock_guard lock(psScriptLane.mu);
  return !psScriptLane.busy;
}

// The Base64 lines the stand-in host logged, in order.
std::vector<std::string> hostLines(const std::wstring& folder) {
  std::vector<std::string> lines;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + L"\\host-*.log").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return lines;
  do {
    std::string text;
    if (FILE* f = _wfopen((folder + L"\\" + fd.cFileName).c_str(), L"rb")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      fclose(f);
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("line ", 0) == 0) lines.push_back(line.substr(5));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return lines;
}

}  // namespace

int wmain() {
  // The stand-in is found through PATH, like the real PowerShell; it logs into a fresh folder.
  const std::wstring helpers = ownFolder() + L"\\..\\..\\tests\\helpers";
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // Wine hands out the same process ids run after run, so the folder's name also carries the
  // clock: an earlier run's logs must never be counted with this one's.
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const std::wstring logs = std::wstring(temp) + L"bl-ps-burst-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(now.QuadPart);
  CreateDirectoryW(logs.c_str(), nullptr);
  SetEnvironmentVariableW(L"BL_PS_DIR", logs.c_str());
  SetEnvironmentVariableW(L"PATH", helpers.c_str());

  constexpr int count = 100;
  std::vector<double> enqueueMicros;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= count; ++i) {
    const std::string jsx = buildPhotoshopAdjustmentJSX("bri_con|" + std::to_string(i) + "|" + std::to_string(-i) + "|0");
    const auto t0 = std::chrono::steady_clock::now();
    enqueueCoalescedPhotoshopJSX(jsx);
    enqueueMicros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * i));
  }
  const double burstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  while (!queueIdle()) Sleep(10);

  // The stand-in logs each line as it reads it; give it time to catch up.
  const std::string lastLine =
      powerShellLine(wrapPhotoshopJSX(buildPhotoshopAdjustmentJSX("bri_con|100|-100|0")));
  std::vector<std::string> lines;
  for (int waited = 0; waited < 10000; waited += 50) {
    lines = hostLines(logs);
    if (!lines.empty() && lines.back() + "\r\n" == lastLine) break;
    Sleep(50);
  }
  std::sort(enqueueMicros.begin(), enqueueMicros.end());
  std::printf("burst: %d adjustments over %.0f ms reached PowerShell as %zu scripts; last carries the last values: %s\n",
              count, burstMs, lines.size(), !lines.empty() && lines.back() + "\r\n" == lastLine ? "yes" : "no");
  std::printf("enqueue under Wine: median %.1f us, 90th percentile %.1f us, max %.1f us\n",
              enqueueMicros[count / 2], enqueueMicros[count * 9 / 10], enqueueMicros.back());
  const bool ok = !lines.empty() && lines.size() <= 30 && lines.back() + "\r\n" == lastLine;
  return ok ? 0 : 1;
}
