// A stand-in for Windows PowerShell in the system tests. Placed on WINEPATH it is found before
// Wine's own stub. It writes what it was given to files in the folder named by BL_PS_DIR (a
// Windows path):
//
//   persistent host (arguments with -STA): host-<pid>.log gets "exe <own path>", one
//     "arg <hex>" line per argument, then "line <text>" for every line read from standard input;
//     it ends at end of input or at an empty line, as the real read loop does. While a file named
//     "stall" exists in the folder it reads nothing, as a host stuck on a dialog would.
//   tool query (arguments with -NonInteractive): appends "query <hex of own path> <hex of each
//     argument>" to queries.log, prints the text of tool.txt after its first line and exits with the
//     status on that first line (0 and nothing printed when tool.txt is absent).
//
// Hex keeps every argument whole on one line, whatever quotes or blanks it holds.
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/utf8.h"

namespace {

std::wstring folder() {
  wchar_t buf[1024];
  const DWORD n = GetEnvironmentVariableW(L"BL_PS_DIR", buf, 1024);
  return n > 0 && n < 1024 ? std::wstring(buf, n) : L".";
}

std::string hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string utf8(const wchar_t* w) {
  return utf8FromUtf16(reinterpret_cast<const WCHAR*>(w), std::wstring(w).size());
}

void append(const std::wstring& path, const std::string& text) {
  if (FILE* f = _wfopen(path.c_str(), L"ab")) {
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
}

std::string readFile(const std::wstring& path, bool& found) {
  std::string out;
  FILE* f = _wfopen(path.c_str(), L"rb");
  found = f != nullptr;
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

bool hasArg(int argc, wchar_t** argv, const wchar_t* want) {
  for (int i = 1; i < argc; ++i)
    if (std::wstring(argv[i]) == want) return true;
  return false;
}

int runQuery(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string line = "query ";
  line += hex(utf8(self));
  for (int i = 1; i < argc; ++i) {
    line += ' ';
    line += hex(utf8(argv[i]));
  }
  append(folder() + L"\\queries.log", line + "\n");
  bool found = false;
  const std::string answer = readFile(folder() + L"\\tool.txt", found);
  if (!found) return 0;
  const size_t nl = answer.find('\n');
  const int status = atoi(answer.substr(0, nl).c_str());
  const std::string text = nl == std::string::npos ? "" : answer.substr(nl + 1);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  return status;
}

int runHost(int argc, wchar_t** argv) {
  const std::wstring log = folder() + L"\\host-" + std::to_wstring(GetCurrentProcessId()) + L".log";
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string head = "exe " + utf8(self) + "\n";
  for (int i = 1; i < argc; ++i) head += "arg " + hex(utf8(argv[i])) + "\n";
  append(log, head);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  std::string pending;
  char buf[4096];
  DWORD got = 0;
  const std::wstring stall = folder() + L"\\stall";
  for (;;) {
    while (GetFileAttributesW(stall.c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(20);
    if (!ReadFile(in, buf, sizeof buf, &got, nullptr) || got == 0) break;
    pending.append(buf, got);
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) {
        append(log, "end empty line\n");
        return 0;
      }
      append(log, "line " + line + "\n");
    }
  }
  append(log, "end of input\n");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (hasArg(argc, argv, L"-NonInteractive")) return runQuery(argc, argv);
  return runHost(argc, argv);
}
