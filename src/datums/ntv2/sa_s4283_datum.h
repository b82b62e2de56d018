#pragma once

// SA_S4283: an NTv2 grid from SA_S4283.gsb, or else from SA_S4283.dff.

#include <string>

#include "datums/ntv2/container_ntv2_datum.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// "SA_S4283": the NTv2 interpolation with Krassowsky 1940 as the local ellipsoid and the SA
// seven-parameter height datum. Its grid is "SA_S4283.gsb" in the data folder when that file
// exists, else the container "SA_S4283.dff". Which one is decided once, at construction; another
// data file is refused afterwards, as by every NTv2 datum of a fixed file (Ntv2Datum::SetDataFile).
//
// Where the grid is published is not recorded with the code; its accuracy is the grid's. The
// height datum is a country-wide Krassowsky set (24, -123, -94 m, ...), which fits to metres.
class SaS4283Datum : public ContainerNtv2Datum {
public:
    // Registers the datum and loads its grid.
    explicit SaS4283Datum(std::u16string name);
    ~SaS4283Datum() override;

    // Loads the `.gsb` file if there is one, else the container's grid; returns the status.
    DatumStatus Initialize(const char16_t* name) override;

private:
    // What Initialize does, with the sentence for the resulting status in `why`.
    DatumStatus LoadGridFiles(const char16_t* name, std::string& why);
};

// Krassowsky 1940: a = 6378245.0 m, 1/f = 298.3.
const Ellipsoid& Krassowsky1940Ellipsoid();
// The SA height datum on Krassowsky 1940, created on first use.
const GeodeticDatum& SaHeightDatum();

}  // namespace datumshift
