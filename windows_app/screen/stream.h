// The screen stream loop: while a trackpad view asks for it, a frame goes to every phone 8 ms
// after the previous one was handed over.
#pragma once

#include <string>
#include <string_view>

// Runs for the life of the process. Makes the process DPI aware and raises the timer resolution
// to 1 ms first, then takes one turn every 8 ms.
void runScreenStreamLoop();

enum class StreamTurn {
  Idle,     // the stream is switched off
  Waiting,  // switched on, but paused or no phone connected: nothing captured
  Failed,   // the capture failed; the next turn tries again
  Sent,     // one frame line queued to every phone
};

// One turn of the loop after its pause.
StreamTurn screenStreamTurn();

// The "screen_frame" line with its line feed.
std::string formatScreenFrameLine(std::string_view frame, double cx, double cy);
