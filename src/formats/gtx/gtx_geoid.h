#pragma once

// Geoid heights from a GTX grid: a 40-byte big-endian header (latitude and longitude of the
// south-west node, latitude and longitude spacing, all degrees as doubles, then rows and columns
// as int32), then rows x columns big-endian float32 geoid heights N in metres, row 0 the southern
// row, each row west to east. -88.8888 marks a node without data.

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
    // The most nodes a grid may hold (a 1' global grid has some 2.3e8).
    static constexpr std::int64_t kMaxNodes = std::int64_t{1} << 28;

    // Reads a GTX grid from bytes (copied); nullopt with `why` set when the header is damaged
    // (spacing not finite and positive, an origin or extent outside the globe, fewer than two
    // rows or columns, more than kMaxNodes nodes, a size other than the header and its nodes).
    static std::optional<GeoidGrid> FromBytes(std::span<const unsigned char> bytes, std::string& why);
    // Reads the GTX file at `path` (UTF-8); nullopt with `why` naming the file and the problem.
    static std::optional<GeoidGrid> FromFile(const std::string& path, std::string& why);

    // The geoid height N (metres) at a latitude and longitude in degrees, interpolated bilinearly
    // between the four nodes around the point; longitudes wrap for a grid whose columns go round
    // the globe. nullopt with `why` set for a point outside the grid or next to a node without data.
    std::optional<double> Height(double latitude, double longitude, std::string* why = nullptr) const;

    double South() const { return south_; }
    double West() const { return west_; }
    double LatitudeStep() const { return latStep_; }
    double LongitudeStep() const { return lonStep_; }
    std::int32_t Rows() const { return rows_; }
    std::int32_t Columns() const { return columns_; }
    double North() const { return south_ + latStep_ * (rows_ - 1); }
    double East() const { return west_ + lonStep_ * (columns_ - 1); }
    // True when the columns go round the globe: the last column is followed by the first (or
    // repeats it).
    bool WrapsAround() const { return wrapColumns_ > 0; }

private:
    GeoidGrid() = default;

    double south_ = 0.0;
    double west_ = 0.0;
    double latStep_ = 0.0;
    double lonStep_ = 0.0;
    std::int32_t rows_ = 0;
    std::int32_t columns_ = 0;
    // For a global grid, the number of distinct columns round the globe (columns, or columns - 1
    // when the last repeats the first); 0 for a regional grid.
    std::int32_t wrapColumns_ = 0;
    std::vector<float> nodes_;  // row by row from the south, NaN for no data
};

}  // namespace datumshift
