#include "win/key_event.h"

namespace win {

namespace {

// Sent without KEYEVENTF_EXTENDEDKEY, an arrow, Home, End, Page Up/Down, Insert or Delete is the
// numeric keypad's key of the same scan code, which TranslateMessage turns into a digit while
// NumLock is on; the media and volume keys share their scan codes with letters, which a program
// reading scan codes would see instead.
constexpr BYTE extendedKeys[] = {
    VK_PRIOR,    VK_NEXT,   VK_END,    VK_HOME,   VK_LEFT,        VK_UP,          VK_RIGHT,
    VK_DOWN,     VK_INSERT, VK_DELETE, VK_LWIN,   VK_RWIN,        VK_APPS,        VK_RCONTROL,
    VK_RMENU,    VK_NUMLOCK, VK_DIVIDE, VK_SNAPSHOT, VK_VOLUME_MUTE, VK_VOLUME_DOWN, VK_VOLUME_UP,
    0xB0, 0xB1, 0xB3,  // next and previous track, play/pause
};

}  // namespace

bool isExtendedKey(BYTE vk) {
  for (BYTE k : extendedKeys)
    if (k == vk) return true;
  return false;
}

// The scan code goes with every key, since programs that read scan codes (games, remote desktops,
// some editors) would otherwise see no key at all.
void sendKeyEvent(BYTE vk, DWORD upFlag) {
  const auto scan = static_cast<BYTE>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  keybd_event(vk, scan, upFlag | (isExtendedKey(vk) ? KEYEVENTF_EXTENDEDKEY : 0), 0);
}

}  // namespace win
