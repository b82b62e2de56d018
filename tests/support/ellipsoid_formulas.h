#pragma once

// Textbook ellipsoid formulas for checking the library's conversions independently of the
// geodesy layer it uses. Angles in degrees, lengths in metres.

#include <cmath>

namespace datumshift::test {

struct EllipsoidParams {
    double a;
    double inverseFlattening;
    double E2() const {
        const double f = 1.0 / inverseFlattening;
        return f * (2.0 - f);
    }
};

inline constexpr EllipsoidParams kGrs1980{6378137.0, 298.257222101};

struct Xyz {
    double x, y, z;
};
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

}  // namespace datumshift::test
