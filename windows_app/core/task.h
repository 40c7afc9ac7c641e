// The one way the program starts a task (a thread of its own that runs detached).
#pragma once

#include <functional>

// Starts `body` on a new detached task. False when the system refuses another thread (out of
// memory or handles); then `body` never runs and nothing else happens. Every caller has the same
// answer to that: the work it wanted to hand over does not happen now, and the service and the
// other phones carry on; nothing ends the process.
bool startTask(std::function<void()> body);
