/*
 * Parses big-endian GTX bytes into a grid of nodes and interpolates geoid heights from it.
 * FromBytes reads the header, has SubGrid::Check validate it and derive wrapColumns, converts the
 * nodes and hands a single sub-grid to FromSubGrids. Height asks Locate for the cell and the
 * fractions within it, then blends the four corner nodes. Check has to run before Locate, which
 * divides by the steps and relies on wrapColumns and on at least two rows and columns. Missing
 * nodes are held as NaN from loading onwards, so Height needs only one test for them.
 */
#include "formats/gtx/gtx_geoid.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "os/byte_reader.h"

namespace datumshift {

namespace {

constexpr std::uint32_t Swap32(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0x0000ff00u) | ((v << 8) & 0x00ff0000u) | (v << 24);
}
// Swaps each half and exchanges the halves: 0x0102030405060708 becomes 0x0807060504030201.
constexpr std::uint64_t Swap64(std::uint64_t v) {
    return static_cast<std::uint64_t>(Swap32(static_cast<std::uint32_t>(v))) << 32 | Swap32(static_cast<std::uint32_t>(v >> 32));
}

// Big-endian reads through the bounds-checked reader.
bool BigF64(const ByteReader& reader, std::uint64_t offset, double& value) {
    // The swap is done on the integer bits, before they become a double. On a failed read `value`
    // keeps what it held.
    std::uint64_t bits = 0;
    if (!reader.U64(offset, bits)) return false;
    value = std::bit_cast<double>(Swap64(bits));
    return true;
}
bool BigI32(const ByteReader& reader, std::uint64_t offset, std::int32_t& value) {
    std::uint32_t bits = 0;
    if (!reader.U32(offset, bits)) return false;
    value = std::bit_cast<std::int32_t>(Swap32(bits));
    return true;
}

// The spacing within which a grid's columns count as going once round the globe.
constexpr double kRoundTolerance = 1e-9;

// The shortest text that reads back as the same number.
std::string Number(double value) {
    // The shortest form of a double takes at most 24 characters, so the conversion cannot run out
    // of room and its error code needs no test. to_chars writes no terminator, hence the explicit
    // end.
    char text[32];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

}  // namespace

bool GeoidGrid::SubGrid::Check(std::string& why) {
    if (!std::isfinite(south) || !std::isfinite(west)) {
        why = "the grid's south-west corner is not a finite number";
        return false;
    }
    // The negated comparisons refuse zero and negative steps, which Locate could not divide by.
    if (!std::isfinite(latStep) || !std::isfinite(lonStep) || !(latStep > 0.0) || !(lonStep > 0.0)) {
        why = "the grid's spacing is not a positive finite number of degrees (latitude " + Number(latStep) +
              ", longitude " + Number(lonStep) + ")";
        return false;
    }
    if (rows < 2 || columns < 2) {
        why = "the grid has " + std::to_string(rows) + " rows and " + std::to_string(columns) +
              " columns; it needs at least two of each";
        return false;
    }
    const double lonSpan = lonStep * (columns - 1);
    // West may lie anywhere from -360 to 360, so grids numbered from -180 or from 0 both pass;
    // Locate reduces longitudes to one turn. The tolerance lets a last row at the pole exceed 90
    // by rounding.
    if (south < -90.0 - kRoundTolerance || North() > 90.0 + kRoundTolerance || west < -360.0 || west > 360.0 ||
        lonSpan > 360.0 + kRoundTolerance) {
        why = "the grid's extent (latitude " + Number(south) + " to " + Number(North()) + ", longitude " + Number(west) +
              " to " + Number(west + lonSpan) + ") lies outside the globe";
        return false;
    }
    wrapColumns = 0;
    // The number of steps in a full turn, compared with the column count using a tolerance that
    // grows with it. At a step of 0.25° it is 1440: 1440 columns give wrapColumns 1440, 1441 also
    // give 1440 because the last repeats the first, and 21 leave it 0.
    const double around = 360.0 / lonStep;
    if (std::fabs(around - columns) <= kRoundTolerance * columns) {
        wrapColumns = columns;
    } else if (std::fabs(around - (columns - 1)) <= kRoundTolerance * columns) {
        wrapColumns = columns - 1;
    }
    return true;
}

std::optional<GeoidGrid> GeoidGrid::FromBytes(std::span<const unsigned char> bytes, std::string& why) {
    const ByteReader reader(bytes);
    SubGrid grid;
    if (!reader.Has(0, kHeaderBytes) || !BigF64(reader, 0, grid.south) || !BigF64(reader, 8, grid.west) ||
        !BigF64(reader, 16, grid.latStep) || !BigF64(reader, 24, grid.lonStep) || !BigI32(reader, 32, grid.rows) ||
        !BigI32(reader, 36, grid.columns)) {
        why = "the file is shorter than the 40-byte GTX header";
        return std::nullopt;
    }
    // The node count is checked before the extent, whose sentence needs rows and columns in range.
    if (grid.rows >= 2 && grid.columns >= 2) {
        // Widened before multiplying, since two int32 counts can overflow 32 bits. Counts below
        // two are left for Check to refuse.
        const std::int64_t nodes = std::int64_t{grid.rows} * grid.columns;
        if (nodes > kMaxNodes) {
            why = "the grid claims " + std::to_string(nodes) + " nodes, more than the " + std::to_string(kMaxNodes) +
                  " a geoid grid may hold";
            return std::nullopt;
        }
    }
    if (!grid.Check(why)) {
        return std::nullopt;
    }
    const std::int64_t nodes = std::int64_t{grid.rows} * grid.columns;
    const std::uint64_t expected = static_cast<std::uint64_t>(kHeaderBytes) + static_cast<std::uint64_t>(nodes) * 4u;
    // An exact match, so 2 rows of 3 columns need 40 + 24 = 64 bytes. It comes before the resize
    // and the unchecked loads below: the allocation is then bounded by the file's real length, and
    // each load stays inside it.
    if (reader.Size() != expected) {
        why = "the file holds " + std::to_string(reader.Size()) + " bytes, but its header's " +
              std::to_string(grid.rows) + " rows and " + std::to_string(grid.columns) + " columns need " +
              std::to_string(expected);
        return std::nullopt;
    }
    grid.nodes.resize(static_cast<std::size_t>(nodes));
    const unsigned char* data = reader.Data() + kHeaderBytes;
    for (std::size_t i = 0; i < grid.nodes.size(); ++i) {
        const float value = std::bit_cast<float>(Swap32(ByteReader::LoadU32(data + 4 * i)));
        // Compared with a tolerance rather than for equality, so values within 0.001 of the marker
        // count as missing too, as do infinities and NaN.
        const bool noData = !std::isfinite(value) || std::fabs(value - kNoData) < 1e-3f;
        grid.nodes[i] = noData ? std::numeric_limits<float>::quiet_NaN() : value;
    }
    std::vector<SubGrid> grids;
    grids.push_back(std::move(grid));
    return FromSubGrids(std::move(grids), "gtx", {}, {});
}

GeoidGrid GeoidGrid::FromSubGrids(std::vector<SubGrid> grids, std::string format, std::string sourceSystem,
                                  std::string targetSystem) {
    GeoidGrid grid;
    // The list must not be empty: Height and the layout accessors use its front element without a
    // test.
    grid.grids_ = std::move(grids);
    grid.format_ = std::move(format);
    grid.sourceSystem_ = std::move(sourceSystem);
    grid.targetSystem_ = std::move(targetSystem);
    return grid;
}

bool GeoidGrid::SubGrid::Locate(double latitude, double longitude, std::int64_t& row, std::int64_t& column,
                                std::int64_t& nextColumn, double& fx, double& fy, std::string* why) const {
    const auto fail = [why](std::string text) {
        if (why != nullptr) *why = std::move(text);
        return false;
    };
    // The position in rows north of the south edge; its whole part picks the row and the rest
    // becomes fy. The outputs are written only once the point is known to be inside.
    double y = (latitude - south) / latStep;
    // A point a rounding error beyond the first or last row lies on it.
    if (y < 0.0 && y > -1e-9) y = 0.0;
    if (y > rows - 1 && y < rows - 1 + 1e-9) y = rows - 1;
    if (!(y >= 0.0 && y <= rows - 1)) {
        return fail("latitude " + Number(latitude) + "° lies outside the geoid grid (latitude " + Number(south) +
                    "° to " + Number(North()) + "°)");
    }
    // The longitude east of the west edge, within one turn.
    double east = std::fmod(longitude - west, 360.0);
    // fmod keeps the sign of its first argument: longitude -1 with west 0 gives -1, which becomes
    // 359.
    if (east < 0.0) east += 360.0;
    double x = east / lonStep;
    if (wrapColumns > 0) {
        if (x >= wrapColumns) x -= wrapColumns;  // rounding at the end of the turn
        if (x < 0.0) x = 0.0;
        column = static_cast<std::int64_t>(std::floor(x));
        if (column >= wrapColumns) column = wrapColumns - 1;
        // The last distinct column is joined to column 0. With 1440 columns from west 0, longitude
        // 359.9 gives x = 1439.6, so column 1439, next column 0 and fx 0.6.
        nextColumn = column + 1 == wrapColumns ? 0 : column + 1;
    } else {
        // Just west of the west edge counts as on it.
        if (x > 360.0 / lonStep - 1e-9) x = 0.0;
        if (x > columns - 1 && x < columns - 1 + 1e-9) x = columns - 1;
        if (!(x <= columns - 1)) {
            return fail("longitude " + Number(longitude) + "° lies outside the geoid grid (longitude " + Number(west) +
                        "° to " + Number(East()) + "°)");
        }
        // Capped so that a point on the east edge uses the last cell: with 21 columns, x = 20
        // gives column 19, next column 20 and fx 1. The row below is capped likewise for the north
        // edge.
        column = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(x)), columns - 2);
        nextColumn = column + 1;
    }
    fx = x - static_cast<double>(column);
    row = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(y)), rows - 2);
    fy = y - static_cast<double>(row);
    return true;
}

