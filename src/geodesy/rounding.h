#pragma once

namespace datumshift {

// The nearest multiple of 10^-decimals, ties away from zero. Values whose magnitude times
// 10^decimals is not below 2^52 (or not finite) are returned unchanged.
double RoundToDecimals(double value, int decimals);

}  // namespace datumshift
