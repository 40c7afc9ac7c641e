#include "apps/launch.h"

#include "core/command_line.h"
#include "core/text.h"
#include "win/process.h"
#include "core/utf8.h"
#include "win/window.h"

namespace {

thread_local LaunchBudget* boundBudget = nullptr;

// A started program opens its window behind the one in front unless it may take the foreground;
// passing our right on works only while this process holds it (the person just used our window or
// tray), and is harmless otherwise.
void letTheStartedProgramComeForward() { win::AllowSetForegroundWindow(ASFW_ANY); }

}  // namespace

void bindLaunchBudget(LaunchBudget* budget) { boundBudget = budget; }

bool takeLaunchSlot(std::chrono::steady_clock::time_point now) {
  if (!boundBudget) return true;
  auto& starts = boundBudget->starts;
  while (!starts.empty() && now - starts.front() >= launchBurstWindow) starts.pop_front();
  if (starts.size() >= launchBurstLimit) return false;
  starts.push_back(now);
  return true;
}

std::string buildCommandLine(std::string_view program, std::span<const std::string> args) {
  // The program name is read up to its closing quote, without escapes; a path holds no quote.
  std::string cmdLine = "\"";
  cmdLine += program;
  cmdLine += '"';
  for (const auto& arg : args) {
    cmdLine += ' ';
    cmdLine += quoteWindowsArgument(arg);
  }
  return cmdLine;
}

bool startProgram(const std::string& program, std::span<const std::string> args) {
  if (program.empty() || program.find('"') != std::string::npos || !takeLaunchSlot()) return false;
  const auto cmdLine = utf16Ptr(buildCommandLine(program, args));
  if (!cmdLine) return false;  // a NUL inside an argument
  // A path names the program itself; a bare name is looked up on the search path.
  const bool hasFolder = program.find_first_of("\\/:") != std::string::npos;
  const auto application = hasFolder ? utf16Ptr(program) : nullptr;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  letTheStartedProgramComeForward();
  if (!win::CreateProcessW(application.get(), cmdLine.get(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &info))
    return false;
  win::CloseHandle(info.hThread);
  win::CloseHandle(info.hProcess);
  return true;
}

namespace {

bool shellExecute(const std::string& target) {
  const auto file = utf16Ptr(target);
  if (!file || !takeLaunchSlot()) return false;
  static constexpr WCHAR openVerb[] = {'o', 'p', 'e', 'n', 0};
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Hand-over done before returning (the reader task may end right after); no error dialogs.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = openVerb;
  info.lpFile = file.get();
  info.nShow = SW_SHOWNORMAL;
  letTheStartedProgramComeForward();
  return win::ShellExecuteExW(&info) != FALSE;
}

}  // namespace

bool hasWebScheme(std::string_view url) {
  const std::string low = toLowerSimple(url.substr(0, 8));
  return low.starts_with("http://") || low.starts_with("https://");
}

bool shellOpen(const std::string& target) { return !target.empty() && shellExecute(target); }

std::string urlForShell(std::string_view url) {
  std::size_t end = url.size();
  while (end > 0 && url[end - 1] == '\\') --end;
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c <= 0x20 || c == 0x7F || c == '"' || i >= end) {
      static constexpr char hex[] = "0123456789ABCDEF";
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool openInDefaultBrowser(std::string_view url) {
  if (!hasWebScheme(url)) return false;
  return shellExecute(urlForShell(url));
}
