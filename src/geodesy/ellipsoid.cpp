// Ellipsoid set-up and the geodetic/geocentric conversions: closed forms of our own, with
// GeographicLib::Geocentric for the points and ellipsoids the closed reverse form does not cover.

#include "geodesy/ellipsoid.h"

#include <cmath>

#include "geodesy/units.h"
#include "geodesy/vector/kernels.h"

namespace datumshift {

namespace {

// Limits of the closed-form reverse conversion, in radius over a and in flattening; beyond them
// GeographicLib answers (the header gives the errors behind these values). The upper radius limit
// keeps the closed form to the radii the accuracy tests cover (geostationary orbit is 6.6 a).
constexpr double kClosedFormMinRadius = 0.5;
constexpr double kClosedFormMaxRadius = 10.0;
constexpr double kClosedFormMaxFlattening = 1.0 / 250.0;
// Semi-major axes for which every square the closed form takes, up to (10 a)², stays far from
// overflow and underflow.
constexpr double kClosedFormMinA = 1e-100;
constexpr double kClosedFormMaxA = 1e100;

bool AllFinite(double a, double b, double c) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

// One evaluation for both functions of an angle (glibc's sincos; elsewhere GCC fuses the pair).
inline void SinCos(double angle, double& s, double& c) {
#if defined(__GLIBC__)
    ::sincos(angle, &s, &c);
#else
    s = std::sin(angle);
    c = std::cos(angle);
#endif
}

}  // namespace

Ellipsoid::Ellipsoid() {
    Setup(6378137.0, 298.257223563, 0, kInverseFlattening);
}

Ellipsoid::Ellipsoid(double a, double second, std::uint8_t marker, int form) {
    Setup(a, second, marker, form);
}

void Ellipsoid::Setup(double a, double second, std::uint8_t marker, int form) {
    a_ = a;
    second_ = second;
    marker_ = marker;
    if (form == kSemiMinorAxis) {
        f_ = (a != 0.0) ? (a - second) / a : 0.0;
    } else {
        f_ = (second != 0.0) ? 1.0 / second : 0.0;
    }
    e2_ = f_ * (2.0 - f_);
    Derive();
}

void Ellipsoid::SetE2(double e2) {
    e2_ = e2;
    f_ = (e2 >= 0.0 && e2 < 1.0) ? 1.0 - std::sqrt(1.0 - e2) : std::nan("");
    Derive();
}

void Ellipsoid::Derive() {
    usable_ = false;
    closedFormReverse_ = false;
    if (!std::isfinite(a_) || !(a_ > 0.0) || !std::isfinite(f_) || !(f_ < 1.0)) {
        return;
    }
    try {
        geocentric_ = GeographicLib::Geocentric(a_, f_);
    } catch (...) {
        return;
    }
    // Everything from e² as stored, which a caller may have replaced (SetE2): the conversions
    // then use that value, with f re-derived from it.
    oneMinusE2_ = 1.0 - e2_;
    oneMinusF_ = 1.0 - f_;
    oneMinusF2_ = oneMinusF_ * oneMinusF_;
    e2A_ = e2_ * a_;
    ep2B_ = e2A_ / oneMinusF_;
    minRadius2_ = (kClosedFormMinRadius * a_) * (kClosedFormMinRadius * a_);
    maxRadius2_ = (kClosedFormMaxRadius * a_) * (kClosedFormMaxRadius * a_);
    closedFormReverse_ = f_ >= 0.0 && f_ <= kClosedFormMaxFlattening && a_ >= kClosedFormMinA &&
                         a_ <= kClosedFormMaxA;
    usable_ = true;
}

bool Ellipsoid::GeodeticToCartesian(double& a, double& b, double& c) const {
    if (!usable_ || !AllFinite(a, b, c)) {
        return false;
    }
    // The latitude limit in degrees, as the conversions have always tested it: π/2 in double
    // rounds below the pole and is accepted.
    if (std::fabs(a * kDegreesPerRadian) > 90.0) {
        return false;
    }
    double sinLat = 0.0;
    double cosLat = 0.0;
    double sinLon = 0.0;
    double cosLon = 0.0;
    SinCos(a, sinLat, cosLat);
    SinCos(b, sinLon, cosLon);
    const double n = a_ / std::sqrt(1.0 - e2_ * sinLat * sinLat);
    const double q = (n + c) * cosLat;
    const double x = q * cosLon;
    const double y = q * sinLon;
    const double z = (n * oneMinusE2_ + c) * sinLat;
    if (!AllFinite(x, y, z)) {
        return false;
    }
    a = x;
    b = y;
    c = z;
    return true;
}

// With p the distance from the axis and β the parametric latitude of the foot of the normal, the
// normal through the point passes through the meridian's centre of curvature
// (e² a cos³β, −e'² b sin³β), so tan φ = (z + e'² b sin³β) / (p − e² a cos³β) exactly when β is
// right, and tan β = (1 − f) tan φ gives the next β. The start tan β = z / ((1 − f) p) is exact on
// the surface; one Bowring step and one refinement leave only rounding at the radii admitted
// here. p ≥ 0 and, above a/2, p − e² a cos³β > 0, so φ comes out in [−π/2, π/2], ±π/2 on the
// axis.
void Ellipsoid::ClosedFormToGeodetic(double x, double y, double z, double p2, double& lat,
                                     double& lon, double& h) const {
    const double p = std::sqrt(p2);
    // The first step from tan β = z / ((1 − f) p): the radius of (sin β, cos β) given up to a
    // factor is taken from p² rather than p, so that both square roots run side by side. β itself
    // need not be exact (φ depends on it only weakly), so a reciprocal will do.
    const double scale1 = 1.0 / std::sqrt(z * z + oneMinusF2_ * p2);
    const double sinBeta1 = z * scale1;
    const double cosBeta1 = (oneMinusF_ * p) * scale1;
    const double num1 = z + ep2B_ * (sinBeta1 * sinBeta1 * sinBeta1);
    const double den1 = p - e2A_ * (cosBeta1 * cosBeta1 * cosBeta1);
    // The refinement from tan β = (1 − f) tan φ: (num, den) ∝ (sin φ, cos φ).
    const double tanNum = oneMinusF_ * num1;
    const double scale2 = 1.0 / std::sqrt(tanNum * tanNum + den1 * den1);
    const double sinBeta2 = tanNum * scale2;
    const double cosBeta2 = den1 * scale2;
    const double num = z + ep2B_ * (sinBeta2 * sinBeta2 * sinBeta2);
    const double den = p - e2A_ * (cosBeta2 * cosBeta2 * cosBeta2);
    lat = std::atan2(num, den);
    lon = std::atan2(y, x);
    // The height is insensitive to small errors of φ but not to a sin/cos pair off the unit
    // circle, so both are divided by their radius ρ rather than taken from φ. 1 − e² sin²φ is
    // taken as 1 − e² num² / ρ², from ρ² rather than from sin φ, so that its reciprocal and ρ's
    // square root run side by side (the division's rounding is scaled down by e²).
    const double rho2 = num * num + den * den;
    const double rho = std::sqrt(rho2);
    const double n = a_ / std::sqrt(1.0 - e2_ * ((num * num) / rho2));
    const double sinLat = num / rho;
    const double cosLat = den / rho;
    h = (p - n * cosLat) * cosLat + (z - n * oneMinusE2_ * sinLat) * sinLat;
}

namespace {

// One conversion on each point of a block whose ok is set, on copies kept only when it succeeds.
template <typename Convert>
void EachOfBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n, Convert convert) {
    for (std::size_t i = 0; i < n; ++i) {
        if (ok[i] == 0) {
            continue;
        }
        double x = a[i];
        double y = b[i];
        double z = c[i];
        if (convert(x, y, z)) {
            a[i] = x;
            b[i] = y;
            c[i] = z;
        } else {
            ok[i] = 0;
        }
    }
}

// The points a vector kernel left to the per-point code (ok[i] == kLeftToScalar), converted so.
template <typename Convert>
void LeftToScalar(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n, Convert convert) {
    for (std::size_t i = 0; i < n; ++i) {
        if (ok[i] == vector::kLeftToScalar) {
            ok[i] = 1;
            EachOfBlock(a + i, b + i, c + i, ok + i, 1, convert);
        }
    }
}

}  // namespace

