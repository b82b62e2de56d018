#pragma once

// A seven-parameter set that carries the name of the datum it belongs to.

#include <string>

#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// A published seven-parameter set with the name of the datum it belongs to. Several sets may
// share a name (one per direction); they are looked up by name and never registered as datums.
class NamedGeodeticDatum : public GeodeticDatum {
public:
    // Translations (m), rotations (arc-seconds) and the scale difference, in that order; the
    // option words are zero.
    NamedGeodeticDatum(std::u16string name, const Ellipsoid& ellipsoid, double tx, double ty,
                       double tz, double rx, double ry, double rz, double s);

    const std::u16string& Name() const { return name_; }

private:
    std::u16string name_;
};

}  // namespace datumshift
