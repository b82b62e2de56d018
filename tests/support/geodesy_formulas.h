#pragma once

// Closed formulas for checking results independently of the geodesy library.

#include <cmath>

namespace datumshift::test {

struct Cartesian {
    double x, y, z;
};

// Geodetic (radians, metres) to Cartesian on the ellipsoid (a, 1/f).
inline Cartesian GeodeticToCartesianByFormula(double a, double inverseFlattening, double lat, double lon,
                                              double h) {
    const double f = 1.0 / inverseFlattening;
    const double e2 = f * (2.0 - f);
    const double sinLat = std::sin(lat);
    const double n = a / std::sqrt(1.0 - e2 * sinLat * sinLat);
    return {(n + h) * std::cos(lat) * std::cos(lon), (n + h) * std::cos(lat) * std::sin(lon),
            (n * (1.0 - e2) + h) * sinLat};
}

inline double Distance(const Cartesian& p, double x, double y, double z) {
    return std::sqrt((p.x - x) * (p.x - x) + (p.y - y) * (p.y - y) + (p.z - z) * (p.z - z));
}

inline constexpr double kRad = 0.017453292519943295;  // radians per degree

}  // namespace datumshift::test
