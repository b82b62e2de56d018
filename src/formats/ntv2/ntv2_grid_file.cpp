// Reads and checks NTv2 (.gsb) files, and says why a file was refused.
#include "formats/ntv2/ntv2_grid_file.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <string>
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

std::string Number(double value) { return ShortestDecimal(value); }

std::string Number(std::int64_t value) { return std::to_string(value); }

std::string SubGridCount(std::int32_t count) {
    return Number(std::int64_t{count}) + (count == 1 ? " sub-grid" : " sub-grids");
}

// "the file (L bytes) holds only N bytes after offset X", for an offset near the end.
std::string OnlyBytesAfter(std::int64_t offset, std::int64_t lastByte) {
    const std::int64_t left = lastByte + 1 - offset;
    return "the file (" + Number(lastByte + 1) + " bytes) holds only " + Number(left) +
           (left == 1 ? " byte" : " bytes") + " after offset " + Number(offset);
}

// A keyword without its padding blanks, for sentences.
std::string_view Shown(std::string_view keyword) {
    const auto last = keyword.find_last_not_of(' ');
    return last == std::string_view::npos ? keyword : keyword.substr(0, last + 1);
}

// Bytes of the file in quotes, anything but printable ASCII as \xNN.
std::string Quoted(std::span<const unsigned char> bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out += '"';
    return out;
}

// The 8 single-byte characters as text (up to the first NUL), white space trimmed at both ends.
std::u16string TrimmedText(std::span<const unsigned char> field) {
    std::string_view chars(reinterpret_cast<const char*>(field.data()), field.size());
    if (const auto nul = chars.find('\0'); nul != std::string_view::npos) {
        chars = chars.substr(0, nul);
    }
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const auto first = chars.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = chars.find_last_not_of(kSpace);
    return WidenUtf8(chars.substr(first, last - first + 1));
}

// Reads the keyword records of one header (the overview or a sub-grid's) from a checked byte
// span. A read that fails says why in Problem(): the file ends before the record, or another
// keyword stands where the expected one belongs. Offsets are from the start of the file.
class HeaderRecords {
public:
    HeaderRecords(const ByteReader& bytes, std::string where) : bytes_(bytes), where_(std::move(where)) {}

    // True when `keyword` (8 characters, padding blanks included), or else `alternative`, stands
    // at `offset`.
    bool Keyword(std::int64_t offset, std::string_view keyword, std::string_view alternative = {}) {
        const auto at = static_cast<std::uint64_t>(offset);
        if (bytes_.Equals(at, keyword) || (!alternative.empty() && bytes_.Equals(at, alternative))) {
            return true;
        }
        std::string expected(Shown(keyword));
        if (!alternative.empty()) {
            expected += " or ";
            expected += Shown(alternative);
        }
        if (!bytes_.Has(at, kKeywordBytes)) {
            return Short(expected + " at offset " + Number(offset));
        }
        return Refuse("expected " + expected + " at offset " + Number(offset) + ", found " +
                      Quoted(Field(at)));
    }
    bool Int32(std::int64_t offset, std::string_view keyword, std::int32_t& value) {
        return Keyword(offset, keyword) && (bytes_.I32(ValueOffset(offset), value) || ShortValue(offset, keyword));
    }
    bool Double(std::int64_t offset, std::string_view keyword, double& value) {
        return Keyword(offset, keyword) && (bytes_.F64(ValueOffset(offset), value) || ShortValue(offset, keyword));
    }
    bool Text(std::int64_t offset, std::string_view keyword, std::string_view alternative,
              std::u16string& value) {
        if (!Keyword(offset, keyword, alternative)) {
            return false;
        }
        std::span<const unsigned char> field;
        if (!bytes_.Bytes(ValueOffset(offset), kKeywordBytes, field)) {
            return ShortValue(offset, keyword);
        }
        value = TrimmedText(field);
        return true;
    }
    // True when the value of the record at `offset` is exactly `expected` (8 characters).
    bool TextIs(std::int64_t offset, std::string_view keyword, std::string_view expected) {
        const std::uint64_t at = ValueOffset(offset);
        if (bytes_.Equals(at, expected)) {
            return true;
        }
        if (!bytes_.Has(at, kKeywordBytes)) {
            return ShortValue(offset, keyword);
        }
        return Refuse(std::string(Shown(keyword)) + " at offset " + Number(offset + 8) + " is " +
                      Quoted(Field(at)) + "; only " + std::string(Shown(expected)) + " grids are read");
    }

