// Converting shift grids between the NTv2 and NADCON formats and the container families.
#include "grid/grid_convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <span>
#include <utility>

#include "dff/keyed_container_writer.h"
#include "formats/nadcon/nadcon_area.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/rounding.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "os/strings.h"
#include "grid/geotiff_grid_writer.h"
#include "grid/grid_file_writers.h"

namespace datumshift {

namespace {

struct FamilyName {
    GridFamily family;
    const char* name;
};
constexpr FamilyName kFamilies[] = {
    {GridFamily::kGridCorrection, "grid-correction"}, {GridFamily::kNzgd49, "nzgd49"},
    {GridFamily::kPlEtrf2000, "pl-etrf2000"},         {GridFamily::kRdnap2018, "rdnap2018"},
    {GridFamily::kContainerNtv2, "container-ntv2"},   {GridFamily::kNtv2, "ntv2"},
    {GridFamily::kNadcon, "nadcon"},                  {GridFamily::kGeoTiff, "geotiff"},
};

// A NADCON header places its nodes from single-precision values, which hold few origins and
// spacings exactly (0.1° and 1/6° not at all). A node may move at most kNadconNodeTolerance
// (degrees, about 11 cm), and only so far that the shift interpolated at any point changes by at
// most kNadconShiftTolerance (the moved nodes times the grid's steepest slope); a grid moved
// further is refused.
constexpr double kNadconNodeTolerance = 1e-6;
constexpr double kNadconShiftTolerance = 1e-9;
// (NC + 1) × 4 bytes hold the 92 bytes of text and header fields from NC = 22 on.
constexpr std::int32_t kNadconMinimumColumns = 22;

// Reports the nodes of one phase as they are handled, one call per grid row.
class PhaseCounter {
public:
    PhaseCounter(const PhaseProgress& progress, const char* phase, std::uint64_t total)
        : progress_(progress), phase_(phase), total_(total) {}
    void Add(std::uint64_t nodes) {
        done_ += nodes;
        // An empty std::function throws when called, so a request without a progress callback is
        // only counted.
        if (progress_) {
            progress_(phase_, done_, total_);
        }
    }

private:
    // Held by reference, so the request that owns the callback must outlive the counter.
    const PhaseProgress& progress_;
    const char* phase_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
};

// For a = 6378137 and b = 6356752.314 the result is about 298.257. Equal axes would divide by
// zero, which AddEllipsoid rules out before calling.
double InverseFlattening(double a, double b) { return a / (a - b); }

// The seven values in file order, negated (the approximate inverse of a small shift).
std::array<double, 7> Negated(const std::array<double, 7>& p) {
    std::array<double, 7> out{};
    for (std::size_t i = 0; i < p.size(); ++i) {
        out[i] = -p[i];
    }
    return out;
}

struct Ellipsoids {
    double localA, localB, globalA, globalB;
};

// The global side is whichever system the caller names, and the local side is the other. Families
// differ in which of the two ellipsoids they store, so Container takes its axes from here and not
// from the set.
Ellipsoids SidesOf(const ShiftGridSet& set, GlobalSystem global) {
    return global == GlobalSystem::kTarget
               ? Ellipsoids{set.sourceA, set.sourceB, set.targetA, set.targetB}
               : Ellipsoids{set.targetA, set.targetB, set.sourceA, set.sourceB};
}

void AddEllipsoid(KeyedContainerWriter& w, double a, double b) {
    // A sphere has no finite inverse flattening: the family's default is kept.
    if (a > b && b > 0.0) {
        // The two keys are written together or not at all, so a container never pairs a given axis
        // with a default flattening.
        w.AddDouble(0, "Ellipsoid_A", a);
        w.AddDouble(0, "Ellipsoid_F", InverseFlattening(a, b));
    }
}

// Shared by the four families that describe their area by bounds and steps. container-ntv2 stores
// the source's region values instead and does not call this.
void AddLatLonDefinition(KeyedContainerWriter& w, const ShiftGrid& g) {
    w.AddDouble(0, "Bounds_LatS", g.south);
    w.AddDouble(0, "Bounds_LatN", g.north);
    w.AddDouble(0, "Bounds_LonW", g.west);
    w.AddDouble(0, "Bounds_LonE", g.east);
    w.AddDouble(0, "LatStep", g.latStep);
    w.AddDouble(0, "LonStep", g.lonStep);
    w.AddInt32(0, "NLat", g.rows);
    w.AddInt32(0, "NLon", g.columns);
}

// The shifts in degrees, latitude north positive and longitude east positive, times `sign`,
// rows from the north bound when `northFirst`, else from the south; columns west to east.
struct DegreeArrays {
    std::vector<float> latitude;
    std::vector<float> longitude;
};

// A node with latitude 3.6″ and longitude 3.6″ west becomes +0.001° and −0.001° with sign 1, and
// −0.001° and +0.001° with sign −1. Rounding to float comes last, after the unit and sign changes.
DegreeArrays ShiftsInDegrees(const ShiftGrid& g, bool northFirst, double sign, PhaseCounter& counter) {
    DegreeArrays out;
    out.latitude.reserve(g.latitude.size());
    out.longitude.reserve(g.latitude.size());
    for (std::int32_t r = 0; r < g.rows; ++r) {
        // The source's row 0 is the southern one. With three rows and northFirst, r = 0, 1, 2
        // reads rows 2, 1, 0.
        const std::int32_t row = northFirst ? g.rows - 1 - r : r;
        for (std::int32_t c = 0; c < g.columns; ++c) {
            const std::size_t k = g.Node(row, c);
            out.latitude.push_back(static_cast<float>(sign * (g.latitude[k] * kDegreesPerArcSecond)));
            // The inner minus turns the source's west-positive longitude into east-positive,
            // independently of the family's own sign.
            out.longitude.push_back(static_cast<float>(sign * -(g.longitudeWest[k] * kDegreesPerArcSecond)));
        }
        counter.Add(static_cast<std::uint64_t>(g.columns));
    }
    return out;
}

// The node records of an NTv2 sub-grid: rows south to north, each row east to west.
std::vector<float> Ntv2Records(const ShiftGrid& g, PhaseCounter& counter) {
    std::vector<float> nodes;
    nodes.reserve(4 * g.latitude.size());
    for (std::int32_t row = 0; row < g.rows; ++row) {
        for (std::int32_t j = 0; j < g.columns; ++j) {
            // Source columns run west to east, so they are read backwards: with five columns, j =
            // 0 takes column 4, the easternmost.
            const std::size_t k = g.Node(row, g.columns - 1 - j);
            // The four values of a node stay together and are copied as stored, with no change of
            // unit or sign. The longitude therefore remains positive west.
            nodes.insert(nodes.end(), {g.latitude[k], g.longitudeWest[k], g.latitudeAccuracy[k],
                                       g.longitudeAccuracy[k]});
        }
        counter.Add(static_cast<std::uint64_t>(g.columns));
    }
    return nodes;
}

KeyedContainerWriter Container(GridFamily family, const ShiftGridSet& set, const ShiftGrid& g, GlobalSystem global,
                               const std::array<double, 7>& parameters, PhaseCounter& counter) {
    KeyedContainerWriter w;
    w.AddSection("data");
    const Ellipsoids e = SidesOf(set, global);
    const bool sourceGlobal = global == GlobalSystem::kSource;
    switch (family) {
        case GridFamily::kGridCorrection: {
            w.AddDoubles(0, "DatumParameters", parameters);
            AddEllipsoid(w, e.localA, e.localB);
            w.AddFlag(0, "Direction", sourceGlobal ? 1 : 0);
            AddLatLonDefinition(w, g);
            const DegreeArrays d = ShiftsInDegrees(g, true, -1.0, counter);
            w.AddFloatArray(0, "DataDLat", d.latitude);
            w.AddFloatArray(0, "DataDLon", d.longitude);
            break;
        }
        case GridFamily::kPlEtrf2000: {
            w.AddDoubles(0, "DatumParameters", parameters);
            AddEllipsoid(w, e.globalA, e.globalB);
            w.AddInt32(0, "Direction", sourceGlobal ? 1 : 0);
            AddLatLonDefinition(w, g);
            const DegreeArrays d = ShiftsInDegrees(g, true, 1.0, counter);
            w.AddFloatArray(0, "DataDLat", d.latitude);
            w.AddFloatArray(0, "DataDLon", d.longitude);
            w.AddFloatArray(0, "DataDH", std::vector<float>(d.latitude.size(), 0.0f));
            break;
        }
        case GridFamily::kNzgd49: {
            w.AddDoubles(0, "DatumParameters", parameters);
            AddLatLonDefinition(w, g);
            const DegreeArrays d = ShiftsInDegrees(g, false, 1.0, counter);
            std::vector<float> data;
            data.reserve(2 * d.latitude.size());
            for (std::size_t k = 0; k < d.latitude.size(); ++k) {
                data.insert(data.end(), {d.latitude[k], d.longitude[k]});
            }
            w.AddFloatArray(0, "Data", data);
            break;
        }
        case GridFamily::kRdnap2018: {
            w.AddInt8(0, "DataVariant", 2);
            AddEllipsoid(w, e.localA, e.localB);
            w.AddDoubles(0, "DatumParametersForward", Negated(parameters));
            w.AddDoubles(0, "DatumParametersInverse", parameters);
            AddLatLonDefinition(w, g);
            const DegreeArrays d = ShiftsInDegrees(g, false, 1.0, counter);
            w.AddFloatArray(0, "DataDLat", d.latitude);
            w.AddFloatArray(0, "DataDLon", d.longitude);
            break;
        }
        case GridFamily::kContainerNtv2:
            w.AddDoubles(0, "Region", g.region);
            w.AddInt32(0, "NLat", g.rows);
            w.AddInt32(0, "NLon", g.columns);
            w.AddInt8(0, "dirConversion", sourceGlobal ? 1 : 2);
            w.AddFloatArray(0, "Data", Ntv2Records(g, counter));
            break;
        case GridFamily::kNtv2:
        case GridFamily::kNadcon:
        case GridFamily::kGeoTiff:
            break;
    }
    return w;
}

// The height a point at the grid's centre, at height 0 on the local ellipsoid (semi-axes a, b),
// gets on the global frame's GRS 1980 when the seven parameters are zeros: what a
// grid-correction container's height path then does to heights, going from local to global.
double ZeroShiftHeightChange(const ShiftGrid& g, double localA, double localB) {
    const Ellipsoid local(localA, localB, 0, Ellipsoid::kSemiMinorAxis);
    double a = 0.5 * (g.south + g.north) * kRadiansPerDegree;
    double b = 0.5 * (g.west + g.east) * kRadiansPerDegree;
    double c = 0.0;
    if (!local.GeodeticToCartesian(a, b, c) || !Grs1980Ellipsoid().CartesianToGeodetic(a, b, c)) {
        return std::nan("");
    }
    return c;
}

// The rdnap2018 family rounds its steps to five decimals before it finds a cell. A step that is
// no whole number of 0.00001° makes it read each point a little away from where it lies, by a
// fraction of a step that grows from 0 at the west (south) edge to `driftSteps` at the east
// (north) edge; the shifts there are off by about that drift times the largest change of a shift
// between neighbouring nodes along the axis (`shiftError`, degrees). Empty for a step that the
// rounding keeps.
std::string RoundedStepWarning(const ShiftGrid& g, bool columns) {
    const double step = columns ? g.lonStep : g.latStep;
    const double rounded = RoundToDecimals(step, 5);
    const std::int32_t count = columns ? g.columns : g.rows;
    if (rounded == step || !(rounded > 0.0) || count < 2) {
        return {};
    }
    const double driftSteps = static_cast<double>(count - 1) * std::fabs(step / rounded - 1.0);
    double largest = 0.0;  // arc-seconds
    for (std::int32_t r = 0; r + (columns ? 0 : 1) < g.rows; ++r) {
        for (std::int32_t c = 0; c + (columns ? 1 : 0) < g.columns; ++c) {
            const std::size_t k = g.Node(r, c);
            const std::size_t next = columns ? g.Node(r, c + 1) : g.Node(r + 1, c);
            largest = std::max({largest, std::fabs(static_cast<double>(g.latitude[next]) - g.latitude[k]),
                                std::fabs(static_cast<double>(g.longitudeWest[next]) - g.longitudeWest[k])});
        }
    }
    const double shiftError = driftSteps * largest * kDegreesPerArcSecond;
    if (!(shiftError > 1e-10)) {
        return {};
    }
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "%.2g of a step (%.2g degrees)", driftSteps, driftSteps * step);
    char error[32];
    std::snprintf(error, sizeof error, "%.2g", shiftError);
    return std::string("the rdnap2018 family rounds ") + (columns ? "LonStep " : "LatStep ") + ShortestDecimal(step) +
           " to " + ShortestDecimal(rounded) + " (five decimals) before it finds a cell: towards the " +
           (columns ? "east" : "north") + " edge it reads a point up to " + numbers +
           " away from where it lies, so its shifts there differ from the source's by up to about " + error +
           " degrees, not 1e-9 (steps in whole 0.00001 degrees keep 1e-9)";
}

// Today's date as NTv2 files write it, DDMMYYYY.
std::string Today() {
    // The date is taken in UTC, so near midnight it can differ from the local calendar date.
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[9];
    // The buffer holds eight digits and the terminator. If strftime does not produce exactly eight
    // characters the result is empty, and the date field is then written as spaces.
    return std::strftime(text, sizeof text, "%d%m%Y", &parts) == 8 ? std::string(text) : std::string();
}

// Writes the grids in the order given, with NUM_FILE equal to their number. Fields of the image
// that are not set here, such as the version text and the system keywords, keep the defaults of
// Ntv2FileImage.
std::vector<unsigned char> Ntv2File(const ShiftGridSet& set, const std::vector<const ShiftGrid*>& grids,
                                    bool keepParents, PhaseCounter& counter) {
    Ntv2FileImage image;
    image.numFile = static_cast<std::int32_t>(grids.size());
    image.systemF = set.sourceSystem;
    image.systemT = set.targetSystem;
    image.majorF = set.sourceA;
    image.minorF = set.sourceB;
    image.majorT = set.targetA;
    image.minorT = set.targetB;
    const std::string today = Today();
    for (const ShiftGrid* g : grids) {
        Ntv2SubGridImage& sub = image.subGrids.emplace_back();
        sub.name = g->name;
        // A sub-grid taken alone must not name a parent that is absent from the output, so it
        // becomes a top-level grid. When all are taken, the parent names stay valid and are kept.
        sub.parent = keepParents && !g->parentName.empty() ? g->parentName : "NONE";
        sub.created = sub.updated = today;
        // Bounds and increments come from the stored header values rather than from the grid's
        // south, north, west and east, which avoids a conversion and its rounding.
        const auto& h = g->ntv2Header;
        sub.sLat = h[0];
        sub.nLat = h[1];
        sub.eLong = h[2];
        sub.wLong = h[3];
        sub.latInc = h[4];
        sub.longInc = h[5];
        // Counts nodes, not floats: Ntv2Records adds four floats for each node counted here.
        sub.gsCount = static_cast<std::int32_t>(g->NodeCount());
        sub.nodes = Ntv2Records(*g, counter);
    }
    return BuildNtv2File(image);
}

// The distance from the source's last node to where a single-precision origin and spacing put it.
double SinglePrecisionDrift(double origin, double step, std::int32_t count) {
    const double o = static_cast<float>(origin);
    const double s = static_cast<float>(step);
    // The two errors are added as absolute values, so they cannot cancel and the result is an
    // upper bound. A step of 0.25 is exact in single precision and adds nothing. A step of 0.1 is
    // off by about 1.5e-9, which over 11 nodes gives about 1.5e-8 and exceeds the tolerance.
    return std::fabs(o - origin) + static_cast<double>(count - 1) * std::fabs(s - step);
}

// The steepest change of either shift between neighbouring nodes along one axis (degrees of
// shift per degree of position): along the rows (`alongLatitude`) or along the columns.
double SteepestSlope(const ShiftGrid& g, bool alongLatitude) {
    double steepest = 0.0;
    const std::int32_t rows = alongLatitude ? g.rows - 1 : g.rows;
    const std::int32_t columns = alongLatitude ? g.columns : g.columns - 1;
    for (std::int32_t r = 0; r < rows; ++r) {
        for (std::int32_t c = 0; c < columns; ++c) {
            const std::size_t here = g.Node(r, c);
            const std::size_t next = alongLatitude ? g.Node(r + 1, c) : g.Node(r, c + 1);
            steepest = std::max({steepest, std::fabs(static_cast<double>(g.latitude[next]) - g.latitude[here]),
                                 std::fabs(static_cast<double>(g.longitudeWest[next]) - g.longitudeWest[here])});
        }
    }
    return steepest / 3600.0 / (alongLatitude ? g.latStep : g.lonStep);
}

std::string Scientific(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

bool NadconFiles(const ShiftGrid& g, const std::string& sourceName, std::vector<unsigned char>& las,
                 std::vector<unsigned char>& los, std::string& error, std::string& note, PhaseCounter& counter) {
    // The first record holds the 64 bytes of text and the header fields: with fewer columns they
    // would lie over the first rows' values.
    if (g.columns < kNadconMinimumColumns) {
        error = "the grid does not fit a NADCON file: its " + std::to_string(g.columns) +
                " columns make records too short for the header (at least " +
                std::to_string(kNadconMinimumColumns) + " columns)";
        return false;
    }
    const double lonDrift = SinglePrecisionDrift(g.west, g.lonStep, g.columns);
    const double latDrift = SinglePrecisionDrift(g.south, g.latStep, g.rows);
    const double drift = std::max(lonDrift, latDrift);
    const double shiftChange = SteepestSlope(g, true) * latDrift + SteepestSlope(g, false) * lonDrift;
    if (!(drift <= kNadconNodeTolerance) || !(shiftChange <= kNadconShiftTolerance)) {
        error = "the grid does not fit a NADCON file: its single-precision origin and spacing would move nodes by " +
                Scientific(drift) + "° and change the shift by up to " + Scientific(shiftChange) +
                "° (at most " + Scientific(kNadconNodeTolerance) + "° and " + Scientific(kNadconShiftTolerance) +
                "° are accepted)";
        return false;
    }
    if (drift > 0.0) {
        note = "the NADCON header's single-precision origin and spacing move nodes by up to " + Scientific(drift) +
               "° (" + Scientific(drift * 111320.0) + " m), which changes the shift by at most " +
               Scientific(shiftChange) + "° (the grid's steepest slope times that)";
    }
    NadconGridImage image;
    image.columns = g.columns;
    image.rows = g.rows;
    image.xmin = static_cast<float>(g.west);
    image.dx = static_cast<float>(g.lonStep);
    image.ymin = static_cast<float>(g.south);
    image.dy = static_cast<float>(g.latStep);
    image.text = ("datumshift grid convert " + sourceName).substr(0, 56);
    image.values = g.latitude;
    las = BuildNadconFile(image);
    image.values = g.longitudeWest;
    los = BuildNadconFile(image);
    counter.Add(static_cast<std::uint64_t>(g.NodeCount()));
    // The library's reader must take the header as written.
    NadconHeader header;
    std::string why;
    if (!ReadNadconHeader(las.data(), las.size(), header, &why)) {
        error = "the grid does not fit a NADCON file: " + why;
        return false;
    }
    return true;
}

// Writes several files so that they appear together or not at all. Each is first written in full
// to a staging file of its own next to it; a file already in place is kept under a second name
// (a hard link, or, where the file system has none, the file renamed aside) until every staged
// file has been renamed into place. When one cannot be, the files put in place before it are
// put back as they were (or removed when they are new); no staging or kept file is left.
bool WriteFilesTogether(const std::vector<std::pair<std::string, std::vector<unsigned char>>>& files,
                        std::string& error) {
    struct Step {
        std::string staged;      // the staging file, until renamed into place
        std::string kept;        // the old file's second name, when there was an old file
        bool movedAside = false;  // the old file was renamed to `kept` (no hard link)
        bool placed = false;      // the staged file has taken its place
    };
    std::vector<Step> steps(files.size());
    // Puts every old file back where a step moved or replaced it, removes new files put in place
    // and every staging and kept file left; says in `error` which old file could not go back.
    const auto undo = [&files, &steps, &error] {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            Step& step = steps[i];
            const std::string& path = files[i].first;
            if (!step.staged.empty() && !step.placed) {
                ::unlink(step.staged.c_str());
            }
            if (step.kept.empty()) {
                if (step.placed) {
                    ::unlink(path.c_str());
                }
            } else if (step.placed || step.movedAside) {
                if (::rename(step.kept.c_str(), path.c_str()) != 0) {
                    const int problem = errno;
                    error += "; the old " + path + " could not be put back (" + std::strerror(problem) +
                             ") and is kept as " + step.kept;
                }
            } else {
                ::unlink(step.kept.c_str());
            }
        }
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!WriteStagedFile(files[i].first, files[i].second, steps[i].staged, error)) {
            steps[i].staged.clear();
            undo();
            return false;
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i].first;
        struct stat st {};
        // Nothing to keep when there is no old file; a folder of the name is no file to keep, and
        // the rename below fails on it.
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
            continue;
        }
        // A name of our own next to the file, reserved by mkstemp and freed for the link.
        std::string kept = path + ".old-XXXXXX";
        const int fd = ::mkstemp(kept.data());
        if (fd < 0) {
            error = "cannot create a file next to " + path + ": " + std::strerror(errno);
            undo();
            return false;
        }
        ::close(fd);
        ::unlink(kept.c_str());
        if (::link(path.c_str(), kept.c_str()) != 0) {
            // EEXIST: another process took the name; anything else: no hard links here.
            int problem = errno;
            if (problem != EEXIST && ::rename(path.c_str(), kept.c_str()) == 0) {
                steps[i].movedAside = true;
            } else {
                problem = problem == EEXIST ? problem : errno;
                error = "cannot keep " + path + " until its new version is in place: " + std::strerror(problem);
                undo();
                return false;
            }
        }
        steps[i].kept = std::move(kept);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (::rename(steps[i].staged.c_str(), files[i].first.c_str()) != 0) {
            const int problem = errno;
            error = "cannot rename " + steps[i].staged + " to " + files[i].first + ": " + std::strerror(problem);
            undo();
            return false;
        }
        steps[i].placed = true;
    }
    for (const Step& step : steps) {
        if (!step.kept.empty()) {
            ::unlink(step.kept.c_str());
        }
    }
    return true;
}

