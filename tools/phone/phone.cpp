// phone: a command-line stand-in for the phone application. It finds PCs on the local network,
// watches their snapshots and screen frames, and sends commands, speaking the same protocol as
// the real phone: UDP discovery on 8766, newline-delimited JSON over TCP on 8765.
//
// Exit status: 0 done, 1 the network side failed (no connection, no PC found), 2 usage error.

#include <asio.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/ports.h"
#include "service/discovery_message.h"
#include "core/json.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "core/utf8.h"
#endif

using asio::ip::tcp;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;

namespace {

// ---- Command line ---------------------------------------------------------------------------

struct Options {
  std::vector<std::string> positional;
  unsigned short port = phonePort;
  std::optional<double> value;
  std::optional<std::string> text;
  bool once = false;
  long count = 0;  // 0: no limit
  double seconds = 4;
  bool watch = false;
};

struct Command {
  std::string_view name;
  std::string_view synopsis;
  std::string_view flags;     // the options it accepts, space-separated
  std::size_t positionals;    // exactly this many arguments besides the options
  int (*run)(const Options&);
};

int runWatch(const Options& o);
int runSend(const Options& o);
int runRaw(const Options& o);
int runDiscover(const Options& o);

// The command table: help text, option checking and dispatch all read it.
constexpr Command commands[] = {
    {"watch", "watch HOST [--port P] [--once] [--count N]", "--port --once --count", 1, runWatch},
    {"send", "send HOST ACTION [--value N] [--text T] [--port P]", "--port --value --text", 2, runSend},
    {"raw", "raw HOST [--port P]", "--port", 1, runRaw},
    {"discover", "discover [--seconds S] [--watch [--once] [--count N]]", "--seconds --watch --once --count", 0,
     runDiscover},
};

void printUsage(std::FILE* to) {
  std::fputs("usage: phone COMMAND ...\n\n", to);
  for (const Command& c : commands) std::fprintf(to, "  phone %.*s\n", int(c.synopsis.size()), c.synopsis.data());
  std::fputs(
      "\n"
      "  watch     print every snapshot (pretty, after a header line) and one summary line per\n"
      "            screen frame; --once prints the first snapshot alone as plain JSON and exits;\n"
      "            --count N stops after N messages\n"
      "  send      send one command line and close; the PC never answers, its effect shows in\n"
      "            later snapshots\n"
      "  raw       send standard input line by line and print what the PC sends meanwhile\n"
      "  discover  broadcast a discovery request, then list for S seconds (default 4) every PC\n"
      "            that replies or announces itself; exits 1 when none did; --watch then watches\n"
      "            the first one found\n"
      "\n"
      "  P defaults to 8765. Exit status: 0 done, 1 network failure or nothing found, 2 usage.\n",
      to);
}

bool parseNumber(std::string_view s, double& out) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

bool parseInteger(std::string_view s, long lo, long hi, long& out) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && out >= lo && out <= hi;
}

// Fills `o` from the arguments after the command name. Options may come anywhere, as "--flag
// value" or "--flag=value". Returns an error message, empty when the arguments are good.
std::string parseOptions(const Command& cmd, const std::vector<std::string>& args, Options& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg.substr(0, 2) != "--") {
      o.positional.emplace_back(arg);
      continue;
    }
    std::string_view flag = arg;
    std::optional<std::string_view> inlineValue;
    if (const auto eq = arg.find('='); eq != std::string_view::npos) {
      flag = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    const std::string padded = " " + std::string(cmd.flags) + " ";
    if (padded.find(" " + std::string(flag) + " ") == std::string::npos) {
      return std::string(cmd.name) + " does not take " + std::string(flag);
    }
    const bool boolean = flag == "--once" || flag == "--watch";
    if (boolean) {
      if (inlineValue) return std::string(flag) + " takes no value";
      (flag == "--once" ? o.once : o.watch) = true;
      continue;
    }
    std::string_view value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return std::string(flag) + " needs a value";
    }
    long n = 0;
    if (flag == "--port") {
      if (!parseInteger(value, 1, 65535, n)) return "--port wants a number from 1 to 65535";
      o.port = static_cast<unsigned short>(n);
    } else if (flag == "--count") {
      if (!parseInteger(value, 1, 1L << 30, n)) return "--count wants a positive whole number";
      o.count = n;
    } else if (flag == "--seconds") {
      if (!parseNumber(value, o.seconds) || o.seconds < 0 || o.seconds > 86400) {
        return "--seconds wants a number of seconds";
      }
    } else if (flag == "--value") {
      double v = 0;
      if (!parseNumber(value, v)) return "--value wants a finite number";
      o.value = v;
    } else if (flag == "--text") {
      o.text = std::string(value);
    }
  }
  if (o.positional.size() != cmd.positionals) {
    return std::string(cmd.name) + " takes " + std::to_string(cmd.positionals) + " argument(s), got " +
           std::to_string(o.positional.size());
  }
  return {};
}

