#pragma once

// Small `.dff` containers for the container families, built with the library's writer. Each
// builder returns a writer holding one data section "data", so that a test can remove or change
// keys before building the bytes. Used by the tests and by the fuzzing seed writer (no test
// framework here).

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

// "Bounds_LatS" … "LonStep" as doubles, then "NLat" and "NLon" as 32-bit integers.
void AddGridDefinitionKeys(KeyedContainerWriter& writer, std::size_t section, const GridDefinition& grid);

// Germany MV / PL_ETRF2000 schema: "DatumParameters", the grid definition, "DataDLat", "DataDLon"
// (and "DataDH" when given). No ellipsoid or direction keys: tests add those.
KeyedContainerWriter GridCorrectionContainer(const GridDefinition& grid, std::span<const float> dLat,
                                             std::span<const float> dLon,
                                             const Parameters7& parameters = {},
                                             std::span<const float> dH = {});

// NZGD49 schema: "DatumParameters", the grid definition, "Data" (two values per node).
KeyedContainerWriter Nzgd49Container(const GridDefinition& grid, std::span<const float> data);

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
