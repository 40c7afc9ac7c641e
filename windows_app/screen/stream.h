// The screen stream loop: while a trackpad view asks for it, a frame goes to every phone 8 ms
// after the previous one was handed over. Between bursts (and while the session is locked or
// disconnected) the task sleeps until frames are wanted again, holds no fine timer resolution and
// leaves power throttling to Windows; failed captures back off from 8 ms to 1 s.
#pragma once

#include <string>
#include <string_view>

// Runs for the life of the process: while the stream is on, the screen can be shown and some phone
// has room for a frame, takes one turn every 8 ms with the timer resolution raised to 1 ms and
// power throttling opted out of, and otherwise sleeps. The manifest makes the process aware of
// every monitor's DPI, so coordinates and captures are in physical pixels from the start.
void runScreenStreamLoop();

enum class StreamTurn {
  Idle,     // the stream is switched off
  Waiting,  // switched on, but paused, no phone, no phone with room, or the session locked or
            // disconnected: nothing captured
  Failed,   // the capture failed; the next turn tries again
  Sent,     // one frame line queued to every phone
};

// One turn of the loop after its pause.
StreamTurn screenStreamTurn();

// The "screen_frame" line with its line feed.
std::string formatScreenFrameLine(std::string_view frame, double cx, double cy);
