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

// Ellipsoids given by a and 1/f, angles in degrees (used by the polynomial-datum tests).
struct EllipsoidParams {
    double a;
    double inverseFlattening;
    double E2() const {
        const double f = 1.0 / inverseFlattening;
        return f * (2.0 - f);
    }
};

inline constexpr EllipsoidParams kGrs1980{6378137.0, 298.257222101};

struct Llh {
    double latDeg, lonDeg, h;
};

inline constexpr double kPi = 3.14159265358979323846;
inline double Rad(double deg) { return deg * kPi / 180.0; }
inline double Deg(double rad) { return rad * 180.0 / kPi; }

// X = (N + h) cos φ cos λ, Y = (N + h) cos φ sin λ, Z = (N (1 − e²) + h) sin φ.
inline Xyz ClosedToXyz(const EllipsoidParams& e, const Llh& p) {
    const double e2 = e.E2();
    const double phi = Rad(p.latDeg);
    const double lam = Rad(p.lonDeg);
    const double n = e.a / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
    return {(n + p.h) * std::cos(phi) * std::cos(lam), (n + p.h) * std::cos(phi) * std::sin(lam),
            (n * (1.0 - e2) + p.h) * std::sin(phi)};
}

// The usual fixed-point iteration on φ = atan2(Z, p (1 − e² N / (N + h))); for latitudes away
// from the poles.
inline Llh ClosedFromXyz(const EllipsoidParams& e, const Xyz& c) {
    const double e2 = e.E2();
    const double p = std::hypot(c.x, c.y);
    double phi = std::atan2(c.z, p * (1.0 - e2));
    double h = 0.0;
    for (int i = 0; i < 30; ++i) {
        const double n = e.a / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
        h = p / std::cos(phi) - n;
        phi = std::atan2(c.z, p * (1.0 - e2 * n / (n + h)));
    }
    const double n = e.a / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
    h = p / std::cos(phi) - n;
    return {Deg(phi), Deg(std::atan2(c.y, c.x)), h};
}

// The same conversions with radians, for callers that work in the library's units.
struct LatLonH {
    double lat, lon, h;
};

inline Xyz HandToCartesian(const EllipsoidParams& e, const LatLonH& p) {
    return HandGeodeticToCartesian(e.a, e.E2(), p.lat, p.lon, p.h);
}

inline LatLonH HandToGeodetic(const EllipsoidParams& e, const Xyz& c) {
    const Llh d = ClosedFromXyz(e, c);
    return {Rad(d.latDeg), Rad(d.lonDeg), d.h};
}

inline double Distance(const Xyz& p, const Xyz& q) {
    return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                     (p.z - q.z) * (p.z - q.z));
}

}  // namespace datumshift::test
