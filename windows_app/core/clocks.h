// Every clock of the service in one table: how often each recurring piece of work runs.
#pragma once

#include <chrono>

using namespace std::chrono_literals;

// A fresh snapshot goes to every phone this often.
inline constexpr auto snapshotPeriod = 500ms;
// A snapshot younger than this greets a new phone as it is: the phones already connected see
// state up to 500 ms old anyway, and a burst of new phones costs one build instead of one each
// (a build walks every window, which delays pointer moves under load).
inline constexpr auto greetingReuseAge = 250ms;
// While a phone moves the pointer, periodic snapshots wait (pointerQuietTime) and a greeting may be
// this old, so that a stream of new phones does not delay the moves either.
inline constexpr auto greetingReuseAgeWhileMoving = 2000ms;
// While a phone moves the pointer, snapshots wait until it has been still this long, so that
// building one never delays a move.
inline constexpr auto pointerQuietTime = 450ms;
// The discovery beacon, for phones that only listen.
inline constexpr auto beaconPeriod = 1500ms;
// The control window's texts and the tray tip follow the service this often.
inline constexpr auto uiRefreshPeriod = 1000ms;
// The kept screen size follows WM_DISPLAYCHANGE at once; it is also read again this often, for a
// change whose message was missed (each reading takes the display lock twice).
inline constexpr auto screenSizeCheckPeriod = 5000ms;
// Photoshop's current tool is asked this often while Photoshop is in front.
inline constexpr auto toolPollPeriod = 1200ms;
// Pause between two screen frames while a phone streams.
inline constexpr auto framePeriod = 8ms;
// Pause after each script handed to PowerShell, in which newer scripts replace waiting ones.
inline constexpr auto scriptPause = 35ms;
// At quit, a snapshot build, a frame capture or a phone's command under way is given this long to
// finish.
inline constexpr auto quitWorkLimit = 2000ms;
// A new phone's question waits this long for a person's answer; then it counts as refused (the
// consent gate's deadline task wakes exactly then, and not at all while no question is open).
inline constexpr auto consentAnswerTime = 60s;
// A refused phone is closed at once, without asking again, for this long.
inline constexpr auto refusalMemory = 60s;
// A port of the service that another program holds is tried again this often, for as long as
// the service runs, so that phones get in soon after the other program lets go.
inline constexpr auto portRetryPeriod = 5000ms;
// After the network's addresses change, the connection check waits this long for them to settle.
inline constexpr auto networkSettleTime = 2000ms;
