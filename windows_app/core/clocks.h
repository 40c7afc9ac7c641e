// Every clock of the service in one table: how often each recurring piece of work runs, and how
// long each kept answer, wait and quiet time lasts. (The pauses inside a key or click sequence
// are part of the sequence's shape and stay with it in commands/.)
#pragma once

#include <chrono>

using namespace std::chrono_literals;

// --- Snapshots and phones ---

// A fresh snapshot goes to every phone this often. The media clock moves by this much per
// snapshot while playing, so its position follows the phone's view of time.
inline constexpr auto snapshotPeriod = 500ms;
// A snapshot younger than this greets a new phone as it is: the phones already connected see
// snapshots up to 500 ms old anyway, and a burst of new phones costs one build instead of one each
// (a build walks every window, which delays pointer moves under load).
inline constexpr auto greetingReuseAge = 250ms;
// While a phone moves the pointer, periodic snapshots wait (pointerQuietTime) and a greeting may be
// this old, so that a stream of new phones does not delay the moves either.
inline constexpr auto greetingReuseAgeWhileMoving = 2000ms;
// While a phone moves the pointer, snapshots wait until it has been still this long, so that
// building one never delays a move.
inline constexpr auto pointerQuietTime = 450ms;
// A pointer move after a pause longer than this starts from the real cursor again, so that the
// physical mouse's moves in the meantime are respected.
inline constexpr auto cursorResyncTime = 1500ms;
// The discovery beacon, for phones that only listen.
inline constexpr auto beaconPeriod = 1500ms;
// The list of the PC's interfaces, which the beacon and the address shown are drawn from, is read
// again after this long, and at once when the system reports an address change (Wine never does).
inline constexpr auto interfaceListLife = 5000ms;
// A port of the service that another program holds is tried again this often, for as long as
// the service runs, so that phones get in soon after the other program lets go.
inline constexpr auto portRetryPeriod = 5000ms;
// A phone connection silent this long is probed by the system's keep-alive, and again as often;
// a phone that vanished (out of range, battery empty) is noticed after nine unanswered probes.
inline constexpr auto phoneSilenceProbe = 15s;
// A phone that has not taken all it was sent for this long is not reading: when the connection
// bound is reached it may go to make room for a new phone.
inline constexpr auto idlePhoneLimit = 10s;
// A command worker without work for this long ends; the next commands start one again. A worker
// is a thread (about a megabyte under Wine), so an idle pool gives its memory back.
inline constexpr auto commandWorkerIdleLimit = 10s;
// A phone may start at most launchBurstLimit programs or addresses in any span this long: enough
// for a person's taps, too short for a burst of lines to start thousands of processes.
inline constexpr auto launchBurstWindow = 10s;
// (The address phones are told is kept for 5 s as well, by win/net.h's localAddressLife: the
// Windows layer sits below this table.)

// --- What a snapshot reads and keeps ---

// The master volume's interface is kept this long, then obtained again, so that a new default
// playback device is followed within it; with no device it is looked for again this often.
// Obtaining it is a dozen round trips under Wine, for a figure that rarely changes.
inline constexpr auto masterVolumeEndpointLife = 5000ms;
// The refresh rate is read again after this long even without WM_DISPLAYCHANGE, for a change
// whose message was missed; a reading is six round trips under Wine.
inline constexpr auto refreshRateLife = 5000ms;
// The kept monitors of the desk follow WM_DISPLAYCHANGE at once; they are also listed again this
// often, for a change whose message was missed.
inline constexpr auto screenSizeCheckPeriod = 5000ms;

// --- The screen stream ---

// Pause between two screen frames while a phone streams.
inline constexpr auto framePeriod = 8ms;
// After a failed capture the pause doubles from framePeriod up to this, and a frame that comes
// through sets it back: a screen that cannot be read (the secure desktop is up, the display is
// switching modes) then costs a capture a second instead of one every 8 ms.
inline constexpr auto captureRetryLimit = 1000ms;

// --- Photoshop ---

// Photoshop's current tool is asked this often while Photoshop is in front.
inline constexpr auto toolPollPeriod = 1200ms;
// For this long after a phone's Photoshop command the tool is not asked: the user is working from
// the phone, and the page it chose must not be replaced by an answer that predates the command.
inline constexpr auto toolPollQuietAfterAction = 1800ms;
// A tool query still running after this long is ended: Photoshop busy with a modal dialog can hold
// its answer back for as long as the dialog stays open, and later turns must not queue behind it.
inline constexpr auto toolQueryLimit = 10000ms;
// A running tool query's output is collected this often, since a query whose output filled the
// pipe could not end before it is read.
inline constexpr auto toolQueryCheckPeriod = 50ms;
// Pause after each script handed to PowerShell, in which newer scripts replace waiting ones.
inline constexpr auto scriptPause = 35ms;

// --- The control window, start-up and quit ---

// The control window's texts and the tray tip follow the service this often.
inline constexpr auto uiRefreshPeriod = 1000ms;
// An icon the notification area did not take (at log-on the taskbar may not exist yet) is offered
// again this often for trayIconRetryTime after the first attempt; after that it comes with the
// taskbar's own broadcast that it was created.
inline constexpr auto trayIconRetryPeriod = 2000ms;
inline constexpr auto trayIconRetryTime = 60s;
// A second start waits at most this long for the running instance's control window (that one may
// still be starting), looking for it this often.
inline constexpr auto instanceWindowWait = 10s;
inline constexpr auto instanceWindowPollPeriod = 100ms;
// At quit, a snapshot build, a frame capture or a phone's command under way is given this long to
// finish.
inline constexpr auto quitWorkLimit = 2000ms;
// While the quit waits for the network task to finish the closed phones, it looks this often.
inline constexpr auto quitPhonesPollPeriod = 5ms;

// --- A new phone's consent ---

// A new phone's question waits this long for a person's answer; then it counts as refused (the
// consent gate's deadline task wakes exactly then, and not at all while no question is open).
inline constexpr auto consentAnswerTime = 60s;
// A refused phone is closed at once, without asking again, for this long.
inline constexpr auto refusalMemory = 60s;

// --- The connection check ---

// The check at start waits at most this long for both ports to have been tried once (the tasks
// that open them may not have got there yet), looking this often; a port still untried then is
// reported as it is.
inline constexpr auto firstPortAttemptsWait = 5s;
inline constexpr auto firstPortAttemptsPollPeriod = 20ms;
// After the network's addresses change, the connection check waits this long for them to settle.
inline constexpr auto networkSettleTime = 2000ms;
// Once the person has allowed it, the elevated copy that adds the firewall's rules has this long
// to finish (it takes a moment); still running then, its outcome is reported as unknown.
inline constexpr auto firewallRuleAdderLimit = 30s;

// --- The log ---

// The writer task ends after this long without lines; the next line starts it again. Events are
// rare, and under Wine a parked task costs about a megabyte.
inline constexpr auto logWriterIdleLimit = 5s;
// Once woken, the writer gathers lines this long before it opens the file: a burst (phones
// connecting and leaving) costs one open, append and close instead of one per line, which under
// Wine is eight round trips to the wineserver. Nobody waits for a line; the quit writes what waits.
inline constexpr auto logGatherTime = 100ms;
// Refused input within this long of the previous refusal belongs to the same burst (one line).
inline constexpr auto refusedInputBurst = 2000ms;
// Input held back for a window of higher rights, or commands dropped while the session is away,
// within this long of the previous one belong to the same burst: one log line, and for held
// input one balloon, so that a person tapping on gets told once, not at every tap.
inline constexpr auto heldInputBurst = 10s;
