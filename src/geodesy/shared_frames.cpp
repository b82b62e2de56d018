// The shared ellipsoids and unshifted datums, each a function-local static.

#include "geodesy/shared_frames.h"

namespace datumshift {

// The ellipsoids are trivially destructible in effect and need no ordering; the two datums are
// function-local statics so that their destruction is scheduled when they are first used, before
// any datum that copies them.

const Ellipsoid& Grs1980Ellipsoid() {
    static const Ellipsoid e(6378137.0, 298.257222101, 0, Ellipsoid::kInverseFlattening);
    return e;
}

const GeodeticDatum& GlobalFrameDatum() {
    static const GeodeticDatum d(Grs1980Ellipsoid());
    return d;
}

const Ellipsoid& Wgs84Ellipsoid() {
    static const Ellipsoid e(6378137.0, 298.257223563, 0, Ellipsoid::kInverseFlattening);
    return e;
}

const GeodeticDatum& Wgs84Datum() {
    static const GeodeticDatum d(Wgs84Ellipsoid());
    return d;
}

const Ellipsoid& International1924Ellipsoid() {
    static const Ellipsoid e(6378388.0, 297.0, 0, Ellipsoid::kInverseFlattening);
    return e;
}

}  // namespace datumshift
