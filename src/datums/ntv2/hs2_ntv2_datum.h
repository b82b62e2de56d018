#pragma once

// The HS2 NTv2 grids HS2TN15 and HS2TN02.

#include <string>

#include "datums/ntv2/gsb_ntv2_datum.h"

namespace datumshift {

// The HS2 grids "HS2TN15" and "HS2TN02": headers rounded to 14 decimals, heights from the global
// frame, GRS 1980 as the local ellipsoid. A file naming neither system "ETRS89" takes its target
// system as the local one.
//
// The grids are those of the HS2 rail project (High Speed Two Ltd), which states their accuracy.
// Quirks:
// - Headers to 14 decimals leave the values practically as written (a double holds no more for
//   arc-second values of this size), so bounds that are not multiples of 1e-9" keep their place.
// - Target system local when neither is ETRS89: the rule reads such a grid as leading from the
//   global frame, named otherwise, to the project's own system.
// - Heights unchanged: the grids carry no height and the datum has no height datum of its own.
class Hs2Ntv2Datum : public GsbNtv2Datum {
public:
    // Registers the datum and loads data folder + "/" + name + ".gsb".
    explicit Hs2Ntv2Datum(std::u16string name);
};

}  // namespace datumshift
