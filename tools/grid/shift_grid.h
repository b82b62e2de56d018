#pragma once

// The latitude/longitude shift grids of NTv2 (`.gsb`) and NADCON (`.las`/`.los`) files, read
// through the library's own readers into one form that the grid tools convert and describe.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace datumshift {

struct Ntv2SubGrid;

// Which of a grid's two systems is the global frame. The shift a grid stores is added going from
// its source system to its target system, so with the target global it leads from the local
// system to the global one.
enum class GlobalSystem { kSource, kTarget };

// One regular grid of shifts, as the library's datum for the source file interpolates it.
struct ShiftGrid {
    std::string name;          // the NTv2 SUB_NAME, or the NADCON file's base name
    std::string parentName;    // the NTv2 PARENT record ("NONE" for a root)
    std::int32_t parent = -1;  // index of the parent in the grid list, -1 for a root

    // The nodes where the source's datum places them: degrees, longitudes east positive, row 0
    // at the south bound, column 0 at the west bound.
    double south = 0.0, north = 0.0, west = 0.0, east = 0.0;
    double latStep = 0.0, lonStep = 0.0;
    std::int32_t rows = 0, columns = 0;

    // The same geometry in the source file's own terms, for writing that format again: the NTv2
    // header values S_LAT, N_LAT, E_LONG, W_LONG, LAT_INC, LONG_INC (arc-seconds, longitudes
    // positive west, as stored), and the NTv2 datum's area in radians (south, latitude extent,
    // east longitude positive west, longitude extent, latitude step, longitude step).
    std::array<double, 6> ntv2Header{};
    std::array<double, 6> region{};

    // Per node, row-major (row × columns + column, row 0 south, column 0 west): the latitude
    // shift (north positive) and the longitude shift (positive WEST), arc-seconds, as both NTv2
    // and NADCON files store them; and the two NTv2 accuracies, arc-seconds (zeros for NADCON; a
    // GeoTIFF band in metres converted at the node's latitude on GRS 1980).
    std::vector<float> latitude;
    std::vector<float> longitudeWest;
    std::vector<float> latitudeAccuracy;
    std::vector<float> longitudeAccuracy;

    std::int64_t NodeCount() const { return std::int64_t{rows} * columns; }
    std::size_t Node(std::int32_t row, std::int32_t column) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column);
    }
};

// The grids of one file with its systems. NADCON files carry no system records: they are
// NAD 27 (Clarke 1866) to NAD 83 (GRS 1980).
struct ShiftGridSet {
    std::string format;  // "ntv2", "geotiff" (read into the NTv2 model) or "nadcon"
    std::string sourceSystem;
    std::string targetSystem;
    double sourceA = 0.0, sourceB = 0.0;  // semi-axes of the source ellipsoid, metres
    double targetA = 0.0, targetB = 0.0;
    // As the file says: the system named ETRS89 (any letter case) is global; a NADCON pair's
    // target, NAD 83. With neither so named `global` is the target and `globalNamed` false: the
    // file does not say, and a conversion must be told (--global).
    GlobalSystem global = GlobalSystem::kTarget;
    bool globalNamed = true;
    std::vector<ShiftGrid> grids;
};

// Called with the nodes handled so far and their total while a long grid is read or written.
using ProgressFunction = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Reads an NTv2 file (.gsb) or a NADCON pair (FILE.las or FILE.los names the pair; both must
// load, as the NADCON datums require), with the headers rounded as the library's datums round
// them (9 decimals for NTv2). False with a sentence in `error` when the library would refuse the
// file; a NaN node is read as it is.
bool ReadShiftGrids(const std::string& path, ShiftGridSet& out, std::string& error,
                    const ProgressFunction& progress = {});

// One sub-grid of a loaded NTv2 file (headers rounded to 9 decimals), nodes copied.
ShiftGrid ShiftGridFromNtv2(const Ntv2SubGrid& sub);

// True when the path names a NADCON file (its extension is .las or .los in any letter case).
bool IsNadconPath(const std::string& path);
// The path without a .las or .los extension.
std::string NadconBasePath(const std::string& path);

}  // namespace datumshift
