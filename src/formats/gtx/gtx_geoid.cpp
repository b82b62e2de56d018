#include "formats/gtx/gtx_geoid.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "os/byte_reader.h"
#include "os/mapped_file.h"
#include "os/strings.h"

namespace datumshift {

namespace {

constexpr std::uint32_t Swap32(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0x0000ff00u) | ((v << 8) & 0x00ff0000u) | (v << 24);
}
constexpr std::uint64_t Swap64(std::uint64_t v) {
    return static_cast<std::uint64_t>(Swap32(static_cast<std::uint32_t>(v))) << 32 | Swap32(static_cast<std::uint32_t>(v >> 32));
}

// Big-endian reads through the bounds-checked reader.
bool BigF64(const ByteReader& reader, std::uint64_t offset, double& value) {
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
    char text[32];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

}  // namespace

std::optional<GeoidGrid> GeoidGrid::FromBytes(std::span<const unsigned char> bytes, std::string& why) {
    const ByteReader reader(bytes);
    GeoidGrid grid;
    if (!reader.Has(0, kHeaderBytes) || !BigF64(reader, 0, grid.south_) || !BigF64(reader, 8, grid.west_) ||
        !BigF64(reader, 16, grid.latStep_) || !BigF64(reader, 24, grid.lonStep_) || !BigI32(reader, 32, grid.rows_) ||
        !BigI32(reader, 36, grid.columns_)) {
        why = "the file is shorter than the 40-byte GTX header";
        return std::nullopt;
    }
    if (!std::isfinite(grid.south_) || !std::isfinite(grid.west_)) {
        why = "the grid's south-west corner is not a finite number";
        return std::nullopt;
    }
    if (!std::isfinite(grid.latStep_) || !std::isfinite(grid.lonStep_) || !(grid.latStep_ > 0.0) ||
        !(grid.lonStep_ > 0.0)) {
        why = "the grid's spacing is not a positive finite number of degrees (latitude " + Number(grid.latStep_) +
              ", longitude " + Number(grid.lonStep_) + ")";
        return std::nullopt;
    }
    if (grid.rows_ < 2 || grid.columns_ < 2) {
        why = "the grid has " + std::to_string(grid.rows_) + " rows and " + std::to_string(grid.columns_) +
              " columns; it needs at least two of each";
        return std::nullopt;
    }
    const std::int64_t nodes = std::int64_t{grid.rows_} * grid.columns_;
    if (nodes > kMaxNodes) {
        why = "the grid claims " + std::to_string(nodes) + " nodes, more than the " + std::to_string(kMaxNodes) +
              " a geoid grid may hold";
        return std::nullopt;
    }
    const std::uint64_t expected = static_cast<std::uint64_t>(kHeaderBytes) + static_cast<std::uint64_t>(nodes) * 4u;
    if (reader.Size() != expected) {
        why = "the file holds " + std::to_string(reader.Size()) + " bytes, but its header's " +
              std::to_string(grid.rows_) + " rows and " + std::to_string(grid.columns_) + " columns need " +
              std::to_string(expected);
        return std::nullopt;
    }
    const double north = grid.North();
    const double lonSpan = grid.lonStep_ * (grid.columns_ - 1);
    if (grid.south_ < -90.0 - kRoundTolerance || north > 90.0 + kRoundTolerance || grid.west_ < -360.0 ||
        grid.west_ > 360.0 || lonSpan > 360.0 + kRoundTolerance) {
        why = "the grid's extent (latitude " + Number(grid.south_) + " to " + Number(north) + ", longitude " +
              Number(grid.west_) + " to " + Number(grid.west_ + lonSpan) + ") lies outside the globe";
        return std::nullopt;
    }
    const double around = 360.0 / grid.lonStep_;
    if (std::fabs(around - grid.columns_) <= kRoundTolerance * grid.columns_) {
        grid.wrapColumns_ = grid.columns_;
    } else if (std::fabs(around - (grid.columns_ - 1)) <= kRoundTolerance * grid.columns_) {
        grid.wrapColumns_ = grid.columns_ - 1;
    }
    grid.nodes_.resize(static_cast<std::size_t>(nodes));
    const unsigned char* data = reader.Data() + kHeaderBytes;
    for (std::size_t i = 0; i < grid.nodes_.size(); ++i) {
        const float value = std::bit_cast<float>(Swap32(ByteReader::LoadU32(data + 4 * i)));
        const bool noData = !std::isfinite(value) || std::fabs(value - kNoData) < 1e-3f;
        grid.nodes_[i] = noData ? std::numeric_limits<float>::quiet_NaN() : value;
    }
    return grid;
}

std::optional<GeoidGrid> GeoidGrid::FromFile(const std::string& path, std::string& why) {
    const MappedFile file(WidenUtf8(path));
    if (!file.IsOpen()) {
        why = "cannot open the geoid grid \"" + path + "\"";
        if (!file.Problem().empty()) {
            why += " (" + file.Problem() + ")";
        }
        return std::nullopt;
    }
    std::optional<GeoidGrid> grid = FromBytes(std::span<const unsigned char>(file.Data(), file.Length()), why);
    if (!grid) {
        why = "the geoid grid \"" + path + "\" is damaged: " + why;
    }
    return grid;
}

std::optional<double> GeoidGrid::Height(double latitude, double longitude, std::string* why) const {
    const auto fail = [why](std::string text) -> std::optional<double> {
        if (why != nullptr) *why = std::move(text);
        return std::nullopt;
    };
    if (!std::isfinite(latitude) || !std::isfinite(longitude)) {
        return fail("the point holds a value that is not finite");
    }
    double y = (latitude - south_) / latStep_;
    // A point a rounding error beyond the first or last row lies on it.
    if (y < 0.0 && y > -1e-9) y = 0.0;
    if (y > rows_ - 1 && y < rows_ - 1 + 1e-9) y = rows_ - 1;
    if (!(y >= 0.0 && y <= rows_ - 1)) {
        return fail("latitude " + Number(latitude) + "° lies outside the geoid grid (latitude " + Number(south_) +
                    "° to " + Number(North()) + "°)");
    }
    // The longitude east of the west edge, within one turn.
    double east = std::fmod(longitude - west_, 360.0);
    if (east < 0.0) east += 360.0;
    double x = east / lonStep_;
    std::int64_t c0 = 0;
    std::int64_t c1 = 0;
    if (wrapColumns_ > 0) {
        if (x >= wrapColumns_) x -= wrapColumns_;  // rounding at the end of the turn
        if (x < 0.0) x = 0.0;
        c0 = static_cast<std::int64_t>(std::floor(x));
        if (c0 >= wrapColumns_) c0 = wrapColumns_ - 1;
        c1 = c0 + 1 == wrapColumns_ ? 0 : c0 + 1;
        x -= static_cast<double>(c0);
    } else {
        // Just west of the west edge counts as on it.
        if (x > 360.0 / lonStep_ - 1e-9) x = 0.0;
        if (x > columns_ - 1 && x < columns_ - 1 + 1e-9) x = columns_ - 1;
        if (!(x <= columns_ - 1)) {
            return fail("longitude " + Number(longitude) + "° lies outside the geoid grid (longitude " +
                        Number(west_) + "° to " + Number(East()) + "°)");
        }
        c0 = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(x)), columns_ - 2);
        c1 = c0 + 1;
        x -= static_cast<double>(c0);
    }
    const std::int64_t r0 = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(y)), rows_ - 2);
    const double fy = y - static_cast<double>(r0);
    const auto node = [this](std::int64_t row, std::int64_t column) {
        return static_cast<double>(nodes_[static_cast<std::size_t>(row * columns_ + column)]);
    };
    const double sw = node(r0, c0);
    const double se = node(r0, c1);
    const double nw = node(r0 + 1, c0);
    const double ne = node(r0 + 1, c1);
    if (std::isnan(sw) || std::isnan(se) || std::isnan(nw) || std::isnan(ne)) {
        return fail("the geoid grid has no data next to latitude " + Number(latitude) + "°, longitude " +
                    Number(longitude) + "°");
    }
    const double south = sw + (se - sw) * x;
    const double north = nw + (ne - nw) * x;
    return south + (north - south) * fy;
}

}  // namespace datumshift
