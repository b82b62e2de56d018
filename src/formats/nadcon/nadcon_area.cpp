// Reads and checks NADCON grid file headers, and reads node values.
#include "formats/nadcon/nadcon_area.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "os/byte_reader.h"
#include "os/files.h"
#include "os/mapped_file.h"
#include "os/strings.h"

namespace datumshift {

// Turns NADCON grid files into checked headers and node values. A path opened through a
// NadconGridFiles source yields a mapped block; ReadNadconHeader checks the fields and the block's
// length, and CheckNadconValues then walks the nodes with the counts it was given. The header must
// pass first, because the record length and every node offset are derived from it. ReadNadconValue
// does no bounds check and relies on that order.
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
// NR ends at byte 72, so the four bytes before XMIN are skipped and never looked at.
constexpr std::uint64_t kXminOffset = 76;
constexpr std::uint64_t kDxOffset = 80;
constexpr std::uint64_t kYminOffset = 84;
constexpr std::uint64_t kDyOffset = 88;

}  // namespace

// With 10 columns and 20 rows a record is 44 bytes and the result 44 × 21 = 924. With 2 and 2 the
// records take only 36 bytes, so the 92 header bytes are returned instead.
std::uint64_t NadconRequiredLength(std::int32_t columns, std::int32_t rows) {
    // Widened before the addition, so the largest 32-bit counts cannot overflow here or in the
    // product below.
    const std::uint64_t record = (static_cast<std::uint64_t>(columns) + 1u) * 4u;
    const std::uint64_t total = record * (static_cast<std::uint64_t>(rows) + 1u);
    return total < kNadconHeaderBytes ? kNadconHeaderBytes : total;
}

// Fields are gathered in a local header and copied out last, so a refused file leaves the caller's
// `header` unchanged.
bool ReadNadconHeader(const unsigned char* data, std::size_t length, NadconHeader& header,
                      std::string* why) {
    // The one place a check fails: says why when asked.
    const auto refuse = [why](std::string problem) {
        if (why != nullptr) {
            *why = std::move(problem);
        }
        return false;
    };
    const ByteReader bytes(data, length);
    NadconHeader h;
    float xmin = 0.0f;
    float dx = 0.0f;
    float ymin = 0.0f;
    float dy = 0.0f;
    // DY ends at byte 92, the header size, so a block shorter than that fails at least one of
    // these reads.
    if (!bytes.I32(kNcOffset, h.columns) || !bytes.I32(kNrOffset, h.rows) ||
        !bytes.F32(kXminOffset, xmin) || !bytes.F32(kDxOffset, dx) ||
        !bytes.F32(kYminOffset, ymin) || !bytes.F32(kDyOffset, dy)) {
        return refuse("the file is " + std::to_string(bytes.Size()) + " bytes long, shorter than the " +
                      std::to_string(kNadconHeaderBytes) + " bytes of the header");
    }
    // Widening is exact, but a float spacing such as 0.1 keeps its float rounding as a double.
    h.xmin = static_cast<double>(xmin);
    h.dx = static_cast<double>(dx);
    h.ymin = static_cast<double>(ymin);
    h.dy = static_cast<double>(dy);

    // The record length (NC + 1) × 4 and the row count NR + 1 are 32-bit quantities.
    if (h.columns <= 0 || h.columns > kInt32Max / 4 - 1) {
        return refuse("NC at offset 64 is " + std::to_string(h.columns) +
                      (h.columns <= 0 ? ", not a positive count" : ", too large for 32-bit records"));
    }
    // The largest 32-bit value is refused because NR + 1 would overflow.
    if (h.rows <= 0 || h.rows == kInt32Max) {
        return refuse("NR at offset 68 is " + std::to_string(h.rows) +
                      (h.rows <= 0 ? ", not a positive count" : ", too large for a 32-bit record count"));
    }
    if (!std::isfinite(h.dx) || !(h.dx > 0.0)) {
        return refuse("DX at offset 80 is " + ShortestDecimal(h.dx) + ", not a positive spacing");
    }
    if (!std::isfinite(h.dy) || !(h.dy > 0.0)) {
        return refuse("DY at offset 88 is " + ShortestDecimal(h.dy) + ", not a positive spacing");
    }
    // Written so that a NaN fails.
    if (!(std::fabs(h.ymin) <= 180.0)) {
        return refuse("YMIN at offset 84 is " + ShortestDecimal(h.ymin) + ", outside -180 to 180");
    }
    if (!(std::fabs(h.xmin) <= 360.0)) {
        return refuse("XMIN at offset 76 is " + ShortestDecimal(h.xmin) + ", outside -360 to 360");
    }
    // Only a shortfall is refused; bytes after the last record are accepted.
    if (const std::uint64_t required = NadconRequiredLength(h.columns, h.rows);
        static_cast<std::uint64_t>(length) < required) {
        return refuse("the file is " + std::to_string(length) + " bytes long, but NC " + std::to_string(h.columns) +
                      " and NR " + std::to_string(h.rows) + " need " + std::to_string(required));
    }
    // Extents span the gaps between nodes: 21 rows at 0.25 degrees give 5 degrees, and a single
    // row gives 0.
    h.latExtent = static_cast<double>(h.rows - 1) * h.dy;
    h.lonExtent = static_cast<double>(h.columns - 1) * h.dx;
    header = h;
    return true;
}

