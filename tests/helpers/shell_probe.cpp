// Looks at and drives the desktop shell of a running bramblink.exe from outside, for the system
// tests. Prints one JSON line per query; texts are UTF-8. Arguments that carry text arrive
// hex-encoded UTF-8, so that any text survives the trip through command lines.
//
//   shell_probe window CLASS                 the top-level window of that class and its children
//   shell_probe post CLASS MSG WPARAM LPARAM  posts a message to it (numbers, decimal or 0x hex)
//   shell_probe windows                       every top-level window: class, title, visibility
//   shell_probe menu                          the open pop-up menu windows (class #32768)
//   shell_probe menu-key VK                   a key press to the open pop-up menu
//   shell_probe clipboard                     the clipboard's Unicode text, or null
//   shell_probe set-clipboard TEXT_HEX        puts a text on the clipboard
//   shell_probe hold-clipboard                opens the clipboard, prints "held", keeps it open
//                                             until standard input ends
//   shell_probe resources EXE                 the manifest and icon resources of a program file,
//                                             and the icons loadEmbeddedIconHandle gets from it
//   shell_probe own-window                    builds the control window with the program's own code
//                                             in this process and prints it like `window`, fonts
//                                             included (Wine answers WM_GETFONT only in-process)
//   shell_probe own-window-dpi DPI            like own-window, then tells the window that it moved
//                                             to a monitor of DPI (WM_DPICHANGED, with the
//                                             rectangle Windows would suggest) and prints it again
//   shell_probe tray-delete CLASS             removes the tray icon of that window, as a shell that
//                                             restarts loses every icon
//   shell_probe taskbar-created               broadcasts what a restarted shell broadcasts
//   shell_probe screenshot CLASS FILE         the window's client area on screen as a 24-bit BMP
//   shell_probe own-texts IP APP              builds the control window, the connection check
//                                             window and the consent prompt with the program's own
//                                             code in this process, the address line showing IP
//                                             and the "Aktif:" line the application APP (both hex),
//                                             the check's lines those of a real check (and under
//                                             them what a refused elevation leaves), the prompt
//                                             asking about IP; prints each window with, for every
//                                             text, its extent in the control's own font as the
//                                             control draws it and the control's client size
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hex_arg.h"
#include "core/state.h"
#include "diagnose/firewall_rule.h"
#include "shell/approval_prompt.h"
#include "shell/control_window.h"
#include "shell/diagnostics_window.h"
#include "shell/icon.h"
#include "shell/program_window.h"
#include "shell/program_window_win.h"
#include "shell/shell_texts.h"
#include "shell/shell_win.h"
#include "core/utf8.h"

namespace {

std::string utf8(const wchar_t* s, std::size_t n) { return utf8FromUtf16(s, n); }

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string windowText(HWND h) {
  wchar_t buf[1024];
  const int n = GetWindowTextW(h, buf, 1024);
  return utf8(buf, n > 0 ? n : 0);
}

std::string className(HWND h) {
  wchar_t buf[256];
  const int n = GetClassNameW(h, buf, 256);
  return utf8(buf, n > 0 ? n : 0);
}

HWND findByClass(const wchar_t* hexClass) {
  const auto cls = utf16Ptr(fromHex(hexClass));
  return FindWindowW(cls.get(), nullptr);
}

std::string fontJson(HWND h) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
  // Under Wine 8 this message does not cross processes (the send fails with
  // ERROR_INVALID_WINDOW_HANDLE), so a null font here says nothing about the control.
  if (!font) return "null";
  LOGFONTW lf{};
  if (!GetObjectW(font, sizeof lf, &lf)) return "{\"handle\":true}";
  char buf[256];
  std::snprintf(buf, sizeof buf, "{\"height\":%ld,\"weight\":%ld,\"charset\":%d,\"quality\":%d,\"face\":",
                static_cast<long>(lf.lfHeight), static_cast<long>(lf.lfWeight), lf.lfCharSet, lf.lfQuality);
  return buf + jsonString(utf8(lf.lfFaceName, wcslen(lf.lfFaceName))) + "}";
}