std::optional<double> GeoidGrid::Height(double latitude, double longitude, std::string* why) const {
    if (!std::isfinite(latitude) || !std::isfinite(longitude)) {
        if (why != nullptr) *why = "the point holds a value that is not finite";
        return std::nullopt;
    }
    std::int64_t r0 = 0;
    std::int64_t c0 = 0;
    std::int64_t c1 = 0;
    double x = 0.0;
    double y = 0.0;
    // The finest sub-grid that holds the point; of two as fine, the later (nested grids follow
    // the grids they lie in).
    const SubGrid* chosen = nullptr;
    for (const SubGrid& grid : grids_) {
        std::int64_t r = 0;
        std::int64_t a = 0;
        std::int64_t b = 0;
        double fx = 0.0;
        double fy = 0.0;
        // Fineness is the cell's area in square degrees. It is tested first, so coarser grids than
        // the one chosen are not searched, and no reason is asked for because a miss in one
        // sub-grid is not yet a refusal.
        if ((chosen == nullptr || grid.latStep * grid.lonStep <= chosen->latStep * chosen->lonStep) &&
            grid.Locate(latitude, longitude, r, a, b, fx, fy, nullptr)) {
            chosen = &grid;
            r0 = r;
            c0 = a;
            c1 = b;
            x = fx;
            y = fy;
        }
    }
    if (chosen == nullptr) {
        // The outermost grid says why.
        grids_.front().Locate(latitude, longitude, r0, c0, c1, x, y, why);
        if (grids_.size() > 1 && why != nullptr) {
            *why += " and outside its " + std::to_string(grids_.size() - 1) + " other sub-grid" +
                    (grids_.size() > 2 ? "s" : "");
        }
        return std::nullopt;
    }
    const auto node = [chosen](std::int64_t row, std::int64_t column) {
        // The stride is the stored column count, not wrapColumns, because a repeated last column
        // still takes up room in each row.
        return static_cast<double>(chosen->nodes[static_cast<std::size_t>(row * chosen->columns + column)]);
    };
    const double sw = node(r0, c0);
    const double se = node(r0, c1);
    const double nw = node(r0 + 1, c0);
    const double ne = node(r0 + 1, c1);
    // One missing corner refuses the point, even where its weight would be zero, and there is no
    // fallback to a coarser sub-grid.
    if (std::isnan(sw) || std::isnan(se) || std::isnan(nw) || std::isnan(ne)) {
        if (why != nullptr) {
            *why = "the geoid grid has no data next to latitude " + Number(latitude) + "°, longitude " +
                   Number(longitude) + "°";
        }
        return std::nullopt;
    }
    // Interpolates along the south and north edges, then between them. With sw 40, se 44, nw 42,
    // ne 46, x 0.25 and y 0.5, the edges give 41 and 43 and the height is 42.
    const double south = sw + (se - sw) * x;
    const double north = nw + (ne - nw) * x;
    return south + (north - south) * y;
}

}  // namespace datumshift