std::string GridNames(const ShiftGridSet& set) {
    std::string names;
    for (const ShiftGrid& g : set.grids) {
        // Each appended name is non-empty, since a blank one is replaced by a placeholder, so an
        // empty string here means the first grid.
        names += names.empty() ? "" : ", ";
        names += g.name.empty() ? "(no name)" : g.name;
    }
    return names;
}

}  // namespace

const std::vector<std::string>& GridFamilyNames() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const FamilyName& f : kFamilies) {
            out.emplace_back(f.name);
        }
        return out;
    }();
    return names;
}

// The match is exact and case-sensitive; an unknown name gives nullopt and leaves the message to
// the caller.
std::optional<GridFamily> ParseGridFamily(std::string_view name) {
    for (const FamilyName& f : kFamilies) {
        if (name == f.name) {
            return f.family;
        }
    }
    return std::nullopt;
}

const char* GridFamilyName(GridFamily family) {
    for (const FamilyName& f : kFamilies) {
        if (f.family == family) {
            return f.name;
        }
    }
    return "?";
}

bool ConvertGrid(const ConvertRequest& request, ConvertResult& result, std::string& error) {
    result = ConvertResult();
    const std::string family = GridFamilyName(request.family);
    ShiftGridSet set;
    std::string why;
    const auto reading = [&request](std::uint64_t done, std::uint64_t total) {
        if (request.progress) {
            request.progress("reading", done, total);
        }
    };
    if (!ReadShiftGrids(request.source, set, why, reading)) {
        error = request.source + ": " + why;
        return false;
    }
    // NTv2 and GeoTIFF outputs copy the systems (and every sub-grid) as they are.
    const bool copiesSystems = request.family == GridFamily::kNtv2 || request.family == GridFamily::kGeoTiff;
    if (copiesSystems && request.global) {
        error = "--global does not apply to " + std::string(GridFamilyName(request.family)) +
                ": the file names its systems, the one named ETRS89 global";
        return false;
    }
    if (set.grids.empty()) {
        error = request.source + ": the file holds no grid";
        return false;
    }
    // The side a grid naming no global frame would get by default reverses half of them (NTF to
    // RGF93 and NZGD49 to NZGD2000 lead to the global frame, other grids away from it): such a
    // grid is converted only once told which side is global. An NTv2 output copies the names.
    if (!request.global && !set.globalNamed && !copiesSystems) {
        error = request.source + " leads from \"" + set.sourceSystem + "\" to \"" + set.targetSystem +
                "\" and names neither ETRS89, so which of them is the global frame is not known: choose with "
                "--global source (" + set.sourceSystem + ") or --global target (" + set.targetSystem + ")";
        return false;
    }
    const GlobalSystem global = request.global.value_or(set.global);

    // The grids to take: the named one, or the only one (an NTv2 output takes all).
    std::vector<const ShiftGrid*> grids;
    if (request.subGrid) {
        for (const ShiftGrid& g : set.grids) {
            if (g.name == *request.subGrid) {
                grids.push_back(&g);
                break;
            }
        }
        if (grids.empty()) {
            error = request.source + " has no sub-grid \"" + *request.subGrid + "\" (it has " + GridNames(set) + ")";
            return false;
        }
    } else if (set.grids.size() == 1 || copiesSystems) {
        for (const ShiftGrid& g : set.grids) {
            grids.push_back(&g);
        }
    } else {
        error = request.source + " holds " + std::to_string(set.grids.size()) + " sub-grids (" + GridNames(set) +
                "): choose one with --subgrid";
        return false;
    }
    const ShiftGrid& first = *grids.front();
    result.grid = grids.size() == 1 ? first.name : std::string();
    result.rows = first.rows;
    result.columns = first.columns;

    std::uint64_t total = 0;
    for (const ShiftGrid* g : grids) {
        total += static_cast<std::uint64_t>(g->NodeCount());
        // Every family interpolates within a cell of four nodes.
        if (g->rows < 2 || g->columns < 2) {
            error = "sub-grid \"" + g->name + "\" has " + std::to_string(g->rows) + " rows and " +
                    std::to_string(g->columns) + " columns: a grid needs two of each to interpolate";
            return false;
        }
    }
    if (grids.size() == 1 && request.family != GridFamily::kNtv2) {
        const auto index = static_cast<std::int32_t>(&first - set.grids.data());
        std::string children;
        for (const ShiftGrid& g : set.grids) {
            if (g.parent == index) {
                children += children.empty() ? "" : ", ";
                children += g.name;
            }
        }
        if (!children.empty()) {
            result.notes.push_back("sub-grid " + first.name + " has finer sub-grids (" + children +
                                   ") that one grid cannot hold: the output uses " + first.name + "'s own nodes");
        }
    }
    const bool addsOnlyLocalToGlobal = request.family == GridFamily::kNzgd49 ||
                                       request.family == GridFamily::kRdnap2018 ||
                                       request.family == GridFamily::kNadcon;
    if (addsOnlyLocalToGlobal && global == GlobalSystem::kSource) {
        error = "the " + family + " family adds its grid going from the local to the global system, but the global "
                "system of " + request.source + " is its source (" + set.sourceSystem +
                "); convert to grid-correction, pl-etrf2000 or container-ntv2, or give --global target";
        return false;
    }

    if (request.family == GridFamily::kNtv2) {
        // NTv2 holds names of 8 characters: a longer one cut short would name another system
        // ("EPSG:4314" as "EPSG:431") or grid.
        std::vector<std::pair<const char*, std::string>> names = {{"source system", set.sourceSystem},
                                                                  {"target system", set.targetSystem}};
        for (const ShiftGrid* g : grids) {
            names.emplace_back("grid", g->name);
            names.emplace_back("parent grid", g->parentName);
        }
        for (const auto& [what, name] : names) {
            if (name.size() > 8) {
                error = "the " + std::string(what) + " name \"" + name + "\" of " + request.source +
                        " is longer than the 8 characters an NTv2 file holds; nothing is cut short";
                return false;
            }
        }
    }

    PhaseCounter counter(request.progress, "writing", total);
    const std::string sourceName = std::filesystem::path(request.source).filename().string();
    std::vector<std::pair<std::string, std::vector<unsigned char>>> files;
    if (request.family == GridFamily::kNtv2) {
        files.emplace_back(request.output, Ntv2File(set, grids, !request.subGrid, counter));
    } else if (request.family == GridFamily::kGeoTiff) {
        std::vector<const ShiftGrid*> taken = grids;
        std::vector<ShiftGrid> alone;
        if (request.subGrid) {
            // One sub-grid alone is a root of the new file.
            alone.push_back(*grids.front());
            alone.front().parent = -1;
            taken = {&alone.front()};
        }
        std::vector<unsigned char> bytes = BuildGeoTiffGrid(set, taken, error);
        if (bytes.empty()) {
            return false;
        }
        // A GeoTIFF grid names its systems by EPSG code only.
        for (const std::string& system : {set.sourceSystem, set.targetSystem}) {
            if (GeoTiffEpsgCode(system) == 0 && !system.empty()) {
                result.notes.push_back("the system \"" + system + "\" is no EPSG code (EPSG:n, or ETRS89): " +
                                       request.output + " does not name it");
            }
        }
        files.emplace_back(request.output, std::move(bytes));
    } else if (request.family == GridFamily::kNadcon) {
        std::vector<unsigned char> las;
        std::vector<unsigned char> los;
        std::string note;
        if (!NadconFiles(first, sourceName, las, los, error, note, counter)) {
            return false;
        }
        if (!note.empty()) {
            result.notes.push_back(std::move(note));
        }
        const std::string base = NadconBasePath(request.output);
        files.emplace_back(base + ".las", std::move(las));
        files.emplace_back(base + ".los", std::move(los));
    } else {
        const KeyedContainerWriter writer = Container(request.family, set, first, global, request.parameters, counter);
        if (const std::vector<std::string> problems = writer.Validate(); !problems.empty()) {
            error = "the grid does not fit a container: " + problems.front();
            return false;
        }
        files.emplace_back(request.output, writer.Build());
    }
    if (!WriteFilesTogether(files, error)) {
        return false;
    }
    for (const auto& f : files) {
        result.written.push_back(f.first);
    }
    if (request.family != GridFamily::kNtv2 && request.family != GridFamily::kGeoTiff &&
        request.family != GridFamily::kNadcon &&
        request.family != GridFamily::kContainerNtv2 && request.family != GridFamily::kNzgd49) {
        bool zero = true;
        for (const double p : request.parameters) {
            zero = zero && p == 0.0;
        }
        if (zero) {
            result.notes.push_back("the seven parameters are zeros: heights pass between the ellipsoids unshifted "
                                   "(give the datum's published set with --parameters)");
        }
        // The grid-correction family carries heights from the local ellipsoid to the global frame
        // by the parameters alone: with zeros a height changes by the ellipsoids' separation,
        // hundreds of metres between Bessel 1841 and GRS 1980. Said with its size at the centre.
        const Ellipsoids e = SidesOf(set, global);
        const double change = request.family == GridFamily::kGridCorrection && zero
                                  ? ZeroShiftHeightChange(first, e.localA, e.localB)
                                  : 0.0;
        if (std::fabs(change) >= 0.01) {
            char text[64];
            std::snprintf(text, sizeof text, "%+.3f m", change);
            char back[32];
            std::snprintf(back, sizeof back, "%+.3f m", -change);
            char centre[64];
            std::snprintf(centre, sizeof centre, "%.6g N, %.6g E", 0.5 * (first.south + first.north),
                          0.5 * (first.west + first.east));
            result.warnings.push_back(std::string("with zero parameters this container changes heights: at the grid's "
                                                  "centre (") + centre + ") a height of 0 m on the local ellipsoid "
                                      "becomes " + text + " on GRS 1980 going to the global frame (" + back +
                                      " the other way); give the datum's published set with --parameters");
        }
    }
    if (request.family == GridFamily::kRdnap2018) {
        for (const bool columns : {false, true}) {
            if (std::string w = RoundedStepWarning(first, columns); !w.empty()) {
                result.warnings.push_back(std::move(w));
            }
        }
    }
    return true;
}

}  // namespace datumshift