// ---- Output ---------------------------------------------------------------------------------

void printLine(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);  // lines reach a pipe as they happen, not when a buffer fills
}

// Ends the process at once, skipping destructors: used where another thread may still be
// blocked on standard input or a socket and cannot be woken portably.
[[noreturn]] void endProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

// The member `key` of object `v` (the last one when repeated), or null.
const JsonValue* member(const JsonValue& v, std::string_view key) {
  if (v.kind != JsonKind::Object) return nullptr;
  for (std::size_t i = v.keys.size(); i-- > 0;) {
    if (v.keys[i] == key) return &v.items[i];
  }
  return nullptr;
}

std::string textOf(const JsonValue* v) {
  if (!v) return "-";
  if (v->kind == JsonKind::String) return v->text;
  if (v->kind == JsonKind::Number) {
    std::string s;
    appendJsonFloat(s, v->number);
    return s;
  }
  return prettyJson(*v);
}

// ---- Screen frames --------------------------------------------------------------------------

int base64Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes standard Base64 with "=" padding and no line breaks, the form frames travel in.
// nullopt for anything else: a length that is not a multiple of 4, a foreign character, padding
// anywhere but the last one or two places.
std::optional<std::string> decodeBase64(std::string_view in) {
  if (in.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(in.size() / 4 * 3);
  for (std::size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    int pad = 0;
    unsigned long group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = in[i + k];
      int v = 0;
      if (c == '=') {
        if (!last || k < 2) return std::nullopt;
        ++pad;
      } else if (pad > 0 || (v = base64Sextet(c)) < 0) {
        return std::nullopt;
      }
      group = group << 6 | static_cast<unsigned long>(v);
    }
    out += static_cast<char>(group >> 16 & 0xFF);
    if (pad < 2) out += static_cast<char>(group >> 8 & 0xFF);
    if (pad < 1) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

enum class JpegCheck { Sized, NotJpeg, NoFrameHeader };

// Reads width and height from the first start-of-frame segment by hopping over the segment
// headers that precede it, so the cost does not grow with the image. Markers C4 (Huffman
// tables), C8 and CC (arithmetic coding tables) share the SOF range but are not frame headers.
JpegCheck jpegSize(std::string_view jpeg, int& width, int& height) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  if (jpeg.size() < 3 || at(0) != 0xFF || at(1) != 0xD8 || at(2) != 0xFF) return JpegCheck::NotJpeg;
  std::size_t i = 2;
  while (i + 1 < jpeg.size()) {
    if (at(i) != 0xFF) return JpegCheck::NoFrameHeader;
    const unsigned marker = at(i + 1);
    if (marker == 0xFF) {  // fill byte before a marker
      ++i;
      continue;
    }
    i += 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // markers without a length
    if (marker == 0xD9 || marker == 0xDA) return JpegCheck::NoFrameHeader;  // image end or data
    if (i + 2 > jpeg.size()) break;
    const std::size_t length = std::size_t(at(i)) << 8 | at(i + 1);  // counts its own two bytes
    if (length < 2) return JpegCheck::NoFrameHeader;
    const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frameHeader) {
      if (length < 7 || i + 7 > jpeg.size()) break;
      height = at(i + 3) << 8 | at(i + 4);  // after length and sample precision
      width = at(i + 5) << 8 | at(i + 6);
      return JpegCheck::Sized;
    }
    i += length;
  }
  return JpegCheck::NoFrameHeader;
}

