// A seven-parameter set that carries the name of the datum it belongs to.

#include "datums/closed_form/named_geodetic_datum.h"

#include <utility>

namespace datumshift {

NamedGeodeticDatum::NamedGeodeticDatum(std::u16string name, const Ellipsoid& ellipsoid, double tx,
                                       double ty, double tz, double rx, double ry, double rz,
                                       double s)
    : GeodeticDatum(ellipsoid, tx, ty, tz, rx, ry, rz, s, 0, 0, 0, 0, 0), name_(std::move(name)) {}

}  // namespace datumshift
