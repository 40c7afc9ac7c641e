// What the program's own windows share (the control window, the connection check, the consent
// prompt): their class, with the program's icons, the arrow cursor and a light background, and
// their child controls. Windows only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// A user32 function that Windows before 10 (1607) lacks, looked up at run time so that the program
// still starts there; null when missing.
template <class Fn>
Fn optionalUser32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

// The system DPI: the primary monitor's, where the program's windows open.
int systemDpi();

// Registers the class `className` of one of the program's windows, with `proc`. Registering a
// class that is already there changes nothing; returns whether the class is there.
bool registerProgramWindowClass(std::string_view className, WNDPROC proc);

// One child control of `parent` (class and text in UTF-8), with `font` set when one is given;
// 0 when it cannot be made.
HWND createChildControl(HWND parent, const char* className, const std::string& text, DWORD style, int x, int y,
                        int w, int h, UINT id, HFONT font);
