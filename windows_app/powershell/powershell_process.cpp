#include "powershell/powershell_process.h"

#include <cstdint>
#include <memory>

#include "core/command_line.h"
#include "win/file.h"
#include "win/pipe_process.h"
#include "win/system.h"
#include "core/utf8.h"
#include "win/window.h"

using win::OwnedHandle;

namespace {

bool isRootedDirectory(std::string_view d) {
  const auto slash = [](char c) { return c == '\\' || c == '/'; };
  if (d.size() >= 3 && ((d[0] | 0x20) >= 'a' && (d[0] | 0x20) <= 'z') && d[1] == ':' && slash(d[2])) return true;
  return !d.empty() && slash(d[0]);
}

// PATH as the environment holds it, or empty text.
std::string pathVariable() {
  const auto name = utf16Ptr("PATH");
  DWORD size = win::GetEnvironmentVariableW(name.get(), nullptr, 0);
  // The variable may grow between the calls; ask again with the size it then needs.
  for (int attempt = 0; size > 0 && attempt < 3; ++attempt) {
    Utf16String buf(size, 0);
    const DWORD n = win::GetEnvironmentVariableW(name.get(), buf.data(), size);
    if (n < size) return utf8FromUtf16(buf.data(), n);
    size = n;
  }
  return {};
}

// An open handle of the null device that children may inherit.
OwnedHandle openInheritableNul() {
  const auto nul = utf16Ptr("NUL");
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE h = win::CreateFileW(nul.get(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                              OPEN_EXISTING, 0, nullptr);
  return OwnedHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// A pipe whose `childEnd` alone is inheritable: the parent's end never is, so no other child
// can hold it and keep the pipe open after this child has gone.
bool createChildPipe(OwnedHandle& parentEnd, OwnedHandle& childEnd, ChildPipe pipe) {
  HANDLE r = nullptr, w = nullptr;
  if (!win::CreatePipe(&r, &w, nullptr, 0)) return false;
  OwnedHandle read(r), write(w);
  OwnedHandle& mine = pipe == ChildPipe::input ? write : read;
  OwnedHandle& theirs = pipe == ChildPipe::input ? read : write;
  if (!win::SetHandleInformation(theirs.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return false;
  parentEnd = std::move(mine);
  childEnd = std::move(theirs);
  return true;
}

// The attribute list that restricts inheritance to `handles`, released on every path.
class InheritList {
 public:
  InheritList(HANDLE* handles, std::size_t count) {
    SIZE_T size = 0;
    win::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    if (size == 0) return;
    storage_ = std::make_unique<std::max_align_t[]>((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!win::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    if (!win::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                        count * sizeof(HANDLE), nullptr, nullptr))
      ok_ = false;
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  ~InheritList() {
    if (list_) win::DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return ok_ ? list_ : nullptr; }

 private:
  std::unique_ptr<std::max_align_t[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ok_ = true;
};

}  // namespace

std::vector<std::string> powerShellCandidates(std::string_view pathValue) {
  std::vector<std::string> out;
  for (std::size_t from = 0; from <= pathValue.size();) {
    std::size_t semi = pathValue.find(';', from);
    if (semi == std::string_view::npos) semi = pathValue.size();
    std::string_view dir = pathValue.substr(from, semi - from);
    from = semi + 1;
    while (!dir.empty() && (dir.front() == ' ' || dir.front() == '"')) dir.remove_prefix(1);
    while (!dir.empty() && (dir.back() == ' ' || dir.back() == '"')) dir.remove_suffix(1);
    if (!isRootedDirectory(dir)) continue;
    std::string candidate(dir);
    if (candidate.back() != '\\' && candidate.back() != '/') candidate += '\\';
    out.push_back(candidate + "powershell.exe");
  }
  return out;
}

std::string findPowerShellExe() {
  for (const std::string& candidate : powerShellCandidates(pathVariable())) {
    const auto wide = utf16Ptr(candidate);
    if (!wide) continue;
    const DWORD attrs = win::GetFileAttributesW(wide.get());
    if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
  }
  return {};
}

bool startHiddenPowerShell(std::span<const std::string> args, ChildPipe pipe, PowerShellChild& child) {
  const std::string exe = findPowerShellExe();
  if (exe.empty()) return false;
  std::vector<std::string> argv{exe};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto application = utf16Ptr(exe);
  const auto commandLine = utf16Ptr(buildWindowsCommandLine(argv));
  if (!application || !commandLine) return false;

  OwnedHandle nul = openInheritableNul();
  if (!nul) return false;
  OwnedHandle parentEnd, childEnd;
  if (!createChildPipe(parentEnd, childEnd, pipe)) return false;
  HANDLE inherited[2] = {childEnd.get(), nul.get()};
  InheritList inheritList(inherited, 2);
  if (!inheritList.get()) return false;

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = pipe == ChildPipe::input ? childEnd.get() : nul.get();
  si.StartupInfo.hStdOutput = pipe == ChildPipe::output ? childEnd.get() : nul.get();
  si.StartupInfo.hStdError = nul.get();
  si.lpAttributeList = inheritList.get();
  PROCESS_INFORMATION pi{};
  if (!win::CreateProcessW(application.get(), commandLine.get(), nullptr, nullptr, TRUE,
                           CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi))
    return false;
  win::CloseHandle(pi.hThread);
  child.process = OwnedHandle(pi.hProcess);
  (pipe == ChildPipe::input ? child.stdinWrite : child.stdoutRead) = std::move(parentEnd);
  return true;
}
