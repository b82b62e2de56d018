// datumshift transform NAME [POINTS...]: transforms points read one per line from standard input,
// or given as arguments, and writes one line per input line in the same order.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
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
    bool radians = false;
    std::string columns;
    double height = 0.0;
    int decimals = -1;
    std::string order = "lat-lon";
    bool header = false;
    std::string localSystem;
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

// Standard output through one buffer, written out in large blocks.
class Output {
public:
    static constexpr std::size_t kBlock = 64 * 1024;

    Output() { buffer_.reserve(kBlock + 1024); }
    std::string& Buffer() { return buffer_; }
    void EndLine() {
        buffer_ += '\n';
        if (buffer_.size() >= kBlock) {
            Flush();
        }
    }
    void Flush() {
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size()) {
            failed_ = true;
        }
        buffer_.clear();
    }
    bool Failed() const { return failed_; }

private:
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
};

// Converts the points of one run: lines are read into a block, the block's points go through the
// batch interface together, and the block's output lines are written in input order.
class PointTransformer {
public:
    // A block holds at most this many lines, or about this many bytes of their text.
    static constexpr std::size_t kBlockLines = 4096;
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

    PointTransformer(LocalDatum& datum, std::string name, const PointFormat& format, std::optional<std::string> dataFile)
        : datum_(datum),
          name_(std::move(name)),
          format_(format),
          dataFile_(std::move(dataFile)),
          handle_(*FindDatum(name_)),
          plan_(format.direction ? Plan::Direction(handle_, *format.direction)
                                 : Plan::Between(handle_, format.from, format.to)) {
        batch_.dataFile = dataFile_ ? std::optional<std::string_view>(*dataFile_) : std::nullopt;
        batch_.angles = format.radians ? AngleUnit::kRadians : AngleUnit::kDegrees;
        lines_.resize(kBlockLines);
    }

    // Takes one input line: its output line is written, and a failure reported, when its block
    // is done. `number` is the line's (or argument's) number, `what` "line" or "point".
    void Line(std::string_view line, const char* what, std::size_t number) {
        Read(Next(what, number), line);
        FlushIfFull();
    }

    // A line written back as it is (a comment, a blank line, the header).
    void PassThrough(std::string_view line) {
        Pending& p = Next("", 0);
        p.kind = Pending::Kind::kPassThrough;
        Keep(p, line);
        FlushIfFull();
    }

    // Reports a line that is not a point at all (too long to read).
    void Refuse(const char* what, std::size_t number, const std::string& error) {
        ++points_;
        Pending& p = Next(what, number);
        p.kind = Pending::Kind::kError;
        p.error = error;
        FlushIfFull();
    }

    Progress& Progression() { return progress_; }
    // Writes out what is pending and buffered; false when standard output could not take it.
    bool Finish() {
        RunBlock();
        output_.Flush();
        progress_.Clear();
        return !output_.Failed() && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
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
    };