    // Records `problem` (prefixed with where the header is) and returns false.
    bool Refuse(const std::string& problem) {
        problem_ = where_.empty() ? problem : where_ + ": " + problem;
        return false;
    }
    const std::string& Problem() const { return problem_; }

private:
    static std::uint64_t ValueOffset(std::int64_t offset) {
        return static_cast<std::uint64_t>(offset) + kKeywordBytes;
    }
    std::span<const unsigned char> Field(std::uint64_t at) const {
        std::span<const unsigned char> field;
        bytes_.Bytes(at, kKeywordBytes, field);
        return field;
    }
    bool Short(const std::string& what) {
        return Refuse("the file is " + Number(static_cast<std::int64_t>(bytes_.Size())) +
                      " bytes long, too short for " + what);
    }
    bool ShortValue(std::int64_t offset, std::string_view keyword) {
        return Short("the value of " + std::string(Shown(keyword)) + " at offset " + Number(offset + 8));
    }

    const ByteReader& bytes_;
    std::string where_;
    std::string problem_;
};

// Joins a further remark to a sentence.
void AppendRemark(std::string& text, std::string_view remark) {
    if (!text.empty()) {
        text += "; ";
    }
    text += remark;
}

// True when `value` is finite and its integer part fits a 32-bit signed integer.
bool FitsInt32(double value) { return value > -2147483649.0 && value < 2147483648.0; }

// False, with the sentence in `problem`, when the axes (the records at `offset` and offset + 16)
// are no ellipsoid: either not finite or not positive, or the minor axis longer than the major.
bool CheckAxes(double major, double minor, std::int64_t offset, const char* majorName,
                 const char* minorName, std::string& problem) {
    const auto refuse = [&problem](const char* name, std::int64_t at, double value, const char* what) {
        problem = std::string(name) + " at offset " + Number(at + 8) + " is " + Number(value) + ", " + what;
        return false;
    };
    // Written so that a NaN fails.
    if (!(std::isfinite(major) && major > 0.0)) {
        return refuse(majorName, offset, major, "not a finite positive semi-major axis");
    }
    if (!(std::isfinite(minor) && minor > 0.0)) {
        return refuse(minorName, offset + 16, minor, "not a finite positive semi-minor axis");
    }
    if (minor > major) {
        return refuse(minorName, offset + 16, minor,
                      ("longer than the semi-major axis " + Number(major)).c_str());
    }
    return true;
}

// True when both shifts of the node record at `record` are finite and within the bound (written so
// that a NaN fails).
inline bool PlausibleShifts(const unsigned char* record) {
    constexpr float kMax = static_cast<float>(Ntv2GridFile::kMaxShiftArcSeconds);  // exact in float
    return std::fabs(ByteReader::LoadF32(record)) <= kMax && std::fabs(ByteReader::LoadF32(record + 4)) <= kMax;
}

// True when no node in [begin, end) of `grid` has a shift beyond the bound or not finite. Without
// its sign bit a float is within the bound exactly when its bits, as an integer, are at most the
// bound's (infinities and NaNs lie above), so a node record is tested as four 32-bit words: the two
// shifts masked to their magnitude, the two accuracies masked to 0.
bool BlockIsPlausible(const Ntv2SubGrid& grid, std::int64_t begin, std::int64_t end) {
#if defined(__SSE2__)
    if constexpr (std::endian::native == std::endian::little) {
        constexpr auto kMaxBits = static_cast<std::int32_t>(
            std::bit_cast<std::uint32_t>(static_cast<float>(Ntv2GridFile::kMaxShiftArcSeconds)));
        const __m128i mask = _mm_set_epi32(0, 0, 0x7fffffff, 0x7fffffff);
        const __m128i bound = _mm_set1_epi32(kMaxBits);
        const auto test = [&](std::int64_t i) {
            const __m128i node =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(grid.nodes + i * Ntv2GridFile::kNodeBytes));
            return _mm_cmpgt_epi32(_mm_and_si128(node, mask), bound);
        };
        __m128i over = _mm_setzero_si128();
        std::int64_t i = begin;
        for (; i + 4 <= end; i += 4) {
            over = _mm_or_si128(over, _mm_or_si128(_mm_or_si128(test(i), test(i + 1)),
                                                   _mm_or_si128(test(i + 2), test(i + 3))));
        }
        for (; i < end; ++i) {
            over = _mm_or_si128(over, test(i));
        }
        return _mm_movemask_epi8(over) == 0;
    }
