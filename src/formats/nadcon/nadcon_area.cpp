#include "formats/nadcon/nadcon_area.h"

#include <bit>
#include <cmath>
#include <limits>

#include "os/mapped_file.h"

namespace datumshift {

const std::array<NadconAreaName, kNadconAreaCount> kNadconAreaNames = {{
    {u"conus", u"Conus"},
    {u"hawaii", u"Hawaii"},
    {u"prvi", u"P.R. and V.I."},
    {u"stlrnc", u"St. Laurence I."},
    {u"stgeorge", u"St. George I."},
    {u"stpaul", u"St. Paul I."},
    {u"alaska", u"Alaska"},
}};

namespace {

std::uint32_t ReadU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int32_t ReadI32(const unsigned char* p) { return std::bit_cast<std::int32_t>(ReadU32(p)); }

float ReadF32(const unsigned char* p) { return std::bit_cast<float>(ReadU32(p)); }

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

}  // namespace

std::uint64_t NadconRequiredLength(std::int32_t columns, std::int32_t rows) {
    const std::uint64_t record = (static_cast<std::uint64_t>(columns) + 1u) * 4u;
    const std::uint64_t total = record * (static_cast<std::uint64_t>(rows) + 1u);
    return total < kNadconHeaderBytes ? kNadconHeaderBytes : total;
}

bool ReadNadconHeader(const unsigned char* data, std::size_t length, NadconHeader& header) {
    if (data == nullptr || length < kNadconHeaderBytes) {
        return false;
    }
    NadconHeader h;
    h.columns = ReadI32(data + 64);
    h.rows = ReadI32(data + 68);
    h.xmin = static_cast<double>(ReadF32(data + 76));
    h.dx = static_cast<double>(ReadF32(data + 80));
    h.ymin = static_cast<double>(ReadF32(data + 84));
    h.dy = static_cast<double>(ReadF32(data + 88));

    // The record length (NC + 1) × 4 and the row count NR + 1 are 32-bit quantities.
    if (h.columns <= 0 || h.rows <= 0 || h.columns > kInt32Max / 4 - 1 || h.rows == kInt32Max) {
        return false;
    }
    if (!std::isfinite(h.dx) || !(h.dx > 0.0) || !std::isfinite(h.dy) || !(h.dy > 0.0)) {
        return false;
    }
    // Written so that a NaN fails.
    if (!(std::fabs(h.ymin) <= 180.0) || !(std::fabs(h.xmin) <= 360.0)) {
        return false;
    }
    if (static_cast<std::uint64_t>(length) < NadconRequiredLength(h.columns, h.rows)) {
        return false;
    }
    h.latExtent = static_cast<double>(h.rows - 1) * h.dy;
    h.lonExtent = static_cast<double>(h.columns - 1) * h.dx;
    header = h;
    return true;
}

bool ReadNadconHeaderFile(const std::u16string& path, NadconHeader& header) {
    const MappedFile file(path);
    return file.IsOpen() && ReadNadconHeader(file.Data(), file.Length(), header);
}

float ReadNadconValue(const unsigned char* data, std::int64_t recordLength, std::int32_t row,
                      std::int32_t column) {
    const std::int64_t offset = recordLength * (static_cast<std::int64_t>(row) + 1) + 4 +
                                4 * static_cast<std::int64_t>(column);
    return ReadF32(data + offset);
}

}  // namespace datumshift
