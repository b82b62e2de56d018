// The HS2 NTv2 grids HS2TN15 and HS2TN02.
#include "datums/ntv2/hs2_ntv2_datum.h"

#include <utility>

#include "geodesy/shared_frames.h"

namespace datumshift {

Hs2Ntv2Datum::Hs2Ntv2Datum(std::u16string name)
    : GsbNtv2Datum(std::move(name),
                   {14, &Grs1980Ellipsoid(), &GlobalFrameDatum(),
                    Ntv2SideRule::kTargetLocalWithoutGlobalFrame},
                   true) {}

}  // namespace datumshift
