#include "datums/ntv2/hs2_ntv2_datum.h"

#include <utility>

#include "core/datum_registry.h"
#include "geodesy/shared_frames.h"

namespace datumshift {

Hs2Ntv2Datum::Hs2Ntv2Datum(std::u16string name) : Ntv2Datum(std::move(name)) {
    SetPrecision(14);
    RegisterDatum(this);
    SetStatus(Hs2Ntv2Datum::Initialize(Name().c_str()));
    SetStatus(LoadGrid());
    if (GetStatus() == DATUM_W_NO_GLOBAL_FRAME && GlobalSide() == Ntv2GlobalSide::None) {
        SetGlobalSide(Ntv2GlobalSide::From);
    }
}

Hs2Ntv2Datum::~Hs2Ntv2Datum() = default;

DatumStatus Hs2Ntv2Datum::Initialize(const char16_t* name) {
    SetHeightDatum(GlobalFrameDatum());
    SetLocalEllipsoid(Grs1980Ellipsoid());
    Ntv2Datum::Initialize(name);
    if (DataFilePath().empty()) {
        SetDataFilePath(DerivedPath(u".gsb"));
    }
    return OpenGridFile();
}

}  // namespace datumshift
