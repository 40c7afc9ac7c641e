// The pointer path end to end under Wine, as one phone drives it: connects to the service on
// 127.0.0.1:8765 (run it in the service's network namespace), sends mouse.move lines and watches
// the system cursor until each move has been applied. Started by tests/system/bench_moves.py.
//
//   move_latency.exe [COUNT]
//
// Prints: the latency from send to applied move (median and p99) for COUNT single moves sent one
// at a time, and how many of them Wine set back before they could be seen; the rate of COUNT moves
// sent back to back; the lag left after COUNT moves paced at 1000 per second (a backlog shows as a
// lag that grows with COUNT); and the snapshot lines the phone received while the first two runs
// streamed.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<long> linesReceived{0};

double nowMs() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

bool sendLine(SOCKET s, const std::string& line) {
  return send(s, line.data(), static_cast<int>(line.size()), 0) == static_cast<int>(line.size());
}

std::string move(int dx) { return "{\"action\":\"mouse.move\",\"text\":\"" + std::to_string(dx) + ",0\"}\n"; }

// Waits until the cursor's x is `x`; false after `limitMs`.
bool waitForX(int x, double limitMs = 5000) {
  const double end = nowMs() + limitMs;
  POINT p;
  while (nowMs() < end) {
    if (GetCursorPos(&p) && p.x == x) return true;
  }
  return false;
}

int cursorX() {
  POINT p{};
  GetCursorPos(&p);
  return p.x;
}

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int count = argc > 1 ? _wtoi(argv[1]) : 1000;
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa)) return 2;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(8765);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr)) {
    std::printf("cannot connect to the service\n");
    return 3;
  }
  BOOL noDelay = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  std::thread([s] {
    char buf[65536];
    for (;;) {
      const int n = recv(s, buf, sizeof buf, 0);
      if (n <= 0) return;
      linesReceived += static_cast<long>(std::count(buf, buf + n, '\n'));
    }
  }).detach();

  // Start from a known place; the first move reads the cursor.
  SetCursorPos(400, 500);
  Sleep(2000);
  sendLine(s, move(1));
  if (!waitForX(401)) {
    std::printf("the first move was not applied\n");
    return 4;
  }

  // One at a time: latency from send to applied.
  const long linesBefore = linesReceived;
  const double streamStart = nowMs();
  std::vector<double> latency;
  int setBack = 0;
  int x = 401;
  for (int i = 0; i < count; ++i) {
    const int dx = i % 2 ? 1 : -1;
    const double t0 = nowMs();
    sendLine(s, move(dx));
    x += dx;
    if (waitForX(x, 1000)) {
      latency.push_back(nowMs() - t0);
      continue;
    }
    // Under Wine every warp reaches the process whose window is under the pointer as an X
    // crossing event, which that process hands back as the cursor's position. Handed back late,
    // it sets the cursor back to an earlier move's place; and a warp to where that echo put the
    // cursor is skipped, as the cursor is already there. Windows has no such echo. Such a move has
    // no latency to measure: after a pause the service reads the cursor afresh, and the run goes
    // on from where the cursor is. Many of them would be a fault of the service's.
    if (++setBack > count / 100) {
      std::printf("move %d was not applied (cursor at %d, expected %d), %d moves set back\n", i, cursorX(), x,
                  setBack);
      return 5;
    }
    Sleep(2000);
    x = cursorX();
  }
  std::printf("moves one at a time: %d, latency median %.3f ms, p99 %.3f ms, max %.3f ms; set back under Wine: %d\n",
              count, percentile(latency, 0.5), percentile(latency, 0.99), percentile(latency, 1.0), setBack);

  // Back to back: the rate the path sustains.
  double t0 = nowMs();
  for (int i = 0; i < count; ++i) sendLine(s, move(1));
  x = std::min(x + count, 1919);
  if (!waitForX(x)) {
    std::printf("the burst was not applied (cursor at %d, expected %d)\n", cursorX(), x);
    return 6;
  }
  const double burstMs = nowMs() - t0;
  const long snapshots = linesReceived - linesBefore;
  const double streamSeconds = (nowMs() - streamStart) / 1000.0;

  // Paced at 1000 per second: the lag after the last send.
  // Under Wine a warp from this process does not always take while the service's own warps are
  // fresh, so the run starts wherever the cursor is, moving away from the nearer edge first.
  SetCursorPos(400, 500);
  Sleep(2000);  // a pause longer than 1.5 s: the next move re-reads the cursor
  const int first = cursorX() > 960 ? -1 : 1;
  x = cursorX();
  t0 = nowMs();
  for (int i = 0; i < count; ++i) {
    while (nowMs() < t0 + i) {
    }
    const int dx = i % 2 ? -first : first;
    sendLine(s, move(dx));
    x += dx;
  }
  const double lastSend = nowMs();
  if (!waitForX(x)) {
    std::printf("the paced moves were not applied (cursor at %d, expected %d)\n", cursorX(), x);
    return 7;
  }
  const double lag = nowMs() - lastSend;

  std::printf("moves back to back: %d in %.1f ms, %.0f moves/s\n", count, burstMs, 1000.0 * count / burstMs);
  std::printf("moves paced at 1000/s: %d, lag after the last send %.3f ms\n", count, lag);
  std::printf("snapshot lines received while the first two runs streamed (%.1f s): %ld\n", streamSeconds,
              snapshots);
  closesocket(s);
  WSACleanup();
  return 0;
}
