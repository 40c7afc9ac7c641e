// The lowest layer of command execution: key taps, chords, Unicode typing, the wheel chord and
// the coordinate pairs of pointer commands. Every operation returns once its last event has been
// injected, so one phone's commands take effect strictly one after another.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "win/input.h"

struct CommandArgs;  // commands/actions.h

// The program's names for the media keys (the SDK spells them VK_MEDIA_NEXT_TRACK and so on).
constexpr BYTE VK_MEDIA_NEXT = 0xB0;
constexpr BYTE VK_MEDIA_PREV = 0xB1;
constexpr BYTE VK_MEDIA_PLAY = 0xB3;

// Pauses inside the sequences, in milliseconds.
constexpr DWORD keyHoldMs = 12;   // between a key's press and its release, and after the modifiers
constexpr DWORD wheelChordMs = 8;  // around the wheel event of a zoom chord

// Input of a phone's command goes to the window in front only where Windows would deliver it and
// the person can see it. While the session is away (core/state.h sessionAway) no press goes; and
// while the window in front outranks the program (context/window_identity.h windowOutranksUs:
// an elevated program), Windows would drop every injected event and still report it sent, so
// none is sent: the command is counted in inputHeldForHigherWindow, and once per burst the log
// says so and the tray shows its balloon (serviceCalls.inputHeldForHigherWindow). Releases (key
// ups, button ups) always go, so that no key or button stays down whatever came to the front
// meanwhile. Pointer moves are not held: the cursor is the desktop's, not the window's.
//
// A phone's command holds one CommandInput for its run (service/dispatch): its first press decides
// for all its presses, so a command goes whole or not at all, even when the window in front
// changes or goes halfway. Without one, each press decides for itself.
struct CommandInput {
  CommandInput();
  ~CommandInput();
  CommandInput(const CommandInput&) = delete;
  CommandInput& operator=(const CommandInput&) = delete;
};

// Whether a press may go now (see above); the decision of the command under way, if any.
bool inputMayGoToFront();

// A mouse button's press or release (MOUSEEVENTF_LEFTDOWN, ...), a press only when it may go.
void sendButton(DWORD flags);

// Presses vk, waits keyHoldMs, releases it. Every key event carries the key's scan code in the
// current layout, and the keys of the extended set (arrows, Home, End, Page Up/Down, Insert,
// Delete, Win, Apps, right Ctrl and Alt, NumLock, Divide, Print Screen, the media and volume keys)
// carry KEYEVENTF_EXTENDEDKEY on the press and the release.
void tapVk(BYTE vk);

// Presses the modifiers in list order, waits keyHoldMs, taps vk, releases the modifiers in reverse
// order. Ctrl+Shift+N is tapShortcut({VK_CONTROL, VK_SHIFT}, 'N').
void tapShortcut(std::span<const BYTE> mods, BYTE vk);
inline void tapShortcut(std::initializer_list<BYTE> mods, BYTE vk) {
  tapShortcut(std::span<const BYTE>(mods.begin(), mods.size()), vk);
}

// Types `text` (UTF-8) as Unicode key presses, whatever the keyboard layout: one SendInput of a
// press and a release per UTF-16 unit, so a character outside the Basic Multilingual Plane goes as
// its two surrogates. Empty text, or text holding a NUL character, types nothing. Units that
// Windows refuses are counted (noteRefusedInput) and the rest is still tried.
void sendUnicodeText(std::string_view text);

// The one place where input that Windows refused to inject is noticed: adds `events` to
// refusedInputEvents. Only SendInput reports a refusal; keybd_event and mouse_event return
// nothing, so what they send cannot be counted.
void noteRefusedInput(UINT events);

// Holds Ctrl around one wheel notch: +120 zooms in, -120 out.
void zoomChord(int32_t wheelData);

// One wheel event of `amount` (MOUSEEVENTF_WHEEL or MOUSEEVENTF_HWHEEL), when input may go.
void sendWheel(DWORD flags, int32_t amount);

// A pair "x,y" (commas and vertical bars separate, empty fields are dropped, white space around
// each number is allowed). Nothing when there are not exactly two fields or either is not a
// decimal number; infinities, NaN and numbers beyond the double range are not numbers here.
struct CoordPair {
  double x = 0, y = 0;
};
std::optional<CoordPair> splitCoordPair(std::string_view s);

// Action handlers made from a key or a chord, for the family tables: keyAction<VK_F5> taps F5,
// chordAction<VK_CONTROL, VK_SHIFT, 'P'> is Ctrl+Shift+P (the last key is the one tapped).
template <BYTE vk>
void keyAction(const CommandArgs&) {
  tapVk(vk);
}

template <BYTE... keys>
void chordAction(const CommandArgs&) {
  static constexpr BYTE k[] = {keys...};
  tapShortcut(std::span<const BYTE>(k, sizeof...(keys) - 1), k[sizeof...(keys) - 1]);
}

// Flips curPlaying (the snapshot's IsPlaying, and what lets the media clock run) and taps
// `playKey`, the key that starts and stops playback where the command is aimed. The program
// cannot see the player's state, so the flag follows the phone's presses.
void togglePlayback(BYTE playKey);

// Flips curMuted (the snapshot's IsMuted) and taps the system's mute key: the general and the
// video families' mute rows. Like playback, the flag follows the phone's presses.
void toggleMute(const CommandArgs&);

// The play toggle as a table row: playToggleAction<VK_MEDIA_PLAY> for the media key,
// playToggleAction<'K'> for a video page.
template <BYTE playKey>
void playToggleAction(const CommandArgs&) {
  togglePlayback(playKey);
}
