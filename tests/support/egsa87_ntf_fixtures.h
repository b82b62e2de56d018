#pragma once

// Small `.dff` containers for the EGSA87 and NTF grille datums, built with the library's writer.
// Each builder returns a writer holding one data section "data", so that a test can remove or
// change keys before building the bytes.

#include <array>
#include <cstdint>
#include <span>

#include "dff/keyed_container_writer.h"
#include "formats/dff/grid_definition.h"
#include "support/dff_fixtures.h"

namespace datumshift::test {

// Transverse Mercator parameters in file order: latitude of origin (°), central meridian (°),
// scale factor, false easting (m), false northing (m).
using ProjectionParameters = std::array<double, 5>;
// The Greek TM87 projection and its TM07 twin with a false northing of −2000 km.
inline constexpr ProjectionParameters kTm87{0.0, 24.0, 0.9996, 500000.0, 0.0};
inline constexpr ProjectionParameters kTm07{0.0, 24.0, 0.9996, 500000.0, -2000000.0};

// EGSA87 schema: "DatumParameters", "TableProjParameters", "Proj87Parameters", "Bounds_S",
// "Bounds_N", "Bounds_W", "Bounds_E", "NS_Step", "WE_Step", "NN", "NE", "DataN", "DataE". The grid
// definition carries northings (south, north), eastings (west, east), NS_Step as latStep, WE_Step
// as lonStep, NN as nLat and NE as nLon. No ellipsoid keys: tests add those.
KeyedContainerWriter Egsa87Container(const GridDefinition& grid, std::span<const float> dataN,
                                     std::span<const float> dataE, const Parameters7& datum,
                                     const ProjectionParameters& table = kTm07,
                                     const ProjectionParameters& proj87 = kTm87);

// The six "Region" values of the NTF grille (radians): first latitude, an unused value, first
// longitude, an unused value, latitude spacing, longitude spacing.
using NtfRegion = std::array<double, 6>;

// NTF grille schema: "Region", "NX", "NY", "DataX", "DataY", "DataZ" (element j × NY + i).
KeyedContainerWriter NtfGridContainer(const NtfRegion& region, std::int32_t nx, std::int32_t ny,
                                      std::span<const float> x, std::span<const float> y,
                                      std::span<const float> z);

}  // namespace datumshift::test
