// One pointer move as the reader task runs it, against the recording fake: the logic's share of a
// move (parse, dispatch, virtual cursor, clamp), without the Windows call itself (measured end to
// end under Wine by tests/system/bench_moves.py).
#include <benchmark/benchmark.h>

#include <string>

#include "service/dispatch.h"
#include "fake/fake_input.h"
#include "fake/fake_window.h"
#include "core/state.h"
#include "core/command_reader.h"

namespace {

void setUp() {
  initSharedState();
  resetFakeWindows();
  resetFakeInput();
}

// The fake logs every call; its log is emptied now and then so that it does not grow.
void trimLog(int64_t i) {
  if ((i & 1023) == 0) clearFakeInputEvents();
}

void BM_MouseMoveLine(benchmark::State& state) {
  setUp();
  const std::string line = R"({"action":"mouse.move","text":"1.25,-0.75"})";
  int64_t i = 0;
  for (auto _ : state) {
    if (auto cmd = parseIncomingCmd(line)) handleCommand(*cmd);
    trimLog(++i);
  }
}
BENCHMARK(BM_MouseMoveLine);

void BM_MouseMoveCommand(benchmark::State& state) {
  setUp();
  IncomingCmd cmd;
  cmd.Action = "mouse.move";
  cmd.Text = "1.25,-0.75";
  int64_t i = 0;
  for (auto _ : state) {
    handleCommand(cmd);
    trimLog(++i);
  }
}
BENCHMARK(BM_MouseMoveCommand);

void BM_FindAction(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(findAction("trackpad.stream_start"));
}
BENCHMARK(BM_FindAction);

}  // namespace
