#pragma once

#include <GeographicLib/TransverseMercator.hpp>

namespace datumshift {

// Transverse Mercator projection. Parameters in order: latitude of origin (degrees), central
// meridian (degrees), scale factor on the central meridian, false easting (m), false northing (m).
class Projection {
public:
    Projection(double a, double inverseFlattening, const double (&parameters)[5]);

    // (latitude, longitude) in radians -> (northing, easting) in metres, in place.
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
