#include "formats/ntv2/ntv2_grid_file.h"

#include <cmath>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "geodesy/rounding.h"
#include "geodesy/units.h"
#include "os/byte_reader.h"
#include "os/strings.h"

namespace datumshift {

namespace {

// Each record of an NTv2 header is an 8-byte keyword and an 8-byte value.
constexpr std::uint64_t kKeywordBytes = 8;

// The 8 bytes at `offset` equal `expected` exactly, padding blanks included.
bool IsKeyword(const ByteReader& bytes, std::int64_t offset, const char (&expected)[kKeywordBytes + 1]) {
    return bytes.Equals(static_cast<std::uint64_t>(offset), std::string_view(expected, kKeywordBytes));
}

// A keyword record followed by its double value.
bool KeywordDouble(const ByteReader& bytes, std::int64_t offset, const char (&keyword)[kKeywordBytes + 1],
                   double& value) {
    return IsKeyword(bytes, offset, keyword) &&
           bytes.F64(static_cast<std::uint64_t>(offset) + kKeywordBytes, value);
}

// The 32-bit integer at `offset`.
bool Int32At(const ByteReader& bytes, std::int64_t offset, std::int32_t& value) {
    return bytes.I32(static_cast<std::uint64_t>(offset), value);
}

// The 8 single-byte characters at `offset` as text (up to the first NUL), white space trimmed at
// both ends.
bool TextAt(const ByteReader& bytes, std::int64_t offset, std::u16string& value) {
    std::span<const unsigned char> field;
    if (!bytes.Bytes(static_cast<std::uint64_t>(offset), kKeywordBytes, field)) {
        return false;
    }
    std::string_view chars(reinterpret_cast<const char*>(field.data()), field.size());
    if (const auto nul = chars.find('\0'); nul != std::string_view::npos) {
        chars = chars.substr(0, nul);
    }
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const auto first = chars.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        value.clear();
        return true;
    }
    const auto last = chars.find_last_not_of(kSpace);
    value = WidenUtf8(chars.substr(first, last - first + 1));
    return true;
}

// True when `value` is finite and its integer part fits a 32-bit signed integer.
bool FitsInt32(double value) { return value > -2147483649.0 && value < 2147483648.0; }

}  // namespace

DatumStatus Ntv2GridFile::Open(const std::u16string& path) {
    auto file = std::make_unique<MappedFile>(path);
    if (nodeStorage_ == nullptr) {
        // Sub-grids still read from the previous file would point into a closed block.
        subGrids_.clear();
        lastChild_.clear();
        firstRoot_ = -1;
        lastRoot_ = -1;
    }
    file_ = std::move(file);  // the previous file, if any, is closed here
    return file_->IsOpen() ? DATUM_OK : DATUM_E_DATA_MISSING;
}

