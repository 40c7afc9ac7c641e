// Rounding of computed values to the whole numbers the phone and the scripts see.
#pragma once

#include <cstdint>

// The nearest integer, halves away from zero. Values beyond the 64-bit range give its ends and
// NaN gives 0, so no input has undefined behaviour.
int64_t roundHalfAway(double v);

// The same nearest integer as a signed 32-bit value (a pixel, a screen coordinate, a percentage),
// saturating at the ends of that range: huge phone values must not reach an undefined conversion.
int32_t roundToInt32(double v);

// `v` truncated toward zero into a signed 32-bit value, saturating like roundToInt32 (NaN gives 0).
// For amounts that must never grow by rounding up, as a wheel turn's.
int32_t truncToInt32(double v);
