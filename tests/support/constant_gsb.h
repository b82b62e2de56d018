#pragma once

#include <string>
#include <utility>

#include "support/gsb_writer.h"

namespace datumshift::test {

// An NTv2 file from `from` to `to` (by default "LOCAL" to "ETRS89") with one sub-grid over
// 40°..60° N, 0°..20° E (5° spacing) that shifts every latitude by `latShift` arc-seconds and no
// longitude.
inline GsbFile ConstantShiftGsb(float latShift, const std::string& from = "LOCAL",
                                const std::string& to = "ETRS89") {
    GsbSubGrid g;
    g.sLat = 40 * 3600.0;
    g.nLat = 60 * 3600.0;
    g.eLong = -20 * 3600.0;
    g.wLong = 0.0;
    g.latInc = 5 * 3600.0;
    g.longInc = 5 * 3600.0;
    g.shift = [latShift](int, int) { return std::pair<float, float>(latShift, 0.0f); };
    GsbFile file;
    file.systemF = from;
    file.systemT = to;
    file.subGrids = {g};
    return file;
}

}  // namespace datumshift::test