DatumStatus Ntv2GridFile::Load(int precision) {
    if (file_ == nullptr || !file_->IsOpen()) {
        return DATUM_E_DATA_MISSING;
    }
    const ByteReader block(file_->Data(), file_->Length());
    DatumStatus status = DATUM_OK;

    if (!IsKeyword(block, 0, "NUM_OREC") || !IsKeyword(block, 16, "NUM_SREC") ||
        !IsKeyword(block, 32, "NUM_FILE") || !Int32At(block, 40, declaredCount_)) {
        return DATUM_E_DATA_MISSING;
    }
    if (!IsKeyword(block, 48, "GS_TYPE ") || !IsKeyword(block, 56, "SECONDS ")) {
        return DATUM_E_DATA_MISSING;
    }
    if ((!IsKeyword(block, 80, "SYSTEM_F") && !IsKeyword(block, 80, "DATUM_F ")) ||
        !TextAt(block, 88, sourceName_)) {
        return DATUM_E_DATA_MISSING;
    }
    if ((!IsKeyword(block, 96, "SYSTEM_T") && !IsKeyword(block, 96, "DATUM_T ")) ||
        !TextAt(block, 104, targetName_)) {
        return DATUM_E_DATA_MISSING;
    }

    globalSide_ = Ntv2GlobalSide::None;
    if (targetName_ == u"ETRS89") {
        globalSide_ = Ntv2GlobalSide::To;
    } else if (sourceName_ == u"ETRS89") {
        globalSide_ = Ntv2GlobalSide::From;
    } else {
        status = DATUM_W_NO_GLOBAL_FRAME;
    }

    double major = 0.0;
    double minor = 0.0;
    if (!KeywordDouble(block, 112, "MAJOR_F ", major) ||
        !KeywordDouble(block, 128, "MINOR_F ", minor)) {
        return DATUM_E_DATA_MISSING;
    }
    sourceEllipsoid_ = Ellipsoid(major, minor, 0, Ellipsoid::kSemiMinorAxis);
    if (!KeywordDouble(block, 144, "MAJOR_T ", major) ||
        !KeywordDouble(block, 160, "MINOR_T ", minor)) {
        return DATUM_E_DATA_MISSING;
    }
    targetEllipsoid_ = Ellipsoid(major, minor, 0, Ellipsoid::kSemiMinorAxis);

    // A sub-grid must start before the last byte of the file.
    const std::int64_t lastByte = static_cast<std::int64_t>(block.Size()) - 1;
    std::int64_t cursor = kHeaderBytes;
    if (declaredCount_ <= 0) {
        return status;
    }

    // Parents are looked up by name among the sub-grids of this file read so far (the first of
    // equal names wins).
    std::unordered_map<std::u16string, std::int32_t> byName;
    for (std::int32_t read = 0;;) {
        if (cursor >= lastByte) {
            return DATUM_E_DATA_MISSING;
        }
        std::optional<Ntv2SubGrid> grid;
        const DatumStatus r = ParseSubGrid(cursor, lastByte, precision, grid);
        if (r != DATUM_OK) {
            return r;
        }
        if (!grid) {
            return status;
        }
        std::int32_t parent = -1;
        if (!grid->parentName.empty() && grid->parentName != u"NONE") {
            if (const auto it = byName.find(grid->parentName); it != byName.end()) {
                parent = it->second;
            }
        }
        const auto index = static_cast<std::int32_t>(subGrids_.size());
        if (!grid->name.empty()) {
            byName.emplace(grid->name, index);
        }
        AppendSubGrid(std::move(*grid), parent);
        if (++read >= declaredCount_) {
            return status;
        }
    }
}

