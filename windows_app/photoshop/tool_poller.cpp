#include "photoshop/tool_poller.h"

// The Photoshop tool poller is not built yet: nothing is started.
void startPhotoshopToolPoller() {}
