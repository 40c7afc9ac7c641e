#include "screen/stream.h"

// Screen streaming is not built yet: the task ends at once.
void runScreenStreamLoop() {}
