#pragma once

// The NADCON (.las/.los) grid format: file headers, node values and the area table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "geodesy/geo_rectangle.h"
#include "os/mapped_file.h"

namespace datumshift {

// NADCON grids are published by the U.S. National Geodetic Survey (NOAA), one pair of files per
// area of coverage. A file is NR + 1 records of (NC + 1) × 4 bytes: the first holds 64 bytes of
// identification text and the header fields, each further one a word that is not read and one
// row of NC little-endian floats, rows from south to north, columns from west to east.

// One NADCON area of coverage: a pair of grid files of the same layout, base path + ".las"
// (latitude shifts) and base path + ".los" (longitude shifts), both in arc-seconds.
struct NadconArea {
    GeoRectangle rectangle;         // south, latitude extent, west, longitude extent; radians
    std::u16string basePath;        // data folder + "/NADCONdata/" + file base name
    std::u16string displayName;     // kept with the area, not used in transformations
    std::int32_t rows = 0;          // NR
    std::int32_t columns = 0;       // NC
    double rowSpacing = 0.0;        // DY, radians
    double columnSpacing = 0.0;     // DX, radians
    std::int32_t recordLength = 0;  // (NC + 1) × 4 bytes

    // The four values of `rectangle` by name.
    double South() const { return rectangle[0]; }
    double LatitudeExtent() const { return rectangle[1]; }
    double West() const { return rectangle[2]; }
    double LongitudeExtent() const { return rectangle[3]; }
};

// The areas in loading order: file base name and display name.
struct NadconAreaName {
    const char16_t* fileBaseName;
    const char16_t* displayName;
};

inline constexpr std::size_t kNadconAreaCount = 7;
extern const std::array<NadconAreaName, kNadconAreaCount> kNadconAreaNames;

// The table the NADCON datums fill at load time, packed from the first entry with the areas whose
// two files load. The built-in datums share one.
using NadconAreaTable = std::array<NadconArea, kNadconAreaCount>;

// What the header of a NADCON grid file says, with the two extents in degrees formed from it.
struct NadconHeader {
    std::int32_t columns = 0;  // NC
    std::int32_t rows = 0;     // NR
    double xmin = 0.0;         // longitude of the first column, degrees, east positive
    double dx = 0.0;           // column spacing, degrees
    double ymin = 0.0;         // latitude of the first row, degrees
    double dy = 0.0;           // row spacing, degrees
    double latExtent = 0.0;    // (NR − 1) × DY
    double lonExtent = 0.0;    // (NC − 1) × DX
};

// Size of the header fields at the start of the first record.
inline constexpr std::size_t kNadconHeaderBytes = 92;

// Bytes a grid file of these counts holds at least: NR + 1 records of (NC + 1) × 4 bytes, and
// never less than the header fields. Computed in 64 bits; the counts must be positive.
std::uint64_t NadconRequiredLength(std::int32_t columns, std::int32_t rows);

// Reads and checks the header of a grid file held in `data` (`length` bytes). Accepted when the
// counts are positive and their record sizes fit 32 bits, both spacings are finite and positive,
// |YMIN| ≤ 180, |XMIN| ≤ 360, and the block holds all NR + 1 records. On false, `why` (when not
// null) says which field, offset and value was refused.
bool ReadNadconHeader(const unsigned char* data, std::size_t length, NadconHeader& header,
                      std::string* why = nullptr);

// The largest shift a node may hold, arc-seconds (10°). NAD27 to NAD83 shifts are seconds of arc
// (tens in Alaska); a value beyond this is damage, not a datum shift.
inline constexpr double kNadconMaxShiftArcSeconds = 36000.0;

// Checks every node value of a grid block whose header `header` was read from it (by
// ReadNadconHeader): each must be finite and within ±kNadconMaxShiftArcSeconds. On false, `why`
// (when not null) names the first node refused, its row, column, offset and value. On true,
// `largest` (when not null) is the largest magnitude of the node values, arc-seconds.
bool CheckNadconValues(const unsigned char* data, std::size_t length, const NadconHeader& header,
                       std::string* why = nullptr, double* largest = nullptr);

// Reads and checks a whole grid held in memory: ReadNadconHeader, then CheckNadconValues. The
// `header` is set only when both pass.
bool ReadNadconGrid(const unsigned char* data, std::size_t length, NadconHeader& header,
                    std::string* why = nullptr);

// Where NADCON grid files are read from, by path. The base class reads the files themselves,
// mapped; a test or fuzz program may derive one that serves blocks it holds in memory under the
// same paths (MappedFile over memory), so that a datum loads and transforms without a file.
class NadconGridFiles {
public:
    virtual ~NadconGridFiles() = default;
    // The whole file at `path` (MappedFile); not open when it cannot be opened or is not a
    // regular file.
    virtual MappedFile Open(const std::u16string& path) const;
    // True when a regular file is at `path`, even one that cannot be opened.
    virtual bool Exists(const std::u16string& path) const;
};

// The files themselves, as NadconGridFiles reads them.
const NadconGridFiles& MappedNadconGridFiles();

// Opens the file and reads and checks it as ReadNadconGrid does (header and every node value), and
// closes it again. On false, `why` says "cannot be opened" or what the checks refused.
bool ReadNadconHeaderFile(const std::u16string& path, NadconHeader& header, std::string* why = nullptr);
// The same, the file taken from `files`.
bool ReadNadconHeaderFile(const NadconGridFiles& files, const std::u16string& path, NadconHeader& header,
                          std::string* why = nullptr);

// Value (row, column) of a grid block: a little-endian 32-bit float at byte offset
// recordLength × (row + 1) + 4 + 4 × column, read from any alignment. The caller keeps the
// offset inside the block.
float ReadNadconValue(const unsigned char* data, std::int64_t recordLength, std::int32_t row,
                      std::int32_t column);

}  // namespace datumshift