std::string iconJson(HICON icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return "null";
  BITMAP bm{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  char buf[128];
  std::snprintf(buf, sizeof buf, "{\"w\":%ld,\"h\":%ld,\"bpp\":%d}", static_cast<long>(bm.bmWidth),
                static_cast<long>(bm.bmHeight), bm.bmBitsPixel);
  return buf;
}

int printWindow(HWND hwnd) {
  if (!hwnd) {
    std::puts("null");
    return 0;
  }
  RECT r{};
  GetWindowRect(hwnd, &r);
  RECT client{};
  GetClientRect(hwnd, &client);
  std::string out = "{\"title\":" + jsonString(windowText(hwnd));
  char buf[512];
  std::snprintf(buf, sizeof buf,
                ",\"thread\":%lu,\"visible\":%s,\"iconic\":%s,\"foreground\":%s,\"style\":%lu,\"exstyle\":%lu,"
                "\"rect\":[%ld,%ld,%ld,%ld],\"client\":[%ld,%ld],\"children\":[",
                static_cast<unsigned long>(GetWindowThreadProcessId(hwnd, nullptr)), IsWindowVisible(hwnd) ? "true" : "false", IsIconic(hwnd) ? "true" : "false",
                GetForegroundWindow() == hwnd ? "true" : "false",
                static_cast<unsigned long>(GetWindowLongW(hwnd, GWL_STYLE)),
                static_cast<unsigned long>(GetWindowLongW(hwnd, GWL_EXSTYLE)), static_cast<long>(r.left),
                static_cast<long>(r.top), static_cast<long>(r.right), static_cast<long>(r.bottom),
                static_cast<long>(client.right), static_cast<long>(client.bottom));
  out += buf;
  bool first = true;
  for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    RECT cr{};
    GetWindowRect(c, &cr);
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&cr), 2);
    std::snprintf(buf, sizeof buf, "%s{\"id\":%d,\"style\":%lu,\"x\":%ld,\"y\":%ld,\"w\":%ld,\"h\":%ld,\"icon\":%s,",
                  first ? "" : ",", GetDlgCtrlID(c), static_cast<unsigned long>(GetWindowLongW(c, GWL_STYLE)),
                  static_cast<long>(cr.left), static_cast<long>(cr.top), static_cast<long>(cr.right - cr.left),
                  static_cast<long>(cr.bottom - cr.top),
                  SendMessageW(c, STM_GETICON, 0, 0) ? "true" : "false");
    out += buf;
    out += "\"class\":" + jsonString(className(c)) + ",\"text\":" + jsonString(windowText(c)) +
           ",\"font\":" + fontJson(c) + "}";
    first = false;
  }
  // Answered only in-process under Wine (own-window).
  out += "],\"bigIcon\":" + iconJson(reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0))) +
         ",\"smallIcon\":" + iconJson(reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0))) + "}";
  std::puts(out.c_str());
  return 0;
}

BOOL CALLBACK listOne(HWND h, LPARAM out) {
  auto* s = reinterpret_cast<std::string*>(out);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (s->size() > 1) *s += ",";
  *s += "{\"pid\":" + std::to_string(pid) + ",\"class\":" + jsonString(className(h)) + ",\"title\":" +
        jsonString(windowText(h)) + ",\"visible\":" + (IsWindowVisible(h) ? "true" : "false") + "}";
  return TRUE;
}

int printWindows() {
  std::string out = "[";
  EnumWindows(listOne, reinterpret_cast<LPARAM>(&out));
  std::puts((out + "]").c_str());
  return 0;
}

