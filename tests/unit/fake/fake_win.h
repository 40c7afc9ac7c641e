// The recording fake of the Windows layer for the native tests: it scripts what the "system"
// returns and records what the program asked of it.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

struct FakeNet {
  std::mutex mu;
  std::string localIP = "192.168.1.20";  // what getLocalIP answers (mu)
  std::atomic<int> connResetDisabled{0};  // disableUdpConnReset calls
  std::atomic<int> socketCancels{0};      // interruptSocketCalls calls
  std::map<std::string, std::string> neighbours;  // the neighbour table: IPv4 text -> MAC text (mu)
  std::atomic<int> neighbourLookups{0};           // neighbourMacAddress calls
};
extern FakeNet& fakeNet;

// Sets the address getLocalIP answers; tasks of the program may be asking at that moment.
void setFakeLocalIP(const std::string& ip);

// Puts `mac` in the neighbour table for `ip`; an empty `mac` takes the entry out.
void setFakeNeighbour(const std::string& ip, const std::string& mac);

struct FakeShell {
  std::atomic<int> refreshes{0};      // refreshControlWindowUI calls
  std::atomic<int> promptUpdates{0};  // approvalPromptChanged calls
  std::atomic<bool> promptShows{true};  // what approvalPromptChanged answers: false, no window to ask with
};
extern FakeShell& fakeShell;
