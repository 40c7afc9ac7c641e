#include "core/task.h"

#include <exception>
#include <thread>

bool startTask(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::exception&) {
    // std::system_error when no thread can be made, std::bad_alloc when its state cannot.
    return false;
  }
}