DatumStatus Ntv2GridFile::ParseSubGrid(std::int64_t& cursor, std::int64_t lastByte, int precision,
                                       std::optional<Ntv2SubGrid>& out) const {
    out.reset();
    if (file_ == nullptr || lastByte <= cursor + kHeaderBytes) {
        return DATUM_S_FALSE;
    }
    const ByteReader block(file_->Data(), file_->Length());
    const std::int64_t start = cursor;

    double sLat = 0.0;
    double nLat = 0.0;
    double eLong = 0.0;
    double wLong = 0.0;
    double latInc = 0.0;
    double longInc = 0.0;
    std::int32_t gsCount = 0;
    if (!KeywordDouble(block, start + 64, "S_LAT   ", sLat) ||
        !KeywordDouble(block, start + 80, "N_LAT   ", nLat) ||
        !KeywordDouble(block, start + 96, "E_LONG  ", eLong) ||
        !KeywordDouble(block, start + 112, "W_LONG  ", wLong) ||
        !KeywordDouble(block, start + 128, "LAT_INC ", latInc) ||
        !KeywordDouble(block, start + 144, "LONG_INC", longInc) ||
        !IsKeyword(block, start + 160, "GS_COUNT") || !Int32At(block, start + 168, gsCount)) {
        return DATUM_E_DATA_MISSING;
    }

    // Values that are not finite, and zero spacings, would make the node indices meaningless.
    if (!std::isfinite(sLat) || !std::isfinite(nLat) || !std::isfinite(eLong) ||
        !std::isfinite(wLong) || !std::isfinite(latInc) || !std::isfinite(longInc)) {
        return DATUM_E_DATA_INVALID;
    }
    const auto round = [precision](double x) { return RoundToDecimals(x, precision); };
    const double s = round(sLat);
    const double n = round(nLat);
    const double i = round(latInc);
    const double e = round(eLong);
    const double w = round(wLong);
    if (i == 0.0 || longInc == 0.0) {
        return DATUM_E_DATA_INVALID;
    }

    constexpr double k = kDegreesPerArcSecond;
    const double sDeg = round(s * k);
    const double nDeg = round(n * k);
    const double iDeg = round(i * k);
    const double eDeg = round(e * k);
    const double wDeg = round(w * k);
    const double jDeg = round(longInc * k);

    Ntv2SubGrid grid;
    grid.area = GeoRectangle(sDeg * kRadiansPerDegree, (nDeg - sDeg) * kRadiansPerDegree,
                             eDeg * kRadiansPerDegree, (wDeg - eDeg) * kRadiansPerDegree);
    grid.latitudeStep = iDeg * kRadiansPerDegree;
    grid.longitudeStep = jDeg * kRadiansPerDegree;
    if (!std::isfinite(grid.South()) || !std::isfinite(grid.LatitudeExtent()) ||
        !std::isfinite(grid.East()) || !std::isfinite(grid.LongitudeExtent())) {
        return DATUM_E_DATA_INVALID;
    }
    if (!std::isfinite(grid.latitudeStep) || !std::isfinite(grid.longitudeStep) ||
        grid.latitudeStep == 0.0 || grid.longitudeStep == 0.0) {
        return DATUM_E_DATA_INVALID;
    }

    const double rows = round((n - s) / i) + 1.0;
    const double columns = round((w - e) / longInc) + 1.0;
    if (!FitsInt32(rows) || !FitsInt32(columns)) {
        return DATUM_E_DATA_INVALID;
    }
    grid.rows = static_cast<std::int32_t>(rows);
    grid.columns = static_cast<std::int32_t>(columns);
    const std::int64_t nodes = static_cast<std::int64_t>(grid.rows) * grid.columns;
    // A count of zero or below, or one that differs from rows × columns, does not fit the data.
    if (grid.rows < 1 || grid.columns < 1 || gsCount <= 0 || gsCount != nodes) {
        return DATUM_E_DATA_INVALID;
    }

    // The sub-grid's header records, then its node records.
    cursor = start + kHeaderBytes + kNodeBytes * nodes;
    if (cursor >= lastByte) {
        return DATUM_E_DATA_INVALID;
    }

    grid.nodeCount = gsCount;
    grid.nodes = block.Data() + (start + kHeaderBytes);
    if (IsKeyword(block, start, "SUB_NAME")) {
        TextAt(block, start + 8, grid.name);
    }
    if (IsKeyword(block, start + 16, "PARENT  ")) {
        TextAt(block, start + 24, grid.parentName);
    }
    out = std::move(grid);
    return DATUM_OK;
}

void Ntv2GridFile::AppendSubGrid(Ntv2SubGrid grid, std::int32_t parent) {
    const auto index = static_cast<std::int32_t>(subGrids_.size());
    if (parent < 0 || parent >= index) {
        parent = -1;
    }
    grid.parent = parent;
    grid.firstChild = -1;
    grid.nextSibling = -1;
    grid.depth = parent < 0 ? 0 : subGrids_[static_cast<std::size_t>(parent)].depth + 1;
    subGrids_.push_back(std::move(grid));
    lastChild_.push_back(-1);
    if (parent < 0) {
        if (lastRoot_ < 0) {
            firstRoot_ = index;
        } else {
            subGrids_[static_cast<std::size_t>(lastRoot_)].nextSibling = index;
        }
        lastRoot_ = index;
    } else {
        auto& last = lastChild_[static_cast<std::size_t>(parent)];
        if (last < 0) {
            subGrids_[static_cast<std::size_t>(parent)].firstChild = index;
        } else {
            subGrids_[static_cast<std::size_t>(last)].nextSibling = index;
        }
        last = index;
    }
}

void Ntv2GridFile::Reset() {
    globalSide_ = Ntv2GlobalSide::None;
    declaredCount_ = 0;
    subGrids_.clear();
    lastChild_.clear();
    firstRoot_ = -1;
    lastRoot_ = -1;
    nodeStorage_.reset();
    file_.reset();
}

}  // namespace datumshift
