#pragma once

// Reference ellipsoids and the conversions between geodetic and geocentric Cartesian coordinates.

#include <cstdint>

#include <GeographicLib/Geocentric.hpp>

namespace datumshift {

// A reference ellipsoid: semi-major axis, its second defining value and the derived f, b and e².
// Conversions work in radians and metres, in place, and return false for non-finite input or
// output.
//
// The conversions are GeographicLib's Geocentric (C. F. F. Karney): the forward one in closed
// form, the reverse one by H. Vermeille's method (J. Geodesy 76, 451–454, 2002) with Karney's
// changes for all finite inputs. GeographicLib bounds their error by 7 nm for points within
// 5000 km of the surface of the WGS 84 ellipsoid; the radian–degree conversion around them adds
// rounding of the same order. A usable ellipsoid has a finite a > 0 and a finite f < 1 (a
// negative f, a prolate ellipsoid, is accepted).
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

private:
    void Derive();

    double a_ = 0.0;
    double second_ = 0.0;
    std::uint8_t marker_ = 0;
    double f_ = 0.0;
    double e2_ = 0.0;
    bool usable_ = false;
    GeographicLib::Geocentric geocentric_;
};

}  // namespace datumshift
