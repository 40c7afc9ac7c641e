#include "fake/fake_desktop.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "fake/fake_input.h"
#include "fake/fake_window.h"

FakeDesktop& fakeDesktop = *new FakeDesktop;  // never destroyed: tasks may call in as the process exits

namespace {

std::mutex& postedMu = *new std::mutex;  // PostMessageW's records; never destroyed

// Global blocks by handle.
std::map<uintptr_t, std::vector<BYTE>> blocks;
uintptr_t nextBlock = 0x7000;

std::set<uintptr_t> menus;
uintptr_t nextMenu = 0x9000;

std::string utf8(LPCWSTR s) { return s ? utf8FromUtf16(s, Utf16String(s).size()) : std::string(); }

bool ownsClipboard() {
  if (fakeDesktop.clipboardOpen) return true;
  ++fakeDesktop.clipboardMisuses;
  return false;
}

}  // namespace

std::vector<FakeDesktop::Posted> fakePostedMessages() {
  std::lock_guard lock(postedMu);
  return fakeDesktop.posted;
}

void setFakePostsFail(bool fail) {
  std::lock_guard lock(postedMu);
  fakeDesktop.postsFail = fail;
}

int fakeRefusedPosts() {
  std::lock_guard lock(postedMu);
  return fakeDesktop.refusedPosts;
}

void resetFakeDesktop() {
  fakeDesktop = FakeDesktop{};
  resetFakeRegistryHandles();
  blocks.clear();
  menus.clear();
}

void restartFakeTaskbar() { fakeDesktop.trayIcons.clear(); }

FakeRegValue fakeRegString(const std::string& text) {
  const Utf16String wide = utf16FromUtf8(text);
  FakeRegValue v{REG_SZ, {}};
  const auto* p = reinterpret_cast<const BYTE*>(wide.c_str());
  v.data.assign(p, p + (wide.size() + 1) * sizeof(WCHAR));
  return v;
}

std::string fakeRegText(const FakeRegValue& value) {
  Utf16String wide(value.data.size() / sizeof(WCHAR), u'\0');
  std::memcpy(wide.data(), value.data.data(), wide.size() * sizeof(WCHAR));
  while (!wide.empty() && wide.back() == 0) wide.pop_back();
  return utf8FromUtf16(wide.c_str(), wide.size());
}

HICON fakeImageIcon(int id, int edge) { return reinterpret_cast<HICON>(uintptr_t(0x100000 + id * 1000 + edge)); }
HICON fakeResourceIcon(int id) { return reinterpret_cast<HICON>(uintptr_t(0x200000 + id)); }
HICON fakeFileIcon(bool large) { return reinterpret_cast<HICON>(uintptr_t(large ? 0x300001 : 0x300002)); }
HICON fakeSystemApplicationIcon() { return reinterpret_cast<HICON>(uintptr_t{0x400000}); }

