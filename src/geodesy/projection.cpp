// The Transverse Mercator projection over GeographicLib::TransverseMercator, with its origin and
// false coordinates.

#include "geodesy/projection.h"

#include <cmath>

#include "geodesy/units.h"

namespace datumshift {

namespace {
// The shapes GeographicLib accepts: a > 0, f = 1 / invF below 1 and not negative, k0 > 0.
bool ShapeUsable(double a, double invF, double k0) {
    return std::isfinite(a) && a > 0.0 && std::isfinite(invF) && invF > 1.0 && std::isfinite(k0) &&
           k0 > 0.0;
}

GeographicLib::TransverseMercator MakeTm(double a, double invF, double k0) {
    if (ShapeUsable(a, invF, k0)) {
        try {
            return GeographicLib::TransverseMercator(a, 1.0 / invF, k0);
        } catch (...) {
        }
    }
    return GeographicLib::TransverseMercator(6378137.0, 1.0 / 298.257223563, 1.0);
}
}  // namespace

// Usability is decided in the body: a member initialised after tm_ must not be written while
// tm_ is being built, or its own initialiser would overwrite the value.
Projection::Projection(double a, double inverseFlattening, const double (&parameters)[5])
    : tm_(MakeTm(a, inverseFlattening, parameters[2])),
      lat0_(parameters[0]),
      lon0_(parameters[1]),
      falseEasting_(parameters[3]),
      falseNorthing_(parameters[4]) {
    usable_ = ShapeUsable(a, inverseFlattening, parameters[2]) && tm_.EquatorialRadius() == a &&
              std::isfinite(lat0_) && std::isfinite(lon0_) && std::isfinite(falseEasting_) &&
              std::isfinite(falseNorthing_) && std::fabs(lat0_) <= 90.0;
    if (usable_) {
        double x = 0.0;
        double y = 0.0;
        tm_.Forward(lon0_, lat0_, lon0_, x, y);
        originNorthing_ = y;
        usable_ = std::isfinite(y);
    }
}

bool Projection::GeodeticToGrid(double& a, double& b) const {
    if (!usable_ || !std::isfinite(a) || !std::isfinite(b)) {
        return false;
    }
    const double lat = a * kDegreesPerRadian;
    if (std::fabs(lat) > 90.0) {
        return false;
    }
    double x = 0.0;
    double y = 0.0;
    tm_.Forward(lon0_, lat, b * kDegreesPerRadian, x, y);
    const double northing = y - originNorthing_ + falseNorthing_;
    const double easting = x + falseEasting_;
    if (!std::isfinite(northing) || !std::isfinite(easting)) {
        return false;
    }
    a = northing;
    b = easting;
    return true;
}

bool Projection::GridToGeodetic(double& a, double& b) const {
    if (!usable_ || !std::isfinite(a) || !std::isfinite(b)) {
        return false;
    }
    double lat = 0.0;
    double lon = 0.0;
    tm_.Reverse(lon0_, b - falseEasting_, a - falseNorthing_ + originNorthing_, lat, lon);
    if (!std::isfinite(lat) || !std::isfinite(lon)) {
        return false;
    }
    a = lat * kRadiansPerDegree;
    b = lon * kRadiansPerDegree;
    return true;
}

}  // namespace datumshift
