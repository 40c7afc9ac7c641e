// The scripted desktop shell of the fake Windows layer: the per-user Run key, the program file's
// path, the clipboard, icon resources, the notification area and pop-up menus. Tests fill it and
// read back what the program did; every handle handed out is counted, so a test can see that
// each one was given back. The shell runs on the UI thread only, so the fake takes no locks.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "win/clipboard.h"
#include "win/icon.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/tray.h"
#include "core/utf8.h"

struct FakeRegValue {
  DWORD type = 0;
  std::vector<BYTE> data;
};

// Registry names compare as Windows compares them: without regard to case.
struct FakeRegNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using FakeRegValues = std::map<std::string, FakeRegValue, FakeRegNameLess>;

// A key other than the Run key.
struct FakeRegKey {
  FakeRegValues values;  // by UTF-8 value name
  bool unreadable = false;  // opening it is denied (its security says no)
};

struct FakeMenuItem {
  UINT flags;
  UINT_PTR id;
  std::string text;  // UTF-8; empty for a separator
};

struct FakeDesktop {
  // --- Registry under HKCU: the Run key (HKCU\Software\Microsoft\Windows\CurrentVersion\Run) and
  // any other key by its path. The registry calls take the fake registry's own lock, since the
  // service reads it from its network task too; a test reads these once the program is still.
  bool runKeyExists = true;
  FakeRegValues runValues;  // by UTF-8 value name
  std::map<std::string, FakeRegKey, FakeRegNameLess> regKeys;  // by UTF-8 path under HKCU
  int openKeys = 0;           // keys opened or created and not yet closed
  // Another root, an unknown handle, a change through a read-only key, a reserved argument set,
  // string data without its NUL or a DWORD of another size
  int registryMisuses = 0;
  std::vector<REGSAM> opens;  // the access asked for by each open or create

  // --- The program file ---
  Utf16String modulePath = u"C:\\Program Files\\Bramblink\\bramblink.exe";
  Utf16String systemDirectory = u"C:\\Windows\\system32";  // empty: GetSystemDirectoryW fails
  bool modulePathFails = false;
  std::vector<DWORD> modulePathBufferSizes;  // the buffer size of each GetModuleFileNameW call

  // --- Clipboard ---
  bool clipboardHeldByOther = false;
  bool allocFails = false;
  bool lockFails = false;
  bool setDataFails = false;
  bool clipboardOpen = false;
  HWND clipboardOwner = nullptr;
  std::optional<Utf16String> clipboardText;  // what a reader would find; nullopt: empty
  UINT clipboardFormat = 0;
  int liveBlocks = 0;  // global blocks allocated, not freed and not taken by the clipboard
  int lockedBlocks = 0;
  int clipboardMisuses = 0;  // a call while the clipboard is not ours, a block not known

  // --- Icons ---
  std::set<std::pair<int, int>> imageResources{{2, 16}, {2, 32}};  // (resource id, edge) LoadImageW finds
  std::set<int> iconResources{2};  // ids LoadIconW finds (standard size)
  bool fileHasLargeIcon = false;   // what ExtractIconExW finds in the program file
  bool fileHasSmallIcon = false;
  int liveIcons = 0;  // icons handed out that the caller must destroy, not yet destroyed
  std::vector<std::string> iconCalls;

  // --- Notification area and menus ---
  // Every Shell_NotifyIconW call, refused or not: message and a copy of the record.
  std::vector<std::pair<DWORD, NOTIFYICONDATAW>> notifyCalls;
  // The icons the notification area holds, by window and id. Adding one it holds fails; modifying
  // or deleting one it does not hold fails.
  std::set<std::pair<HWND, UINT>> trayIcons;
  // The taskbar is not there yet (Explorer still starting at log-on) for this many more NIM_ADD
  // calls: each of them fails, and meanwhile every other message fails too.
  int taskbarMissingForAdds = 0;
  bool createMenuFails = false;
  int liveMenus = 0;
  std::vector<FakeMenuItem> menuItems;  // of the last menu built
  // "CreatePopupMenu", "SetForegroundWindow", ... (the cursor is fakeGdi's; the foreground itself
  // is fakeWindows')
  std::vector<std::string> menuCalls;
  struct Track {
    UINT flags;
    int x, y;
    HWND owner;
    bool rectGiven;
    int itemsAtTrack;
  };
  std::vector<Track> tracks;
  struct Posted {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Posted> posted;  // PostMessageW calls, also "PostMessageW" in menuCalls
  // The window's timers by id, as their period in ms. As Windows does, a period under 10 ms runs
  // at 10 ms and one over 0x7FFFFFFF at that (USER_TIMER_MINIMUM and USER_TIMER_MAXIMUM), and a
  // window with no handle gets none here (the program never asks for a thread timer): SetTimer,
  // learn.microsoft.com.
  std::map<UINT_PTR, UINT> timers;
  // PostMessageW fails and posts nothing, as Windows does when the window's queue holds its limit
  // of 10,000 messages (ERROR_NOT_ENOUGH_QUOTA) or the receiver runs at a higher integrity level
  // (ERROR_ACCESS_DENIED): PostMessageW, learn.microsoft.com. Set with setFakePostsFail.
  bool postsFail = false;
  int refusedPosts = 0;  // posts that failed so far (fakeRefusedPosts)
};
extern FakeDesktop& fakeDesktop;

void resetFakeDesktop();
// Explorer restarted: the new taskbar holds no icons (it then broadcasts TaskbarCreated).
void restartFakeTaskbar();
// Forgets the registry's open handles (resetFakeDesktop calls it).
void resetFakeRegistryHandles();

// A copy of the PostMessageW records, safe while tasks post.
std::vector<FakeDesktop::Posted> fakePostedMessages();
// Whether PostMessageW fails from now on, and how many posts failed so far; safe while tasks post.
void setFakePostsFail(bool fail);
int fakeRefusedPosts();

// A value of the Run key as REG_SZ data: `text` in UTF-16 with its NUL.
FakeRegValue fakeRegString(const std::string& text);
// Sets, reads and counts values of the key at `path` under HKCU (created when missing) under the
// fake registry's lock, for tests that run while the program's tasks may read the registry.
void setFakeRegValue(const std::string& path, const std::string& name, const FakeRegValue& value);
std::optional<FakeRegValue> fakeRegValue(const std::string& path, const std::string& name);
std::size_t fakeRegValueCount(const std::string& path);  // 0 also when the key is missing
// A REG_DWORD value.
FakeRegValue fakeRegDword(DWORD value);
// The UTF-8 text of a REG_SZ value's data, without its NUL.
std::string fakeRegText(const FakeRegValue& value);

// Handles of the fake's icons: what each loader call returned, for comparing.
HICON fakeImageIcon(int id, int edge);
HICON fakeResourceIcon(int id);
HICON fakeFileIcon(bool large);
HICON fakeSystemApplicationIcon();