#endif
    for (std::int64_t i = begin; i < end; ++i) {
        if (!PlausibleShifts(grid.nodes + i * Ntv2GridFile::kNodeBytes)) {
            return false;
        }
    }
    return true;
}

// The first node whose shifts are not both plausible, or nodeCount when every one is. Every node
// of every sub-grid is read at load, so this tests whole blocks and looks closer only at a block
// that holds a refused node.
std::int64_t FirstImplausibleNode(const Ntv2SubGrid& grid) {
    constexpr std::int64_t kBlock = 4096;
    for (std::int64_t start = 0; start < grid.nodeCount; start += kBlock) {
        const std::int64_t end = std::min<std::int64_t>(grid.nodeCount, start + kBlock);
        if (BlockIsPlausible(grid, start, end)) {
            continue;
        }
        for (std::int64_t i = start; i < end; ++i) {
            if (!PlausibleShifts(grid.nodes + i * Ntv2GridFile::kNodeBytes)) {
                return i;
            }
        }
    }
    return grid.nodeCount;
}

// Empty when every node of `grid` holds two finite shifts within the bound; otherwise which node,
// row and column, shift and value is the first refused.
std::string NodeProblem(const Ntv2SubGrid& grid) {
    for (std::int64_t i = FirstImplausibleNode(grid); i < grid.nodeCount; ++i) {
        const Ntv2Node node = ReadNtv2Node(grid, i);
        const std::pair<const char*, float> shifts[] = {{"latitude", node.latitudeShift},
                                                        {"longitude", node.longitudeShift}};
        for (const auto& [which, value] : shifts) {
            // Written so that a NaN fails.
            if (std::fabs(value) <= Ntv2GridFile::kMaxShiftArcSeconds) {
                continue;
            }
            return std::string("the ") + which + " shift of node " + Number(i) + " (row " +
                   Number(i / grid.columns) + ", column " + Number(i % grid.columns) + ") is " +
                   Number(static_cast<double>(value)) + " arc-seconds, " +
                   (std::isfinite(value) ? "beyond the 36000 (10 degrees) a datum shift can be" : "not finite");
        }
    }
    return {};
}

}  // namespace

Ntv2Node ReadNtv2Node(const Ntv2SubGrid& grid, std::int64_t index) {
    const unsigned char* record = grid.nodes + index * Ntv2GridFile::kNodeBytes;
    return {ByteReader::LoadF32(record), ByteReader::LoadF32(record + 4), ByteReader::LoadF32(record + 8),
            ByteReader::LoadF32(record + 12)};
}

DatumStatus Ntv2GridFile::Refuse(DatumStatus status, std::string why) {
    statusText_ = std::move(why);
    return status;
}

DatumStatus Ntv2GridFile::Open(const std::u16string& path) {
    auto file = std::make_unique<MappedFile>(path);
    if (nodeStorage_ == nullptr) {
        // Sub-grids still read from the previous file would point into a closed block.
        subGrids_.clear();
        lastChild_.clear();
        firstRoot_ = -1;
        lastRoot_ = -1;
        rootCount_ = 0;
    }
    file_ = std::move(file);  // the previous file, if any, is closed here
    statusText_.clear();
    if (!file_->IsOpen()) {
        std::string why = "cannot open ";
        why += path.empty() ? std::string("an empty path") : ToUtf8(path);
        if (!file_->Problem().empty()) {
            why += " (" + file_->Problem() + ")";
        }
        return Refuse(DATUM_E_DATA_MISSING, std::move(why));
    }
    return DATUM_OK;
}

DatumStatus Ntv2GridFile::Load(int precision) {
    if (file_ == nullptr) {
        return Refuse(DATUM_E_DATA_MISSING, "no grid file has been opened");
    }
    if (!file_->IsOpen()) {
        return DATUM_E_DATA_MISSING;  // Open said why
    }
    return Parse(std::span<const unsigned char>(file_->Data(), file_->Length()), precision);
}

