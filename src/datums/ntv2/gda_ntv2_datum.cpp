// The GDA94(2020) conformal NTv2 grids and their shared height datum.
#include "datums/ntv2/gda_ntv2_datum.h"

#include <utility>

#include "geodesy/shared_frames.h"

namespace datumshift {

const GeodeticDatum& Gda2020HeightDatum() {
    static const GeodeticDatum datum(Grs1980Ellipsoid(), 0.06155, -0.01087, -0.04019, -0.0394924,
                                     -0.0327221, -0.0328979, -9.994e-09);
    return datum;
}

GdaNtv2Datum::GdaNtv2Datum(std::u16string name)
    : GsbNtv2Datum(std::move(name),
                   {6, &Grs1980Ellipsoid(), &Gda2020HeightDatum(), Ntv2SideRule::kTargetAlwaysGlobal},
                   true) {}

}  // namespace datumshift
