// Ellipsoid set-up and the geodetic/geocentric conversions: closed forms of our own, with
// GeographicLib::Geocentric for the points and ellipsoids the closed reverse form does not cover.

#include "geodesy/ellipsoid.h"

#include <cmath>

#include "geodesy/units.h"
#include "geodesy/vector/kernels.h"
#include "os/point_blocks.h"

namespace datumshift {

namespace {

// Limits of the closed-form reverse conversion, in radius over a and in flattening; beyond them
// GeographicLib answers (the header gives the errors behind these values). The upper radius limit
// keeps the closed form to the radii the accuracy tests cover (geostationary orbit is 6.6 a).
constexpr double kClosedFormMinRadius = 0.5;
constexpr double kClosedFormMaxRadius = 10.0;
constexpr double kClosedFormMaxFlattening = 1.0 / 250.0;
// Semi-major axes for which every product the closed form takes stays far from overflow and
// underflow: the largest is the 12th power of the radius, from (a/2)^12 to (10 a)^12.
constexpr double kClosedFormMinA = 1e-20;
constexpr double kClosedFormMaxA = 1e20;
constexpr double kPi = 3.14159265358979323846;

// 1 / √(1 − w) as its binomial series Σ C(2k, k) (w / 4)^k to the 7th power, for 0 ≤ w ≤ e² of
// the ellipsoids the closed reverse form takes (f ≤ 1/250, e² < 0.008): the first term left out
// is below 0.2 · 0.008⁸ = 3.4e-18, far under the rounding of a double. Grouped in powers of w² and
// w⁴, so that its chain of dependent operations is shorter than a square root and a division.
inline double InverseSqrtOneMinus(double w) {
    constexpr double c1 = 1.0 / 2.0;
    constexpr double c2 = 3.0 / 8.0;
    constexpr double c3 = 5.0 / 16.0;
    constexpr double c4 = 35.0 / 128.0;
    constexpr double c5 = 63.0 / 256.0;
    constexpr double c6 = 231.0 / 1024.0;
    constexpr double c7 = 429.0 / 2048.0;
    const double w2 = w * w;
    const double w4 = w2 * w2;
    const double low = (c2 + c3 * w) * w2 + c1 * w;
    const double high = (c4 + c5 * w) + (c6 + c7 * w) * w2;
    return 1.0 + (low + high * w4);
}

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
    e2AOneMinusF3_ = e2A_ * oneMinusF2_ * oneMinusF_;
    minRadius2_ = (kClosedFormMinRadius * a_) * (kClosedFormMinRadius * a_);
    maxRadius2_ = (kClosedFormMaxRadius * a_) * (kClosedFormMaxRadius * a_);
    closedFormReverse_ = f_ >= 0.0 && f_ <= kClosedFormMaxFlattening && a_ >= kClosedFormMinA &&
                         a_ <= kClosedFormMaxA;
    seriesN_ = e2_ >= 0.0 && e2_ <= kClosedFormMaxFlattening * (2.0 - kClosedFormMaxFlattening);
    usable_ = true;
}

double Ellipsoid::PrimeVerticalRadius(double e2Sin2) const {
    return seriesN_ ? a_ * InverseSqrtOneMinus(e2Sin2) : a_ / std::sqrt(1.0 - e2Sin2);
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
    const double n = PrimeVerticalRadius(e2_ * (sinLat * sinLat));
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
//
// Only the direction of each pair (sin β, cos β) matters, so it is taken unnormalised: with
// (s, c) ∝ (sin β, cos β) of squared radius q, a step gives (z + e'² b s³ / (q √q),
// p − e² a c³ / (q √q)); the cubes run beside the square root, and only one division follows it.
// In the first step even that is left out, the pair multiplied by q √q (its rounding only moves
// β, on which φ depends weakly); the scale then grows to the 12th power of the radius, which the
// limits on a keep within range.
void Ellipsoid::ClosedFormToGeodetic(double x, double y, double z, double p2, double& lat,
                                     double& lon, double& h) const {
    // The longitude first: it depends on nothing below and runs beside it. It comes from the
    // half angle, tan(λ/2) = y / (x + p) = (p − x) / y, as one arctangent of a ratio (glibc's atan
    // is markedly cheaper than its atan2). The ratio is taken as y / (|x| + p), which never
    // cancels: λ = 2 atan(t) when x ≥ 0 and sign(y) π − 2 atan(t) when x < 0. On the axis the
    // ratio is y itself (±0), which gives what atan2 gives there, signs of zero included.
    const double p = std::sqrt(p2);
    const double halfDen = std::fabs(x) + p;
    const double halfTan = std::atan(halfDen > 0.0 ? y / halfDen : y);
    lon = std::signbit(x) ? std::copysign(kPi, y) - 2.0 * halfTan : 2.0 * halfTan;
    // The first step from (s, c) = (z, (1 − f) p); c³ = (1 − f)³ p p², and the common factor p
    // is taken out of the cosine side.
    const double q1 = z * z + oneMinusF2_ * p2;
    const double q1r1 = q1 * std::sqrt(q1);
    const double num1 = z * (q1r1 + ep2B_ * (z * z));
    const double den1 = p * (q1r1 - e2AOneMinusF3_ * p2);
    // The refinement from tan β = (1 − f) tan φ: (s, c) = ((1 − f) num1, den1).
    const double s2 = oneMinusF_ * num1;
    const double q2 = s2 * s2 + den1 * den1;
    // Here the corrections are scaled down to z and p, which then enter unrounded: the latitude
    // rounds as little as it can.
    const double scale2 = 1.0 / (q2 * std::sqrt(q2));
    const double num = z + ep2B_ * (s2 * s2 * s2) * scale2;
    const double den = p - e2A_ * (den1 * den1 * den1) * scale2;
    // den > 0 (+0 on the axis, where num / den is ±∞), so the plain arctangent of the ratio is
    // the latitude.
    lat = std::atan(num / den);
    // The height is insensitive to small errors of φ but not to a sin/cos pair off the unit
    // circle, so both are divided by their radius ρ rather than taken from φ. 1 − e² sin²φ is
    // taken as 1 − e² num² / ρ², from ρ² rather than from sin φ, so that its reciprocal and ρ's
    // square root run side by side (the division's rounding is scaled down by e²). N is computed
    // as the forward conversion computes it, so that a round trip's roundings largely cancel.
    const double rho2 = num * num + den * den;
    const double rho = std::sqrt(rho2);
    const double n = PrimeVerticalRadius(e2_ * ((num * num) / rho2));
    const double sinLat = num / rho;
    const double cosLat = den / rho;
    h = (p - n * cosLat) * cosLat + (z - n * oneMinusE2_ * sinLat) * sinLat;
}

namespace {

// The points a vector kernel left to the per-point code (ok[i] == kLeftToScalar), converted so.
template <typename Convert>
void LeftToScalar(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n, Convert convert) {
    for (std::size_t i = 0; i < n; ++i) {
        if (ok[i] == vector::kLeftToScalar) {
            ok[i] = 1;
            EachPointOfBlock(a + i, b + i, c + i, ok + i, 1, convert);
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
        EachPointOfBlock(a, b, c, ok, n, convert);
        return;
    }
    vector::GeodeticToCartesian(VectorConstants(), a, b, c, ok, n);
    LeftToScalar(a, b, c, ok, n, convert);
}

void Ellipsoid::CartesianToGeodeticBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n) const {
    const auto convert = [this](double& x, double& y, double& z) { return CartesianToGeodetic(x, y, z); };
    if (!usable_ || !closedFormReverse_ || !vector::Enabled()) {
        EachPointOfBlock(a, b, c, ok, n, convert);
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
