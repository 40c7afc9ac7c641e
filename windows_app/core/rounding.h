// Rounding of computed values to the whole numbers the phone and the scripts see.
#pragma once

#include <cstdint>

// The nearest integer, halves away from zero. Values beyond the 64-bit range give its ends and
// NaN gives 0, so no input has undefined behaviour.
int64_t roundHalfAway(double v);
