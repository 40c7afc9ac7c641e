#include "photoshop/tool_poller.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <initializer_list>
#include <mutex>

#include "core/text.h"
#include "powershell/powershell_process.h"
#include "photoshop/ps_scripts.h"
#include "core/clocks.h"
#include "core/state.h"
#include "core/task.h"
#include "win/cursor.h"
#include "win/pipe_process.h"
#include "win/sleep.h"
#include "win/window.h"

namespace {

// More output than any tool name; the rest is read and dropped so the query can finish.
constexpr std::size_t maxQueryOutput = 64 * 1024;

// The query's limit and how often its output is collected meanwhile, in the units of the waits.
constexpr DWORD toolQueryLimitMs = static_cast<DWORD>(std::chrono::milliseconds(toolQueryLimit).count());
constexpr DWORD toolQueryCheckMs = static_cast<DWORD>(std::chrono::milliseconds(toolQueryCheckPeriod).count());

// Appends to `output` (up to maxQueryOutput; the rest is dropped) what a read of `pipe` finds
// now. Never waits: it only reads what the pipe already holds.
void takeWaitingOutput(HANDLE pipe, std::string& output) {
  char buf[4096];
  DWORD waiting = 0, got = 0;
  while (win::PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0 &&
         win::ReadFile(pipe, buf, std::min<DWORD>(waiting, sizeof buf), &got, nullptr) && got > 0)
    if (output.size() < maxQueryOutput) output.append(buf, std::min<std::size_t>(got, maxQueryOutput - output.size()));
}

}  // namespace

void startPhotoshopToolPoller() {
  // Without the task the Photoshop page follows only the phone's own tool choices.
  startTask(runPhotoshopToolPoller);
}

void runPhotoshopToolPoller() {
  // Each turn asks which window is in front and what it is: the poller takes the display turn
  // before its first question, so that any first contact with the display such a question makes is
  // taken in turn. It joins at its start rather than on its first turn with a phone: that turn may
  // come while the phone moves the pointer, and a thread's first contact with the display is kept
  // away from pointer moves (under Wine a warp of the pointer is sensitive to timing).
  win::joinDisplay();
  for (;;) {
    win::Sleep(static_cast<DWORD>(toolPollPeriod.count()));
    photoshopToolPollTurn();
  }
}

bool isPhotoshopWindow(const WindowIdentity& id) {
  return id.exeName == "photoshop.exe" || equalsIgnoringCase(id.className, "photoshop");
}

std::optional<std::string> psSubModeForTool(std::string_view output) {
  const std::string tool = toLowerSimple(trimSpace(output));
  if (tool.empty()) return std::nullopt;
  const auto any = [&](std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
      if (containsText(tool, w)) return true;
    return false;
  };
  if (any({"type", "txbx", "text"})) return "photoshop_text";
  if (any({"rectangle", "ellipse", "polygon", "customshape", "linetool", "pentool"})) return "photoshop_shape";
  return "photoshop";
}

bool runPhotoshopToolQuery(std::string& output) {
  static const std::array<std::string, 6>& args =  // never destroyed: tasks use it at exit
      *new std::array<std::string, 6>{"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
                                                  "-Command", std::string(psToolQueryScript)};
  PowerShellChild child;
  if (!startHiddenPowerShell(args, ChildPipe::output, child)) return false;
  output.clear();
  for (DWORD waited = 0;; waited += toolQueryCheckMs) {
    takeWaitingOutput(child.stdoutRead.get(), output);
    const DWORD state = win::WaitForSingleObject(child.process.get(), toolQueryCheckMs);
    if (state == WAIT_OBJECT_0) break;
    if (state != WAIT_TIMEOUT || waited + toolQueryCheckMs >= toolQueryLimitMs) {
      win::TerminateProcess(child.process.get(), 1);
      return false;
    }
  }
  // It has ended, and with it its end of the pipe: what it wrote last is read to the end.
  char buf[4096];
  DWORD got = 0;
  while (win::ReadFile(child.stdoutRead.get(), buf, sizeof buf, &got, nullptr) && got > 0)
    if (output.size() < maxQueryOutput) output.append(buf, std::min<std::size_t>(got, maxQueryOutput - output.size()));
  DWORD code = 1;
  return win::GetExitCodeProcess(child.process.get(), &code) && code == 0;
}

bool photoshopToolPollTurn() {
  {
    std::lock_guard lock(clientsMu);
    if (servicePaused || clients.empty()) return false;
  }
  if (!isPhotoshopWindow(getWindowIdentity(win::GetForegroundWindow()))) return false;
  int64_t sinceAction = 0;
  {
    std::lock_guard lock(contextMu);
    sinceAction = unixMs() - lastPsUserActionMs;
  }
  if (sinceAction < toolPollQuietAfterAction.count()) return false;  // the user is working from the phone
  std::string output;
  if (!runPhotoshopToolQuery(output)) return true;
  const auto mode = psSubModeForTool(output);
  if (!mode) return true;
  std::lock_guard lock(contextMu);
  curPsSubMode = *mode;
  return true;
}
