#include "win/event.h"

namespace win {

HANDLE CreateEventW(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  return ::CreateEventW(attributes, manualReset, initialState, name);
}
BOOL SetEvent(HANDLE event) { return ::SetEvent(event); }

}  // namespace win
