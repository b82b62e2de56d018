#pragma once

// The GDA94(2020) conformal NTv2 grids.

#include <string>

#include "datums/ntv2/gsb_ntv2_datum.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// The GDA94(2020) conformal grids: the file's target system is always taken as the global one
// (reported as "ETRS89"), headers are rounded to 6 decimals, heights come from the GDA94(2020)
// seven-parameter datum and the local ellipsoid is GRS 1980.
//
// The GDA94 to GDA2020 grids (mainland, Christmas Island, Cocos Islands, and the conformal and
// distortion grid) and the seven parameters are published by Australia's Intergovernmental
// Committee on Surveying and Mapping (ICSM), which states each grid's accuracy. Quirks:
// - The target system is global whatever the system records say, because GDA2020, the target of
//   these grids, is the datum's global frame.
// - Headers to 6 decimals: it absorbs excess digits in the written bounds and spacings
//   (300.0000004" counts as 300"), which at 9 decimals would miscount rows against GS_COUNT.
class GdaNtv2Datum : public GsbNtv2Datum {
public:
    // Registers the datum and loads data folder + "/" + name + ".gsb".
    explicit GdaNtv2Datum(std::u16string name);
};

// The seven-parameter GDA94(2020) datum on GRS 1980, shared by the four GDA datums; created on
// first use.
const GeodeticDatum& Gda2020HeightDatum();

}  // namespace datumshift