namespace win {

// --- The program file ---

// As Windows does it: a path that does not fit is cut to size - 1 units and a NUL, and the
// result is then `size`.
UINT GetSystemDirectoryW(LPWSTR buf, UINT size) {
  const Utf16String& dir = fakeDesktop.systemDirectory;
  if (dir.empty()) return 0;
  if (dir.size() >= size) return static_cast<UINT>(dir.size() + 1);
  std::copy(dir.begin(), dir.end(), buf);
  buf[dir.size()] = 0;
  return static_cast<UINT>(dir.size());
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buf, DWORD size) {
  fakeDesktop.modulePathBufferSizes.push_back(size);
  if (module || fakeDesktop.modulePathFails || size == 0) return 0;
  const Utf16String& path = fakeDesktop.modulePath;
  if (path.size() < size) {
    std::copy(path.begin(), path.end(), buf);
    buf[path.size()] = 0;
    return static_cast<DWORD>(path.size());
  }
  std::copy(path.begin(), path.begin() + (size - 1), buf);
  buf[size - 1] = 0;
  return size;
}

// --- Clipboard ---

BOOL OpenClipboard(HWND owner) {
  if (fakeDesktop.clipboardHeldByOther || fakeDesktop.clipboardOpen) return FALSE;
  fakeDesktop.clipboardOpen = true;
  fakeDesktop.clipboardOwner = owner;
  return TRUE;
}

BOOL EmptyClipboard() {
  if (!ownsClipboard()) return FALSE;
  fakeDesktop.clipboardText.reset();
  fakeDesktop.clipboardFormat = 0;
  return TRUE;
}

BOOL CloseClipboard() {
  if (!ownsClipboard()) return FALSE;
  fakeDesktop.clipboardOpen = false;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (!ownsClipboard()) return nullptr;
  const auto it = blocks.find(reinterpret_cast<uintptr_t>(data));
  if (it == blocks.end()) {
    ++fakeDesktop.clipboardMisuses;
    return nullptr;
  }
  if (fakeDesktop.setDataFails) return nullptr;
  Utf16String text(it->second.size() / sizeof(WCHAR), u'\0');
  std::memcpy(text.data(), it->second.data(), text.size() * sizeof(WCHAR));
  // A reader takes the text up to its first NUL; a block without one is a fault of the writer.
  const auto nul = text.find(u'\0');
  if (nul == Utf16String::npos) ++fakeDesktop.clipboardMisuses;
  fakeDesktop.clipboardText = text.substr(0, nul);
  fakeDesktop.clipboardFormat = format;
  blocks.erase(it);  // the system's now
  --fakeDesktop.liveBlocks;
  return data;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (fakeDesktop.allocFails || flags != GMEM_MOVEABLE) return nullptr;
  const uintptr_t h = nextBlock++;
  blocks[h] = std::vector<BYTE>(bytes, 0xCD);
  ++fakeDesktop.liveBlocks;
  return reinterpret_cast<HGLOBAL>(h);
}

void* GlobalLock(HGLOBAL block) {
  const auto it = blocks.find(reinterpret_cast<uintptr_t>(block));
  if (it == blocks.end()) {
    ++fakeDesktop.clipboardMisuses;
    return nullptr;
  }
  if (fakeDesktop.lockFails) return nullptr;
  ++fakeDesktop.lockedBlocks;
  return it->second.data();
}

BOOL GlobalUnlock(HGLOBAL block) {
  if (!blocks.count(reinterpret_cast<uintptr_t>(block))) ++fakeDesktop.clipboardMisuses;
  --fakeDesktop.lockedBlocks;
  return FALSE;  // no lock left
}

HGLOBAL GlobalFree(HGLOBAL block) {
  if (!blocks.erase(reinterpret_cast<uintptr_t>(block))) {
    ++fakeDesktop.clipboardMisuses;
    return block;
  }
  --fakeDesktop.liveBlocks;
  return nullptr;
}

// --- Icons ---

HANDLE LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  const int id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
  fakeDesktop.iconCalls.push_back("LoadImageW " + std::to_string(id) + " " + std::to_string(cx));
  if (type != IMAGE_ICON || cx != cy || flags != 0 || !fakeDesktop.imageResources.count({id, cx})) return nullptr;
  return fakeImageIcon(id, cx);
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  const int id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
  fakeDesktop.iconCalls.push_back("LoadIconW " + std::string(instance ? "" : "system ") + std::to_string(id));
  if (!instance) return id == 32512 ? fakeSystemApplicationIcon() : nullptr;
  return fakeDesktop.iconResources.count(id) ? fakeResourceIcon(id) : nullptr;
}

