#include "formats/nadcon/nadcon_area.h"

#include <cmath>
#include <limits>

#include "os/byte_reader.h"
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

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Where the header fields lie in the first record (after 64 bytes of identification text).
constexpr std::uint64_t kNcOffset = 64;
constexpr std::uint64_t kNrOffset = 68;
constexpr std::uint64_t kXminOffset = 76;
constexpr std::uint64_t kDxOffset = 80;
constexpr std::uint64_t kYminOffset = 84;
constexpr std::uint64_t kDyOffset = 88;

}  // namespace

std::uint64_t NadconRequiredLength(std::int32_t columns, std::int32_t rows) {
    const std::uint64_t record = (static_cast<std::uint64_t>(columns) + 1u) * 4u;
    const std::uint64_t total = record * (static_cast<std::uint64_t>(rows) + 1u);
    return total < kNadconHeaderBytes ? kNadconHeaderBytes : total;
}

bool ReadNadconHeader(const unsigned char* data, std::size_t length, NadconHeader& header) {
    const ByteReader bytes(data, length);
    NadconHeader h;
    float xmin = 0.0f;
    float dx = 0.0f;
    float ymin = 0.0f;
    float dy = 0.0f;
    if (!bytes.I32(kNcOffset, h.columns) || !bytes.I32(kNrOffset, h.rows) ||
        !bytes.F32(kXminOffset, xmin) || !bytes.F32(kDxOffset, dx) ||
        !bytes.F32(kYminOffset, ymin) || !bytes.F32(kDyOffset, dy)) {
        return false;
    }
    h.xmin = static_cast<double>(xmin);
    h.dx = static_cast<double>(dx);
    h.ymin = static_cast<double>(ymin);
    h.dy = static_cast<double>(dy);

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
    return ByteReader::LoadF32(data + offset);
}

}  // namespace datumshift
