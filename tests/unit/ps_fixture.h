// A desktop for the Photoshop bridge tests: a stand-in powershell.exe in a folder on PATH (the
// fake's file checks read the real file system), the scripted children and pipes, and a reset
// that ends every child and waits for the tasks the bridge started before the next test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake/fake_process.h"
#include "fake/fake_sleep.h"
#include "fake/fake_system.h"
#include "fake/fake_window.h"
#include "powershell/powershell_host.h"
#include "core/state.h"
#include "waiting.h"

// The test's own reading of what a PowerShell host was sent: one Base64 line per script, each
// ended by CR LF, decoded here without the program's encoder; "<not Base64>" for a line that is
// not, "<unended>" for a last line without its CR LF.
inline std::string decodeBase64InTest(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return "<not Base64>";
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned bits = 0;
    int pads = 0;
    for (std::size_t j = i; j < i + 4; ++j) {
      const char c = text[j];
      const bool padding = c == '=' && i + 4 == text.size() && j >= i + 2;
      if (padding) {
        ++pads;
        bits <<= 6;
        continue;
      }
      const auto at = alphabet.find(c);
      if (at == std::string::npos || pads) return "<not Base64>";
      bits = (bits << 6) | static_cast<unsigned>(at);
    }
    out += static_cast<char>(bits >> 16);
    if (pads < 2) out += static_cast<char>((bits >> 8) & 0xFF);
    if (pads < 1) out += static_cast<char>(bits & 0xFF);
  }
  return out;
}

inline std::vector<std::string> scriptsReceived(const std::string& received) {
  std::vector<std::string> out;
  for (std::size_t from = 0; from < received.size();) {
    const std::size_t end = received.find("\r\n", from);
    if (end == std::string::npos) {
      out.push_back("<unended>");
      break;
    }
    out.push_back(decodeBase64InTest(received.substr(from, end - from)));
    from = end + 2;
  }
  return out;
}

// Neither the script queue's task nor the brightness lane has a script to write.
inline bool queueIdle() {
  {
    std::lock_guard lock(brightnessLane.mu);
    if (brightnessLane.busy) return false;
  }
  std::lock_guard lock(psScriptLane.mu);
  return !psScriptLane.busy;
}

inline bool hostStored() {
  std::lock_guard lock(psStdinMu);
  return static_cast<bool>(psPersistentStdin);
}

class PsBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    initSharedState();
    resetFakeSystem();
    resetFakeSleep();
    resetFakeWindows();
    resetFakeProcesses();
    dir = std::filesystem::temp_directory_path() /
          ("bl-ps-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir / "bin");
    placeStandIn();
  }

  void TearDown() override {
    ASSERT_TRUE(eventually(queueIdle));
    for (std::size_t i = 0; i < fakeChildCount(); ++i) fakeEndChild(i);
    initSharedState();  // waits for the hosts' exit waiters and closes the stored pipe
    EXPECT_EQ(fakeOpenHandles(), 0) << "a handle or attribute list was not released";
    EXPECT_EQ(fakeProcessMisuses(), std::vector<std::string>{});
    resetFakeProcesses();
    resetFakeSleep();
    resetFakeWindows();
    resetFakeSystem();
    std::filesystem::remove_all(dir);
  }

  // PATH holds only the stand-in's folder (written with a trailing slash, so the candidate is
  // a plain path of this machine).
  void placeStandIn() {
    std::ofstream(dir / "bin" / "powershell.exe") << "stand-in";
    fakeSystem.environment["PATH"] = standInDir();
  }
  std::string standInDir() const { return (dir / "bin").string() + "/"; }
  std::string standInPath() const { return standInDir() + "powershell.exe"; }

  std::filesystem::path dir;
};
