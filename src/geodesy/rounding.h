#pragma once

// Rounding to a number of decimals (grid steps, cell positions and header values of the grid
// families).

namespace datumshift {

// The nearest multiple of 10^-decimals, ties away from zero: round(value · 10^d) / 10^d, so the
// result is the double nearest that quotient. Values whose magnitude times 10^decimals is not
// below 2^52 (a double has no fraction left to round there) or that are not finite, and decimals
// outside 0..16, are returned unchanged.
double RoundToDecimals(double value, int decimals);

}  // namespace datumshift
