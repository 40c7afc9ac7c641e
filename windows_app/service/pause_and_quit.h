// Pausing the service (every phone dropped, nothing sent or answered until it is resumed) and the
// service's part of quitting.
#pragma once

// Pauses the service or resumes it.
void toggleServicePause();

// The PC goes to sleep: every phone (those waiting at the door too) is closed with the reason
// "sleep", and the service stays on, so phones come back after the resume.
void closePhonesForSleep();
// This session was disconnected: every phone is dropped (it could neither type here nor see the
// screen) and the line at the door closed, so that the phones find the copy of the user who has
// the screen once it holds the ports (which the session lets go of: service/port_retry).
void dropPhonesForAnotherSession();

// The first step of quitting: the service pauses for good. No phone is admitted any more, every
// phone is closed, discovery goes quiet, and the stream and the tool poller stop for lack of
// phones. Returns once the network task has finished the closed phones (their sockets closed, a
// button held for a drag let go), or after quitWorkLimit.
void stopServiceForQuit();
