#include "context/context.h"

#include <mutex>

#include "service/state.h"

// Until foreground detection exists, every snapshot carries the remembered context, which
// starts as the plain desktop.
WindowsContext detectWindowsContext() {
  std::lock_guard lock(contextMu);
  return {lastKnownAppName, lastKnownMode, lastKnownSubtitle, lastKnownIsYT, std::nullopt};
}
