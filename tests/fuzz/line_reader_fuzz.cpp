// Fuzz target for everything a phone's bytes reach: the line framing, the command reader and the
// general JSON reader, plus the writer's round trips. Any broken invariant aborts.
#include "core/command_reader.h"
#include "core/json.h"
#include "core/line_framer.h"
#include "core/wire.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameCommand(const IncomingCmd& a, const IncomingCmd& b) {
  return a.Action == b.Action && a.Text == b.Text && a.StringValue == b.StringValue &&
         a.Value.has_value() == b.Value.has_value() && (!a.Value || sameBits(*a.Value, *b.Value));
}

// Writes a command back as a JSON line the way a phone would.
std::string commandLine(const IncomingCmd& cmd) {
  std::string s = "{\"action\":";
  appendJsonString(s, cmd.Action);
  if (cmd.Value) {
    s += ",\"value\":";
    check(appendJsonFloat(s, *cmd.Value), "a read number is finite");
  }
  if (cmd.Text) {
    s += ",\"text\":";
    appendJsonString(s, *cmd.Text);
  }
  if (cmd.StringValue) {
    s += ",\"stringValue\":";
    appendJsonString(s, *cmd.StringValue);
  }
  s += "}";
  return s;
}

void checkCommandLine(std::string_view line) {
  const std::optional<IncomingCmd> cmd = parseIncomingCmd(line);
  JsonValue v;
  const bool valid = parseJson(line, &v);
  check(valid == parseJson(line, nullptr), "validating agrees with building");
  if (!valid) {
    check(!cmd, "a command needs valid JSON");
    return;
  }
  if (v.kind == JsonKind::Null) check(cmd && sameCommand(*cmd, IncomingCmd{}), "null is an empty command");
  if (v.kind != JsonKind::Object && v.kind != JsonKind::Null) check(!cmd, "only objects make commands");
  if (cmd) {
    const std::optional<IncomingCmd> again = parseIncomingCmd(commandLine(*cmd));
    check(again && sameCommand(*cmd, *again), "a command written back reads the same");
  }
}

// Splits the input into pieces whose sizes the input itself decides, as a socket might.
void fuzzFraming(std::string_view in) {
  LineFramer f;
  std::string_view line;
  std::size_t at = 0;
  std::size_t segmentStart = 0;  // where the next line starts in the input
  auto takeLine = [&](std::string_view l) {
    check(l.size() < maxLineBytes, "line within the limit");
    check(l.find('\n') == std::string_view::npos, "no line feed inside a line");
    check(l.empty() || (!isAsciiSpace(l.front()) && !isAsciiSpace(l.back())), "line trimmed");
    const std::size_t lf = in.find('\n', segmentStart);
    const std::string_view segment = in.substr(segmentStart, lf == in.npos ? in.npos : lf - segmentStart);
    check(segment.find(l) != std::string_view::npos, "line is the next stretch of input, trimmed");
    segmentStart = lf == in.npos ? in.size() : lf + 1;
    if (!l.empty()) checkCommandLine(l);
  };
  while (at < in.size()) {
    const std::size_t n = std::min<std::size_t>(in.size() - at, 1 + static_cast<unsigned char>(in[at]) * 13);
    appendBytes(f, in.substr(at, n));
    at += n;
    check(f.buf.size() <= 2 * maxLineBytes, "buffer stays bounded");
    LineStatus s;
    while ((s = nextLine(f, line)) == LineStatus::Line) takeLine(line);
    if (s == LineStatus::TooLong) return;
  }
  while (finishLine(f, line) == LineStatus::Line) takeLine(line);
}

// The whole input as one JSON text: what reads prints back to the same value.
void fuzzJsonText(std::string_view in) {
  JsonValue v;
  if (!parseJson(in, &v)) return;
  const std::string pretty = prettyJson(v);
  JsonValue again;
  check(parseJson(pretty, &again), "pretty output is JSON");
  check(prettyJson(again) == pretty, "pretty output reads back the same");
}

// The whole input as string content: writing sanitises once, and the result is stable.
void fuzzStringWriter(std::string_view in) {
  std::string quoted;
  appendJsonString(quoted, in);
  JsonValue v;
  check(parseJson(quoted, &v) && v.kind == JsonKind::String, "written string reads");
  std::string requoted;
  appendJsonString(requoted, v.text);
  check(requoted == quoted, "written string is stable");
  check(quoted.find_first_of("\n\r<>&") == std::string::npos, "escaped characters stay escaped");
}

void fuzzFloat(std::string_view in) {
  if (in.size() < sizeof(double)) return;
  double d;
  std::memcpy(&d, in.data(), sizeof d);
  std::string out = "[";
  const bool ok = appendJsonFloat(out, d);
  check(ok == std::isfinite(d), "only finite floats are written");
  if (!ok) {
    check(out == "[", "nothing appended for a non-finite float");
    return;
  }
  out += "]";
  JsonValue v;
  check(parseJson(out, &v) && v.items.size() == 1 && sameBits(v.items[0].number, d), "float round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  fuzzFraming(in);
  fuzzJsonText(in);
  fuzzStringWriter(in);
  fuzzFloat(in);
  return 0;
}