UINT ExtractIconExW(LPCWSTR file, int index, HICON* large, HICON* small, UINT count) {
  fakeDesktop.iconCalls.push_back("ExtractIconExW " + utf8(file) + " " + std::to_string(index));
  if (count != 1 || index != 0) return 0;
  UINT n = 0;
  if (large) {
    *large = fakeDesktop.fileHasLargeIcon ? fakeFileIcon(true) : nullptr;
    n += fakeDesktop.fileHasLargeIcon;
  }
  if (small) {
    *small = fakeDesktop.fileHasSmallIcon ? fakeFileIcon(false) : nullptr;
    n += fakeDesktop.fileHasSmallIcon;
  }
  fakeDesktop.liveIcons += static_cast<int>(n);
  return n;
}

BOOL DestroyIcon(HICON icon) {
  fakeDesktop.iconCalls.push_back("DestroyIcon");
  if (icon == fakeFileIcon(true) || icon == fakeFileIcon(false)) {
    --fakeDesktop.liveIcons;
    return TRUE;
  }
  return FALSE;
}

// --- Notification area and menus ---

// As Shell_NotifyIconW (learn.microsoft.com, "Shell_NotifyIconW function (shellapi.h)") answers:
// FALSE while the taskbar is not there (before Explorer has started at log-on, which is why the
// documentation of "Notifications and the Notification Area" has programs listen for
// TaskbarCreated), FALSE for NIM_ADD of an icon the notification area already holds, and FALSE for
// NIM_MODIFY or NIM_DELETE of one it does not hold.
BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) {
  fakeDesktop.notifyCalls.emplace_back(message, *data);
  const std::pair<HWND, UINT> icon{data->hWnd, data->uID};
  if (fakeDesktop.taskbarMissingForAdds > 0) {
    if (message == NIM_ADD) --fakeDesktop.taskbarMissingForAdds;
    return FALSE;
  }
  switch (message) {
    case NIM_ADD:
      return fakeDesktop.trayIcons.insert(icon).second;
    case NIM_MODIFY:
      return fakeDesktop.trayIcons.count(icon) != 0;
    case NIM_DELETE:
      return fakeDesktop.trayIcons.erase(icon) != 0;
    default:
      return FALSE;
  }
}

HMENU CreatePopupMenu() {
  fakeDesktop.menuCalls.push_back("CreatePopupMenu");
  if (fakeDesktop.createMenuFails) return nullptr;
  const uintptr_t h = nextMenu++;
  menus.insert(h);
  ++fakeDesktop.liveMenus;
  fakeDesktop.menuItems.clear();
  return reinterpret_cast<HMENU>(h);
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
  if (!menus.count(reinterpret_cast<uintptr_t>(menu))) return FALSE;
  fakeDesktop.menuItems.push_back({flags, id, utf8(text)});
  return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
  fakeDesktop.menuCalls.push_back("DestroyMenu");
  if (!menus.erase(reinterpret_cast<uintptr_t>(menu))) return FALSE;
  --fakeDesktop.liveMenus;
  return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect) {
  fakeDesktop.menuCalls.push_back("TrackPopupMenu");
  if (!menus.count(reinterpret_cast<uintptr_t>(menu)) || reserved != 0) return FALSE;
  fakeDesktop.tracks.push_back({flags, x, y, owner, rect != nullptr, static_cast<int>(fakeDesktop.menuItems.size())});
  return TRUE;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs) {
  if (!hwnd || !id) return 0;
  fakeDesktop.timers[id] = std::clamp<UINT>(elapseMs, 10, 0x7FFFFFFF);
  return id;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Tasks post too (a finished connection check), so this one call is serialised.
  std::lock_guard lock(postedMu);
  fakeDesktop.menuCalls.push_back("PostMessageW");
  if (fakeDesktop.postsFail) {
    ++fakeDesktop.refusedPosts;
    return FALSE;
  }
  fakeDesktop.posted.push_back({hwnd, msg, wParam, lParam});
  return hwnd ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND hwnd) {
  fakeDesktop.menuCalls.push_back("SetForegroundWindow");
  logFakeInputEvent("SetForegroundWindow " + std::to_string(reinterpret_cast<uintptr_t>(hwnd)));
  return fakeTakeForeground(hwnd);
}

}  // namespace win
