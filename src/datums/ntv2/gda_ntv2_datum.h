#pragma once

#include <string>

#include "datums/ntv2/gsb_ntv2_datum.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// The GDA94(2020) conformal grids: the file's target system is always taken as the global one
// (reported as "ETRS89"), headers are rounded to 6 decimals, heights come from the GDA94(2020)
// seven-parameter datum and the local ellipsoid is GRS 1980.
class GdaNtv2Datum : public GsbNtv2Datum {
public:
    // Registers the datum and loads data folder + "/" + name + ".gsb".
    explicit GdaNtv2Datum(std::u16string name);
};

// The seven-parameter GDA94(2020) datum on GRS 1980, shared by the four GDA datums; created on
// first use.
const GeodeticDatum& Gda2020HeightDatum();

}  // namespace datumshift