bool CheckNadconValues(const unsigned char* data, std::size_t length, const NadconHeader& header,
                       std::string* why, double* largest) {
    // Computed in 64 bits, so this cannot overflow even for counts the check below refuses.
    const std::int64_t record = (static_cast<std::int64_t>(header.columns) + 1) * 4;
    // The header was read from this block, which then holds every record; checked again so that
    // a header from elsewhere reads nothing outside it.
    if (header.columns <= 0 || header.rows <= 0 ||
        static_cast<std::uint64_t>(length) < NadconRequiredLength(header.columns, header.rows)) {
        if (why != nullptr) {
            *why = "the file is " + std::to_string(length) + " bytes long, too short for its records";
        }
        return false;
    }
    // Starts at zero, so a grid of all-zero shifts reports 0 as its largest.
    float magnitude = 0.0f;
    for (std::int32_t r = 0; r < header.rows; ++r) {
        for (std::int32_t c = 0; c < header.columns; ++c) {
            const float value = ReadNadconValue(data, record, r, c);
            // Written so that a NaN fails.
            if (std::fabs(value) <= kNadconMaxShiftArcSeconds) {
                magnitude = std::max(magnitude, std::fabs(value));
                continue;
            }
            if (why != nullptr) {
                // Must match the offset formula in ReadNadconValue, or the message points at the
                // wrong bytes.
                const std::int64_t offset = record * (static_cast<std::int64_t>(r) + 1) + 4 + 4 * std::int64_t{c};
                *why = "the value of row " + std::to_string(r) + ", column " + std::to_string(c) + " at offset " +
                       std::to_string(offset) + " is " + ShortestDecimal(static_cast<double>(value)) +
                       " arc-seconds, " +
                       (std::isfinite(value) ? "beyond the 36000 (10 degrees) a datum shift can be" : "not finite");
            }
            return false;
        }
    }
    // Reached only when every node passed; on a refusal `largest` keeps its old value.
    if (largest != nullptr) {
        *largest = static_cast<double>(magnitude);
    }
    return true;
}

bool ReadNadconGrid(const unsigned char* data, std::size_t length, NadconHeader& header, std::string* why) {
    NadconHeader read;
    // The short circuit keeps the node walk from running on a refused header, and `why` keeps the
    // first failure.
    if (!ReadNadconHeader(data, length, read, why) || !CheckNadconValues(data, length, read, why)) {
        return false;
    }
    header = read;
    return true;
}

MappedFile NadconGridFiles::Open(const std::u16string& path) const { return MappedFile(path); }

bool NadconGridFiles::Exists(const std::u16string& path) const { return FileExists(path); }

const NadconGridFiles& MappedNadconGridFiles() {
    // Built on the first call and shared by all callers; it holds no data of its own.
    static const NadconGridFiles files;
    return files;
}

bool ReadNadconHeaderFile(const std::u16string& path, NadconHeader& header, std::string* why) {
    return ReadNadconHeaderFile(MappedNadconGridFiles(), path, header, why);
}

bool ReadNadconHeaderFile(const NadconGridFiles& files, const std::u16string& path, NadconHeader& header,
                          std::string* why) {
    // The mapping lasts until this function returns. The header holds only numbers, so nothing
    // points into the block afterwards.
    const MappedFile file = files.Open(path);
    if (!file.IsOpen()) {
        if (why != nullptr) {
            *why = file.Problem().empty() ? std::string("cannot be opened") : "cannot be opened (" + file.Problem() + ")";
        }
        return false;
    }
    return ReadNadconGrid(file.Data(), file.Length(), header, why);
}

float ReadNadconValue(const unsigned char* data, std::int64_t recordLength, std::int32_t row,
                      std::int32_t column) {
    // The + 1 skips the header record and the + 4 the unread word that starts each row. With
    // 44-byte records, row 2, column 3 lies at 44 × 3 + 4 + 12 = 148.
    const std::int64_t offset = recordLength * (static_cast<std::int64_t>(row) + 1) + 4 +
                                4 * static_cast<std::int64_t>(column);
    return ByteReader::LoadF32(data + offset);
}

}  // namespace datumshift
