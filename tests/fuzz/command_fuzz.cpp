// Fuzz target for what a phone's commands reach past the wire: the dispatcher and every family
// against the recording fake, the coordinate pairs, the argument quoting and the address handed to
// the default browser. Any broken invariant aborts.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/launch.h"
#include "service/dispatch.h"
#include "commands/input.h"
#include "fake/fake_input.h"
#include "fake/fake_window.h"
#include "core/command_line.h"
#include "core/media_clock.h"
#include "core/state.h"
#include "core/command_reader.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

bool in01(double v) { return v >= 0 && v <= 1; }

// Every action name, to pick one by the input's first byte.
const std::vector<std::string_view>& actionNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (auto family : {generalActions(), pointerActions(), browserActions(), appShortcutActions(), photoshopActions()})
      for (const auto& row : family) out.push_back(row.name);
    return out;
  }();
  return names;
}

// The command's effects are well-formed: every event in the fake's notation (a malformed call is
// logged in full), every key pressed is released, the shared values stay in range.
void checkEffects() {
  std::map<std::string, int> held;
  for (const auto& e : fakeInputEvents()) {
    check(e.find('(') == std::string::npos || e.starts_with("CreateProcessW") || e.starts_with("ShellExecuteExW "),
          "input calls follow the conventions");
    check(!e.starts_with("ShellExecuteExW malformed"), "shell calls are well-formed");
    if (e.ends_with(" down") && !e.starts_with("sleep")) ++held[e.substr(0, e.size() - 5)];
    if (e.ends_with(" up")) --held[e.substr(0, e.size() - 3)];
  }
  for (const auto& [key, n] : held) check(n == 0, "every key pressed is released");
  const MediaClock clock = readMediaClock();
  check(in01(curVolume) && in01(curBrightness) && in01(clock.fraction), "shared values within [0, 1]");
  check(clock.seconds >= 0 && clock.seconds <= curDuration, "media position within the video");
  check(!virtualCurKnown || (virtualCurX >= 0 && virtualCurX <= 1919), "cursor on the screen");
  check(!virtualCurKnown || (virtualCurY >= 0 && virtualCurY <= 1079), "cursor on the screen");
  check(fakeWindows.openProcessHandles == 0, "process handles closed");
}

void fuzzCommand(std::string_view in) {
  resetFakeInput();
  if (!in.empty() && in.front() == '{') {
    if (const auto cmd = parseIncomingCmd(in)) handleCommand(*cmd);
  } else if (in.size() >= 9) {
    IncomingCmd cmd;
    const auto& names = actionNames();
    cmd.Action = names[static_cast<unsigned char>(in[0]) % names.size()];
    double v;
    std::memcpy(&v, in.data() + 1, sizeof v);
    if (std::isfinite(v)) cmd.Value = v;  // the wire carries only finite numbers
    cmd.Text = std::string(in.substr(9));
    handleCommand(cmd);
  }
  endCommandSession();
  // A Photoshop script is sent by the queue's own task: let it finish before the fake is reset,
  // so every input runs against the same state.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    {
      std::lock_guard lock(psScriptLane.mu);
      if (!psScriptLane.busy) break;
    }
    check(std::chrono::steady_clock::now() < giveUp, "the Photoshop script task finishes");
    std::this_thread::yield();
  }
  checkEffects();
}

void fuzzPieces(std::string_view in) {
  if (const auto pair = splitCoordPair(in)) check(std::isfinite(pair->x) && std::isfinite(pair->y), "finite pair");

  const std::string line = quoteWindowsArgument(in);
  if (in.find('\0') == std::string_view::npos) {
    check(line.size() >= 2 || (!in.empty() && line == in), "an argument is never lost");
    check(line.front() != '"' || line.back() == '"', "a quoted argument is closed");
  }

  const std::string url = urlForShell(in);
  for (char c : url) check(static_cast<unsigned char>(c) > 0x20 && c != '"' && c != 0x7F, "nothing splits the address");
  check(url.empty() || url.back() != '\\', "no backslash before the closing quote");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  static const bool once = [] {
    initSharedState();
    resetFakeWindows();
    return true;
  }();
  (void)once;
  fuzzCommand(in);
  fuzzPieces(in);
  return 0;
}
