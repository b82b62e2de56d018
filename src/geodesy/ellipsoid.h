#pragma once

// Reference ellipsoids and the conversions between geodetic and geocentric Cartesian coordinates.

#include <cstddef>
#include <cstdint>

#include <GeographicLib/Geocentric.hpp>

#include "geodesy/vector/kernels.h"

namespace datumshift {

// A reference ellipsoid: semi-major axis, its second defining value and the derived f, b and e².
// Conversions work in radians and metres, in place, and return false for non-finite input or
// output.
//
// Geodetic to Cartesian is the closed formula N = a / √(1 − e² sin²φ), X = (N + h) cos φ cos λ,
// Y = (N + h) cos φ sin λ, Z = (N (1 − e²) + h) sin φ, with one sincos per angle; it holds for
// every height, so it needs no other method.
//
// Cartesian to geodetic is closed-form for Earth-like ellipsoids (0 ≤ f ≤ 1/250) and radii from
// a/2 to 10 a: B. R. Bowring's formula (Survey Review 23 (181), 323–327, 1976) started from the
// parametric latitude tan β = a z / (b p) and refined once, and the height along the normal in
// the well-conditioned form of Bowring (Survey Review 28 (218), 202–206, 1985),
// h = p cos φ + z sin φ − a √(1 − e² sin²φ), evaluated as (p − N cos φ) cos φ +
// (z − N (1 − e²) sin φ) sin φ, which rounds less. Evaluated in extended precision the method is
// off by less than 2e-12 m from 1000 km below to 1000 km above the surface and by 5e-10 m at a/2
// (1.5e-9 m for f = 1/250); below a/2 its error grows quickly (6e-9 m at 0.37 a). Other points
// and ellipsoids (near the centre, beyond 10 a, prolate or strongly flattened) go to
// GeographicLib's Geocentric (C. F. F. Karney: H. Vermeille's method, J. Geodesy 76, 451–454,
// 2002, with Karney's changes for all finite inputs).
//
// In double precision both conversions are within 3e-9 m of an extended-precision reference on
// the Earth's ellipsoids from −1 km to 100 km (tests/geodesy_accuracy_test.cpp). A usable
// ellipsoid has a finite a > 0 and a finite f < 1 (a negative f, a prolate ellipsoid, is accepted).
class Ellipsoid {
public:
    // How the second defining value is meant.
    enum Form : int { kInverseFlattening = 0, kSemiMinorAxis = 1 };

    // GRS 80 semi-major axis with the WGS 84 inverse flattening.
    Ellipsoid();
    Ellipsoid(double a, double second, std::uint8_t marker = 0, int form = kInverseFlattening);

    // Stores a and the second value, then derives f, b and e² according to the form flag.
    // A non-finite or degenerate set-up leaves the ellipsoid unusable: conversions fail.
    void Setup(double a, double second, std::uint8_t marker, int form);

    // Replaces the squared first eccentricity; f and b are re-derived from it so that every
    // conversion sees the new value.
    void SetE2(double e2);

    double A() const { return a_; }
    double SecondValue() const { return second_; }
    std::uint8_t Marker() const { return marker_; }
    double F() const { return f_; }
    double InverseFlattening() const { return f_ != 0.0 ? 1.0 / f_ : 0.0; }
    double B() const { return a_ * (1.0 - f_); }
    double E2() const { return e2_; }
    bool IsUsable() const { return usable_; }

    // (latitude, longitude, height) -> (X, Y, Z). Latitude in radians within [−π/2, π/2] (false
    // beyond), longitude in radians (any finite value), height in metres above the ellipsoid;
    // X, Y, Z in metres, geocentric, Z towards the north pole, X through longitude 0.
    bool GeodeticToCartesian(double& a, double& b, double& c) const;
    // (X, Y, Z) in metres -> (latitude, longitude, height): latitude in [−π/2, π/2], longitude in
    // [−π, π] (radians), height in metres above the ellipsoid. Any finite point is accepted.
    bool CartesianToGeodetic(double& a, double& b, double& c) const;
    // The two conversions on each point i < n whose ok[i] is 1, in place: a point the conversion
    // refuses keeps its values and gets ok[i] = 0; points whose ok[i] is 0 are left alone. Within
    // the accuracy of the per-point conversions (and failing the same points): the vector kernels
    // (geodesy/vector) where they are on, the same formulas on 2 to 8 points at once, whose
    // results differ from the per-point ones only by the last bits of the sine, cosine and
    // arctangent (a few 1e-10 m); the points beyond the closed reverse form go per point.
    void GeodeticToCartesianBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n) const;
    void CartesianToGeodeticBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n) const;

private:
    void Derive();
    vector::EllipsoidConstants VectorConstants() const;
    // The closed-form reverse conversion; only for points the closed form covers.
    void ClosedFormToGeodetic(double x, double y, double z, double p2, double& lat, double& lon,
                              double& h) const;

    double a_ = 0.0;
    double second_ = 0.0;
    std::uint8_t marker_ = 0;
    double f_ = 0.0;
    double e2_ = 0.0;
    bool usable_ = false;
    // Derived from a, f and e² by Derive(), for the conversions.
    double oneMinusE2_ = 1.0;  // 1 − e² = (b / a)²
    double oneMinusF_ = 1.0;   // 1 − f = b / a
    double oneMinusF2_ = 1.0;  // (1 − f)²
    double e2A_ = 0.0;         // e² a
    double ep2B_ = 0.0;        // e'² b = e² a / (1 − f)
    double minRadius2_ = 0.0;  // (a / 2)²: the closed form's lower limit
    double maxRadius2_ = 0.0;  // (10 a)²: its upper limit
    bool closedFormReverse_ = false;
    GeographicLib::Geocentric geocentric_;
};

}  // namespace datumshift
