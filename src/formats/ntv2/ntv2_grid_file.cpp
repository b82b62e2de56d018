#include "formats/ntv2/ntv2_grid_file.h"

#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "geodesy/rounding.h"
#include "geodesy/units.h"
#include "os/strings.h"

namespace datumshift {

namespace {

// Bounds-checked little-endian access to the file's byte block. A read that would leave the
// block fails, so a short file behaves as one whose records are missing.
class ByteBlock {
public:
    ByteBlock(const unsigned char* data, std::int64_t length) : data_(data), length_(length) {}

    std::int64_t Length() const { return length_; }
    const unsigned char* At(std::int64_t offset) const { return data_ + offset; }

    bool Has(std::int64_t offset, std::int64_t count) const {
        return data_ != nullptr && offset >= 0 && count >= 0 && offset <= length_ - count;
    }

    // The 8 bytes at `offset` equal `expected` exactly, padding blanks included.
    bool IsKeyword(std::int64_t offset, const char (&expected)[9]) const {
        return Has(offset, 8) && std::memcmp(data_ + offset, expected, 8) == 0;
    }

    bool Int32(std::int64_t offset, std::int32_t& value) const {
        if (!Has(offset, 4)) {
            return false;
        }
        std::uint32_t bits = 0;
        for (int i = 3; i >= 0; --i) {
            bits = (bits << 8) | data_[offset + i];
        }
        value = static_cast<std::int32_t>(bits);
        return true;
    }

    bool Double(std::int64_t offset, double& value) const {
        if (!Has(offset, 8)) {
            return false;
        }
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) {
            bits = (bits << 8) | data_[offset + i];
        }
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }

    // The 8 single-byte characters at `offset` as text (up to the first NUL), white space
    // trimmed at both ends.
    bool Text(std::int64_t offset, std::u16string& value) const {
        if (!Has(offset, 8)) {
            return false;
        }
        std::string_view chars(reinterpret_cast<const char*>(data_ + offset), 8);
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

private:
    const unsigned char* data_;
    std::int64_t length_;
};

// A keyword record followed by its double value.
bool KeywordDouble(const ByteBlock& block, std::int64_t offset, const char (&keyword)[9],
                   double& value) {
    return block.IsKeyword(offset, keyword) && block.Double(offset + 8, value);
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
    const ByteBlock block(file_->Data(), static_cast<std::int64_t>(file_->Length()));
    DatumStatus status = DATUM_OK;

    if (!block.IsKeyword(0, "NUM_OREC") || !block.IsKeyword(16, "NUM_SREC") ||
        !block.IsKeyword(32, "NUM_FILE") || !block.Int32(40, declaredCount_)) {
        return DATUM_E_DATA_MISSING;
    }
    if (!block.IsKeyword(48, "GS_TYPE ") || !block.IsKeyword(56, "SECONDS ")) {
        return DATUM_E_DATA_MISSING;
    }
    if ((!block.IsKeyword(80, "SYSTEM_F") && !block.IsKeyword(80, "DATUM_F ")) ||
        !block.Text(88, sourceName_)) {
        return DATUM_E_DATA_MISSING;
    }
    if ((!block.IsKeyword(96, "SYSTEM_T") && !block.IsKeyword(96, "DATUM_T ")) ||
        !block.Text(104, targetName_)) {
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

    const std::int64_t end = block.Length() - 1;
    std::int64_t cursor = kHeaderBytes;
    if (declaredCount_ <= 0) {
        return status;
    }

    // Parents are looked up by name among the sub-grids of this file read so far (the first of
    // equal names wins).
    std::unordered_map<std::u16string, std::int32_t> byName;
    for (std::int32_t read = 0;;) {
        if (cursor >= end) {
            return DATUM_E_DATA_MISSING;
        }
        std::optional<Ntv2SubGrid> grid;
        const DatumStatus r = ParseSubGrid(cursor, end, precision, grid);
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

DatumStatus Ntv2GridFile::ParseSubGrid(std::int64_t& cursor, std::int64_t end, int precision,
                                       std::optional<Ntv2SubGrid>& out) const {
    out.reset();
    if (file_ == nullptr || end <= cursor + kHeaderBytes) {
        return DATUM_S_FALSE;
    }
    const ByteBlock block(file_->Data(), static_cast<std::int64_t>(file_->Length()));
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
        !block.IsKeyword(start + 160, "GS_COUNT") || !block.Int32(start + 168, gsCount)) {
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
    for (std::size_t v = 0; v < 4; ++v) {
        if (!std::isfinite(grid.area[v])) {
            return DATUM_E_DATA_INVALID;
        }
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

    cursor = start + kNodeBytes * (nodes + 11);
    if (cursor >= end) {
        return DATUM_E_DATA_INVALID;
    }

    grid.nodeCount = gsCount;
    grid.nodes = block.At(start + kHeaderBytes);
    if (block.IsKeyword(start, "SUB_NAME")) {
        block.Text(start + 8, grid.name);
    }
    if (block.IsKeyword(start + 16, "PARENT  ")) {
        block.Text(start + 24, grid.parentName);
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