int printMenus() {
  std::string out = "[";
  HWND h = nullptr;
  while ((h = FindWindowExW(nullptr, h, L"#32768", nullptr)) != nullptr) {
    if (!IsWindowVisible(h)) continue;
    if (out.size() > 1) out += ",";
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    out += "{\"pid\":" + std::to_string(pid) + "}";
  }
  std::puts((out + "]").c_str());
  return 0;
}

int printClipboard() {
  if (!OpenClipboard(nullptr)) {
    std::puts("{\"open\":false}");
    return 1;
  }
  std::string out = "{\"open\":true,\"text\":";
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  const auto* p = data ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
  if (p) {
    out += jsonString(utf8(p, wcslen(p)));
    GlobalUnlock(data);
  } else {
    out += "null";
  }
  CloseClipboard();
  std::puts((out + "}").c_str());
  return 0;
}

int setClipboard(const wchar_t* hexText) {
  const Utf16String text = utf16FromUtf8(fromHex(hexText));
  if (!OpenClipboard(nullptr)) return 1;
  EmptyClipboard();
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block) {
    std::memcpy(GlobalLock(block), text.c_str(), bytes);
    GlobalUnlock(block);
    if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
  }
  CloseClipboard();
  return 0;
}

int holdClipboard() {
  if (!OpenClipboard(nullptr)) return 1;
  std::puts("held");
  std::fflush(stdout);
  char buf[64];
  while (std::fgets(buf, sizeof buf, stdin)) {
  }
  CloseClipboard();
  return 0;
}

// Resource data, or empty when the resource with that type, id and language is missing.
std::string resourceData(HMODULE m, LPCWSTR type, WORD id, WORD lang) {
  HRSRC r = FindResourceExW(m, type, MAKEINTRESOURCEW(id), lang);
  if (!r) return {};
  HGLOBAL g = LoadResource(m, r);
  const char* p = g ? static_cast<const char*>(LockResource(g)) : nullptr;
  return p ? std::string(p, SizeofResource(m, r)) : std::string();
}

int printResources(const wchar_t* exe) {
  HMODULE m = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!m) {
    std::puts("null");
    return 1;
  }
  constexpr WORD enUs = 1033;
  const std::string manifest = resourceData(m, MAKEINTRESOURCEW(24), 1, enUs);
  std::string out = "{\"manifest\":" + jsonString(manifest) + ",\"group\":";
  const std::string group = resourceData(m, MAKEINTRESOURCEW(14), 2, enUs);
  if (group.size() < 6) {
    out += "null";
  } else {
    // GRPICONDIR: reserved, type, count; then 14-byte entries ending with the image's id.
    const auto u16 = [&](const std::string& s, std::size_t at) {
      return static_cast<unsigned>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
    };
    const unsigned count = u16(group, 4);
    out += "[";
    for (unsigned i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); ++i) {
      const std::size_t e = 6 + 14 * i;
      const unsigned w = static_cast<unsigned char>(group[e]);
      const unsigned bpp = u16(group, e + 6);
      const unsigned id = u16(group, e + 12);
      const std::string image = resourceData(m, MAKEINTRESOURCEW(3), static_cast<WORD>(id), enUs);
      char buf[160];
      std::snprintf(buf, sizeof buf, "%s{\"edge\":%u,\"bpp\":%u,\"id\":%u,\"bytes\":%zu,\"png\":%s}", i ? "," : "",
                    w ? w : 256, bpp, id, image.size(), image.rfind("\x89PNG", 0) == 0 ? "true" : "false");
      out += buf;
    }
    out += "]";
  }
  // The program's own loader, on the program file's resources.
  out += ",\"loaded16\":" + iconJson(loadEmbeddedIconHandle(m, 16));
  out += ",\"loaded32\":" + iconJson(loadEmbeddedIconHandle(m, 32));
  std::puts((out + "}").c_str());
  FreeLibrary(m);
  return 0;
}

