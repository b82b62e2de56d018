#pragma once

// The per-point form of an operation on a block of points, which the block interfaces fall back
// on: the operation on copies of each point whose ok flag is set, kept only when it succeeds.

#include <cstddef>
#include <cstdint>

namespace datumshift {

// convert(x, y, z) on each point i < n with ok[i] set: true keeps the changed values, false leaves
// the point as it was and clears ok[i]. Points whose ok[i] is 0 are not looked at.
template <typename Convert>
void EachPointOfBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n, Convert convert) {
    for (std::size_t i = 0; i < n; ++i) {
        if (ok[i] == 0) {
            continue;
        }
        double x = a[i];
        double y = b[i];
        double z = c[i];
        if (convert(x, y, z)) {
            a[i] = x;
            b[i] = y;
            c[i] = z;
        } else {
            ok[i] = 0;
        }
    }
}

}  // namespace datumshift
