// The median of a call's time over many runs: what the Windows-path benches print.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

// Median microseconds of `runs` calls of `f`.
template <typename F>
double medianMicros(int runs, F f) {
  std::vector<double> micros;
  micros.reserve(runs);
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  return micros[micros.size() / 2];
}
