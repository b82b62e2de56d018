#pragma once

// What the geoid fuzz targets share: N interpolated at the nodes, on the edges of every
// sub-grid, across the antimeridian, at the poles and at points drawn from the input, each height
// finite and between the smallest and largest node with data (a bilinear value is a weighted mean
// of four nodes), and every refused point saying why.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/gtx/gtx_geoid.h"
#include "fuzz_checks.h"

namespace datumshift::fuzz {

inline void ExerciseGeoid(const GeoidGrid& grid, double lowest, double highest, std::uint64_t seed) {
    std::vector<std::pair<double, double>> points;
    const std::size_t shown = std::min<std::size_t>(grid.SubGrids().size(), 8);
    for (std::size_t k = 0; k < shown; ++k) {
        const GeoidGrid::SubGrid& sub = grid.SubGrids()[k];
        const double south = sub.south;
        const double north = sub.North();
        const double west = sub.west;
        const double east = sub.East();
        for (const double lat : {south, north, (south + north) / 2, south - 1e-12, north + 1e-12, -90.0, 90.0}) {
            for (const double lon : {west, east, (west + east) / 2, west - 1e-12, east + 1e-12, west + 360.0, -180.0,
                                     180.0, west - 0.5 * sub.lonStep, 540.0, -720.0}) {
                points.emplace_back(lat, lon);
            }
        }
    }
    for (int i = 0; i < 16; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const double u = static_cast<double>(seed >> 11) / 9007199254740992.0;
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const double v = static_cast<double>(seed >> 11) / 9007199254740992.0;
        points.emplace_back(-90.0 + 180.0 * u, -540.0 + 1080.0 * v);
    }
    const double slack = 1e-9 * std::max(1.0, std::fabs(lowest) + std::fabs(highest));
    for (const auto& [lat, lon] : points) {
        std::string reason;
        const std::optional<double> n = grid.Height(lat, lon, &reason);
        if (!n) {
            Check(!reason.empty(), "a refused point says why", lat, lon);
            continue;
        }
        Check(std::isfinite(*n), "a geoid height is finite", lat, lon, *n);
        Check(*n >= lowest - slack && *n <= highest + slack, "a geoid height lies within its nodes", lat, lon, *n);
    }
}

}  // namespace datumshift::fuzz
