#pragma once

// The ellipsoids and unshifted datums that many datum families share.

#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// Frames that many datum families share, each created on first use.

// GRS 1980: a = 6378137.0 m, 1/f = 298.257222101 (f derived from the system's defining
// constants, rounded as usually published).
const Ellipsoid& Grs1980Ellipsoid();
// The unshifted datum of the global frame on GRS 1980.
const GeodeticDatum& GlobalFrameDatum();
// WGS 84: a = 6378137.0 m, 1/f = 298.257223563.
const Ellipsoid& Wgs84Ellipsoid();
// The unshifted datum on WGS 84.
const GeodeticDatum& Wgs84Datum();
// International 1924: a = 6378388.0 m, 1/f = 297.0.
const Ellipsoid& International1924Ellipsoid();

}  // namespace datumshift
