#pragma once

// TH_PD83: an NTv2 grid read from the container TH_PD83.dff.

#include <string>

#include "datums/ntv2/container_ntv2_datum.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// "TH_PD83": the NTv2 interpolation on the grid of "TH_PD83.dff" in the data folder, Bessel 1841
// as the local ellipsoid and the TH seven-parameter height datum. Without a readable container
// the status is the container's own.
//
// Where the grid is published is not recorded with the code; its accuracy is the grid's. The
// height datum is a country-wide Bessel set (582, 105, 414 m, ...), which fits to metres.
class ThPd83Datum : public ContainerNtv2Datum {
public:
    // Registers the datum, opens data folder + "/" + name + ".dff" and builds its grid.
    explicit ThPd83Datum(std::u16string name);
    ~ThPd83Datum() override;

    // Sets the height datum, local ellipsoid and data-file path and opens the container:
    // DATUM_OK, or DATUM_E_DATA_MISSING when the container is not usable.
    DatumStatus Initialize(const char16_t* name) override;
};

// Bessel 1841: a = 6377397.155 m, 1/f = 299.1528128.
const Ellipsoid& Bessel1841Ellipsoid();
// The TH height datum on Bessel 1841, created on first use.
const GeodeticDatum& ThHeightDatum();

}  // namespace datumshift
