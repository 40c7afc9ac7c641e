#include "telemetry/telemetry.h"

// Until sampling exists the figures keep their start-up values.
void sampleWindowsHardwareTelemetry() {}
