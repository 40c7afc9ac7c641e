// What a new phone costs when asking is on: the one registry look-up in KnownPhones with
// thousands of phones remembered, hit and miss, with the real registry. Also what forgetting them
// all costs. Leaves KnownPhones as it found none: run it in a prefix that remembers no phones.
//
//   wine known_phones_cost.exe [PHONES] [RUNS]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "shell/known_phones.h"
#include "median_micros.h"

namespace {

std::string phoneName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "02-00-00-%02x-%02x-%02x", (i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff);
  return name;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int phones = argc > 1 ? _wtoi(argv[1]) : 5000;
  const int runs = argc > 2 ? _wtoi(argv[2]) : 2000;
  forgetKnownPhones();
  const auto fillStart = std::chrono::steady_clock::now();
  for (int i = 0; i < phones; ++i) rememberPhone(phoneName(i), "2026-12-15");
  const double fillMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - fillStart).count();
  int i = 0;
  bool found = true;
  const double hit = medianMicros(runs, [&] { found &= isPhoneRemembered(phoneName(i++ % phones)); });
  const double miss = medianMicros(runs, [&] { found &= !isPhoneRemembered("10.9.8.7"); });
  const auto forgetStart = std::chrono::steady_clock::now();
  forgetKnownPhones();
  const double forgetMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - forgetStart).count();
  std::printf("KnownPhones with %d phones (filled in %.0f ms): look-up median %.1f us remembered, %.1f us not; "
              "forgetting all %.1f ms%s\n",
              phones, fillMs, hit, miss, forgetMs, found ? "" : "  (WRONG ANSWERS)");
  return found ? 0 : 1;
}
