// Ellipsoid set-up and the geodetic/geocentric conversions through GeographicLib::Geocentric.

#include "geodesy/ellipsoid.h"

#include <cmath>

#include "geodesy/units.h"

namespace datumshift {

Ellipsoid::Ellipsoid() { Setup(6378137.0, 298.257223563, 0, kInverseFlattening); }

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
    if (!std::isfinite(a_) || !(a_ > 0.0) || !std::isfinite(f_) || !(f_ < 1.0)) {
        return;
    }
    try {
        geocentric_ = GeographicLib::Geocentric(a_, f_);
        usable_ = true;
    } catch (...) {
        usable_ = false;
    }
}

namespace {
bool AllFinite(double a, double b, double c) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}
}  // namespace

bool Ellipsoid::GeodeticToCartesian(double& a, double& b, double& c) const {
    if (!usable_ || !AllFinite(a, b, c)) {
        return false;
    }
    const double lat = a * kDegreesPerRadian;
    if (std::fabs(lat) > 90.0) {
        return false;
    }
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    geocentric_.Forward(lat, b * kDegreesPerRadian, c, x, y, z);
    if (!AllFinite(x, y, z)) {
        return false;
    }
    a = x;
    b = y;
    c = z;
    return true;
}

bool Ellipsoid::CartesianToGeodetic(double& a, double& b, double& c) const {
    if (!usable_ || !AllFinite(a, b, c)) {
        return false;
    }
    double lat = 0.0;
    double lon = 0.0;
    double h = 0.0;
    geocentric_.Reverse(a, b, c, lat, lon, h);
    if (!AllFinite(lat, lon, h)) {
        return false;
    }
    a = lat * kRadiansPerDegree;
    b = lon * kRadiansPerDegree;
    c = h;
    return true;
}

}  // namespace datumshift
