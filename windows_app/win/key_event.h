// A key press or release as Windows wants it from a program: with the key's scan code in the
// current layout and, for the keys a PC keyboard sends with the E0 prefix, KEYEVENTF_EXTENDEDKEY.
// Every key the program sends goes through here, from the phone's commands and from activation.
#pragma once

#include "win/input.h"

namespace win {

// Whether `vk` is one of the extended keys: arrows, Home, End, Page Up/Down, Insert, Delete, Win,
// Apps, right Ctrl and Alt, NumLock, Divide, Print Screen, the media and volume keys.
bool isExtendedKey(BYTE vk);

// Presses (`upFlag` 0) or releases (KEYEVENTF_KEYUP) `vk` through keybd_event.
void sendKeyEvent(BYTE vk, DWORD upFlag);

}  // namespace win