    // Parses a line into its pending record and, for a point, the block's arrays.
    void Read(Pending& p, std::string_view line) {
        std::array<double, 3> values{};
        if (format_.columns) {
            p.columns = ParseColumnLine(line, *format_.columns, format_.height);
            if (p.columns.kind == LineKind::kPassThrough) {
                p.kind = Pending::Kind::kPassThrough;
                Keep(p, line);
                return;
            }
            values = p.columns.values;
            p.error = std::move(p.columns.error);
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
        if (IsGeodetic(format_.from) && format_.lonLat) {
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
        if (IsGeodetic(format_.from)) {
            CountOutside(false);
        }
        if (!a_.empty()) {
            Transform(handle_, plan_, a_, b_, c_, ok_, batch_);
        }
        if (!IsGeodetic(format_.from) && IsGeodetic(format_.to)) {
            CountOutside(true);
        }
        for (std::size_t i = 0; i < count_; ++i) {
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
                output_.EndLine();
                return;
            case Pending::Kind::kError: Fail(p.what, p.number, p.error); return;
            case Pending::Kind::kPoint: break;
        }
        if (ok_[p.point] == 0) {
            Fail(p.what, p.number, Reason(p.input));
            return;
        }
        std::array<double, 3> values{a_[p.point], b_[p.point], c_[p.point]};
        if (IsGeodetic(format_.to) && format_.lonLat) {
            std::swap(values[0], values[1]);
        }
        std::string& out = output_.Buffer();
        if (format_.columns) {
            AppendColumnLine(out, Text(p), p.columns, *format_.columns, values, !IsGeodetic(format_.to), format_.decimals);
        } else {
            const char* separator = p.comma ? ", " : " ";
            AppendNumber(out, values[0], format_.decimals);
            out += separator;
            AppendNumber(out, values[1], format_.decimals);
            out += separator;
            AppendNumber(out, values[2], format_.decimals);
        }
        output_.EndLine();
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

    void Fail(const char* what, std::size_t number, const std::string& error) {
        ++failures_;
        std::string label = what;
        label += ' ';
        label += std::to_string(number);
        std::string& out = output_.Buffer();
        out += "# error: ";
        out += label;
        out += ": ";
        out += error;
        output_.EndLine();
        Report(label + ": " + error);
    }

    // Why the point read as `input` failed: the step that fails for it, and then why.
    std::string Reason(const std::array<double, 3>& input) const {
        std::array<double, 3> v = input;
        if (IsGeodetic(format_.from) && format_.lonLat) {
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
    const DatumIdentity* identity_ = FindDatumIdentity(name_);
    std::size_t outside_ = 0;
    // The current block: its lines, the text of those kept, and its points as arrays.
    std::vector<Pending> lines_;
    std::size_t count_ = 0;
    std::string text_;
    std::vector<double> a_, b_, c_;
    std::vector<std::uint8_t> ok_;
};

// Three plain numbers in three arguments make one point; otherwise every argument is a point.
std::vector<std::string> PointsFromArguments(const std::vector<std::string>& args) {
    bool allSingle = args.size() % 3 == 0;
    for (const std::string& arg : args) {
        const std::string_view t = Trim(arg);
        if (t.empty() || t.find_first_of(" \t,") != std::string_view::npos || t[0] == '#') {
            allSingle = false;
        }
    }
    if (!allSingle) {
        return args;
    }
    std::vector<std::string> points;
    for (std::size_t i = 0; i < args.size(); i += 3) {
        points.push_back(std::string(Trim(args[i])) + " " + std::string(Trim(args[i + 1])) + " " +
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
    bool columns = false;
    bool height = false;
    bool localSystem = false;
};

void Run(const TransformOptions& options, const Given& given) {
    LocalDatum& datum = RequireDatum(options.name);
    // The registered spelling, for the calls and for every message.
    const std::string name = DatumName(datum);

    PointFormat format;
    if (given.direction) {
        format.direction = *ParseDirection(Trim(options.direction));
        std::tie(format.from, format.to) = DirectionKinds(*format.direction);
    } else if (given.from) {
        format.from = *ParseCoordinateKind(options.from);
        format.to = *ParseCoordinateKind(options.to);
        if (format.from == format.to) {
            throw CLI::ValidationError("--from and --to name the same kind, " + options.from);
        }
    } else {
        throw CLI::RequiredError("--direction, or --from and --to");
    }
    format.radians = options.radians;
    format.lonLat = options.order == "lon-lat";
    format.decimals = options.decimals;
    format.height = options.height;
    if (given.columns) {
        std::string error;
        format.columns = ParseColumns(options.columns, error);
    }
    if (given.height && (!format.columns || format.columns->count != 2)) {
        throw CLI::ValidationError("--height", "gives the height of 2-D points: it needs --columns with two columns");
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

    PointTransformer transformer(datum, name, format, dataFile);
    bool header = options.header;
    if (!options.points.empty()) {
        const std::vector<std::string> points = PointsFromArguments(options.points);
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (header) {
                header = false;
                transformer.PassThrough(points[i]);
                continue;
            }
            transformer.Line(points[i], "point", i + 1);
        }
    } else {
        LineReader reader(STDIN_FILENO, kMaxLineBytes);
        std::string_view line;
        bool tooLong = false;
        std::size_t lineNumber = 0;
        while (reader.Next(line, tooLong)) {
            ++lineNumber;
            transformer.Progression().Line();
            if (tooLong) {
                transformer.Refuse("line", lineNumber, "longer than 1 MiB, not read");
            } else if (header) {
                transformer.PassThrough(line);
            } else {
                transformer.Line(line, "line", lineNumber);
            }
            header = false;
        }
        if (reader.Failed()) {
            transformer.Finish();
            Complain("error reading standard input");
            throw CLI::RuntimeError(kExitFailure);
        }
    }

    if (!transformer.Finish()) {
        Complain("error writing standard output");
        throw CLI::RuntimeError(kExitFailure);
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
        "Points come from the arguments or, when there are none, from standard input, one per\n"
        "line: three numbers separated by blanks or commas (latitude, longitude, height for the\n"
        "geodetic kinds; X, Y, Z in metres otherwise). Every input line gives one output line, in\n"
        "the same order and at full precision. Blank lines and lines starting with '#' pass\n"
        "through unchanged. A line that cannot be read or transformed is reported on standard\n"
        "error with its line number and the reason, and answered with \"# error: line N: reason\"\n"
        "(\"point N\" for points given as arguments); the run goes on and ends with status 1.\n"
        "\n"
        "Surveyors' files: --columns 2,3,4 reads the coordinates from those fields (1-based) and\n"
        "writes the line back with only them replaced, so point names and further columns stay as\n"
        "they are. Fields are separated by commas when the line has one, else by tabs when it has\n"
        "one, else by blanks. --columns 2,3 reads 2-D points whose height is --height (default 0);\n"
        "a Cartesian result then gets its third value after the second column. --header passes\n"
        "the first line through. --order lon-lat reads and writes longitude before latitude.\n"
        "\n"
        "Options are spelled out in full (no abbreviations): -d is --direction; the number of\n"
        "decimals is --decimals, which has no short form.\n"
        "\n"
        "Examples:\n"
        "  echo '52.1 5.3 43' | datumshift transform Amersfoort2008 --from global-llh --to local-llh\n"
        "  datumshift transform S_JTSK --direction global-to-local 3976885 1018176 4772036\n"
        "  datumshift transform DHDN90 --from local-llh --to global-llh --columns 2,3 --order lon-lat \\\n"
        "      --decimals 9 < points.csv\n"
        "\n") + kExitStatusHelp);
    sub->add_option("name", options->name, "Datum name, in any letter case")->required();
    sub->add_option("points", options->points,
                    "Points, one per argument (\"52.1,5.3,40\"), or as three numbers in three arguments");

    const CLI::Validator directionCheck(
        [](std::string& value) -> std::string {
            return ParseDirection(Trim(value)) ? std::string()
                                               : "unknown direction \"" + std::string(Trim(value)) + "\"";
        },
        "DIRECTION");
    const CLI::Validator kindCheck(
        [](std::string& value) -> std::string {
            return ParseCoordinateKind(value) ? std::string()
                                              : "unknown coordinate kind \"" + value + "\" (one of " + KindList() + ")";
        },
        "KIND");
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
                                            "geodetic coordinates are linked")
                            ->check(kindCheck);
    CLI::Option* to = sub->add_option("--to", options->to, "Kind of the output points")->check(kindCheck);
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
    CLI::Option* localSystem = sub->add_option(
        "--local-system", options->localSystem,
        "Which system of the datum's grid is local (user and configurable NTv2 tables), by its name "
        "in the file in any letter case; see 'datumshift info NAME'. Required for a grid that names "
        "neither system ETRS89 (such as proj-data's ntf_r93.gsb): the program does not guess its sides");
    sub->callback([options, direction, from, dataFile, columns, height, localSystem] {
        Given given;
        given.direction = direction->count() > 0;
        given.from = from->count() > 0;
        given.dataFile = dataFile->count() > 0;
        given.columns = columns->count() > 0;
        given.height = height->count() > 0;
        given.localSystem = localSystem->count() > 0;
        Run(*options, given);
    });
}

}  // namespace datumshift::cli
