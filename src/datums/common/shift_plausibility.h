#pragma once

// The test a grid family applies at load time to the corrections it reads: each must be a finite
// number of a size a datum shift can have. Real datum shifts are at most a few hundred metres
// (about 0.01° or 40 arc-seconds); the limits below lie far above anything a real grid holds, so
// that none is refused, and far below what a damaged value gives (one flipped exponent bit turns a
// shift of 1e-4° into about 1e34°).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "geodesy/grid_cell.h"
#include "os/strings.h"

namespace datumshift {

// The largest magnitude a correction of one unit may have, and the unit's name for sentences.
struct ShiftLimit {
    double magnitude;
    const char* unit;
};
// Angles: 5° (a longitude correction grows towards the poles, where a degree is little ground).
inline constexpr ShiftLimit kDegreeShiftLimit{5.0, "degrees"};
inline constexpr ShiftLimit kArcSecondShiftLimit{18000.0, "arc-seconds"};
// Lengths: 10 km, as translations, height or grid-coordinate corrections.
inline constexpr ShiftLimit kMetreShiftLimit{10000.0, "m"};
inline constexpr ShiftLimit kCentimetreShiftLimit{1000000.0, "cm"};

// Checks a grid array of `nodes` records of `valuesPerNode` single-precision values, of which the
// first `checked` of each record are corrections in the limit's unit. Empty when every one is
// plausible; otherwise the sentence naming the array `key` and the first value refused (counted
// from 0 over the whole array): one that is not finite or larger than the limit.
inline std::string ImplausibleShiftRefusal(std::u16string_view key, const unsigned char* data, std::int64_t nodes,
                                           int valuesPerNode, int checked, ShiftLimit limit) {
    for (std::int64_t node = 0; node < nodes; ++node) {
        for (int k = 0; k < checked; ++k) {
            const std::int64_t index = node * valuesPerNode + k;
            const double v = LoadGridFloat(data, index);
            if (std::fabs(v) <= limit.magnitude) {
                continue;
            }
            char text[64];
            std::snprintf(text, sizeof text, "%.9g: not a datum shift (at most %g %s)", v, limit.magnitude, limit.unit);
            std::string why = ToUtf8(key);
            why += " value ";
            why += std::to_string(index);
            why += " is ";
            why += text;
            return why;
        }
    }
    return {};
}

}  // namespace datumshift
