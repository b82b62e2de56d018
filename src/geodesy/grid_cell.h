#pragma once

// Grid cells: locating a point in a regular grid of nodes: the checked floor that turns a coordinate in node
// units into an index, the cell lookup with the last-row and last-column clamp the grid families
// share, and reading one single-precision node value.

#include <cmath>
#include <cstdint>
#include <limits>

#include "os/byte_reader.h"

namespace datumshift {

// ⌊value⌋ as a 32-bit index; false when the value is not finite or its floor does not fit, so that
// no out-of-range value reaches an integer conversion.
inline bool FloorToIndex(double value, std::int32_t& index) {
    const double f = std::floor(value);
    if (!(f >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          f <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
        return false;
    }
    index = static_cast<std::int32_t>(f);
    return true;
}

// The cell of a grid of `rows` × `cols` nodes that holds the point at (y, x) in node units: ⌊y⌋
// and ⌊x⌋, with the last row and column moved back by one so that a point on that edge uses the
// last cell with a weight of 1. False when a value is not finite or does not fit an integer, or
// when the cell lies outside the grid (a grid of one row or column has no cell); on true the
// cell's neighbours row + 1 and col + 1 are inside the grid too.
inline bool LocateClampedCell(double y, double x, std::int32_t rows, std::int32_t cols,
                              std::int64_t& row, std::int64_t& col) {
    std::int32_t row32 = 0;
    std::int32_t col32 = 0;
    if (!FloorToIndex(y, row32) || !FloorToIndex(x, col32)) {
        return false;
    }
    // 64-bit arithmetic: the counts come from a file and may be at the ends of their range.
    const std::int64_t nRows = rows;
    const std::int64_t nCols = cols;
    row = row32 == nRows - 1 ? nRows - 2 : row32;
    col = col32 == nCols - 1 ? nCols - 2 : col32;
    return row >= 0 && row + 1 < nRows && col >= 0 && col + 1 < nCols;
}

// Element `element` of a single-precision grid array, stored little-endian, read from any
// alignment on any host byte order.
inline float LoadGridFloat(const unsigned char* grid, std::int64_t element) {
    return ByteReader::LoadF32(grid + element * 4);
}

}  // namespace datumshift
