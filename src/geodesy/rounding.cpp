// Rounding to a number of decimals.

#include "geodesy/rounding.h"

#include <cmath>

namespace datumshift {

namespace {
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                   1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
constexpr double kTwoTo52 = 4503599627370496.0;
}  // namespace

double RoundToDecimals(double value, int decimals) {
    if (decimals < 0 || decimals > 16 || !std::isfinite(value)) {
        return value;
    }
    const double scale = kPowersOfTen[decimals];
    const double scaled = value * scale;
    // A product that overflows to infinity also fails this test, so 1e300 with 16 decimals comes
    // back unchanged.
    if (!(std::fabs(scaled) < kTwoTo52)) {
        return value;
    }
    // The power of ten is an exact double, so dividing rounds once: -0.125 with 2 decimals gives
    // -12.5, -13, then -0.13.
    return std::round(scaled) / scale;
}

}  // namespace datumshift
