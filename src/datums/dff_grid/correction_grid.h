#pragma once

// A regular grid of single-precision corrections read in place from a `.dff` container: its
// definition, its arrays, the area test, the cell that holds a point, and bilinear interpolation.
// The families find the cell and add up the bilinear sum in their own ways on purpose; each passes
// its rule in, and the arithmetic of every rule is kept to the last bit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/datum_status.h"
#include "datums/common/shift_plausibility.h"
#include "datums/dff_grid/grid_container.h"
#include "formats/dff/grid_definition.h"
#include "geodesy/grid_cell.h"

namespace datumshift {

// The node values of one correction in the container's mapping: node n is value n × stride, so
// that each correction of an array that interleaves several is a view of its own.
struct GridValues {
    const unsigned char* data = nullptr;
    std::int64_t stride = 1;

    double At(std::int64_t node) const { return LoadGridFloat(data, node * stride); }
};

// The cell of a grid that holds a point: the four nodes (element row × columns + column) and the
// weights of the second row and the second column.
struct GridCell {
    std::int64_t n00 = 0;  // (row, col)
    std::int64_t n01 = 0;  // (row, col + 1)
    std::int64_t n10 = 0;  // (row + 1, col)
    std::int64_t n11 = 0;  // (row + 1, col + 1)
    double t = 0.0;        // weight of row + 1
    double s = 0.0;        // weight of col + 1
};

// A cell's four node values, in GridCell's order.
struct CellValues {
    double v00 = 0.0;
    double v01 = 0.0;
    double v10 = 0.0;
    double v11 = 0.0;
};

inline CellValues ValuesAt(const GridValues& values, const GridCell& c) {
    return {values.At(c.n00), values.At(c.n01), values.At(c.n10), values.At(c.n11)};
}

// The bilinear sums of the families. They are equal in exact arithmetic and round differently in
// the last bits, so each family keeps the order its results have always had.
//
// Along the rows, then across the columns: (v00 (1 − t) + v10 t)(1 − s) + (v01 (1 − t) + v11 t) s.
inline double BlendRowsFirst(const CellValues& v, double t, double s) {
    return (v.v00 * (1.0 - t) + v.v10 * t) * (1.0 - s) + (v.v01 * (1.0 - t) + v.v11 * t) * s;
}
// Along the columns, then across the rows: (1 − t)(v00 (1 − s) + v01 s) + t (v10 (1 − s) + v11 s).
inline double BlendColumnsFirst(const CellValues& v, double t, double s) {
    return (1.0 - t) * (v.v00 * (1.0 - s) + v.v01 * s) + t * (v.v10 * (1.0 - s) + v.v11 * s);
}
// Node by node: ((v01 (1 − t) s + v10 (1 − s) t) + v11 s t) + v00 ((1 − s)(1 − t)).
inline double BlendNodes(const CellValues& v, double t, double s) {
    return ((v.v01 * (1.0 - t) * s + v.v10 * (1.0 - s) * t) + v.v11 * s * t) + v.v00 * ((1.0 - s) * (1.0 - t));
}
// Node by node with the last product taken left to right: … + v00 (1 − t) (1 − s).
inline double BlendNodesLeftToRight(const CellValues& v, double t, double s) {
    return ((v.v01 * (1.0 - t) * s + v.v10 * (1.0 - s) * t) + v.v11 * s * t) + v.v00 * (1.0 - t) * (1.0 - s);
}

// How a family rounds before it indexes: the steps and the positions in node units to a number of
// decimals, or not at all (kNone).
struct GridRounding {
    static constexpr int kNone = -1;
    int stepDecimals = kNone;
    int positionDecimals = kNone;
};

// One array of a grid's container, the number of single-precision values it holds per node, and
// the largest correction it may hold (in the array's unit; see shift_plausibility.h).
struct GridArrayKey {
    const char16_t* name;
    int valuesPerNode;
    ShiftLimit limit;
};

// A regular grid of nodes: rows along the first axis (latitude, or northing), columns along the
// second (longitude, or easting), element row × columns + column, and up to three arrays of
// corrections that point into a container's mapping. The container must stay open while the grid
// is used; the datum that holds both keeps it so.
class CorrectionGrid {
public:
    static constexpr std::size_t kMaxArrays = 3;

    // Reads the grid definition under `keys` (ReadGridDefinition), then each array in turn, which
    // must hold rows × columns × values per node single-precision values. The first failure ends
    // reading: DATUM_E_DATA_MISSING for a missing key or an unusable definition,
    // DATUM_E_DATA_INVALID for a negative count, bounds, steps and counts that CheckGridDefinitionValues
    // refuses, an array of another size or a value that is not finite or beyond the array's limit,
    // with a sentence naming the key in `why`.
    // Values read before a failure stay stored.
    DatumStatus Load(const DataKeys& section, const GridDefinitionKeys& keys,
                     std::initializer_list<GridArrayKey> arrays, std::string& why);

    const GridDefinition& Definition() const { return definition_; }
    // True when every array of the last Load was read.
    bool HasArrays() const;
    // The values of array `array`; `component` picks one of several values per node. Only while
    // HasArrays().
    GridValues Values(std::size_t array, int component = 0) const {
        return {arrays_[array] + 4 * component, valuesPerNode_[array]};
    }

    // The edges belong to the grid: south ≤ y ≤ north and west ≤ x ≤ east.
    bool Contains(double y, double x) const {
        return y >= definition_.south && y <= definition_.north && x >= definition_.west && x <= definition_.east;
    }

    // The three rules by which the families find a point's cell. Each uses LocateClampedCell or
    // clamps on its own, so that a cell it finds always has its four nodes inside the grid; each is
    // false for a point that is not finite.
    //
    // Row 0 on the north bound, rows running south; column 0 on the west bound. The steps, and the
    // point's position in node units, are rounded as `rounding` says to find the cell; the weights
    // then measure the point from the cell's first node (placed with the rounded steps) in units
    // of the steps as stored. A point on the south or east edge uses the last cell with weight 1.
    bool LocateFromNorth(double lat, double lon, GridRounding rounding, GridCell& cell) const;
    // Row 0 on the south bound, rows running north; column 0 on the west bound. The position in
    // node units, (y − south) / step with the step and then the position rounded as `rounding`
    // says, gives both the cell and the weights. A point on the north or east edge uses the last
    // cell with weight 1.
    bool LocateFromSouth(double y, double x, GridRounding rounding, GridCell& cell) const;
    // Row 0 on the south bound, positions multiplied by the reciprocal steps, the cell index
    // clamped into the grid on every side: a point beyond the nodes is extrapolated from the
    // nearest cell. False for a grid of fewer than two rows or columns, where no cell exists.
    bool LocateClampedFromSouth(double y, double x, GridCell& cell) const;

private:
    GridDefinition definition_;
    std::array<const unsigned char*, kMaxArrays> arrays_{};
    std::array<std::int64_t, kMaxArrays> valuesPerNode_{};
    std::size_t arrayCount_ = 0;
};

}  // namespace datumshift
