// The Portuguese NTv2 grids and their two height datums.
#include "datums/ntv2/ntv2_d73_datum.h"

#include <utility>

#include "geodesy/shared_frames.h"
#include "geodesy/vector3.h"

namespace datumshift {

// Supplies two height datums on International 1924 and the constructor that passes one to
// GsbNtv2Datum, with 9 header decimals.
GeodeticDatum D73HeightDatum() {
    return GeodeticDatum(International1924Ellipsoid(), Vector3(-239.749, 88.181, 30.488),
                         Vector3(-0.263, -0.082, -1.211), 2.229e-06);
}

GeodeticDatum DlxHeightDatum() {
    return GeodeticDatum(International1924Ellipsoid(), Vector3(-288.885, -91.744, 126.244),
                         Vector3(1.691, -0.41, 0.211), -4.598e-06);
}

// The config holds only the address of heightDatum, but a temporary will do, since the base
// constructor copies it.
Ntv2D73Datum::Ntv2D73Datum(std::u16string name, const GeodeticDatum& heightDatum)
    : GsbNtv2Datum(std::move(name),
                   {9, &International1924Ellipsoid(), &heightDatum, Ntv2SideRule::kAsRead}, true) {}

}  // namespace datumshift