// One line for a screen frame: "frame 3: 48213 bytes, JPEG 960x540, cx=0.5000 cy=0.2500".
std::string frameSummary(long number, const JsonValue& msg) {
  std::string s = "frame " + std::to_string(number) + ": ";
  const JsonValue* frame = member(msg, "frame");
  std::optional<std::string> jpeg;
  if (frame && frame->kind == JsonKind::String) jpeg = decodeBase64(frame->text);
  if (!jpeg) {
    s += "frame is not valid Base64";
  } else {
    s += std::to_string(jpeg->size()) + " bytes, ";
    int w = 0, h = 0;
    switch (jpegSize(*jpeg, w, h)) {
      case JpegCheck::Sized: s += "JPEG " + std::to_string(w) + "x" + std::to_string(h); break;
      case JpegCheck::NotJpeg: s += "not a JPEG"; break;
      case JpegCheck::NoFrameHeader: s += "JPEG without a frame header"; break;
    }
  }
  for (const char* key : {"cx", "cy"}) {
    const JsonValue* v = member(msg, key);
    char buf[48];
    if (v && v->kind == JsonKind::Number) {
      std::snprintf(buf, sizeof buf, "%s=%.4f", key, v->number);
    } else {
      std::snprintf(buf, sizeof buf, "%s=?", key);
    }
    s += key[1] == 'x' ? ", " : " ";
    s += buf;
  }
  return s;
}

// ---- TCP ------------------------------------------------------------------------------------

// Connects to HOST:PORT (a name or an address). On failure prints why and returns false.
bool connectTo(tcp::socket& s, const std::string& host, unsigned short port) {
  asio::error_code ec;
  tcp::resolver resolver(s.get_executor());
  const auto endpoints = resolver.resolve(host, std::to_string(port), ec);
  if (!ec) asio::connect(s, endpoints, ec);
  if (ec) {
    std::fprintf(stderr, "phone: cannot connect to %s:%u: %s\n", host.c_str(), unsigned(port), ec.message().c_str());
    return false;
  }
  return true;
}

enum class StreamEnd { Stopped, Closed, Failed };

// Hands every line the PC sends to `onLine` (without its line feed or a carriage return before
// it) until `onLine` returns false, the PC closes (a last unterminated line is handed out too) or
// reading fails. Lines have no length limit here: screen frames run to hundreds of kilobytes.
template <typename OnLine>
StreamEnd readLines(tcp::socket& s, OnLine onLine, asio::error_code& ec) {
  std::string pending;
  std::size_t start = 0;
  std::vector<char> buf(65536);
  for (;;) {
    const std::size_t n = s.read_some(asio::buffer(buf), ec);
    if (ec) {
      if (ec != asio::error::eof) return StreamEnd::Failed;
      if (start < pending.size()) onLine(std::string_view(pending).substr(start));
      return StreamEnd::Closed;
    }
    const std::size_t scanFrom = pending.size();
    pending.append(buf.data(), n);
    for (std::size_t lf; (lf = pending.find('\n', std::max(start, scanFrom))) != std::string::npos;) {
      std::string_view line = std::string_view(pending).substr(start, lf - start);
      start = lf + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!onLine(line)) return StreamEnd::Stopped;
    }
    pending.erase(0, start);
    start = 0;
  }
}

int watchHost(const std::string& host, unsigned short port, bool once, long count) {
  asio::io_context io;
  tcp::socket s(io);
  if (!connectTo(s, host, port)) return 1;

  const auto connected = Clock::now();
  long messages = 0, snapshots = 0, frames = 0;
  bool sawSnapshot = false;
  const auto onLine = [&](std::string_view line) {
    if (line.empty()) return true;
    ++messages;
    JsonValue msg;
    const bool json = parseJson(line, &msg);
    const JsonValue* type = json ? member(msg, "type") : nullptr;
    const std::string_view kind = type && type->kind == JsonKind::String ? std::string_view(type->text) : "";
    if (kind == "state") {
      sawSnapshot = true;
      if (once) {
        printLine(prettyJson(msg));
        return false;
      }
      char header[96];
      const double at = std::chrono::duration<double>(Clock::now() - connected).count();
      std::snprintf(header, sizeof header, "-- snapshot %ld, +%.3f s, %zu bytes", ++snapshots, at, line.size());
      printLine(header);
      printLine(prettyJson(msg));
    } else if (kind == "screen_frame") {
      printLine(frameSummary(++frames, msg));
    } else if (json) {
      printLine("-- other message: " + std::string(line.substr(0, 200)));
    } else {
      printLine("-- unreadable line (" + std::to_string(line.size()) + " bytes): " + std::string(line.substr(0, 80)));
    }
    return count == 0 || messages < count;
  };

  asio::error_code ec;
  switch (readLines(s, onLine, ec)) {
    case StreamEnd::Stopped: return 0;
    case StreamEnd::Failed:
      std::fprintf(stderr, "phone: connection to %s:%u failed: %s\n", host.c_str(), unsigned(port),
                   ec.message().c_str());
      return 1;
    case StreamEnd::Closed:
      std::fprintf(stderr, "phone: %s:%u closed the connection\n", host.c_str(), unsigned(port));
      if (once && !sawSnapshot) return 1;  // a script asked for a snapshot and got none
      return 0;
  }
  return 0;
}

