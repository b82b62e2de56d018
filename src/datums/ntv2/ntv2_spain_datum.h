#pragma once

#include <string>

#include "datums/ntv2/gsb_ntv2_datum.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// The Spanish grids "NTV2SPAIN" and "NTV2BALE": International 1924 as the local ellipsoid and the
// shared Spanish seven-parameter height datum. The global side is taken as read; a file naming
// neither system "ETRS89" leaves it None.
class Ntv2SpainDatum : public GsbNtv2Datum {
public:
    // Registers the datum and loads data folder + "/" + name + ".gsb".
    explicit Ntv2SpainDatum(std::u16string name);
};

// The Spanish height datum on International 1924, created on first use.
const GeodeticDatum& SpanishHeightDatum();

}  // namespace datumshift
