#pragma once

// The test a datum applies to the geodetic coordinates it gives or takes: they must be a position
// on the globe. A damaged grid, or a polynomial far from its area, can move a point beyond a
// pole or to a value that is not a number; such a result is a failure, never passed on.

#include <cmath>

#include "geodesy/units.h"

namespace datumshift {

// True when the latitude and longitude (radians) and the height (metres) are finite and the
// latitude lies within ±90°. The latitude is tested in degrees, as the ellipsoid conversions test
// it, so that both accept and refuse the same values (π/2 in double lies a hair below the pole).
inline bool IsGeodeticPosition(double latitude, double longitude, double height) {
    return std::fabs(latitude * kDegreesPerRadian) <= 90.0 && std::isfinite(longitude) && std::isfinite(height);
}

}  // namespace datumshift
