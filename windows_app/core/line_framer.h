// Line framing of the phone's TCP stream: received bytes in, trimmed lines out, with a bound on
// how long a line may grow. Pure portable C++; no system calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Longest incoming line, counting its line feed.
constexpr std::size_t maxLineBytes = 65536;

// Bytes received on one connection that have not yet been handed out as lines.
// Memory stays below 2 * maxLineBytes when callers append at most maxLineBytes at a time and
// drain with nextLine until it stops returning Line before appending again.
struct LineFramer {
  std::string buf;           // received bytes; [start, size) are not yet handed out
  std::size_t start = 0;     // first byte of the pending line
  std::size_t scanned = 0;   // [start, scanned) is known to hold no line feed
};

// Adds received bytes; compacts away lines already handed out (invalidates views into them).
void appendBytes(LineFramer& f, std::string_view data);

enum class LineStatus { Line, NeedMore, TooLong };

// Takes the next line ended by a line feed. `line` is its text without the line feed, trimmed of
// Unicode white space at both ends (which also drops a carriage return before the line feed);
// it may be empty, and callers skip empty lines. It stays valid until the next appendBytes.
// TooLong: 65536 or more bytes are pending before a line feed; the connection should end.
LineStatus nextLine(LineFramer& f, std::string_view& line);

// At end of stream: hands out the remaining complete lines like nextLine, then the unterminated
// rest when it is non-empty after trimming; NeedMore once nothing is left.
LineStatus finishLine(LineFramer& f, std::string_view& line);
