#pragma once

// Writing NTv2 (`.gsb`) and NADCON (`.las`/`.los`) grid files: the writers `datumshift grid
// convert` uses and the tests' fixture writers build on. Like the container writer they write
// what they are given, even values a reader refuses, so that damaged files can be made on purpose.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace datumshift {

// One sub-grid of an NTv2 file as it is written: the header records and the node records.
struct Ntv2SubGridImage {
    std::string name;             // SUB_NAME, up to 8 characters
    std::string parent = "NONE";  // PARENT
    std::string created;          // CREATED, UPDATED: free text of up to 8 characters
    std::string updated;
    // Bounds and spacings in arc-seconds, longitudes positive west.
    double sLat = 0.0, nLat = 0.0, eLong = 0.0, wLong = 0.0, latInc = 0.0, longInc = 0.0;
    std::int32_t gsCount = 0;     // GS_COUNT as written
    // Four floats per node record: latitude shift, longitude shift (positive west), both
    // arc-seconds, then the two accuracies; rows south to north, each row east to west.
    std::vector<float> nodes;
};

// An NTv2 file as it is written: the overview header, the sub-grids, the closing record.
struct Ntv2FileImage {
    std::int32_t numFile = 0;  // NUM_FILE as written
    std::string gsType = "SECONDS";
    std::string version = "NTv2.0";
    std::string systemFKeyword = "SYSTEM_F";
    std::string systemTKeyword = "SYSTEM_T";
    std::string systemF;
    std::string systemT;
    double majorF = 0.0, minorF = 0.0, majorT = 0.0, minorT = 0.0;  // semi-axes, metres
    std::vector<Ntv2SubGridImage> subGrids;
    bool closingRecord = true;
};

// The file's bytes: 16-byte records (an 8-character keyword, blank-padded, and an 8-byte value),
// numbers little-endian.
std::vector<unsigned char> BuildNtv2File(const Ntv2FileImage& file);

// A NADCON grid file as it is written: the header values and the node values, row 0 in the
// south, column 0 in the west.
struct NadconGridImage {
    std::int32_t columns = 0;  // NC
    std::int32_t rows = 0;     // NR
    float xmin = 0.0f;         // longitude of the first column, degrees, east positive
    float dx = 0.0f;           // degrees
    float ymin = 0.0f;         // latitude of the first row, degrees
    float dy = 0.0f;           // degrees
    std::vector<float> values;  // rows × columns, row-major
    std::string text;           // identification text at the start of the file, up to 64 bytes

    // A grid whose node (row, column) holds value(row, column).
    static NadconGridImage Make(std::int32_t columns, std::int32_t rows, float xmin, float dx, float ymin,
                                float dy, const std::function<float(int row, int column)>& value);
    float At(int row, int column) const {
        return values[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                      static_cast<std::size_t>(column)];
    }
};

// The file bytes: a first record of (NC + 1) × 4 bytes holding the identification text and the
// header fields (NC, NR, NZ = 1, XMIN, DX, YMIN, DY at offsets 64 to 91), then NR records of one
// word that is not read and NC floats. Never shorter than the 92 header bytes; for NC < 22 the
// header fields lie over the first rows (they are written last).
std::vector<unsigned char> BuildNadconFile(const NadconGridImage& grid);

}  // namespace datumshift