int screenshot(HWND hwnd, const wchar_t* file) {
  if (!hwnd) return 1;
  // The client area: without a window manager on the virtual display nobody draws the frame.
  RECT r{};
  GetClientRect(hwnd, &r);
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;  // bottom-up, as BMP files store rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  const DWORD stride = ((w * 3 + 3) / 4) * 4;
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
  fh.bfSize = fh.bfOffBits + stride * h;
  int rc = 1;
  if (FILE* f = _wfopen(file, L"wb")) {
    std::fwrite(&fh, sizeof fh, 1, f);
    std::fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f);
    std::fwrite(bits, stride, h, f);
    std::fclose(f);
    rc = 0;
  }
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return rc;
}

int ownWindowMovedToDpi(int dpi) {
  createControlWindow();
  HWND hwnd = hwndMain.load();
  if (!hwnd) return 1;
  RECT r{};
  GetWindowRect(hwnd, &r);
  RECT suggested{r.left, r.top, r.left + scaleToDpi(controlWindowWidth, dpi),
                 r.top + scaleToDpi(controlWindowHeight, dpi)};
  SendMessageW(hwnd, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  return printWindow(hwnd);
}

// The extent of a control's text in its own font, as a static (lines broken between words at its
// width) or a push button (one line) draws it, and its client size.
std::string textExtentJson(HWND c) {
  RECT client{};
  GetClientRect(c, &client);
  const bool button = _stricmp(className(c).c_str(), "button") == 0;
  HDC dc = GetDC(c);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)));
  const int length = GetWindowTextLengthW(c);
  std::vector<wchar_t> text(static_cast<std::size_t>(length) + 1);
  GetWindowTextW(c, text.data(), length + 1);
  RECT r{0, 0, button ? 0 : client.right, 0};
  DrawTextW(dc, text.data(), -1, &r, DT_CALCRECT | (button ? DT_SINGLELINE : DT_WORDBREAK | DT_EXPANDTABS));
  SelectObject(dc, old);
  ReleaseDC(c, dc);
  char buf[160];
  std::snprintf(buf, sizeof buf, "{\"button\":%s,\"extent\":[%ld,%ld],\"client\":[%ld,%ld],\"text\":",
                button ? "true" : "false", static_cast<long>(r.right), static_cast<long>(r.bottom),
                static_cast<long>(client.right), static_cast<long>(client.bottom));
  return buf + jsonString(windowText(c)) + "}";
}

std::string textsJson(HWND hwnd) {
  if (!hwnd) return "null";
  RECT r{};
  GetWindowRect(hwnd, &r);
  char buf[96];
  std::snprintf(buf, sizeof buf, "{\"size\":[%ld,%ld],\"texts\":[", static_cast<long>(r.right - r.left),
                static_cast<long>(r.bottom - r.top));
  std::string out = buf;
  bool first = true;
  for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    const std::string cls = className(c);
    if ((_stricmp(cls.c_str(), "static") != 0 && _stricmp(cls.c_str(), "button") != 0) || (GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) continue;
    out += (first ? "" : ",") + textExtentJson(c);
    first = false;
  }
  return out + "]}";
}

// What the consent prompt asks about in ownTexts.
std::string askedIp;

