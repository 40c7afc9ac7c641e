#include "core/rounding.h"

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
