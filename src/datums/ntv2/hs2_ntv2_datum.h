#pragma once

#include <string>

#include "datums/ntv2/gsb_ntv2_datum.h"

namespace datumshift {

// The HS2 grids "HS2TN15" and "HS2TN02": headers rounded to 14 decimals, heights from the global
// frame, GRS 1980 as the local ellipsoid. A file naming neither system "ETRS89" takes its target
// system as the local one.
class Hs2Ntv2Datum : public GsbNtv2Datum {
public:
    // Registers the datum and loads data folder + "/" + name + ".gsb".
    explicit Hs2Ntv2Datum(std::u16string name);
};

}  // namespace datumshift
