#include "datums/ntv2/gda_ntv2_datum.h"

#include <utility>

#include "core/datum_registry.h"
#include "geodesy/shared_frames.h"

namespace datumshift {

const GeodeticDatum& Gda2020HeightDatum() {
    static const GeodeticDatum datum(Grs1980Ellipsoid(), 0.06155, -0.01087, -0.04019, -0.0394924,
                                     -0.0327221, -0.0328979, -9.994e-09);
    return datum;
}

GdaNtv2Datum::GdaNtv2Datum(std::u16string name) : Ntv2Datum(std::move(name)) {
    RegisterDatum(this);
    SetPrecision(6);
    SetStatus(GdaNtv2Datum::Initialize(Name().c_str()));
    SetStatus(LoadGrid());
    if (IsUsableStatus(GetStatus())) {
        SetGlobalSide(Ntv2GlobalSide::To);
        MutableGrid().SetTargetSystemName(u"ETRS89");
    }
}

GdaNtv2Datum::~GdaNtv2Datum() = default;

DatumStatus GdaNtv2Datum::Initialize(const char16_t* name) {
    SetHeightDatum(Gda2020HeightDatum());
    SetLocalEllipsoid(Grs1980Ellipsoid());
    Ntv2Datum::Initialize(name);
    if (DataFilePath().empty()) {
        SetDataFilePath(DerivedPath(u".gsb"));
    }
    return OpenGridFile();
}

}  // namespace datumshift
