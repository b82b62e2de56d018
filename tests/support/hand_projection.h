#pragma once

#include <cmath>

#include "support/hand_geodesy.h"

// Textbook formulas, written out independently of the library, for checking its projections and
// its inverse seven-parameter shifts.
namespace datumshift::test {

struct NorthingEasting {
    double northing, easting;
};

// Transverse Mercator by Krüger's series in n = f / (2 − f) to the fourth order (better than a
// tenth of a millimetre within a few hundred kilometres of the central meridian). Angles in
// degrees.
inline NorthingEasting HandTransverseMercator(double a, double inverseFlattening, double lat0Deg,
                                              double lon0Deg, double k0, double falseEasting,
                                              double falseNorthing, double latDeg, double lonDeg) {
    const double f = 1.0 / inverseFlattening;
    const double n = f / (2.0 - f);
    const double n2 = n * n, n3 = n2 * n, n4 = n3 * n;
    const double bigA = a / (1.0 + n) * (1.0 + n2 / 4.0 + n4 / 64.0);
    const double alpha[4] = {n / 2.0 - 2.0 / 3.0 * n2 + 5.0 / 16.0 * n3 + 41.0 / 180.0 * n4,
                             13.0 / 48.0 * n2 - 3.0 / 5.0 * n3 + 557.0 / 1440.0 * n4,
                             61.0 / 240.0 * n3 - 103.0 / 140.0 * n4, 49561.0 / 161280.0 * n4};
    const double e = std::sqrt(f * (2.0 - f));
    const auto xiEta = [&](double phi, double dLambda, double& xi, double& eta) {
        const double t = std::sinh(std::atanh(std::sin(phi)) - e * std::atanh(e * std::sin(phi)));
        const double xiP = std::atan2(t, std::cos(dLambda));
        const double etaP = std::atanh(std::sin(dLambda) / std::sqrt(1.0 + t * t));
        xi = xiP;
        eta = etaP;
        for (int j = 1; j <= 4; ++j) {
            xi += alpha[j - 1] * std::sin(2.0 * j * xiP) * std::cosh(2.0 * j * etaP);
            eta += alpha[j - 1] * std::cos(2.0 * j * xiP) * std::sinh(2.0 * j * etaP);
        }
    };
    double xi = 0.0, eta = 0.0, xi0 = 0.0, eta0 = 0.0;
    xiEta(Rad(latDeg), Rad(lonDeg - lon0Deg), xi, eta);
    xiEta(Rad(lat0Deg), 0.0, xi0, eta0);
    return {falseNorthing + k0 * bigA * (xi - xi0), falseEasting + k0 * bigA * eta};
}

// The inverse of HandCoordinateFrameShift: in = R⁻¹ (out − T) / (1 + s), by fixed-point iteration
// on the small rotation.
inline Xyz HandInverseCoordinateFrameShift(const Xyz& t, const Xyz& rotArcSec, double s, const Xyz& out) {
    const double k = 4.84813681109536e-6;
    const double rx = rotArcSec.x * k, ry = rotArcSec.y * k, rz = rotArcSec.z * k;
    const Xyz v{(out.x - t.x) / (1.0 + s), (out.y - t.y) / (1.0 + s), (out.z - t.z) / (1.0 + s)};
    Xyz in = v;
    for (int i = 0; i < 10; ++i) {
        in = {v.x - (rz * in.y - ry * in.z), v.y - (-rz * in.x + rx * in.z), v.z - (ry * in.x - rx * in.y)};
    }
    return in;
}

}  // namespace datumshift::test
