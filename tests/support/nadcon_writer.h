#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace datumshift::test {

// A NADCON grid to write: the header values and the node values, row 0 in the south, column 0 in
// the west.
struct NadconGrid {
    std::int32_t columns = 0;  // NC
    std::int32_t rows = 0;     // NR
    float xmin = 0.0f;         // degrees, east positive
    float dx = 0.0f;           // degrees
    float ymin = 0.0f;         // degrees
    float dy = 0.0f;           // degrees
    std::vector<float> values;  // rows × columns, row-major

    // A grid whose node (row, column) holds value(row, column).
    static NadconGrid Make(std::int32_t columns, std::int32_t rows, float xmin, float dx, float ymin,
                           float dy, const std::function<float(int row, int column)>& value);
    float At(int row, int column) const {
        return values[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                      static_cast<std::size_t>(column)];
    }
};

// Byte offsets of the header fields in the first record.
inline constexpr std::size_t kNadconNcOffset = 64;
inline constexpr std::size_t kNadconNrOffset = 68;
inline constexpr std::size_t kNadconXminOffset = 76;
inline constexpr std::size_t kNadconDxOffset = 80;
inline constexpr std::size_t kNadconYminOffset = 84;
inline constexpr std::size_t kNadconDyOffset = 88;

// The file bytes, little-endian: a first record of (NC + 1) × 4 bytes holding the identification
// text and the header fields, then NR records of one ignored word and NC floats. The file is never
// shorter than the 92 header bytes; for NC < 22 the header fields lie over the first rows (they
// are written last).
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