int runWatch(const Options& o) { return watchHost(o.positional[0], o.port, o.once, o.count); }

// Waits, for at most `limit`, until the PC closes its side after we closed ours. Closing a socket
// while the PC's snapshots sit unread in it would reset the connection instead of ending it,
// and a reset may overtake the command we just sent.
void awaitClose(tcp::socket& s, std::chrono::milliseconds limit) {
  asio::error_code ec;
  s.shutdown(tcp::socket::shutdown_send, ec);
  s.non_blocking(true, ec);
  if (ec) return;
  std::vector<char> buf(65536);
  for (const auto end = Clock::now() + limit; Clock::now() < end;) {
    s.read_some(asio::buffer(buf), ec);
    if (ec == asio::error::would_block) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (ec) {
      return;  // closed, or broken: either way nothing more to wait for
    }
  }
}

int runSend(const Options& o) {
  std::string line = "{\"action\":";
  appendJsonString(line, o.positional[1]);
  if (o.value) {
    line += ",\"value\":";
    appendJsonFloat(line, *o.value);  // finite: checked when the option was read
  }
  if (o.text) {
    line += ",\"text\":";
    appendJsonString(line, *o.text);
  }
  line += "}\n";

  asio::io_context io;
  tcp::socket s(io);
  if (!connectTo(s, o.positional[0], o.port)) return 1;
  asio::error_code ec;
  asio::write(s, asio::buffer(line), ec);
  if (ec) {
    std::fprintf(stderr, "phone: sending failed: %s\n", ec.message().c_str());
    return 1;
  }
  awaitClose(s, std::chrono::seconds(2));
  return 0;
}

int runRaw(const Options& o) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);  // pass carriage returns on as typed
#endif
  asio::io_context io;
  tcp::socket s(io);
  if (!connectTo(s, o.positional[0], o.port)) return 1;

  // The PC's lines are printed by a thread of their own while this one forwards standard input.
  // When the PC closes, that thread ends the process: this one may be blocked on the keyboard.
  std::thread([&s] {
    asio::error_code ec;
    const StreamEnd end = readLines(s, [](std::string_view line) {
      printLine(line);
      return true;
    }, ec);
    if (end == StreamEnd::Failed) {
      std::fprintf(stderr, "phone: connection failed: %s\n", ec.message().c_str());
      endProcess(1);
    }
    std::fputs("phone: the PC closed the connection\n", stderr);
    endProcess(0);
  }).detach();

  std::string line;
  while (std::getline(std::cin, line)) {
    line += '\n';
    asio::error_code ec;
    asio::write(s, asio::buffer(line), ec);
    if (ec) {
      std::fprintf(stderr, "phone: sending failed: %s\n", ec.message().c_str());
      endProcess(1);
    }
  }
  // Input is over: end our side and give the PC a moment to read it and close, which ends the
  // process from the printing thread.
  asio::error_code ec;
  s.shutdown(tcp::socket::shutdown_send, ec);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  endProcess(0);
}

// ---- Discovery ------------------------------------------------------------------------------

struct FoundPc {
  std::string ip;
  unsigned short port = 0;
};

// Prints a discovery answer once per (kind, sender, text); returns the PC it names, if any.
std::optional<FoundPc> reportAnswer(std::string_view kind, const udp::endpoint& from, std::string_view text,
                                    std::set<std::tuple<std::string, std::string, std::string>>& seen) {
  // A request (ours looping back, or another phone's) is no answer.
  if (isDiscoveryRequest(text)) return std::nullopt;
  const std::string sender = from.address().to_string() + ":" + std::to_string(from.port());
  if (!seen.emplace(std::string(kind), sender, std::string(text)).second) return std::nullopt;

  std::string out(kind);
  out.resize(7, ' ');
  out += sender;
  JsonValue msg;
  if (!parseJson(text, &msg) || msg.kind != JsonKind::Object) {
    printLine(out + "  (not a discovery answer: " + std::to_string(text.size()) + " bytes)");
    return std::nullopt;
  }
  for (const char* key : {"service", "os", "ip", "port"}) {
    out += std::string("  ") + key + "=" + textOf(member(msg, key));
  }
  printLine(out);

  const JsonValue* service = member(msg, "service");
  const JsonValue* ip = member(msg, "ip");
  const JsonValue* port = member(msg, "port");
  if (!service || service->kind != JsonKind::String || service->text != "bramblink") return std::nullopt;
  if (!ip || ip->kind != JsonKind::String || !port || port->kind != JsonKind::Number) return std::nullopt;
  if (!(port->number >= 1 && port->number <= 65535) || port->number != std::floor(port->number)) return std::nullopt;
  return FoundPc{ip->text, static_cast<unsigned short>(port->number)};
}

