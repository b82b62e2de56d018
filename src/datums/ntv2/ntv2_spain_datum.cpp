// The Spanish NTv2 grids and their shared height datum.
#include "datums/ntv2/ntv2_spain_datum.h"

#include <utility>

#include "geodesy/shared_frames.h"
#include "geodesy/vector3.h"

namespace datumshift {

// Supplies one height datum, built on the first call and shared from then on, and a constructor
// that hands its address to the base class along with that of the local ellipsoid.
const GeodeticDatum& SpanishHeightDatum() {
    static const GeodeticDatum datum(International1924Ellipsoid(),
                                     Vector3(-136.65549, -141.4658, -167.29848),
                                     Vector3(2.093087, 0.001405, 0.107708), 1.154611e-05);
    return datum;
}

// Calling the accessors here creates both statics before the base constructor runs.
Ntv2SpainDatum::Ntv2SpainDatum(std::u16string name)
    : GsbNtv2Datum(std::move(name),
                   {9, &International1924Ellipsoid(), &SpanishHeightDatum(), Ntv2SideRule::kAsRead},
                   true) {}

}  // namespace datumshift
