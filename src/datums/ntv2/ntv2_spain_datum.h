#pragma once

// The Spanish NTv2 grids NTV2SPAIN and NTV2BALE.

#include <string>

#include "datums/ntv2/gsb_ntv2_datum.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// The Spanish grids "NTV2SPAIN" and "NTV2BALE": International 1924 as the local ellipsoid and the
// shared Spanish seven-parameter height datum. The global side is taken as read; a file naming
// neither system "ETRS89" leaves it None.
//
// The ED50 to ETRS89 grids of the peninsula and of the Balearic Islands are published by Spain's
// Instituto Geográfico Nacional (IGN), which states their accuracy. The height datum's
// parameters are given here; their source is not recorded with the code, and as one set for
// both grids they fit to metres.
class Ntv2SpainDatum : public GsbNtv2Datum {
public:
    // Registers the datum and loads data folder + "/" + name + ".gsb".
    explicit Ntv2SpainDatum(std::u16string name);
};

// The Spanish height datum on International 1924, created on first use.
const GeodeticDatum& SpanishHeightDatum();

}  // namespace datumshift
