#pragma once

// The part of LocalDatum::Transform that every datum family shares: work on copies of the three
// values, run the conversion of the requested direction, and write the copies back only when it
// succeeded, so that on false the caller's values are unchanged. A family supplies its own
// conversions as callables taking (x, y, z) by reference and returning false on failure; they
// are inlined, so the per-point path gains no call.

#include "core/datum_status.h"
#include "datums/common/geodetic_position.h"
#include "geodesy/ellipsoid.h"

namespace datumshift {

// The four directions, each from its own conversion; the geodetic coordinates of direction 3 are
// refused unless they are a position (IsGeodeticPosition). Any other direction is refused.
template <class GlobalToLocal, class LocalToGlobal, class GeodeticToCartesian, class CartesianToGeodetic>
inline bool RunDirection(double& a, double& b, double& c, TransformDirection direction,
                         GlobalToLocal&& globalToLocal, LocalToGlobal&& localToGlobal,
                         GeodeticToCartesian&& geodeticToCartesian,
                         CartesianToGeodetic&& cartesianToGeodetic) {
    double x = a;
    double y = b;
    double z = c;
    bool ok = false;
    switch (direction) {
        case GlobalToLocalCartesian: ok = globalToLocal(x, y, z); break;
        case LocalToGlobalCartesian: ok = localToGlobal(x, y, z); break;
        case LocalGeodeticToCartesian: ok = geodeticToCartesian(x, y, z); break;
        // Every family's geodetic result must be a position: a damaged grid can move a point
        // beyond a pole or to a value that is not a number.
        case LocalCartesianToGeodetic: ok = cartesianToGeodetic(x, y, z) && IsGeodeticPosition(x, y, z); break;
        default: return false;
    }
    // A failed conversion (non-finite input or result) is reported, never passed on as success.
    if (!ok) {
        return false;
    }
    a = x;
    b = y;
    c = z;
    return true;
}

// Directions 0 and 1 from the family's conversions, directions 2 and 3 as plain conversions on
// the datum's local ellipsoid.
template <class GlobalToLocal, class LocalToGlobal>
inline bool RunDirectionOnEllipsoid(double& a, double& b, double& c, TransformDirection direction,
                                    const Ellipsoid& local, GlobalToLocal&& globalToLocal,
                                    LocalToGlobal&& localToGlobal) {
    return RunDirection(
        a, b, c, direction, globalToLocal, localToGlobal,
        [&local](double& x, double& y, double& z) { return local.GeodeticToCartesian(x, y, z); },
        [&local](double& x, double& y, double& z) { return local.CartesianToGeodetic(x, y, z); });
}

}  // namespace datumshift
