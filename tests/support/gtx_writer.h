#pragma once

// Writes GTX geoid grids for tests and fuzz seeds: the 40-byte big-endian header, then the
// nodes as big-endian float32, row 0 the southern row, each row west to east.

#include <cstdint>
#include <vector>

namespace datumshift::test {

struct GtxGrid {
    double south = 0.0;
    double west = 0.0;
    double latitudeStep = 1.0;
    double longitudeStep = 1.0;
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::vector<float> nodes;  // rows x columns, row by row from the south
};

std::vector<unsigned char> WriteGtx(const GtxGrid& grid);

}  // namespace datumshift::test
