// datumshift transform NAME [POINTS...]: transforms points read one per line from standard input,
// or given as arguments, and writes one line per input line in the same order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "api/datum_identity.h"
#include "cli_support.h"
#include "commands.h"
#include "coordinate_chain.h"
#include "datumshift/batch.hpp"
#include "core/local_datum.h"
#include "datums/dff_grid/grid_correction_datum.h"
#include "datums/dff_grid/nzgd49_datum.h"
#include "datums/dff_grid/pl_etrf2000_datum.h"
#include "datums/dff_grid/rdnap2018_datum.h"
#include "datums/ntv2/configurable_ntv2_datum.h"
#include "datums/ntv2/ntv2_datum.h"
#include "datumshift/datumshift.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "identity_text.h"
#include "os/data_folder.h"
#include "os/strings.h"
#include "point_text.h"

namespace datumshift::cli {
namespace {

// A line of standard input longer than this is reported and skipped.
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

struct TransformOptions {
    std::string name;
    std::vector<std::string> points;
    std::string direction;
    std::string from;
    std::string to;
    std::string dataFile;
    std::string geoid;
    bool radians = false;
    std::string columns;
    double height = 0.0;
    int decimals = -1;
    std::string order = "lat-lon";
    bool header = false;
    std::string localSystem;
    std::string delimiter;
    bool decimalComma = false;
    bool errorLines = false;
    bool accuracy = false;
    std::string accuracyUnit = "file";
    std::string input;
    std::string output;
};

std::string_view Trim(std::string_view text) {
    while (!text.empty() && detail::IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && detail::IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The delimiter named by --delimiter: ",", ";", "tab" and "blank" (runs of spaces and tabs), or
// their names as words.
std::optional<char> ParseDelimiter(std::string_view text) {
    if (text == "," || text == "comma") {
        return ',';
    }
    if (text == ";" || text == "semicolon") {
        return ';';
    }
    if (text == "tab" || text == "\t") {
        return '\t';
    }
    if (text == "blank" || text == "space" || text == " ") {
        return ' ';
    }
    return std::nullopt;
}

std::string KindList() {
    std::string list;
    for (const CoordinateKind kind : kAllCoordinateKinds) {
        list += list.empty() ? "" : ", ";
        list += CoordinateKindName(kind);
    }
    return list;
}

// "status DATUM_OK, data file /path", as the library reports them at this moment.
std::string DatumState(const std::string& name) {
    std::int32_t status = DATUM_OK;
    IsValidDatum(name.c_str(), nullptr, &status, nullptr);
    std::string file;
    GetDatumFile(name.c_str(), file);
    std::string state = "status ";
    state += StatusText(status);
    state += ", data file ";
    state += file.empty() ? "none" : file;
    return state;
}

// The rectangle a latitude/longitude grid covers, whichever way its bounds run.
LatLonArea AreaOf(const GridDefinition& g) {
    return {std::fmin(g.south, g.north), std::fmax(g.south, g.north), std::fmin(g.west, g.east),
            std::fmax(g.west, g.east)};
}

// The areas of the grids a datum holds, where it shows them: the latitude/longitude grids of the
// `.dff` families and the root sub-grids of an NTv2 grid. Empty for the others.
std::vector<LatLonArea> GridAreas(const LocalDatum& datum) {
    if (const auto* d = dynamic_cast<const Rdnap2018Datum*>(&datum)) {
        return {AreaOf(d->Grid())};
    }
    if (const auto* d = dynamic_cast<const GridCorrectionDatum*>(&datum)) {
        return {AreaOf(d->Grid())};
    }
    if (const auto* d = dynamic_cast<const PlEtrf2000Datum*>(&datum)) {
        return {AreaOf(d->Grid())};
    }
    if (const auto* d = dynamic_cast<const Nzgd49Datum*>(&datum)) {
        return {AreaOf(d->Grid())};
    }
    std::vector<LatLonArea> areas;
    if (const auto* d = dynamic_cast<const Ntv2Datum*>(&datum)) {
        for (const Ntv2SubGrid& g : d->Grid().SubGrids()) {
            if (g.parent < 0) {
                // Longitudes positive west in the file.
                areas.push_back({g.South() * kDegreesPerRadian, (g.South() + g.LatitudeExtent()) * kDegreesPerRadian,
                                 -(g.East() + g.LongitudeExtent()) * kDegreesPerRadian, -g.East() * kDegreesPerRadian});
            }
        }
    }
    return areas;
}

// Standard output (or the file of -o) through one buffer, written out in large blocks.
class Output {
public:
    static constexpr std::size_t kBlock = 64 * 1024;

    Output() { buffer_.reserve(kBlock + 1024); }
    void WriteTo(std::FILE* file) { file_ = file; }
    std::FILE* File() const { return file_; }
    std::string& Buffer() { return buffer_; }
    // Ends a line with the line end its input line had.
    void EndLine(std::string_view ending = "\n") {
        buffer_ += ending;
        if (buffer_.size() >= kBlock) {
            Flush();
        }
    }
    void Flush() {
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
            failed_ = true;
        }
        buffer_.clear();
    }
    bool Failed() const { return failed_; }

private:
    std::FILE* file_ = stdout;
    std::string buffer_;
    bool failed_ = false;
};

// The count of lines read, on standard error once a second while it is a terminal.
class Progress {
public:
    Progress() : enabled_(::isatty(STDERR_FILENO) == 1) {}

    void Line() {
        if (!enabled_ || (++lines_ & 0xFFF) != 0) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ >= std::chrono::seconds(1)) {
            last_ = now;
            std::fprintf(stderr, "\rdatumshift: %zu lines read", lines_);
            std::fflush(stderr);
            shown_ = true;
        }
    }
    // Clears the count before other text goes to standard error, and at the end.
    void Clear() {
        if (shown_) {
            std::fputs("\r\x1b[K", stderr);
            shown_ = false;
        }
    }

private:
    bool enabled_;
    bool shown_ = false;
    std::size_t lines_ = 0;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// How points are read and written.
struct PointFormat {
    CoordinateKind from = CoordinateKind::kGlobalXyz;
    CoordinateKind to = CoordinateKind::kGlobalXyz;
    bool radians = false;
    bool lonLat = false;                // geodetic coordinates as longitude, latitude, height
    int decimals = -1;                  // -1: the shortest exact text
    std::optional<ColumnLayout> columns;
    double height = 0.0;                // the height of 2-D points
    // With --direction: that one conversion of the datum, as TransformDatum does it, whatever the
    // datum's link would chain between the two kinds.
    std::optional<int> direction;
    // With EPSG codes of projected CRSs: easting, northing in and out (`from` and `to` are then
    // the kinds of their base geographic CRSs, and --order does not apply).
    bool projectedFrom = false;
    bool projectedTo = false;
    std::optional<Plan> plan;  // with --from and --to, built once for the run
    RowSyntax syntax;                   // rows: the delimiter (0: row by row) and decimal commas
    bool errorLines = false;            // a failed row is answered by "# error: ..." alone
    std::shared_ptr<const GeoidGrid> geoid;  // --geoid: heights above it at the global geodetic end
    bool accuracy = false;              // --accuracy: the grid's accuracy (m) as one more column
    AccuracyUnit accuracyUnit = AccuracyUnit::kFile;

    bool LonLatIn() const { return lonLat && IsGeodetic(from) && !projectedFrom; }
    bool LonLatOut() const { return lonLat && IsGeodetic(to) && !projectedTo; }
};

// Converts the points of one run: lines are read into a block, the block's points go through the
// batch interface together, and the block's output lines are written in input order.
class PointTransformer {
public:
    // A block holds at most this many lines, or about this many bytes of their text.
    static constexpr std::size_t kBlockLines = 4096;
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
    // The accuracy column (metres) to a tenth of a millimetre, whatever --decimals says.
    static constexpr int kAccuracyDecimals = 4;

    PointTransformer(LocalDatum& datum, std::string name, const PointFormat& format, std::optional<std::string> dataFile)
        : datum_(datum),
          name_(std::move(name)),
          format_(format),
          dataFile_(std::move(dataFile)),
          handle_(*FindDatum(name_)),
          plan_(format.direction ? Plan::Direction(handle_, *format.direction)
                                 : *format.plan) {
        batch_.dataFile = dataFile_ ? std::optional<std::string_view>(*dataFile_) : std::nullopt;
        batch_.angles = format.radians ? AngleUnit::kRadians : AngleUnit::kDegrees;
        batch_.geoid = format_.geoid.get();
        batch_.accuracyUnit = format_.accuracyUnit;
        lines_.resize(kBlockLines);
    }

    // Takes one input line: its output line is written, and a failure reported, when its block
    // is done. `number` is the line's (or argument's) number, `what` "line" or "point"; `ending`
    // the line end to answer with; `delimiter` that of a row (0: its own).
    void Line(std::string_view line, const char* what, std::size_t number, std::string_view ending = "\n",
              char delimiter = 0) {
        Pending& p = Next(what, number);
        p.ending = ending;
        p.delimiter = delimiter;
        Read(p, line);
        FlushIfFull();
    }

    // A line written back as it is (a comment, a blank line, the header).
    void PassThrough(std::string_view line, std::string_view ending = "\n") {
        Pending& p = Next("", 0);
        p.kind = Pending::Kind::kPassThrough;
        p.ending = ending;
        Keep(p, line);
        FlushIfFull();
    }

    // Reports a line that is not a point at all (too long to read).
    void Refuse(const char* what, std::size_t number, const std::string& error, std::string_view ending = "\n") {
        ++points_;
        Pending& p = Next(what, number);
        p.kind = Pending::Kind::kError;
        p.ending = ending;
        p.error = error;
        FlushIfFull();
    }

    // Bytes written before the first line (the input's byte-order mark).
    void Prefix(std::string_view bytes) { output_.Buffer().append(bytes); }
    // Where the lines go (standard output by default).
    void WriteTo(std::FILE* file) { output_.WriteTo(file); }
    // A failure that names this text (the datum without usable data) is the same for every point:
    // the run stops at the first one, with `advice` after its reason instead of a report per line.
    void StopOn(std::string reasonStart, std::string advice) {
        stopReason_ = std::move(reasonStart);
        stopAdvice_ = std::move(advice);
    }
    bool Stopped() const { return stopped_; }

    Progress& Progression() { return progress_; }
    // Writes out what is pending and buffered; false when standard output could not take it.
    bool Finish() {
        RunBlock();
        output_.Flush();
        progress_.Clear();
        return !output_.Failed() && std::fflush(output_.File()) == 0 && std::ferror(output_.File()) == 0;
    }
    std::size_t Points() const { return points_; }
    std::size_t Failures() const { return failures_; }
    // Points that lie outside the datum's area of use (at the geodetic end of the run).
    std::size_t Outside() const { return outside_; }

private:
    // A line of the current block and what became of it.
    struct Pending {
        enum class Kind { kPassThrough, kPoint, kError } kind = Kind::kPassThrough;
        const char* what = "";
        std::size_t number = 0;
        std::string error;           // kError
        ColumnLine columns;          // with --columns
        bool comma = false;          // the numbers were separated by commas
        std::array<double, 3> input{};  // kPoint: the values as read
        std::size_t point = 0;       // kPoint: the index in the block's arrays
        std::size_t textBegin = 0;   // the line's text in text_, where it is kept
        std::size_t textLength = 0;
        std::string_view ending = "\n";  // the line end to write (static text)
        char delimiter = 0;          // rows: the delimiter chosen for it (0: its own)
        bool row = false;            // a row of fields, kept, to answer a failure with
    };

    // Parses a line into its pending record and, for a point, the block's arrays.
    void Read(Pending& p, std::string_view line) {
        std::array<double, 3> values{};
        if (format_.columns) {
            RowSyntax syntax = format_.syntax;
            syntax.delimiter = p.delimiter != 0 ? p.delimiter : syntax.delimiter;
            p.columns = ParseColumnLine(line, *format_.columns, format_.height, syntax);
            if (p.columns.kind == LineKind::kPassThrough) {
                p.kind = Pending::Kind::kPassThrough;
                Keep(p, line);
                return;
            }
            values = p.columns.values;
            p.error = std::move(p.columns.error);
            p.row = true;
            Keep(p, line);
        } else {
            ParsedLine parsed = ParsePointLine(line);
            if (parsed.kind == LineKind::kPassThrough) {
                p.kind = Pending::Kind::kPassThrough;
                Keep(p, line);
                return;
            }
            values = parsed.values;
            p.error = std::move(parsed.error);
            p.comma = parsed.commaSeparated;
        }
        ++points_;
        // A geodetic latitude beyond 90° is the batch's to refuse, like any point it cannot take.
        if (!p.error.empty()) {
            p.kind = Pending::Kind::kError;
            return;
        }
        p.kind = Pending::Kind::kPoint;
        p.input = values;
        if (format_.LonLatIn()) {
            std::swap(values[0], values[1]);
        }
        p.point = a_.size();
        a_.push_back(values[0]);
        b_.push_back(values[1]);
        c_.push_back(values[2]);
    }

    Pending& Next(const char* what, std::size_t number) {
        Pending& p = lines_[count_++];
        p.what = what;
        p.number = number;
        p.error.clear();
        p.comma = false;
        p.textLength = 0;
        p.ending = "\n";
        p.delimiter = 0;
        p.row = false;
        return p;
    }

    void Keep(Pending& p, std::string_view line) {
        p.textBegin = text_.size();
        p.textLength = line.size();
        text_.append(line);
    }

    std::string_view Text(const Pending& p) const { return std::string_view(text_).substr(p.textBegin, p.textLength); }

    void FlushIfFull() {
        if (count_ == kBlockLines || text_.size() >= kBlockBytes) {
            RunBlock();
        }
    }

    // Transforms the block's points together and writes its lines in order.
    void RunBlock() {
        ok_.resize(a_.size());
        // Points outside the area of use, counted at the run's geodetic end (latitude,
        // longitude): the input when it is one, else the results.
        const bool geodeticIn = IsGeodetic(format_.from) && !format_.projectedFrom;
        const bool geodeticOut = IsGeodetic(format_.to) && !format_.projectedTo;
        if (geodeticIn) {
            CountOutside(false);
        }
        if (format_.accuracy) {
            accuracy_.resize(a_.size());
            batch_.accuracy = accuracy_;
        }
        if (!a_.empty()) {
            Transform(handle_, plan_, a_, b_, c_, ok_, batch_);
        }
        if (!geodeticIn && geodeticOut) {
            CountOutside(true);
        }
        for (std::size_t i = 0; i < count_ && !stopped_; ++i) {
            Write(lines_[i]);
        }
        count_ = 0;
        text_.clear();
        a_.clear();
        b_.clear();
        c_.clear();
    }

    void Write(Pending& p) {
        switch (p.kind) {
            case Pending::Kind::kPassThrough:
                output_.Buffer().append(Text(p));
                output_.EndLine(p.ending);
                return;
            case Pending::Kind::kError: Fail(p, p.error); return;
            case Pending::Kind::kPoint: break;
        }
        if (ok_[p.point] == 0) {
            Fail(p, Reason(p.input));
            return;
        }
        std::array<double, 3> values{a_[p.point], b_[p.point], c_[p.point]};
        if (format_.LonLatOut()) {
            std::swap(values[0], values[1]);
        }
        std::string& out = output_.Buffer();
        if (format_.columns) {
            AppendColumnLine(out, Text(p), p.columns, *format_.columns, values, !IsGeodetic(format_.to), format_.decimals,
                             format_.syntax.decimalComma);
            if (format_.accuracy) {
                // One more field at the end of the row, after the fields it had.
                out += p.columns.separator == ' ' ? p.columns.gap : p.columns.separator;
                AppendCoordinate(out, accuracy_[p.point], kAccuracyDecimals, format_.syntax.decimalComma);
            }
        } else {
            const char* separator = p.comma ? ", " : " ";
            AppendNumber(out, values[0], format_.decimals);
            out += separator;
            AppendNumber(out, values[1], format_.decimals);
            out += separator;
            AppendNumber(out, values[2], format_.decimals);
            if (format_.accuracy) {
                out += separator;
                AppendNumber(out, accuracy_[p.point], kAccuracyDecimals);
            }
        }
        output_.EndLine(p.ending);
    }

    // Counts the block's points (latitude, longitude in a_, b_) outside the datum's area of use;
    // `results` counts only the points transformed.
    void CountOutside(bool results) {
        // Only runs between the global and the local side use the datum's transformation.
        const auto global = [](CoordinateKind k) {
            return k == CoordinateKind::kGlobalXyz || k == CoordinateKind::kGlobalLlh;
        };
        if (identity_ == nullptr || !identity_->HasArea() || global(format_.from) == global(format_.to)) {
            return;
        }
        const double unit = format_.radians ? 57.29577951308232 : 1.0;
        for (std::size_t i = 0; i < a_.size(); ++i) {
            if ((!results || ok_[i] != 0) && std::isfinite(a_[i]) && std::isfinite(b_[i]) &&
                !identity_->AreaContains(a_[i] * unit, b_[i] * unit)) {
                ++outside_;
            }
        }
    }

    // A message on standard error, after the output written so far.
    void Report(const std::string& message) {
        output_.Flush();
        progress_.Clear();
        Complain(message);
    }

    // Answers a line that failed: a row keeps its fields, its coordinates left empty and the
    // reason added as its last field; a line of numbers alone (and any with --error-lines) is
    // answered by "# error: line N: reason".
    void Fail(const Pending& p, const std::string& error) {
        ++failures_;
        std::string label = p.what;
        label += ' ';
        label += std::to_string(p.number);
        std::string& out = output_.Buffer();
        if (p.row && !format_.errorLines) {
            AppendFailedRow(out, Text(p), p.columns, *format_.columns, !IsGeodetic(format_.to), error);
        } else {
            out += "# error: ";
            out += label;
            out += ": ";
            out += error;
        }
        output_.EndLine(p.ending);
        if (!stopReason_.empty() && error.rfind(stopReason_, 0) == 0) {
            stopped_ = true;
            Report(label + ": " + error + "; " + stopAdvice_);
            return;
        }
        Report(label + ": " + error);
    }

    // Why the point read as `input` failed: the step that fails for it, and then why.
    std::string Reason(const std::array<double, 3>& input) const {
        std::array<double, 3> v = input;
        if (format_.LonLatIn()) {
            std::swap(v[0], v[1]);
        }
        FailureTextOptions text;
        text.shortestNumbers = true;
        text.areas = GridAreas(datum_);
        text.statusAndOwnFile = true;
        return ExplainFailure(handle_, plan_, v[0], v[1], v[2], batch_, text);
    }

    LocalDatum& datum_;
    std::string name_;
    PointFormat format_;
    std::optional<std::string> dataFile_;
    Datum handle_;
    Plan plan_;
    BatchOptions batch_;
    Output output_;
    Progress progress_;
    std::size_t points_ = 0;
    std::size_t failures_ = 0;
    std::string stopReason_;
    std::string stopAdvice_;
    bool stopped_ = false;
    const DatumIdentity* identity_ = FindDatumIdentity(name_);
    std::size_t outside_ = 0;
    // The current block: its lines, the text of those kept, and its points as arrays.
    std::vector<Pending> lines_;
    std::size_t count_ = 0;
    std::string text_;
    std::vector<double> a_, b_, c_;
    std::vector<std::uint8_t> ok_;
    std::vector<double> accuracy_;  // with --accuracy
};

// Three plain numbers in three arguments make one point, joined by `separator`; otherwise every
// argument is a point. With decimal commas a comma is part of a number, and ';' separates.
std::vector<std::string> PointsFromArguments(const std::vector<std::string>& args, char separator = ' ',
                                             bool decimalComma = false) {
    bool allSingle = args.size() % 3 == 0;
    const std::string separators = std::string(decimalComma ? " \t;" : " \t,") + separator;
    for (const std::string& arg : args) {
        const std::string_view t = Trim(arg);
        if (t.empty() || t.find_first_of(separators) != std::string_view::npos || t[0] == '#') {
            allSingle = false;
        }
    }
    if (!allSingle) {
        return args;
    }
    std::vector<std::string> points;
    for (std::size_t i = 0; i < args.size(); i += 3) {
        points.push_back(std::string(Trim(args[i])) + separator + std::string(Trim(args[i + 1])) + separator +
                         std::string(Trim(args[i + 2])));
    }
    return points;
}

// Points the datum at the local system named on the command line; a name its grid does not hold
// is a command-line error, and so is a data file that cannot be opened (no grid, no names).
void ChooseLocalSystem(const std::string& name, const std::string& system, const std::string& file,
                       bool fileGiven) {
    if (SetDatumSourceName(name.c_str(), system.c_str()) != 0) {
        return;
    }
    if (fileGiven) {
        if (const std::string problem = FileOpenProblem(file); !problem.empty()) {
            Complain("cannot open the data file " + file + " of datum \"" + name + "\": " + problem +
                     " (--local-system " + system + " needs the grid to choose from)");
            throw CLI::RuntimeError(kExitUsage);
        }
    }
    std::string message = "datum \"" + name + "\" has no system \"" + system + "\"";
    std::string source, target, local;
    if (GetDatumSourceTargetNames(name.c_str(), file, source, target, local) != 0) {
        message += " (its grid names \"" + source + "\" and \"" + target + "\")";
    } else {
        std::int32_t status = DATUM_OK;
        IsValidDatum(name.c_str(), nullptr, &status, nullptr);
        message += " (its data file " + (file.empty() ? std::string("-") : file) + " is not usable: " +
                   StatusText(status);
        const std::string why = RequireDatum(name).StatusText();
        message += why.empty() ? std::string(")") : ", " + why + ")";
    }
    Complain(message);
    throw CLI::RuntimeError(kExitUsage);
}

// A configurable or user table whose grid names no global frame has its sides only by the
// library's rule (source global, target local), which is right for some grids and reverses
// others: the program never takes that guess for a conversion between the two sides. Refuses,
// before any point is read, naming both systems and the option that chooses.
void RefuseGuessedSides(const LocalDatum& datum, const std::string& name, DatumStatus status,
                        const std::string& file) {
    const auto* table = dynamic_cast<const ConfigurableNtv2Datum*>(&datum);
    if (table == nullptr || status != DATUM_W_NO_GLOBAL_FRAME || table->SidesChosen()) {
        return;
    }
    std::string source, target, local;
    GetDatumSourceTargetNames(name.c_str(), file, source, target, local);
    Complain("the grid of datum \"" + name + "\" (" + (file.empty() ? std::string("no file") : file) +
             ") leads from \"" + source + "\" to \"" + target +
             "\" and names neither ETRS89, so which of them is local is not known: choose with "
             "--local-system " + source + " or --local-system " + target + "; nothing was transformed");
    throw CLI::RuntimeError(kExitUsage);
}

// Said once per run: how many points lie outside the datum's area of use, and that area.
std::string OutsideAreaWarning(const std::string& name, std::size_t outside, std::size_t points) {
    const DatumIdentity& identity = *FindDatumIdentity(name);
    return std::to_string(outside) + " of " + std::to_string(points) + " point" + (points == 1 ? "" : "s") +
           (outside == 1 ? " lies" : " lie") + " outside the area of use of datum \"" + name + "\" (" + AreaOfUseText(identity) +
           "); they were transformed where the datum allows";
}

bool IsGlobalKind(CoordinateKind kind) {
    return kind == CoordinateKind::kGlobalXyz || kind == CoordinateKind::kGlobalLlh;
}

// True when the datum's grid names no global frame and the datum (or nobody) chose one.
bool GuessedGlobalFrame(const LocalDatum& datum, DatumStatus status) {
    return status == DATUM_W_NO_GLOBAL_FRAME ||
           (IsUsableStatus(status) && datum.StatusText().find("taken as global") != std::string::npos);
}

struct Given {
    bool direction = false;
    bool from = false;
    bool dataFile = false;
    bool geoid = false;
    bool columns = false;
    bool height = false;
    bool localSystem = false;
    bool delimiter = false;
    bool input = false;
    bool output = false;
};

// The advice given once when a datum without usable data stops the run.
std::string NoDataAdvice(const std::string& name) {
    const char* base = std::getenv("DATUMSHIFT_BASE_DIR");
    std::string advice = "every point fails the same way, so the run stopped at the first. The datums read their "
                         "files from the data folder " + ToUtf8(GetDataFolder()) + " (";
    advice += base != nullptr && *base != '\0'
                  ? "DATUMSHIFT_BASE_DIR is " + std::string(base) + ", followed by /datums"
                  : std::string("DATUMSHIFT_BASE_DIR is not set, so the program's own base folder, followed by /datums");
    advice += "); 'datumshift check --datum " + name + "' says what the datum needs and where to put it";
    return advice;
}

// Opens the input file of --input: a file or a pipe, not a folder. Exits with status 2 otherwise.
int OpenInput(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string problem;
    struct stat st {};
    if (fd < 0) {
        problem = std::strerror(errno);
    } else if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        problem = "a folder, not a file";
        ::close(fd);
    }
    if (!problem.empty()) {
        Complain("cannot read the input file " + path + ": " + problem);
        throw CLI::RuntimeError(kExitUsage);
    }
    return fd;
}

void Run(const TransformOptions& options, const Given& given) {
    LocalDatum& datum = RequireDatum(options.name);
    // The registered spelling, for the calls and for every message.
    const std::string name = DatumName(datum);

    PointFormat format;
    std::optional<std::pair<Endpoint, Endpoint>> ends;  // resolved once the datum holds its grid
    if (given.direction) {
        format.direction = *ParseDirection(Trim(options.direction));
        std::tie(format.from, format.to) = DirectionKinds(*format.direction);
    } else if (given.from) {
        const Endpoint fromEnd = *Endpoint::Parse(options.from);
        const Endpoint toEnd = *Endpoint::Parse(options.to);
        if (fromEnd.epsg == 0 && fromEnd == toEnd) {
            throw CLI::ValidationError("--from and --to name the same kind, " + options.from);
        }
        ends = std::make_pair(fromEnd, toEnd);
    } else {
        throw CLI::RequiredError("--direction, or --from and --to");
    }
    format.radians = options.radians;
    format.lonLat = options.order == "lon-lat";
    format.decimals = options.decimals;
    format.height = options.height;
    format.accuracy = options.accuracy;
    format.accuracyUnit = options.accuracyUnit == "metres" ? AccuracyUnit::kMetres : AccuracyUnit::kFile;
    if (given.columns) {
        std::string error;
        format.columns = ParseColumns(options.columns, error);
    }
    if (given.height && (!format.columns || format.columns->count != 2)) {
        throw CLI::ValidationError("--height", "gives the height of 2-D points: it needs --columns with two columns");
    }
    if (given.delimiter) {
        format.syntax.delimiter = *ParseDelimiter(options.delimiter);
    }
    format.syntax.decimalComma = options.decimalComma;
    format.errorLines = options.errorLines;
    // A delimiter or decimal commas make every line a row, whose first three fields are the
    // coordinates unless --columns says otherwise.
    if (!format.columns && (given.delimiter || options.decimalComma)) {
        std::string error;
        format.columns = ParseColumns("1,2,3", error);
    }

    // Without a file of its own the datum is handed the one it holds: a configurable datum
    // would otherwise drop its grid.
    std::optional<std::string> dataFile;
    std::string current;
    if (given.dataFile) {
        dataFile = options.dataFile;
    } else if (GetDatumFile(name.c_str(), current)) {
        dataFile = current;
    }

    std::int32_t status = DATUM_OK;
    IsValidDatum(name.c_str(), given.dataFile ? options.dataFile.c_str() : nullptr, &status, nullptr);
    // Only the user and configurable NTv2 tables let the caller choose; the others accept the
    // call and change nothing.
    const bool chosen = given.localSystem && dynamic_cast<const ConfigurableNtv2Datum*>(&datum) != nullptr;
    if (chosen) {
        ChooseLocalSystem(name, options.localSystem, dataFile.value_or(std::string()), given.dataFile);
    } else if (given.localSystem) {
        Complain("warning: datum \"" + name + "\" has no choice of local system; --local-system is ignored");
    }
    // An EPSG code is looked up in PROJ's database and checked against the datum before any
    // point is read, with the grid and local system the run uses (a user table's ends are its
    // grid's); the map projection it needs is made once for the run.
    if (ends) {
        try {
            format.plan = Plan::Between(*FindDatum(name), ends->first, ends->second);
            format.from = format.plan->From();
            format.to = format.plan->To();
            format.projectedFrom = format.plan->ProjectedFrom();
            format.projectedTo = format.plan->ProjectedTo();
        } catch (const std::invalid_argument& error) {
            Complain(std::string(error.what()) + "; nothing was transformed");
            throw CLI::RuntimeError(kExitUsage);
        }
    }
    // The geoid applies at a global geodetic end, known once the ends are.
    if (given.geoid) {
        // A projected CRS of the global frame counts: N is taken at its base latitude and longitude.
        const bool fromGlobal = format.from == CoordinateKind::kGlobalLlh;
        const bool toGlobal = format.to == CoordinateKind::kGlobalLlh;
        if (!fromGlobal && !toGlobal) {
            Complain("--geoid gives the heights at the global geodetic end (global-llh, or an EPSG geographic or "
                     "projected CRS of the global frame), and this run has none: it goes from " +
                     (format.plan ? format.plan->FromText() : CoordinateKindName(format.from)) + " to " +
                     (format.plan ? format.plan->ToText() : CoordinateKindName(format.to)) +
                     "; nothing was transformed");
            throw CLI::RuntimeError(kExitUsage);
        }
        try {
            format.geoid = LoadGeoid(options.geoid);
        } catch (const std::runtime_error& error) {
            Complain(std::string("--geoid: ") + error.what() + "; nothing was transformed");
            throw CLI::RuntimeError(kExitUsage);
        }
    }
    // Global-llh to global-xyz (and back) never reaches the datum; directions 2 and 3 stay on
    // the local side.
    const bool crossesSides = format.direction
                                  ? *format.direction <= 1
                                  : IsGlobalKind(format.from) != IsGlobalKind(format.to);
    if (crossesSides) {
        RefuseGuessedSides(datum, name, status, dataFile.value_or(std::string()));
    }
    if (!IsUsableStatus(status) && given.dataFile) {
        // The file was refused or did not load; the datum keeps what it held, but the points,
        // which name that file, fail.
        std::string why;
        const DatumStatus fileStatus = datum.DataFileStatus(WidenUtf8(options.dataFile), why);
        Complain("warning: datum \"" + name + "\" cannot use the data file " + options.dataFile + " (" +
                 StatusText(fileStatus) + (why.empty() ? std::string() : ": " + why) +
                 "); its transformations fail");
    } else if (!IsUsableStatus(status)) {
        std::string message = "warning: datum \"" + name + "\" is not usable (" + DatumState(name);
        if (!datum.StatusText().empty()) {
            message += ": " + datum.StatusText();
        }
        Complain(message + "); its transformations may fail");
    } else if (!chosen && GuessedGlobalFrame(datum, status)) {
        std::string message = "warning: the grid of datum \"" + name + "\" (" +
                              dataFile.value_or(std::string("no file")) + ") names no global frame";
        message += datum.StatusText().empty() ? std::string(" and none was chosen") : "; " + datum.StatusText();
        Complain(message + "; --local-system NAME says which of its systems is local");
    }

    // A synthetic sample's numbers are made up: said once per run.
    if (const std::optional<Datum> found = FindDatum(name)) {
        if (const std::string sample = SampleWarning(*found); !sample.empty()) {
            Complain("warning: " + sample);
        }
    }

    // A file name where a point should be: the file is read with --input.
    if (!options.points.empty()) {
        const std::string& first = options.points.front();
        struct stat st {};
        const bool point = format.columns ? ParseColumnLine(first, *format.columns, 0.0, format.syntax).kind !=
                                                LineKind::kError
                                          : ParsePointLine(first).kind != LineKind::kError;
        if (!point && ::stat(first.c_str(), &st) == 0) {
            Complain("\"" + first + "\" is a file, not a point: read it with -i " + first + " (or from standard input, < " +
                     first + ")");
            throw CLI::RuntimeError(kExitUsage);
        }
    }
    int inputFd = STDIN_FILENO;
    std::string inputName = "standard input";
    if (given.input && options.input != "-") {
        inputFd = OpenInput(options.input);
        inputName = options.input;
    }
    StagedFile staged;
    const bool toFile = given.output && options.output != "-";
    if (toFile) {
        std::string error;
        if (!staged.Open(options.output, error)) {
            Complain("-o: " + error + "; nothing was transformed");
            throw CLI::RuntimeError(kExitUsage);
        }
    }
    // Whatever went wrong, the file of -o keeps what it held.
    const auto stop = [&](const std::string& message) {
        staged.Discard();
        if (!message.empty()) {
            Complain(message);
        }
        if (toFile) {
            Complain(options.output + " was not written");
        }
        throw CLI::RuntimeError(kExitFailure);
    };

    PointTransformer transformer(datum, name, format, dataFile);
    if (toFile) {
        transformer.WriteTo(staged.File());
    }
    if (!IsUsableStatus(status)) {
        transformer.StopOn("datum \"" + name + "\" has no usable data", NoDataAdvice(name));
    }
    bool header = options.header;
    bool utf16 = false;
    bool readFailed = false;
    std::size_t spanning = 0;  // records whose quoted fields hold line breaks
    std::size_t spanFirst = 0, spanLast = 0;
    if (!options.points.empty()) {
        const char separator = format.syntax.delimiter != 0 ? format.syntax.delimiter : ' ';
        const std::vector<std::string> points =
            PointsFromArguments(options.points, separator, format.syntax.decimalComma);
        for (std::size_t i = 0; i < points.size() && !transformer.Stopped(); ++i) {
            if (header) {
                header = false;
                transformer.PassThrough(points[i]);
                continue;
            }
            transformer.Line(points[i], "point", i + 1);
        }
    } else {
        RecordReader reader(inputFd, kMaxLineBytes, format.columns.has_value(), format.syntax);
        Record record;
        std::string_view lastEnding = "\n";
        while (reader.Next(record)) {
            if (record.line == 1 && reader.Utf16()) {
                utf16 = true;
                break;
            }
            if (record.line == 1 && reader.ByteOrderMark()) {
                transformer.Prefix("\xEF\xBB\xBF");
            }
            // A last line without a line end is answered with the line end of the line before.
            const std::string_view ending = record.ending.empty() ? lastEnding : record.ending;
            lastEnding = ending;
            if (reader.LastLine() != record.line && spanning++ == 0) {
                spanFirst = record.line;
                spanLast = reader.LastLine();
            }
            transformer.Progression().Line();
            if (record.tooLong) {
                transformer.Refuse("line", record.line, "longer than 1 MiB, not read", ending);
            } else if (header) {
                transformer.PassThrough(record.text, ending);
            } else {
                transformer.Line(record.text, "line", record.line, ending, format.columns ? record.delimiter : 0);
            }
            header = false;
            if (transformer.Stopped()) {
                break;
            }
        }
        readFailed = reader.Failed();
    }
    if (utf16) {
        stop("the input is UTF-16 text (it starts with a UTF-16 byte-order mark): save it as UTF-8 (\"CSV UTF-8\") "
             "or convert it with iconv -f UTF-16 -t UTF-8; nothing was transformed");
    }

    const bool written = transformer.Finish();
    if (readFailed) {
        stop("error reading " + inputName);
    }
    if (!written) {
        stop(toFile ? "error writing " + options.output : std::string("error writing standard output"));
    }
    if (transformer.Stopped()) {
        stop("");
    }
    if (toFile) {
        std::string error;
        if (!staged.Commit(error)) {
            stop(error);
        }
    }
    if (spanning > 0) {
        Complain("note: " + std::to_string(spanning) + (spanning == 1 ? " row holds" : " rows hold") +
                 " quoted fields with line breaks, each read as one row (the first: lines " + std::to_string(spanFirst) +
                 " to " + std::to_string(spanLast) + ")");
    }
    if (transformer.Outside() > 0) {
        Complain("warning: " + OutsideAreaWarning(name, transformer.Outside(), transformer.Points()));
    }
    if (transformer.Failures() > 0) {
        Complain(std::to_string(transformer.Failures()) + " of " + std::to_string(transformer.Points()) +
                 " points failed");
        throw CLI::RuntimeError(kExitFailure);
    }
}

}  // namespace

void AddTransformCommand(CLI::App& app) {
    auto options = std::make_shared<TransformOptions>();
    CLI::App* sub = app.add_subcommand("transform", "Transform points with a datum.");
    sub->footer(std::string(
        "Points come from the arguments or, when there are none, from standard input (or the file\n"
        "of -i), one per line: three numbers separated by blanks or commas (latitude, longitude,\n"
        "height for the geodetic kinds; X, Y, Z in metres otherwise). Every input line gives one\n"
        "output line, in the same order, at full precision and with the same line end (LF or\n"
        "CRLF). Blank lines and lines starting with '#' pass through unchanged. A line that cannot\n"
        "be read or transformed is reported on standard error with its line number and the\n"
        "reason, and answered with \"# error: line N: reason\" (\"point N\" for points given as\n"
        "arguments); the run goes on and ends with status 1. A datum without usable data stops the\n"
        "run at the first point, with one message.\n"
        "\n"
        "Surveyors' files and spreadsheets' CSV: --columns 2,3,4 reads the coordinates from those\n"
        "fields (1-based) and writes the row back with only them replaced, so point names and\n"
        "further columns stay byte for byte. Fields are separated by --delimiter or, without it,\n"
        "by commas when the line has one, else by tabs when it has one, else by blanks. Quoted\n"
        "fields (\"a;b\", \"say \"\"x\"\"\") are read as spreadsheets write them, line breaks inside\n"
        "included. --delimiter or --decimal-comma without --columns reads the first three fields.\n"
        "A row that fails keeps its fields, its coordinates left empty and the reason added as\n"
        "the last field (--error-lines: \"# error: ...\" instead). A UTF-8 byte-order mark is\n"
        "kept. --columns 2,3 reads 2-D points whose height is --height (default 0); a Cartesian\n"
        "result then gets its third value after the second column. --header passes the first\n"
        "line through. --order lon-lat reads and writes longitude before latitude.\n"
        "\n"
        "Options are spelled out in full (no abbreviations): -d is --direction; the number of\n"
        "decimals is --decimals, which has no short form.\n"
        "\n"
        "Examples:\n"
        "  echo '52.1 5.3 43' | datumshift transform Amersfoort2008 --from global-llh --to local-llh\n"
        "  datumshift transform S_JTSK --direction global-to-local 3976885 1018176 4772036\n"
        "  datumshift transform Amersfoort2008 --from global-llh --to EPSG:28992 < points.txt\n"
        "  datumshift transform DHDN90 --from local-llh --to global-llh --columns 2,3 --order lon-lat \\\n"
        "      --decimals 9 < points.csv\n"
        "  datumshift transform DHDN90 --from local-llh --to global-llh --columns 2,3,4 --header \\\n"
        "      --delimiter ';' --decimal-comma -i excel.csv -o result.csv\n"
        "\n") + kTransformExitHelp);
    sub->add_option("name", options->name, "Datum name, in any letter case")->required();
    CLI::Option* points = sub->add_option("points", options->points,
                    "Points, one per argument (\"52.1,5.3,40\"), or as three numbers in three arguments");

    const CLI::Validator directionCheck(
        [](std::string& value) -> std::string {
            return ParseDirection(Trim(value)) ? std::string()
                                               : "unknown direction \"" + std::string(Trim(value)) + "\"";
        },
        "DIRECTION");
    const CLI::Validator kindCheck(
        [](std::string& value) -> std::string {
            return Endpoint::Parse(value) ? std::string()
                                          : "unknown coordinate kind \"" + value + "\" (one of " + KindList() +
                                                ", or EPSG:CODE)";
        },
        "KIND|EPSG:CODE");
    const CLI::Validator delimiterCheck(
        [](std::string& value) -> std::string {
            return ParseDelimiter(value) ? std::string()
                                         : "unknown delimiter \"" + value + "\" (one of , ; tab blank)";
        },
        "DELIMITER");
    const CLI::Validator columnsCheck(
        [](std::string& value) -> std::string {
            std::string error;
            return ParseColumns(value, error) ? std::string() : error;
        },
        "COLUMNS");

    std::string directionHelp =
        "One conversion of the datum, by name or number (-d is this option, never --decimals):";
    for (int d = 0; d < 4; ++d) {
        directionHelp += std::string("\n") + std::to_string(d) + " " + DirectionName(d);
    }
    CLI::Option* direction = sub->add_option("-d,--direction", options->direction, directionHelp)
                                 ->check(directionCheck);
    CLI::Option* from = sub->add_option("--from", options->from,
                                        "Kind of the input points: " + KindList() +
                                            "; the conversions between --from and --to are chained, "
                                            "global-llh and global-xyz on GRS 1980, as the datum says its "
                                            "geodetic coordinates are linked. Or EPSG:CODE: a geographic or "
                                            "geocentric CRS of the datum's local side or of the global frame "
                                            "(ETRS89, WGS 84), or a projected CRS based on one of those "
                                            "(easting, northing, height; the map projection is PROJ's)")
                            ->check(kindCheck);
    CLI::Option* to = sub->add_option("--to", options->to, "Kind of the output points, or EPSG:CODE as for --from")->check(kindCheck);
    from->needs(to);
    to->needs(from);
    direction->excludes(from);
    direction->excludes(to);
    sub->add_flag("--radians", options->radians,
                  "Latitudes and longitudes in radians, in and out (default: degrees)");
    CLI::Option* dataFile = sub->add_option(
        "--data-file", options->dataFile,
        "File handed to every transformation (configurable and user NTv2 tables); by default the "
        "datum's own data file");
    CLI::Option* geoid = sub->add_option(
        "--geoid", options->geoid,
        "Geoid grid (GTX, or GeoTIFF of TYPE VERTICAL_OFFSET_GEOGRAPHIC_TO_VERTICAL): heights at the global "
        "geodetic end (global-llh, or an EPSG geographic or projected CRS of the global frame) are heights H above "
        "this geoid, h = H + N on input, H = h - N on output");
    CLI::Option* columns =
        sub->add_option("--columns", options->columns,
                        "Fields (1-based) that hold the coordinates, as 2,3,4 or 2,3 for 2-D points; the "
                        "other fields pass through unchanged")
            ->check(columnsCheck);
    CLI::Option* height =
        sub->add_option("--height", options->height, "Height (m) of 2-D points read with two --columns (default 0)");
    sub->add_option("--decimals", options->decimals,
                    "Write every number with N decimals (default: the shortest text that reads back "
                    "exactly); long form only, -d is --direction")
        ->check(CLI::Range(0, 30));
    sub->add_option("--order", options->order,
                    "Order of latitude and longitude, in and out: lat-lon (default) or lon-lat")
        ->check(CLI::IsMember({"lat-lon", "lon-lat"}));
    sub->add_flag("--header", options->header, "The first line is a header: written back unchanged");
    CLI::Option* delimiter = sub->add_option(
        "--delimiter", options->delimiter,
        "Fields separated by , or ; or tab or blank (runs of spaces and tabs), for every row; default: "
        "each line's own, a comma when it holds one, else a tab, else blanks (with --decimal-comma: a "
        "semicolon, else a tab, else blanks)")
                                 ->check(delimiterCheck);
    sub->add_flag("--decimal-comma", options->decimalComma,
                  "Numbers read and written with a decimal comma (52,1); a point in a number is refused. With "
                  "--delimiter , the coordinates must be quoted (\"52,1\")");
    CLI::Option* accuracy = sub->add_flag("--accuracy", options->accuracy,
                  "Add one more column: the accuracy in metres on the ground that the datum's grid states for "
                  "the point's shift (NTv2 accuracy fields, GeoTIFF accuracy bands; the horizontal "
                  "root-sum-square of the latitude and longitude figures), nan where the grid states none or "
                  "the datum has no grid");
    sub->add_option("--accuracy-unit", options->accuracyUnit,
                    "How --accuracy reads the grid's figures: file (default: the unit the file declares, "
                    "arc-seconds for NTv2) or metres (for files known to store metres in angular fields)")
        ->check(CLI::IsMember({"file", "metres"}))
        ->needs(accuracy);
    sub->add_flag("--error-lines", options->errorLines,
                  "Answer a row that fails with \"# error: line N: reason\" instead of the row with its "
                  "coordinates empty and the reason added");
    CLI::Option* input =
        sub->add_option("-i,--input", options->input, "Read the points from this file (- for standard input)");
    CLI::Option* output = sub->add_option(
        "-o,--output", options->output,
        "Write to this file, whole or not at all: written next to it and renamed into place once complete "
        "(- for standard output)");
    input->excludes(points);
    CLI::Option* localSystem = sub->add_option(
        "--local-system", options->localSystem,
        "Which system of the datum's grid is local (user and configurable NTv2 tables), by its name "
        "in the file in any letter case; see 'datumshift info NAME'. Required for a grid that names "
        "neither system ETRS89 (such as proj-data's ntf_r93.gsb): the program does not guess its sides");
    sub->callback([options, direction, from, dataFile, geoid, columns, height, localSystem, delimiter, input, output] {
        Given given;
        given.direction = direction->count() > 0;
        given.from = from->count() > 0;
        given.dataFile = dataFile->count() > 0;
        given.geoid = geoid->count() > 0;
        given.columns = columns->count() > 0;
        given.height = height->count() > 0;
        given.localSystem = localSystem->count() > 0;
        given.delimiter = delimiter->count() > 0;
        given.input = input->count() > 0;
        given.output = output->count() > 0;
        Run(*options, given);
    });
}

}  // namespace datumshift::cli
