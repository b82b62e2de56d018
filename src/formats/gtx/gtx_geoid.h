#pragma once

// Geoid heights from a GTX grid: a 40-byte big-endian header (latitude and longitude of the
// south-west node, latitude and longitude spacing, all degrees as doubles, then rows and columns
// as int32), then rows x columns big-endian float32 geoid heights N in metres, row 0 the southern
// row, each row west to east. -88.8888 marks a node without data. The model also holds the
// sub-grids of a GeoTIFF geoid (formats/geotiff/geotiff_geoid.h reads those, and either kind of
// file by its content).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace datumshift {

class GeoidGrid {
public:
    static constexpr std::int64_t kHeaderBytes = 40;
    static constexpr float kNoData = -88.8888f;
    // The most nodes a grid may hold, all its sub-grids together (a 1' global grid has some 2.3e8).
    static constexpr std::int64_t kMaxNodes = std::int64_t{1} << 28;

    // One regular grid of nodes.
    struct SubGrid {
        double south = 0.0;
        double west = 0.0;
        double latStep = 0.0;
        double lonStep = 0.0;
        std::int32_t rows = 0;
        std::int32_t columns = 0;
        // For a global grid, the number of distinct columns round the globe (columns, or
        // columns - 1 when the last repeats the first); 0 for a regional grid. Set by Check.
        std::int32_t wrapColumns = 0;
        std::vector<float> nodes;  // row by row from the south, each row west to east; NaN for no data
        std::string name;          // the file's name for it; empty when it has none

        double North() const { return south + latStep * (rows - 1); }
        double East() const { return west + lonStep * (columns - 1); }
        // Checks the spacing (finite, positive), at least 2 x 2 nodes, the extent (on the globe,
        // at most one turn of longitude) and sets wrapColumns; false with `why` set.
        bool Check(std::string& why);
        // The cell around a point and the point's place in it: false, with `why` set when it is
        // not null, for a point outside the grid.
        bool Locate(double latitude, double longitude, std::int64_t& row, std::int64_t& column,
                    std::int64_t& nextColumn, double& fx, double& fy, std::string* why) const;
    };

    // Reads a GTX grid from bytes (copied); nullopt with `why` set when the header is damaged
    // (spacing not finite and positive, an origin or extent outside the globe, fewer than two
    // rows or columns, more than kMaxNodes nodes, a size other than the header and its nodes).
    static std::optional<GeoidGrid> FromBytes(std::span<const unsigned char> bytes, std::string& why);
    // A grid of sub-grids already checked (SubGrid::Check), at least one; `format` names the
    // file's kind ("gtx", "geotiff"), the systems are the ones the file names (empty for none).
    static GeoidGrid FromSubGrids(std::vector<SubGrid> grids, std::string format, std::string sourceSystem,
                                  std::string targetSystem);

    // The geoid height N (metres) at a latitude and longitude in degrees, interpolated bilinearly
    // between the four nodes around the point in the finest sub-grid that holds it; longitudes
    // wrap for a grid whose columns go round the globe. nullopt with `why` set for a point outside
    // every sub-grid or next to a node without data.
    std::optional<double> Height(double latitude, double longitude, std::string* why = nullptr) const;

    const std::vector<SubGrid>& SubGrids() const { return grids_; }
    const std::string& Format() const { return format_; }
    const std::string& SourceSystem() const { return sourceSystem_; }
    const std::string& TargetSystem() const { return targetSystem_; }

    // The first (outermost) sub-grid's layout.
    double South() const { return grids_.front().south; }
    double West() const { return grids_.front().west; }
    double LatitudeStep() const { return grids_.front().latStep; }
    double LongitudeStep() const { return grids_.front().lonStep; }
    std::int32_t Rows() const { return grids_.front().rows; }
    std::int32_t Columns() const { return grids_.front().columns; }
    double North() const { return grids_.front().North(); }
    double East() const { return grids_.front().East(); }
    // True when the first sub-grid's columns go round the globe: the last column is followed by
    // the first (or repeats it).
    bool WrapsAround() const { return grids_.front().wrapColumns > 0; }

private:
    GeoidGrid() = default;

    std::vector<SubGrid> grids_;
    std::string format_;
    std::string sourceSystem_;
    std::string targetSystem_;
};

}  // namespace datumshift
