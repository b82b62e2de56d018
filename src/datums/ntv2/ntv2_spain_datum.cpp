#include "datums/ntv2/ntv2_spain_datum.h"

#include <utility>

#include "core/datum_registry.h"
#include "geodesy/shared_frames.h"
#include "geodesy/vector3.h"

namespace datumshift {

const GeodeticDatum& SpanishHeightDatum() {
    static const GeodeticDatum datum(International1924Ellipsoid(),
                                     Vector3(-136.65549, -141.4658, -167.29848),
                                     Vector3(2.093087, 0.001405, 0.107708), 1.154611e-05);
    return datum;
}

Ntv2SpainDatum::Ntv2SpainDatum(std::u16string name) : Ntv2Datum(std::move(name)) {
    RegisterDatum(this);
    SetStatus(Ntv2SpainDatum::Initialize(Name().c_str()));
    SetStatus(LoadGrid());
}

Ntv2SpainDatum::~Ntv2SpainDatum() = default;

DatumStatus Ntv2SpainDatum::Initialize(const char16_t* name) {
    SetHeightDatum(SpanishHeightDatum());
    SetLocalEllipsoid(International1924Ellipsoid());
    Ntv2Datum::Initialize(name);
    SetDataFilePath(DerivedPath(u".gsb"));
    return OpenGridFile();
}

}  // namespace datumshift
