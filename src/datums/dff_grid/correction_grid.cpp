// The correction grid of the `.dff` grid families: loading, and the three rules that find a cell.
#include "datums/dff_grid/correction_grid.h"

#include <cmath>

#include "geodesy/rounding.h"

namespace datumshift {

namespace {

// kNone passes the value through with its bits untouched, so a family that does not round gets the
// plain quotient.
double Rounded(double value, int decimals) {
    return decimals == GridRounding::kNone ? value : RoundToDecimals(value, decimals);
}

// Numbers the four corners row by row: with 5 columns, row 2 and column 3 give nodes 13, 14, 18
// and 19. The caller must pass a row and column that each have a neighbour after them, since
// nothing is checked here. The product is formed in 64 bits, so that large counts cannot overflow
// it.
void SetNodes(GridCell& cell, std::int64_t row, std::int64_t col, std::int32_t columns) {
    const std::int64_t nLon = columns;
    cell.n00 = row * nLon + col;
    cell.n01 = cell.n00 + 1;
    cell.n10 = cell.n00 + nLon;
    cell.n11 = cell.n10 + 1;
}

// ⌊(value − origin) / step⌋ clamped to the cells 0 … count − 2 (count ≥ 2), and the weight of the
// upper node, both through the reciprocal step. False when the position is not finite.
bool ClampedAxis(double value, double origin, double step, std::int32_t count, std::int64_t& index,
                 double& weight) {
    const double inverse = 1.0 / step;
    double cell = std::floor((value - origin) * inverse);
    // This has to come before the clamps: a NaN fails both comparisons and would reach the integer
    // cast, which is undefined for it.
    if (!std::isfinite(cell)) {
        return false;
    }
    if (cell < 0.0) {
        cell = 0.0;
    }
    // With 5 nodes the last cell is 3, so a value exactly on node 4 moves back to cell 3 and gets
    // weight 1.
    if (cell >= static_cast<double>(count) - 1.0) {
        cell = static_cast<double>(count) - 2.0;
    }
    index = static_cast<std::int64_t>(cell);
    // The weight is not clamped, which is what extrapolates. With origin 50, step 0.5 and 5 nodes,
    // the value 53 falls in cell 6, is clamped to 3 (starting at 51.5) and gets weight 3.
    weight = (value - (static_cast<double>(index) * step + origin)) * inverse;
    return std::isfinite(weight);
}

// Which key of the definition ReadGridDefinition refused, and why.
std::string DefinitionRefusal(const DataKeys& section, const GridDefinitionKeys& keys, const GridDefinition& g) {
    for (const char16_t* key : {keys.south, keys.north, keys.west, keys.east, keys.latStep, keys.lonStep,
                                keys.nLat, keys.nLon}) {
        if (!HasDataKey(section, key)) {
            return KeyName(key) + " is missing";
        }
    }
    // A valid definition is refused for a negative count.
    if (IsValidGridDefinition(g)) {
        // When both counts are negative, the rows are the ones named.
        const bool rows = g.nLat < 0;
        return KeyName(rows ? keys.nLat : keys.nLon) + " is negative (" + std::to_string(rows ? g.nLat : g.nLon) + ")";
    }
    // Else IsValidGridDefinition refused it; its tests in its order.
    if (g.nLat == 0 || g.nLon == 0 || g.latStep == 0.0 || g.lonStep == 0.0) {
        const char16_t* zero = g.nLat == 0      ? keys.nLat
                               : g.nLon == 0    ? keys.nLon
                               : g.latStep == 0 ? keys.latStep
                                                : keys.lonStep;
        return KeyName(zero) + " reads as 0";
    }
    const bool eastOnWest = g.east == g.west;
    return KeyName(eastOnWest ? keys.east : keys.north) + " equals " + KeyName(eastOnWest ? keys.west : keys.south);
}

}  // namespace

DatumStatus CorrectionGrid::Load(const DataKeys& section, const GridDefinitionKeys& keys,
                                 std::initializer_list<GridArrayKey> arrays, std::string& why) {
    // Pointers from an earlier load are dropped first, so that after any failure HasArrays finds a
    // null entry instead of an old mapping.
    arrays_ = {};
    arrayCount_ = arrays.size() < kMaxArrays ? arrays.size() : kMaxArrays;
    if (const DatumStatus status = ReadGridDefinition(section, keys, definition_); status != DATUM_OK) {
        why = DefinitionRefusal(section, keys, definition_);
        return status;
    }
    // Bounds, steps and counts that describe no grid, or another grid than the arrays hold.
    if (const DatumStatus status = CheckGridDefinitionValues(definition_, keys, why); status != DATUM_OK) {
        return status;
    }
    std::size_t i = 0;
    for (const GridArrayKey& array : arrays) {
        if (i == arrayCount_) {
            break;
        }
        valuesPerNode_[i] = array.valuesPerNode;
        const int bytesPerNode = 4 * array.valuesPerNode;
        const std::int64_t bytes = GridByteCount(definition_.nLat, definition_.nLon, bytesPerNode);
        if (const DatumStatus status = ReadGridArray(section, array.name, bytes, arrays_[i]); status != DATUM_OK) {
            why = GridArrayRefusal(array.name, definition_.nLat, definition_.nLon, bytesPerNode, status);
            return status;
        }
        // Widened before the multiplication, which could overflow in 32 bits.
        const std::int64_t nodes = std::int64_t{definition_.nLat} * definition_.nLon;
        // The per-node count is passed twice because every value of a record is a correction here
        // and gets checked.
        why = ImplausibleShiftRefusal(array.name, arrays_[i], nodes, array.valuesPerNode, array.valuesPerNode, array.limit);
        if (!why.empty()) {
            // The array was read but its content is refused; clearing the pointer makes HasArrays
            // false. Arrays accepted earlier keep theirs.
            arrays_[i] = nullptr;
            return DATUM_E_DATA_INVALID;
        }
        ++i;
    }
    return DATUM_OK;
}

// A null pointer marks an array that was not read. A grid that was never loaded has a count of
// zero and is refused too.
bool CorrectionGrid::HasArrays() const {
    if (arrayCount_ == 0) {
        return false;
    }
    for (std::size_t i = 0; i < arrayCount_; ++i) {
        if (arrays_[i] == nullptr) {
            return false;
        }
    }
    return true;
}

bool CorrectionGrid::LocateFromNorth(double lat, double lon, GridRounding rounding, GridCell& cell) const {
    const GridDefinition& g = definition_;
    const double latStep = Rounded(g.latStep, rounding.stepDecimals);
    const double lonStep = Rounded(g.lonStep, rounding.stepDecimals);
    const double x = (lon - g.west) / lonStep;
    const double y = (g.north - lat) / latStep;
    std::int64_t row = 0;
    std::int64_t col = 0;
    if (!LocateClampedCell(Rounded(y, rounding.positionDecimals), Rounded(x, rounding.positionDecimals), g.nLat,
                           g.nLon, row, col)) {
        return false;
    }
    // The weight uses the unrounded latitude: with north 55, step 0.5 and latitude 53.8, the
    // position is 2.4, the row 2 and the weight (54 − 53.8) / 0.5 = 0.4. If rounding lifts a
    // position just below 3 to row 3, the weight comes out slightly negative, and the result stays
    // continuous.
    cell.t = ((g.north - static_cast<double>(row) * latStep) - lat) / g.latStep;
    cell.s = (lon - (static_cast<double>(col) * lonStep + g.west)) / g.lonStep;
    SetNodes(cell, row, col, g.nLon);
    return true;
}

bool CorrectionGrid::LocateFromSouth(double y, double x, GridRounding rounding, GridCell& cell) const {
    const GridDefinition& g = definition_;
    const double latStep = Rounded(g.latStep, rounding.stepDecimals);
    const double lonStep = Rounded(g.lonStep, rounding.stepDecimals);
    const double column = Rounded((x - g.west) / lonStep, rounding.positionDecimals);
    const double rowPosition = Rounded((y - g.south) / latStep, rounding.positionDecimals);
    std::int64_t row = 0;
    std::int64_t col = 0;
    if (!LocateClampedCell(rowPosition, column, g.nLat, g.nLon, row, col)) {
        return false;
    }
    // Taken from the rounded position, unlike LocateFromNorth, so cell and weight always agree:
    // position 2.4 gives row 2 and weight 0.4.
    cell.t = rowPosition - static_cast<double>(row);
    cell.s = column - static_cast<double>(col);
    SetNodes(cell, row, col, g.nLon);
    return true;
}

bool CorrectionGrid::LocateClampedFromSouth(double y, double x, GridCell& cell) const {
    const GridDefinition& g = definition_;
    // The clamp needs at least one whole cell: with a single row or column it would index -1.
    if (g.nLat < 2 || g.nLon < 2) {
        return false;
    }
    std::int64_t row = 0;
    std::int64_t col = 0;
    // The row axis is settled first, so cell.t may already be written when the column axis fails;
    // the cell is usable only on true.
    if (!ClampedAxis(y, g.south, g.latStep, g.nLat, row, cell.t) ||
        !ClampedAxis(x, g.west, g.lonStep, g.nLon, col, cell.s)) {
        return false;
    }
    SetNodes(cell, row, col, g.nLon);
    return true;
}

}  // namespace datumshift