vector::EllipsoidConstants Ellipsoid::VectorConstants() const {
    vector::EllipsoidConstants k;
    k.a = a_;
    k.e2 = e2_;
    k.oneMinusE2 = oneMinusE2_;
    k.oneMinusF = oneMinusF_;
    k.oneMinusF2 = oneMinusF2_;
    k.e2A = e2A_;
    k.ep2B = ep2B_;
    k.minRadius2 = minRadius2_;
    k.maxRadius2 = maxRadius2_;
    return k;
}

void Ellipsoid::GeodeticToCartesianBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n) const {
    const auto convert = [this](double& x, double& y, double& z) { return GeodeticToCartesian(x, y, z); };
    if (!usable_ || !vector::Enabled()) {
        EachOfBlock(a, b, c, ok, n, convert);
        return;
    }
    vector::GeodeticToCartesian(VectorConstants(), a, b, c, ok, n);
    LeftToScalar(a, b, c, ok, n, convert);
}

void Ellipsoid::CartesianToGeodeticBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n) const {
    const auto convert = [this](double& x, double& y, double& z) { return CartesianToGeodetic(x, y, z); };
    if (!usable_ || !closedFormReverse_ || !vector::Enabled()) {
        EachOfBlock(a, b, c, ok, n, convert);
        return;
    }
    vector::CartesianToGeodetic(VectorConstants(), a, b, c, ok, n);
    LeftToScalar(a, b, c, ok, n, convert);
}

bool Ellipsoid::CartesianToGeodetic(double& a, double& b, double& c) const {
    if (!usable_ || !AllFinite(a, b, c)) {
        return false;
    }
    double lat = 0.0;
    double lon = 0.0;
    double h = 0.0;
    const double p2 = a * a + b * b;
    const double r2 = p2 + c * c;
    if (closedFormReverse_ && r2 >= minRadius2_ && r2 <= maxRadius2_) {
        ClosedFormToGeodetic(a, b, c, p2, lat, lon, h);
    } else {
        geocentric_.Reverse(a, b, c, lat, lon, h);
        lat *= kRadiansPerDegree;
        lon *= kRadiansPerDegree;
    }
    if (!AllFinite(lat, lon, h)) {
        return false;
    }
    a = lat;
    b = lon;
    c = h;
    return true;
}

}  // namespace datumshift
