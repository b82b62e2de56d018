#pragma once

// The part of LocalDatum::Transform that every datum family shares: work on copies of the three
// values, run the conversion of the requested direction, and write the copies back only when it
// succeeded, so that on false the caller's values are unchanged. A family supplies its own
// conversions as callables taking (x, y, z) by reference and returning false on failure; they
// are inlined, so the per-point path gains no call.

#include <cstddef>
#include <cstdint>

#include "core/datum_status.h"
#include "datums/common/geodetic_position.h"
#include "geodesy/ellipsoid.h"

namespace datumshift {

// The four directions, each from its own conversion; the geodetic coordinates of direction 3 are
// refused unless they are a position (IsGeodeticPosition). Any other direction is refused.
template <class GlobalToLocal, class LocalToGlobal, class GeodeticToCartesian, class CartesianToGeodetic>
inline bool RunDirection(double& a, double& b, double& c, TransformDirection direction,
                         GlobalToLocal&& globalToLocal, LocalToGlobal&& localToGlobal,
                         GeodeticToCartesian&& geodeticToCartesian,
                         CartesianToGeodetic&& cartesianToGeodetic) {
    double x = a;
    double y = b;
    double z = c;
    bool ok = false;
    switch (direction) {
        case GlobalToLocalCartesian: ok = globalToLocal(x, y, z); break;
        case LocalToGlobalCartesian: ok = localToGlobal(x, y, z); break;
        case LocalGeodeticToCartesian: ok = geodeticToCartesian(x, y, z); break;
        // Every family's geodetic result must be a position: a damaged grid can move a point
        // beyond a pole or to a value that is not a number.
        case LocalCartesianToGeodetic: ok = cartesianToGeodetic(x, y, z) && IsGeodeticPosition(x, y, z); break;
        default: return false;
    }
    // A failed conversion (non-finite input or result) is reported, never passed on as success.
    if (!ok) {
        return false;
    }
    a = x;
    b = y;
    c = z;
    return true;
}

// Directions 0 and 1 from the family's conversions, directions 2 and 3 as plain conversions on
// the datum's local ellipsoid.
template <class GlobalToLocal, class LocalToGlobal>
inline bool RunDirectionOnEllipsoid(double& a, double& b, double& c, TransformDirection direction,
                                    const Ellipsoid& local, GlobalToLocal&& globalToLocal,
                                    LocalToGlobal&& localToGlobal) {
    return RunDirection(
        a, b, c, direction, globalToLocal, localToGlobal,
        [&local](double& x, double& y, double& z) { return local.GeodeticToCartesian(x, y, z); },
        [&local](double& x, double& y, double& z) { return local.CartesianToGeodetic(x, y, z); });
}

// Runs `run(a, b, c, ok, n)` (steps that may leave a point they refuse changed) on parts of the
// block, each on the values as they come, and gives every point whose ok it turned to 0 its values
// back, so that a refused point keeps them as the per-point directions keep them.
template <class Run>
inline void KeepingRefusedPoints(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n, Run&& run) {
    constexpr std::size_t kPart = 256;
    double x[kPart];
    double y[kPart];
    double z[kPart];
    std::uint8_t wanted[kPart];
    for (std::size_t begin = 0; begin < n; begin += kPart) {
        const std::size_t m = n - begin < kPart ? n - begin : kPart;
        for (std::size_t i = 0; i < m; ++i) {
            x[i] = a[begin + i];
            y[i] = b[begin + i];
            z[i] = c[begin + i];
            wanted[i] = ok[begin + i];
        }
        run(a + begin, b + begin, c + begin, ok + begin, m);
        for (std::size_t i = 0; i < m; ++i) {
            const std::size_t k = begin + i;
            if (wanted[i] != 0 && ok[k] == 0) {
                a[k] = x[i];
                b[k] = y[i];
                c[k] = z[i];
            }
        }
    }
}

// The block form of RunDirectionOnEllipsoid, for TransformBlock: the same directions on each point
// i < n whose ok[i] is 1, a refused point keeping its values with ok[i] = 0. The family's shifts
// are callables taking (x, y, z, ok, n) on the whole block; directions 2 and 3 are the local
// ellipsoid's block conversions (none: refused), direction 3 refusing what is not a position.
template <class GlobalToLocal, class LocalToGlobal>
inline void RunDirectionBlockOnEllipsoid(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n,
                                         TransformDirection direction, const Ellipsoid* local,
                                         GlobalToLocal&& globalToLocal, LocalToGlobal&& localToGlobal) {
    switch (direction) {
        case GlobalToLocalCartesian: globalToLocal(a, b, c, ok, n); return;
        case LocalToGlobalCartesian: localToGlobal(a, b, c, ok, n); return;
        case LocalGeodeticToCartesian:
            if (local != nullptr) {
                local->GeodeticToCartesianBlock(a, b, c, ok, n);
                return;
            }
            break;
        case LocalCartesianToGeodetic:
            if (local != nullptr) {
                KeepingRefusedPoints(a, b, c, ok, n,
                                     [local](double* x, double* y, double* z, std::uint8_t* done, std::size_t m) {
                                         local->CartesianToGeodeticBlock(x, y, z, done, m);
                                         for (std::size_t i = 0; i < m; ++i) {
                                             if (done[i] != 0 && !IsGeodeticPosition(x[i], y[i], z[i])) {
                                                 done[i] = 0;
                                             }
                                         }
                                     });
                return;
            }
            break;
        default: break;
    }
    for (std::size_t i = 0; i < n; ++i) {
        ok[i] = 0;
    }
}

}  // namespace datumshift
