// The recording fake of the Windows layer for the native tests: it scripts what the "system"
// returns and records what the program asked of it.
#pragma once

#include <atomic>

struct FakeNet {
  std::atomic<int> keepAliveSet{0};      // setTcpKeepAlive calls
  std::atomic<int> connResetDisabled{0};  // disableUdpConnReset calls
};
extern FakeNet fakeNet;

struct FakeShell {
  std::atomic<int> refreshes{0};  // refreshControlWindowUI calls
};
extern FakeShell fakeShell;
