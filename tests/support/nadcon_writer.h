#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "grid/grid_file_writers.h"

namespace datumshift::test {

// A NADCON grid to write: the header values and the node values, row 0 in the south, column 0 in
// the west (the grid tooling's image of a file).
using NadconGrid = NadconGridImage;

// Byte offsets of the header fields in the first record.
inline constexpr std::size_t kNadconNcOffset = 64;
inline constexpr std::size_t kNadconNrOffset = 68;
inline constexpr std::size_t kNadconXminOffset = 76;
inline constexpr std::size_t kNadconDxOffset = 80;
inline constexpr std::size_t kNadconYminOffset = 84;
inline constexpr std::size_t kNadconDyOffset = 88;

// The file bytes as BuildNadconFile lays them out, with the identification text "NADCON test grid".
std::vector<unsigned char> NadconFileBytes(const NadconGrid& grid);

// Overwrites a 32-bit field of a file image.
void PatchInt32(std::vector<unsigned char>& bytes, std::size_t offset, std::int32_t value);
void PatchFloat(std::vector<unsigned char>& bytes, std::size_t offset, float value);

// Writes <dataDir>/NADCONdata/<base>.las and .los from two grids or two byte images.
void WriteNadconPair(const std::filesystem::path& dataDir, const std::string& base,
                     const NadconGrid& las, const NadconGrid& los);
void WriteNadconPairBytes(const std::filesystem::path& dataDir, const std::string& base,
                          const std::vector<unsigned char>& las,
                          const std::vector<unsigned char>& los);

}  // namespace datumshift::test
