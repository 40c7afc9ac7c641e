#pragma once

#include <optional>
#include <string>

// What the phone shows for the foreground application.
struct WindowsContext {
  std::string appName;
  std::string mode;  // one of the seventeen context modes
  std::string subtitle;
  bool isYT = false;
  std::optional<std::string> scrubAction;  // absent or "yt.scrub"
};

// The context of the foreground window; never fails.
WindowsContext detectWindowsContext();
