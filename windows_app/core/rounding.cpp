#include "core/rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>

int64_t roundHalfAway(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // 2^63 is exactly representable; every double below it converts without overflow.
  if (r >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

int32_t roundToInt32(double v) {
  return static_cast<int32_t>(std::clamp<int64_t>(roundHalfAway(v), std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int32_t truncToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}
