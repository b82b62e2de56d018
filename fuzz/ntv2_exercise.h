#pragma once

// What the NTv2 and GeoTIFF targets check of a loaded grid: its ellipsoids, and interpolation,
// shifts, accuracies and transformations at points in and around its sub-grids, each success against the
// invariants of fuzz_checks.h.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "datums/ntv2/ntv2_datum.h"
#include "fuzz_checks.h"

namespace datumshift::fuzz {

// A usable grid hands out real ellipsoids.
inline void CheckEllipsoids(Ntv2Datum& datum) {
    double v[4];
    if (datum.GetEllipsoids(&v[0], &v[1], &v[2], &v[3])) {
        CheckAxes(v[0], v[1], "source ellipsoid of a usable grid");
        CheckAxes(v[2], v[3], "target ellipsoid of a usable grid");
    }
}

// Transforms (lat, lon) through every direction, checking each success.
inline void TransformAll(Ntv2Datum& datum, double lat, double lon) {
    double x = lat, y = lon, z = 100.0;
    if (!datum.Transform(x, y, z, LocalGeodeticToCartesian, {})) {
        return;
    }
    CheckFinite(x, y, z, "local geodetic to Cartesian");
    const double local[3] = {x, y, z};
    for (TransformDirection d : {LocalToGlobalCartesian, GlobalToLocalCartesian}) {
        double a = local[0], b = local[1], c = local[2];
        if (datum.Transform(a, b, c, d, {})) {
            CheckFinite(a, b, c, d == LocalToGlobalCartesian ? "local to global" : "global to local");
            if (datum.Transform(a, b, c, LocalCartesianToGeodetic, {})) {
                CheckGeodetic(a, b, c, "Cartesian to geodetic after a shift");
            }
        }
    }
}

// Interpolates, shifts and (when `transform`) transforms at points in and around the first eight
// sub-grids of the datum: corners, the centre, just outside the south-east corner and inside, and
// two points chosen by the seed.
inline void Exercise(Ntv2Datum& datum, std::uint32_t seed, bool transform) {
    const auto& list = datum.Grid().SubGrids();
    const std::size_t n = std::min<std::size_t>(list.size(), 8);
    std::uint32_t state = seed | 1u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state & 0xFFFFFF) / double(0xFFFFFF);
    };
    for (std::size_t k = 0; k < n; ++k) {
        const Ntv2SubGrid& grid = list[k];
        const double points[][2] = {{0.0, 0.0}, {1.0, 1.0},          {0.5, 0.5},
                                    {-1e-9, -1e-9}, {1.0 + 1e-9, 1.0}, {next(), next()}};
        for (const auto& [fy, fx] : points) {
            const double lat = grid.South() + fy * grid.LatitudeExtent();
            const double lon = -(grid.East() + fx * grid.LongitudeExtent());
            double dLat = 0.0;
            double dLon = 0.0;
            if (datum.InterpolateGridShift(lat, lon, dLat, dLon)) {
                CheckGridShift(dLat, dLon, "interpolated shift");
            }
            for (bool toGlobal : {true, false}) {
                double a = lat;
                double b = lon;
                if (datum.ApplyGridShift(toGlobal, a, b)) {
                    CheckShiftedPoint(lat, lon, a, b, toGlobal ? "shift applied" : "shift removed");
                }
                // The accuracy is NaN or a distance: never negative or infinite, whatever the nodes
                // hold (floats, blended in double, times an Earth radius in radians).
                const double accuracy = datum.GridAccuracy(lat, lon, !toGlobal, false, {}).horizontal;
                Check(std::isnan(accuracy) || (accuracy >= 0.0 && std::isfinite(accuracy)), "grid accuracy", accuracy,
                      lat, lon);
            }
        }
        if (transform) {
            TransformAll(datum, grid.South() + next() * grid.LatitudeExtent(),
                         -(grid.East() + next() * grid.LongitudeExtent()));
        }
    }
    // Far away, not a number, and an index that would overflow.
    for (double lat : {std::nan(""), 1e300, -1.5, 1.5}) {
        double dLat = 0.0;
        double dLon = 0.0;
        if (datum.InterpolateGridShift(lat, lat, dLat, dLon)) {
            CheckGridShift(dLat, dLon, "interpolated shift far away");
        }
    }
    if (transform) {
        TransformAll(datum, std::nan(""), 0.1);
    }
}

}  // namespace datumshift::fuzz