// Takes one waiting datagram from `s` without blocking; false when none is waiting.
bool receiveNow(udp::socket& s, std::string& text, udp::endpoint& from) {
  std::vector<char> buf(2048);
  asio::error_code ec;
  const std::size_t n = s.receive_from(asio::buffer(buf), from, 0, ec);
  if (ec) return false;
  text.assign(buf.data(), n);
  return true;
}

// Two sockets tell the answers apart exactly: the request leaves from an ephemeral port, where
// only replies to it arrive, while beacons go to port 8766 and reach only the listening socket.
int runDiscover(const Options& o) {
  asio::io_context io;
  asio::error_code ec;

  udp::socket asker(io);
  asker.open(udp::v4(), ec);
  if (!ec) asker.set_option(asio::socket_base::broadcast(true), ec);
  if (!ec) asker.bind({asio::ip::address_v4::any(), 0}, ec);
  if (!ec) asker.non_blocking(true, ec);
  if (ec) {
    std::fprintf(stderr, "phone: cannot open a UDP socket: %s\n", ec.message().c_str());
    return 1;
  }

  udp::socket listener(io);
  listener.open(udp::v4(), ec);
  if (!ec) listener.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) listener.set_option(asio::socket_base::broadcast(true), ec);
  if (!ec) listener.bind({asio::ip::address_v4::any(), discoveryPort}, ec);
  if (!ec) listener.non_blocking(true, ec);
  if (ec) {
    std::fprintf(stderr, "phone: port %u is taken here (%s): listening for replies only, beacons cannot be heard\n",
                 unsigned(discoveryPort), ec.message().c_str());
    asio::error_code ignored;
    listener.close(ignored);
  }

  const udp::endpoint everyone(asio::ip::address_v4::broadcast(), discoveryPort);
  asker.send_to(asio::buffer(discoveryToken.data(), discoveryToken.size()), everyone, 0, ec);
  if (ec) {
    std::fprintf(stderr, "phone: broadcasting the request failed: %s\n", ec.message().c_str());
  } else {
    std::fprintf(stderr, "phone: asked 255.255.255.255:%u, listening for %g s\n", unsigned(discoveryPort), o.seconds);
  }

  std::set<std::tuple<std::string, std::string, std::string>> seen;
  std::optional<FoundPc> first;
  long found = 0;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  while (Clock::now() < end) {
    bool any = false;
    std::string text;
    udp::endpoint from;
    for (auto [sock, kind] : {std::pair<udp::socket*, std::string_view>{&asker, "reply"}, {&listener, "beacon"}}) {
      if (!sock->is_open() || !receiveNow(*sock, text, from)) continue;
      any = true;
      if (auto pc = reportAnswer(kind, from, text, seen)) {
        ++found;
        if (!first) first = pc;
      }
    }
    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  if (!first) {
    std::fprintf(stderr, "phone: no PC answered within %g s\n", o.seconds);
    return 1;
  }
  if (!o.watch) return 0;
  std::fprintf(stderr, "phone: watching %s:%u\n", first->ip.c_str(), unsigned(first->port));
  return watchHost(first->ip, first->port, o.once, o.count);
}

int runCommand(const std::vector<std::string>& args) {
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    printUsage(args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  for (const Command& cmd : commands) {
    if (args[0] != cmd.name) continue;
    Options o;
    const std::string error = parseOptions(cmd, {args.begin() + 1, args.end()}, o);
    if (!error.empty()) {
      std::fprintf(stderr, "phone: %s\nusage: phone %.*s\n", error.c_str(), int(cmd.synopsis.size()),
                   cmd.synopsis.data());
      return 2;
    }
    return cmd.run(o);
  }
  std::fprintf(stderr, "phone: unknown command \"%s\"\n\n", args[0].c_str());
  printUsage(stderr);
  return 2;
}

}  // namespace

#ifdef _WIN32
// Wide arguments, so that a --text holding any character arrives intact as UTF-8.
int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8FromUtf16(argv[i], std::wcslen(argv[i])));
  return runCommand(args);
}
#else
int main(int argc, char** argv) { return runCommand({argv + 1, argv + argc}); }
#endif
