#include "core/line_framer.h"

#include "core/text.h"

#include <algorithm>
#include <cstring>

void appendBytes(LineFramer& f, std::string_view data) {
  if (f.start > 0) {
    f.buf.erase(0, f.start);
    f.scanned -= f.start;
    f.start = 0;
  }
  f.buf.append(data);
}

LineStatus nextLine(LineFramer& f, std::string_view& line) {
  // A line feed may stand at most maxLineBytes - 1 bytes after the line's start; searching
  // further is pointless, and `scanned` keeps a line that arrives in pieces from being
  // searched again from its start.
  const std::size_t limit = std::min(f.buf.size(), f.start + maxLineBytes);
  const std::size_t from = std::max(f.start, f.scanned);
  const char* base = f.buf.data();
  const void* lf = from < limit ? std::memchr(base + from, '\n', limit - from) : nullptr;
  if (!lf) {
    f.scanned = std::max(from, limit);
    return f.buf.size() - f.start >= maxLineBytes ? LineStatus::TooLong : LineStatus::NeedMore;
  }
  const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
  // Trimming also removes the carriage return of a CR LF ending.
  line = trimSpace(std::string_view(base + f.start, at - f.start));
  f.start = f.scanned = at + 1;
  return LineStatus::Line;
}

LineStatus finishLine(LineFramer& f, std::string_view& line) {
  const LineStatus s = nextLine(f, line);
  if (s != LineStatus::NeedMore) return s;
  const std::string_view rest = trimSpace(std::string_view(f.buf).substr(f.start));
  f.start = f.scanned = f.buf.size();
  if (rest.empty()) return LineStatus::NeedMore;
  line = rest;
  return LineStatus::Line;
}