int ownTexts(const wchar_t* hexIp, const wchar_t* hexApp) {
  const std::string ip = fromHex(hexIp), app = fromHex(hexApp);
  createControlWindow();
  HWND main = hwndMain.load();
  if (!main) return 1;
  setControlText(lblIpHwnd, ipLabelText(ip));
  setControlText(lblAppHwnd, appLabelText(app, "UYGULAMA", 100, 100, 144));
  // The check runs on a task of its own and posts its lines to the control window: the messages
  // are handled here until they arrive.
  openDiagnosticsWindow();
  HWND diag = FindWindowW(L"BramblinkDiagnosticsWindowClass", nullptr);
  const ULONGLONG deadline = GetTickCount64() + 60000;
  const auto checking = [&] {
    HWND first = diag ? GetWindow(diag, GW_CHILD) : nullptr;
    return first && windowText(first) == "Denetleniyor…";
  };
  while (checking() && GetTickCount64() < deadline) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
  if (checking()) return 1;
  // The line under the check's lines shows what became of adding the firewall's rules: its
  // longest text, a refused elevation, which leaves the check's lines as they are.
  SendMessageW(diag, WM_FIREWALL_RULES_DONE, static_cast<WPARAM>(FirewallRulesOutcome::refused), 0);
  askedIp = ip;
  serviceCalls.consentQuestion = [] { return ConsentQuestion{1, askedIp, "aa-bb-cc-dd-ee-ff"}; };
  // The prompt comes on a thread of its own; it is shown once its texts are laid out.
  startApprovalPrompts();
  HWND prompt = nullptr;
  while (!((prompt = FindWindowW(L"BramblinkApprovalWindowClass", nullptr)) && IsWindowVisible(prompt)) &&
         GetTickCount64() < deadline)
    Sleep(10);
  if (!prompt || !IsWindowVisible(prompt)) return 1;
  std::printf("{\"dpi\":%d,\"control\":%s,\"check\":%s,\"prompt\":%s}\n", windowDpi(main),
              textsJson(main).c_str(), textsJson(diag).c_str(), textsJson(prompt).c_str());
  return 0;
}

int deleteTrayIcon(HWND owner) {
  if (!owner) return 1;
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = owner;
  nid.uID = 1;
  return Shell_NotifyIconW(NIM_DELETE, &nid) ? 0 : 1;
}

int broadcastTaskbarCreated() {
  const UINT msg = RegisterWindowMessageW(L"TaskbarCreated");
  return msg && PostMessageW(HWND_BROADCAST, msg, 0, 0) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring cmd = argv[1];
  if (cmd == L"window" && argc == 3) return printWindow(findByClass(argv[2]));
  if (cmd == L"post" && argc == 6) {
    HWND h = findByClass(argv[2]);
    if (!h) return 1;
    auto num = [](const wchar_t* s) { return std::wcstoull(s, nullptr, 0); };
    return PostMessageW(h, static_cast<UINT>(num(argv[3])), num(argv[4]), static_cast<LPARAM>(num(argv[5]))) ? 0 : 1;
  }
  if (cmd == L"menu") return printMenus();
  if (cmd == L"own-window") {
    createControlWindow();
    return printWindow(hwndMain.load());
  }
  if (cmd == L"own-window-dpi" && argc == 3) return ownWindowMovedToDpi(static_cast<int>(std::wcstol(argv[2], nullptr, 10)));
  if (cmd == L"tray-delete" && argc == 3) return deleteTrayIcon(findByClass(argv[2]));
  if (cmd == L"taskbar-created") return broadcastTaskbarCreated();
  if (cmd == L"windows") return printWindows();
  if (cmd == L"menu-key" && argc == 3) {
    // A key press to the open pop-up menu, which reads keys from its thread's queue.
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (!menu) return 1;
    const auto vk = static_cast<WPARAM>(std::wcstoul(argv[2], nullptr, 0));
    PostMessageW(menu, WM_KEYDOWN, vk, 0);
    PostMessageW(menu, WM_KEYUP, vk, 0xC0000001);
    return 0;
  }
  if (cmd == L"clipboard") return printClipboard();
  if (cmd == L"set-clipboard" && argc == 3) return setClipboard(argv[2]);
  if (cmd == L"hold-clipboard") return holdClipboard();
  if (cmd == L"resources" && argc == 3) return printResources(argv[2]);
  if (cmd == L"screenshot" && argc == 4) return screenshot(findByClass(argv[2]), argv[3]);
  if (cmd == L"own-texts" && argc == 4) return ownTexts(argv[2], argv[3]);
  return 2;
}
