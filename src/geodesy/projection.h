#pragma once

// The Transverse Mercator projection with a latitude of origin, false easting and false northing.

#include <GeographicLib/TransverseMercator.hpp>

namespace datumshift {

// Transverse Mercator projection. Parameters in order: latitude of origin (degrees), central
// meridian (degrees), scale factor on the central meridian, false easting (m), false northing (m).
//
// The projection is GeographicLib's TransverseMercator: Krüger's series extended to sixth order
// (C. F. F. Karney, "Transverse Mercator with an accuracy of a few nanometers", J. Geodesy 85,
// 475–485, 2011), whose error GeographicLib bounds by 5 nm within 35° of the central meridian.
// The series stops converging about 82.6° from the central meridian (WGS 84); GeographicLib
// advises against use beyond about 75°. GeographicLib projects from the equator: the northing of
// the latitude of origin is subtracted and the false easting and northing are added here.
class Projection {
public:
    // `a` in metres and its inverse flattening; usable when a > 0, 1/f > 1, the scale factor > 0,
    // all finite, and the latitude of origin within ±90°. An unusable projection (IsUsable false)
    // refuses every conversion.
    Projection(double a, double inverseFlattening, const double (&parameters)[5]);

    // (latitude, longitude) in radians -> (northing, easting) in metres, in place; note the order,
    // northing first. Latitude within [−π/2, π/2], else false.
    bool GeodeticToGrid(double& a, double& b) const;
    // (northing, easting) in metres -> (latitude, longitude) in radians, in place.
    bool GridToGeodetic(double& a, double& b) const;

    bool IsUsable() const { return usable_; }

private:
    GeographicLib::TransverseMercator tm_;
    double lat0_ = 0.0;
    double lon0_ = 0.0;
    double falseEasting_ = 0.0;
    double falseNorthing_ = 0.0;
    double originNorthing_ = 0.0;
    bool usable_ = false;
};

}  // namespace datumshift