DatumStatus Ntv2GridFile::Parse(std::span<const unsigned char> data, int precision) {
    statusText_.clear();
    const ByteReader bytes(data);
    HeaderRecords header(bytes, std::string());
    DatumStatus status = DATUM_OK;

    if (!header.Keyword(0, "NUM_OREC") || !header.Keyword(16, "NUM_SREC") ||
        !header.Int32(32, "NUM_FILE", declaredCount_) || !header.Keyword(48, "GS_TYPE ") ||
        !header.TextIs(48, "GS_TYPE ", "SECONDS ") ||
        !header.Text(80, "SYSTEM_F", "DATUM_F ", sourceName_) ||
        !header.Text(96, "SYSTEM_T", "DATUM_T ", targetName_)) {
        return Refuse(DATUM_E_DATA_MISSING, header.Problem());
    }

    // The global frame is the system named ETRS89, in any letter case ("etrs89" in some headers).
    globalSide_ = Ntv2GlobalSide::None;
    if (UpperCaseAscii(targetName_) == u"ETRS89") {
        globalSide_ = Ntv2GlobalSide::To;
    } else if (UpperCaseAscii(sourceName_) == u"ETRS89") {
        globalSide_ = Ntv2GlobalSide::From;
    } else {
        status = DATUM_W_NO_GLOBAL_FRAME;
        statusText_ = "neither the source system \"" + ToUtf8(sourceName_) + "\" nor the target system \"" +
                      ToUtf8(targetName_) + "\" is ETRS89";
    }

    double major = 0.0;
    double minor = 0.0;
    std::string problem;
    if (!header.Double(112, "MAJOR_F ", major) || !header.Double(128, "MINOR_F ", minor)) {
        return Refuse(DATUM_E_DATA_MISSING, header.Problem());
    }
    if (!CheckAxes(major, minor, 112, "MAJOR_F", "MINOR_F", problem)) {
        return Refuse(DATUM_E_DATA_INVALID, std::move(problem));
    }
    sourceEllipsoid_ = Ellipsoid(major, minor, 0, Ellipsoid::kSemiMinorAxis);
    if (!header.Double(144, "MAJOR_T ", major) || !header.Double(160, "MINOR_T ", minor)) {
        return Refuse(DATUM_E_DATA_MISSING, header.Problem());
    }
    if (!CheckAxes(major, minor, 144, "MAJOR_T", "MINOR_T", problem)) {
        return Refuse(DATUM_E_DATA_INVALID, std::move(problem));
    }
    targetEllipsoid_ = Ellipsoid(major, minor, 0, Ellipsoid::kSemiMinorAxis);

    // Offset of the file's last byte: a sub-grid must start before it.
    const std::int64_t lastByte = static_cast<std::int64_t>(bytes.Size()) - 1;
    std::int64_t cursor = kHeaderBytes;
    if (declaredCount_ <= 0) {
        AppendRemark(statusText_, "NUM_FILE at offset 40 is " + Number(std::int64_t{declaredCount_}) +
                                      ": the file declares no sub-grids");
        return status;
    }

    // Parents are looked up by name among the sub-grids of this file read so far (the first of
    // equal names wins).
    std::unordered_map<std::u16string, std::int32_t> byName;
    for (std::int32_t read = 0;;) {
        if (cursor >= lastByte) {
            return Refuse(DATUM_E_DATA_MISSING, "NUM_FILE declares " + SubGridCount(declaredCount_) + ", but " +
                                                    OnlyBytesAfter(cursor, lastByte) + ", where sub-grid " +
                                                    Number(std::int64_t{read} + 1) + " should start");
        }
        std::optional<Ntv2SubGrid> grid;
        const DatumStatus r = ParseSubGrid(bytes, cursor, lastByte, precision, grid, read);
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

DatumStatus Ntv2GridFile::ParseSubGrid(const ByteReader& bytes, std::int64_t& cursor, std::int64_t lastByte,
                                       int precision, std::optional<Ntv2SubGrid>& out, std::int32_t index) {
    out.reset();
    if (lastByte <= cursor + kHeaderBytes) {
        return Refuse(DATUM_S_FALSE, "NUM_FILE declares " + SubGridCount(declaredCount_) + ", but the file holds " +
                                         Number(std::int64_t{index}) + ": the " +
                                         Number(lastByte + 1 - cursor) + " bytes at offset " + Number(cursor) +
                                         " are too few for another");
    }
    const std::int64_t start = cursor;

    // The sub-grid as sentences name it: its number and, when it has one, its name.
    std::string where = "sub-grid " + Number(std::int64_t{index} + 1) + " of " +
                        Number(std::int64_t{declaredCount_});
    std::u16string name;
    std::span<const unsigned char> nameField;
    if (bytes.Equals(static_cast<std::uint64_t>(start), "SUB_NAME") &&
        bytes.Bytes(static_cast<std::uint64_t>(start) + kKeywordBytes, kKeywordBytes, nameField)) {
        name = TrimmedText(nameField);
    }
    if (!name.empty()) {
        where += " (" + ToUtf8(name) + ")";
    }
    HeaderRecords header(bytes, where);

    // The six bounds and spacings in file order, with their record offsets.
    struct Field {
        const char* keyword;
        std::int64_t offset;
        double value;
    };
    Field fields[] = {{"S_LAT   ", 64, 0.0},  {"N_LAT   ", 80, 0.0},  {"E_LONG  ", 96, 0.0},
                      {"W_LONG  ", 112, 0.0}, {"LAT_INC ", 128, 0.0}, {"LONG_INC", 144, 0.0}};
    for (Field& f : fields) {
        if (!header.Double(start + f.offset, f.keyword, f.value)) {
            return Refuse(DATUM_E_DATA_MISSING, header.Problem());
        }
    }
    std::int32_t gsCount = 0;
    if (!header.Int32(start + 160, "GS_COUNT", gsCount)) {
        return Refuse(DATUM_E_DATA_MISSING, header.Problem());
    }
    // Values that are not finite, and zero spacings, would make the node indices meaningless.
    for (const Field& f : fields) {
        if (!std::isfinite(f.value)) {
            return Refuse(DATUM_E_DATA_INVALID, where + ": " + std::string(Shown(f.keyword)) + " at offset " +
                                                    Number(start + f.offset + 8) + " is " + Number(f.value));
        }
    }
    const double sLat = fields[0].value;
    const double nLat = fields[1].value;
    const double eLong = fields[2].value;
    const double wLong = fields[3].value;
    const double latInc = fields[4].value;
    const double longInc = fields[5].value;
    const std::string decimals = " at " + Number(std::int64_t{precision}) + " decimals";

    const auto round = [precision](double x) { return RoundToDecimals(x, precision); };
    const double s = round(sLat);
    const double n = round(nLat);
    const double i = round(latInc);
    const double e = round(eLong);
    const double w = round(wLong);
    if (i == 0.0) {
        return Refuse(DATUM_E_DATA_INVALID, where + ": LAT_INC " + Number(latInc) + " is 0" + decimals);
    }
    if (longInc == 0.0) {
        return Refuse(DATUM_E_DATA_INVALID, where + ": LONG_INC is 0");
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
    if (!std::isfinite(grid.South()) || !std::isfinite(grid.LatitudeExtent())) {
        return Refuse(DATUM_E_DATA_INVALID, where + ": S_LAT " + Number(sLat) + " and N_LAT " + Number(nLat) +
                                                " give no finite latitude extent");
    }
    if (!std::isfinite(grid.East()) || !std::isfinite(grid.LongitudeExtent())) {
        return Refuse(DATUM_E_DATA_INVALID, where + ": E_LONG " + Number(eLong) + " and W_LONG " +
                                                Number(wLong) + " give no finite longitude extent");
    }
    if (!std::isfinite(grid.latitudeStep) || grid.latitudeStep == 0.0) {
        return Refuse(DATUM_E_DATA_INVALID,
                      where + ": LAT_INC " + Number(latInc) + " is 0 in degrees" + decimals);
    }
    if (!std::isfinite(grid.longitudeStep) || grid.longitudeStep == 0.0) {
        return Refuse(DATUM_E_DATA_INVALID,
                      where + ": LONG_INC " + Number(longInc) + " is 0 in degrees" + decimals);
    }

    const double rows = round((n - s) / i) + 1.0;
    const double columns = round((w - e) / longInc) + 1.0;
    if (!FitsInt32(rows) || !FitsInt32(columns)) {
        return Refuse(DATUM_E_DATA_INVALID, where + ": the bounds and spacings give " + Number(rows) +
                                                " rows and " + Number(columns) +
                                                " columns, beyond a 32-bit count");
    }
    grid.rows = static_cast<std::int32_t>(rows);
    grid.columns = static_cast<std::int32_t>(columns);
    const std::int64_t nodes = static_cast<std::int64_t>(grid.rows) * grid.columns;
    const std::string shape = Number(std::int64_t{grid.rows}) + " rows x " +
                              Number(std::int64_t{grid.columns}) + " columns";
    // A count of zero or below, or one that differs from rows × columns, does not fit the data.
    if (grid.rows < 1 || grid.columns < 1) {
        return Refuse(DATUM_E_DATA_INVALID, where + ": the bounds and spacings give " + shape);
    }
    if (gsCount <= 0) {
        return Refuse(DATUM_E_DATA_INVALID,
                      where + ": GS_COUNT at offset " + Number(start + 168) + " is " + Number(std::int64_t{gsCount}));
    }
    if (gsCount != nodes) {
        return Refuse(DATUM_E_DATA_INVALID, where + ": GS_COUNT " + Number(std::int64_t{gsCount}) +
                                                " does not match " + shape + " (" + Number(nodes) + " nodes)");
    }

    // The sub-grid's header records, then its node records.
    cursor = start + kHeaderBytes + kNodeBytes * nodes;
    if (cursor >= lastByte) {
        const std::int64_t length = lastByte + 1;
        return Refuse(DATUM_E_DATA_INVALID,
                      where + ": its " + Number(nodes) + " node records run to offset " + Number(cursor) +
                          (cursor > length ? ", past the end of the file (" + Number(length) + " bytes)"
                                           : ", but " + OnlyBytesAfter(cursor, lastByte) +
                                                 "; a further record must follow them"));
    }

    grid.header = {sLat, nLat, eLong, wLong, latInc, longInc};
    grid.nodeCount = gsCount;
    grid.nodes = bytes.Data() + (start + kHeaderBytes);
    if (std::string problem = NodeProblem(grid); !problem.empty()) {
        return Refuse(DATUM_E_DATA_INVALID, where + ": " + problem);
    }
    grid.name = std::move(name);
    std::span<const unsigned char> parentField;
    if (bytes.Equals(static_cast<std::uint64_t>(start) + 16, "PARENT  ") &&
        bytes.Bytes(static_cast<std::uint64_t>(start) + 24, kKeywordBytes, parentField)) {
        grid.parentName = TrimmedText(parentField);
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
    grid.meetsEarlierRoot = false;
    if (parent < 0) {
        // Closed rectangles, as ContainsPoint tests them: a shared edge counts. A bound that is not
        // a number counts as meeting.
        const auto meets = [](const GeoRectangle& p, const GeoRectangle& q) {
            return !(p[0] > q[0] + q[1] || q[0] > p[0] + p[1] || p[2] > q[2] + q[3] || q[2] > p[2] + p[3]);
        };
        grid.meetsEarlierRoot = rootCount_ >= kMaxRootsCompared;
        for (std::int32_t r = firstRoot_; r >= 0 && !grid.meetsEarlierRoot;
             r = subGrids_[static_cast<std::size_t>(r)].nextSibling) {
            grid.meetsEarlierRoot = meets(subGrids_[static_cast<std::size_t>(r)].area, grid.area);
        }
        ++rootCount_;
    }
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
    statusText_.clear();
    declaredCount_ = 0;
    subGrids_.clear();
    lastChild_.clear();
    firstRoot_ = -1;
    lastRoot_ = -1;
    rootCount_ = 0;
    nodeStorage_.reset();
    file_.reset();
}

void Ntv2GridFile::CopyNamesAndEllipsoids(const Ntv2GridFile& other) {
    sourceName_ = other.sourceName_;
    targetName_ = other.targetName_;
    sourceEllipsoid_ = other.sourceEllipsoid_;
    targetEllipsoid_ = other.targetEllipsoid_;
}

}  // namespace datumshift
