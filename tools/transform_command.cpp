// datumshift transform NAME [POINTS...]: transforms points read one per line from standard input,
// or given as arguments, and writes one line per input line in the same order.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "cli_support.h"
#include "commands.h"
#include "coordinate_chain.h"
#include "datumshift/datumshift.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "point_text.h"

namespace datumshift::cli {
namespace {

struct TransformOptions {
    std::string name;
    std::vector<std::string> points;
    std::string direction;
    std::string from;
    std::string to;
    std::string dataFile;
    bool radians = false;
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
    return "status " + StatusText(status) + ", data file " + (file.empty() ? "none" : file);
}

// Converts the points of one run, line by line.
class PointTransformer {
public:
    PointTransformer(std::string name, CoordinateKind from, CoordinateKind to, bool radians,
                     std::optional<std::string> dataFile)
        : name_(std::move(name)),
          from_(from),
          to_(to),
          radians_(radians),
          dataFile_(std::move(dataFile)),
          chain_(PlanChain(from, to)) {}

    // Handles one input line: writes its output line and, for a failure, reports it.
    void Line(std::string_view line, const std::string& label) {
        const ParsedLine parsed = ParsePointLine(line);
        if (parsed.kind == LineKind::kPassThrough) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            return;
        }
        ++points_;
        std::array<double, 3> values = parsed.values;
        std::string error = parsed.error;
        if (parsed.kind == LineKind::kPoint) {
            Convert(values, error);
        }
        if (!error.empty()) {
            ++failures_;
            std::printf("# error: %s: %s\n", label.c_str(), error.c_str());
            Complain(label + ": " + error);
            return;
        }
        std::puts(FormatPoint(values, parsed.commaSeparated).c_str());
    }

    std::size_t Points() const { return points_; }
    std::size_t Failures() const { return failures_; }

private:
    bool Convert(std::array<double, 3>& v, std::string& error) const {
        if (IsGeodetic(from_) && !radians_) {
            v[0] *= kRadiansPerDegree;
            v[1] *= kRadiansPerDegree;
        }
        for (std::size_t i = 0; i < chain_.count; ++i) {
            if (!RunStep(chain_.steps[i], v)) {
                error = StepName(chain_.steps[i]) + " failed";
                if (chain_.steps[i].kind == StepKind::kDatum) {
                    error += " for datum \"" + name_ + "\" (" + DatumState(name_) + ")";
                }
                return false;
            }
        }
        if (IsGeodetic(to_) && !radians_) {
            v[0] *= kDegreesPerRadian;
            v[1] *= kDegreesPerRadian;
        }
        return true;
    }

    bool RunStep(const Step& step, std::array<double, 3>& v) const {
        switch (step.kind) {
            case StepKind::kGlobalGeodeticToCartesian:
                return Grs1980Ellipsoid().GeodeticToCartesian(v[0], v[1], v[2]);
            case StepKind::kGlobalCartesianToGeodetic:
                return Grs1980Ellipsoid().CartesianToGeodetic(v[0], v[1], v[2]);
            case StepKind::kDatum: {
                std::int32_t reserved = 0;
                return TransformDatum(name_.c_str(), step.direction, &v[0], &v[1], &v[2],
                                      dataFile_ ? dataFile_->c_str() : nullptr, &reserved) != 0;
            }
        }
        return false;
    }

    std::string name_;
    CoordinateKind from_;
    CoordinateKind to_;
    bool radians_;
    std::optional<std::string> dataFile_;
    Chain chain_;
    std::size_t points_ = 0;
    std::size_t failures_ = 0;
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

void Run(const TransformOptions& options, bool directionGiven, bool fromGiven, bool dataFileGiven) {
    // The registered spelling, for the calls and for every message.
    const std::string name = DatumName(RequireDatum(options.name));

    CoordinateKind from;
    CoordinateKind to;
    if (directionGiven) {
        std::tie(from, to) = DirectionKinds(*ParseDirection(Trim(options.direction)));
    } else if (fromGiven) {
        from = *ParseCoordinateKind(options.from);
        to = *ParseCoordinateKind(options.to);
        if (from == to) {
            throw CLI::ValidationError("--from and --to name the same kind, " + options.from);
        }
    } else {
        throw CLI::RequiredError("--direction, or --from and --to");
    }

    // Without a file of its own the datum is handed the one it holds: a configurable datum
    // would otherwise drop its grid.
    std::optional<std::string> dataFile;
    std::string current;
    if (dataFileGiven) {
        dataFile = options.dataFile;
    } else if (GetDatumFile(name.c_str(), current)) {
        dataFile = current;
    }

    std::int32_t status = DATUM_OK;
    IsValidDatum(name.c_str(), dataFileGiven ? options.dataFile.c_str() : nullptr, &status, nullptr);
    PointTransformer transformer(name, from, to, options.radians, dataFile);
    if (!IsUsableStatus(status)) {
        Complain("warning: datum \"" + name + "\" is not usable (" + DatumState(name) +
                 "); its transformations may fail");
    }

    if (!options.points.empty()) {
        const std::vector<std::string> points = PointsFromArguments(options.points);
        for (std::size_t i = 0; i < points.size(); ++i) {
            transformer.Line(points[i], "point " + std::to_string(i + 1));
        }
    } else {
        char* buffer = nullptr;
        std::size_t capacity = 0;
        std::size_t lineNumber = 0;
        ssize_t length;
        while ((length = ::getline(&buffer, &capacity, stdin)) >= 0) {
            std::string_view line(buffer, static_cast<std::size_t>(length));
            if (!line.empty() && line.back() == '\n') {
                line.remove_suffix(1);
            }
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            transformer.Line(line, "line " + std::to_string(++lineNumber));
        }
        const bool readError = std::ferror(stdin) != 0;
        std::free(buffer);
        if (readError) {
            Complain("error reading standard input");
            throw CLI::RuntimeError(kExitFailure);
        }
    }

    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Complain("error writing standard output");
        throw CLI::RuntimeError(kExitFailure);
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
        "error with its line number and answered with \"# error: line N: reason\" (\"point N\"\n"
        "for points given as arguments); the run goes on and ends with status 1.\n"
        "\n"
        "Examples:\n"
        "  echo '52.1 5.3 43' | datumshift transform Amersfoort2008 --from global-llh --to local-llh\n"
        "  datumshift transform S_JTSK --direction global-to-local 3976885 1018176 4772036\n"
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

    std::string directionHelp = "One conversion of the datum, by name or number:";
    for (int d = 0; d < 4; ++d) {
        directionHelp += std::string("\n") + std::to_string(d) + " " + DirectionName(d);
    }
    CLI::Option* direction = sub->add_option("-d,--direction", options->direction, directionHelp)
                                 ->check(directionCheck);
    CLI::Option* from = sub->add_option("--from", options->from,
                                        "Kind of the input points: " + KindList() +
                                            "; the conversions between --from and --to are chained, "
                                            "global-llh and global-xyz on GRS 1980")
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
    sub->callback([options, direction, from, dataFile] {
        Run(*options, direction->count() > 0, from->count() > 0, dataFile->count() > 0);
    });
}

}  // namespace datumshift::cli
