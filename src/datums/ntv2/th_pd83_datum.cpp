// TH_PD83: an NTv2 grid read from the container TH_PD83.dff.
#include "datums/ntv2/th_pd83_datum.h"

#include <string>
#include <utility>

#include "core/datum_registry.h"
#include "geodesy/vector3.h"

namespace datumshift {

// Builds a datum from a container: Initialize sets the parameters and path and opens the file,
// then the constructor loads the grid, and one batch publishes the result as a single view.
const Ellipsoid& Bessel1841Ellipsoid() {
    static const Ellipsoid ellipsoid(6377397.155, 299.1528128);
    return ellipsoid;
}

const GeodeticDatum& ThHeightDatum() {
    static const GeodeticDatum datum(Bessel1841Ellipsoid(), Vector3(582.0, 105.0, 414.0),
                                     Vector3(1.04, 0.35, 3.08), 8.3e-06);
    return datum;
}

ThPd83Datum::ThPd83Datum(std::u16string name) : ContainerNtv2Datum(std::move(name)) {
    RegisterDatum(this);
    const ChangeBatch batch(*this);
    SetStatus(ThPd83Datum::Initialize(Name().c_str()));
    std::string why;
    // Runs even when opening failed; its status and sentence replace those set above.
    const DatumStatus status = LoadContainerGrid(why);
    SetStatus(status, std::move(why));
}

ThPd83Datum::~ThPd83Datum() = default;

DatumStatus ThPd83Datum::Initialize(const char16_t* name) {
    const ChangeBatch batch(*this);
    // Comes first because DerivedPath extends the base name set here; a name containing ".."
    // leaves the path empty.
    Ntv2Datum::Initialize(name);
    SetHeightDatum(ThHeightDatum());
    SetLocalEllipsoid(Bessel1841Ellipsoid());
    SetDataFilePath(DerivedPath(u".dff"));
    return OpenGridContainer(DataFilePath()) == 0 ? DATUM_OK : DATUM_E_DATA_MISSING;
}

}  // namespace datumshift
