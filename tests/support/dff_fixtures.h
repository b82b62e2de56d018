#pragma once

// Small `.dff` containers for every container family, built with the library's writer. Each
// builder returns a writer holding one data section "data", so that a test can remove or change
// keys before building the bytes. Used by the tests and by the fuzzing seed writer.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dff/keyed_container_writer.h"
#include "formats/dff/grid_definition.h"

namespace datumshift::test {

using Parameters7 = std::array<double, 7>;
// Transverse Mercator parameters in file order: latitude of origin (°), central meridian (°),
// scale factor, false easting (m), false northing (m).
using ProjectionParameters = std::array<double, 5>;
// The Greek TM87 projection and its TM07 twin with a false northing of −2000 km.
inline constexpr ProjectionParameters kTm87{0.0, 24.0, 0.9996, 500000.0, 0.0};
inline constexpr ProjectionParameters kTm07{0.0, 24.0, 0.9996, 500000.0, -2000000.0};
// The six "Region" values of the NTF grille (radians): first latitude, an unused value, first
// longitude, an unused value, latitude spacing, longitude spacing.
using NtfRegion = std::array<double, 6>;

// The four bounds and two steps as doubles, then the row and column counts as 32-bit integers,
// under the names `keys` gives ("Bounds_LatS" … "NLon" unless told otherwise).
void AddGridDefinitionKeys(KeyedContainerWriter& writer, std::size_t section, const GridDefinition& grid,
                           const GridDefinitionKeys& keys = kLatLonGridKeys);

// Germany MV / PL_ETRF2000 schema: "DatumParameters", the grid definition, "DataDLat", "DataDLon"
// (and "DataDH" when given). No ellipsoid or direction keys: tests add those.
KeyedContainerWriter GridCorrectionContainer(const GridDefinition& grid, std::span<const float> dLat,
                                             std::span<const float> dLon,
                                             const Parameters7& parameters = {},
                                             std::span<const float> dH = {});

// NZGD49 schema: "DatumParameters", the grid definition, "Data" (two values per node).
KeyedContainerWriter Nzgd49Container(const GridDefinition& grid, std::span<const float> data);

// EGSA87 schema: "DatumParameters", "TableProjParameters", "Proj87Parameters", "Bounds_S",
// "Bounds_N", "Bounds_W", "Bounds_E", "NS_Step", "WE_Step", "NN", "NE", "DataN", "DataE". The grid
// definition carries northings (south, north), eastings (west, east), NS_Step as latStep, WE_Step
// as lonStep, NN as nLat and NE as nLon. No ellipsoid keys: tests add those.
KeyedContainerWriter Egsa87Container(const GridDefinition& grid, std::span<const float> dataN,
                                     std::span<const float> dataE, const Parameters7& datum,
                                     const ProjectionParameters& table = kTm07,
                                     const ProjectionParameters& proj87 = kTm87);

// NTF grille schema: "Region", "NX", "NY", "DataX", "DataY", "DataZ" (element j × NY + i).
KeyedContainerWriter NtfGridContainer(const NtfRegion& region, std::int32_t nx, std::int32_t ny,
                                      std::span<const float> x, std::span<const float> y,
                                      std::span<const float> z);

// RDNAP2018 schema: "DataVariant", both parameter sets, the grid definition, both arrays.
KeyedContainerWriter Rdnap2018Container(std::int8_t variant, const GridDefinition& grid,
                                        std::span<const float> dLat, std::span<const float> dLon,
                                        const Parameters7& forward, const Parameters7& inverse);

// Container NTv2 schema: "Region" (south, latitude extent, east, longitude extent, latitude step,
// longitude step; radians, longitudes positive west), "NLat", "NLon" (32-bit integers),
// "dirConversion" (one signed byte), "Data" (rows × columns node records of four floats: latitude
// shift, longitude shift positive west, both arc-seconds, then two accuracies).
KeyedContainerWriter ContainerNtv2Container(const std::array<double, 6>& region, std::int32_t nLat,
                                            std::int32_t nLon, std::int8_t dirConversion,
                                            std::span<const float> nodes);

// The key of the first section with that name, or null.
KeyedContainerWriter::Key* FindKey(KeyedContainerWriter& writer, std::string_view name);
// Removes the key from the first section; false when it was not there.
bool RemoveKey(KeyedContainerWriter& writer, std::string_view name);

// Changes for tables of damaged containers: remove a key (the test fails when it is not there),
// or give a key's single element another byte size.
std::function<void(KeyedContainerWriter&)> RemoveKeyChange(const char* name);
std::function<void(KeyedContainerWriter&)> ResizeKeyChange(const char* name, std::size_t bytes);

// Writes the container's bytes to `path` (creating folders); returns the path.
std::filesystem::path WriteContainer(const std::filesystem::path& path, const KeyedContainerWriter& writer);

// One well-formed example container of each family, with the file name the family reads.
std::vector<std::pair<std::string, std::vector<unsigned char>>> ExampleContainers();

}  // namespace datumshift::test
