#pragma once

#include <cmath>

// Textbook formulas, written out independently of the library, for checking its geodesy.
namespace datumshift::test {

struct Xyz {
    double x, y, z;
};

// Geodetic (radians, metres) to Cartesian on an ellipsoid given by a and e²:
// N = a / √(1 − e² sin²φ), X = (N + h) cos φ cos λ, Y = (N + h) cos φ sin λ, Z = (N(1 − e²) + h) sin φ.
inline Xyz HandGeodeticToCartesian(double a, double e2, double lat, double lon, double h) {
    const double sinLat = std::sin(lat);
    const double n = a / std::sqrt(1.0 - e2 * sinLat * sinLat);
    return {(n + h) * std::cos(lat) * std::cos(lon), (n + h) * std::cos(lat) * std::sin(lon),
            (n * (1.0 - e2) + h) * sinLat};
}

// Seven-parameter shift in the coordinate frame convention, rotations in arc-seconds:
// out = T + (1 + s) · R · in with R = [[1, rz, −ry], [−rz, 1, rx], [ry, −rx, 1]].
inline Xyz HandCoordinateFrameShift(const Xyz& t, const Xyz& rotArcSec, double s, const Xyz& in) {
    const double k = 4.84813681109536e-6;
    const double rx = rotArcSec.x * k;
    const double ry = rotArcSec.y * k;
    const double rz = rotArcSec.z * k;
    return {t.x + (1.0 + s) * (in.x + rz * in.y - ry * in.z),
            t.y + (1.0 + s) * (-rz * in.x + in.y + rx * in.z),
            t.z + (1.0 + s) * (ry * in.x - rx * in.y + in.z)};
}

inline double Distance(const Xyz& p, const Xyz& q) {
    return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                     (p.z - q.z) * (p.z - q.z));
}

}  // namespace datumshift::test
