#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace datumshift::test {

// One sub-grid of a test NTv2 file. Bounds and spacings in arc-seconds, longitudes positive west.
struct GsbSubGrid {
    std::string name = "SUB";
    std::string parent = "NONE";
    double sLat = 0.0;
    double nLat = 3600.0;
    double eLong = 0.0;
    double wLong = 3600.0;
    double latInc = 3600.0;
    double longInc = 3600.0;
    // GS_COUNT as written; rows × columns when not given.
    std::optional<std::int32_t> gsCount;
    // Node records written; rows × columns when not given.
    std::optional<std::size_t> nodesWritten;
    // Node shifts (latitude, longitude positive west; arc-seconds) by row (south to north) and
    // column (east to west).
    std::function<std::pair<float, float>(int row, int column)> shift = [](int, int) {
        return std::pair<float, float>(0.0f, 0.0f);
    };
    // Node accuracies (latitude, longitude; as stored) by row and column.
    std::function<std::pair<float, float>(int row, int column)> accuracy = [](int, int) {
        return std::pair<float, float>(0.01f, 0.01f);
    };

    int Rows() const;
    int Columns() const;
};

// A sub-grid named `name` over south..north and west..east (degrees, longitudes east positive)
// with spacings in arc-seconds and the given node shifts.
GsbSubGrid SubGridOver(const std::string& name, double south, double north, double west, double east,
                       double latInc, double longInc,
                       std::function<std::pair<float, float>(int row, int column)> shift);

// A test NTv2 file: the overview header, the sub-grids and the closing record.
struct GsbFile {
    std::optional<std::int32_t> numFile;  // the number of sub-grids when not given
    std::string gsType = "SECONDS";
    std::string systemFKeyword = "SYSTEM_F";
    std::string systemTKeyword = "SYSTEM_T";
    std::string systemF = "DHDN90";
    std::string systemT = "ETRS89";
    double majorF = 6377397.155;
    double minorF = 6356078.963;
    double majorT = 6378137.0;
    double minorT = 6356752.314;
    std::vector<GsbSubGrid> subGrids;
    bool closingRecord = true;
};

// The file's bytes, little-endian, as the NTv2 format lays them out.
std::vector<unsigned char> WriteGsb(const GsbFile& file);

// Byte offset of sub-grid `index`'s header in the bytes WriteGsb gives.
std::size_t GsbSubGridOffset(const GsbFile& file, std::size_t index);

// Overwrite parts of written bytes: 8 blank-padded characters, a double, a 32-bit integer.
void PutText(std::vector<unsigned char>& bytes, std::size_t offset, const std::string& text);
void PutDouble(std::vector<unsigned char>& bytes, std::size_t offset, double value);
void PutInt32(std::vector<unsigned char>& bytes, std::size_t offset, std::int32_t value);

}  // namespace datumshift::test
