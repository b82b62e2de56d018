#pragma once

#include <utility>

#include "support/gsb_writer.h"

namespace datumshift::test {

// An NTv2 file from "LOCAL" to "ETRS89" with one sub-grid over 40°..60° N, 0°..20° E (5° spacing)
// that shifts every latitude by `latShift` arc-seconds and no longitude.
inline GsbFile ConstantShiftGsb(float latShift) {
    GsbSubGrid g;
    g.sLat = 40 * 3600.0;
    g.nLat = 60 * 3600.0;
    g.eLong = -20 * 3600.0;
    g.wLong = 0.0;
    g.latInc = 5 * 3600.0;
    g.longInc = 5 * 3600.0;
    g.shift = [latShift](int, int) { return std::pair<float, float>(latShift, 0.0f); };
    GsbFile file;
    file.systemF = "LOCAL";
    file.subGrids = {g};
    return file;
}

}  // namespace datumshift::test
