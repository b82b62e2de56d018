#pragma once

// The Portuguese NTv2 grids NTV2D73 and NTV2DLx.

#include <string>

#include "datums/ntv2/gsb_ntv2_datum.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// The Portuguese grids "NTV2D73" and "NTV2DLx": International 1924 as the local ellipsoid and a
// seven-parameter height datum of their own, which the constructor copies. The global side is
// taken as read; a file naming neither system "ETRS89" leaves it None.
//
// The Datum 73 and Datum Lisboa grids to ETRS89 are published by Portugal's Direção-Geral do
// Território (DGT), which states their accuracy. The height datums' parameters are given here;
// their source is not recorded with the code, and as country-wide sets they fit to metres.
class Ntv2D73Datum : public GsbNtv2Datum {
public:
    // Registers the datum and loads data folder + "/" + name + ".gsb".
    Ntv2D73Datum(std::u16string name, const GeodeticDatum& heightDatum);
};

// The Datum 73 and Lisbon (DLx) height datums on International 1924.
GeodeticDatum D73HeightDatum();
GeodeticDatum DlxHeightDatum();

}  // namespace datumshift
