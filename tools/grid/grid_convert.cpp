// Converting shift grids between the NTv2 and NADCON formats and the container families.
#include "grid/grid_convert.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <span>
#include <utility>

#include "dff/keyed_container_writer.h"
#include "formats/nadcon/nadcon_area.h"
#include "geodesy/units.h"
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
    {GridFamily::kNadcon, "nadcon"},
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
        if (progress_) {
            progress_(phase_, done_, total_);
        }
    }

private:
    const PhaseProgress& progress_;
    const char* phase_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
};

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

Ellipsoids SidesOf(const ShiftGridSet& set, GlobalSystem global) {
    return global == GlobalSystem::kTarget
               ? Ellipsoids{set.sourceA, set.sourceB, set.targetA, set.targetB}
               : Ellipsoids{set.targetA, set.targetB, set.sourceA, set.sourceB};
}

void AddEllipsoid(KeyedContainerWriter& w, double a, double b) {
    // A sphere has no finite inverse flattening: the family's default is kept.
    if (a > b && b > 0.0) {
        w.AddDouble(0, "Ellipsoid_A", a);
        w.AddDouble(0, "Ellipsoid_F", InverseFlattening(a, b));
    }
}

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

DegreeArrays ShiftsInDegrees(const ShiftGrid& g, bool northFirst, double sign, PhaseCounter& counter) {
    DegreeArrays out;
    out.latitude.reserve(g.latitude.size());
    out.longitude.reserve(g.latitude.size());
    for (std::int32_t r = 0; r < g.rows; ++r) {
        const std::int32_t row = northFirst ? g.rows - 1 - r : r;
        for (std::int32_t c = 0; c < g.columns; ++c) {
            const std::size_t k = g.Node(row, c);
            out.latitude.push_back(static_cast<float>(sign * (g.latitude[k] * kDegreesPerArcSecond)));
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
            const std::size_t k = g.Node(row, g.columns - 1 - j);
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
            break;
    }
    return w;
}

// Today's date as NTv2 files write it, DDMMYYYY.
std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[9];
    return std::strftime(text, sizeof text, "%d%m%Y", &parts) == 8 ? std::string(text) : std::string();
}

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
        sub.parent = keepParents && !g->parentName.empty() ? g->parentName : "NONE";
        sub.created = sub.updated = today;
        const auto& h = g->ntv2Header;
        sub.sLat = h[0];
        sub.nLat = h[1];
        sub.eLong = h[2];
        sub.wLong = h[3];
        sub.latInc = h[4];
        sub.longInc = h[5];
        sub.gsCount = static_cast<std::int32_t>(g->NodeCount());
        sub.nodes = Ntv2Records(*g, counter);
    }
    return BuildNtv2File(image);
}

// The distance from the source's last node to where a single-precision origin and spacing put it.
double SinglePrecisionDrift(double origin, double step, std::int32_t count) {
    const double o = static_cast<float>(origin);
    const double s = static_cast<float>(step);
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

// Writes several files so that each appears whole: every file is first written in full to a
// staging file of its own next to it, then all are renamed into place.
bool WriteFilesTogether(const std::vector<std::pair<std::string, std::vector<unsigned char>>>& files,
                        std::string& error) {
    std::vector<std::string> staged;
    const auto removeStaged = [&staged] {
        for (const std::string& s : staged) {
            ::unlink(s.c_str());
        }
    };
    for (const auto& [path, bytes] : files) {
        std::string name;
        if (!WriteStagedFile(path, bytes, name, error)) {
            removeStaged();
            return false;
        }
        staged.push_back(std::move(name));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (::rename(staged[i].c_str(), files[i].first.c_str()) != 0) {
            error = "cannot rename " + staged[i] + " to " + files[i].first + ": " + std::strerror(errno);
            removeStaged();
            return false;
        }
    }
    return true;
}

std::string GridNames(const ShiftGridSet& set) {
    std::string names;
    for (const ShiftGrid& g : set.grids) {
        names += names.empty() ? "" : ", ";
        names += g.name.empty() ? "(no name)" : g.name;
    }
    return names;
}

}  // namespace

const std::vector<std::string>& GridFamilyNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const FamilyName& f : kFamilies) {
            out.emplace_back(f.name);
        }
        return out;
    }();
    return names;
}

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
    if (request.family == GridFamily::kNtv2 && request.global) {
        error = "--global does not apply to ntv2: an NTv2 file names its global system ETRS89";
        return false;
    }
    if (set.grids.empty()) {
        error = request.source + ": the file holds no grid";
        return false;
    }
    // The side a grid naming no global frame would get by default reverses half of them (NTF to
    // RGF93 and NZGD49 to NZGD2000 lead to the global frame, other grids away from it): such a
    // grid is converted only once told which side is global. An NTv2 output copies the names.
    if (!request.global && !set.globalNamed && request.family != GridFamily::kNtv2) {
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
    } else if (set.grids.size() == 1 || request.family == GridFamily::kNtv2) {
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

    PhaseCounter counter(request.progress, "writing", total);
    const std::string sourceName = std::filesystem::path(request.source).filename().string();
    std::vector<std::pair<std::string, std::vector<unsigned char>>> files;
    if (request.family == GridFamily::kNtv2) {
        files.emplace_back(request.output, Ntv2File(set, grids, !request.subGrid, counter));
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
    if (request.family != GridFamily::kNtv2 && request.family != GridFamily::kNadcon &&
        request.family != GridFamily::kContainerNtv2 && request.family != GridFamily::kNzgd49) {
        bool zero = true;
        for (const double p : request.parameters) {
            zero = zero && p == 0.0;
        }
        if (zero) {
            result.notes.push_back("the seven parameters are zeros: heights pass between the ellipsoids unshifted "
                                   "(give the datum's published set with --parameters)");
        }
    }
    return true;
}

}  // namespace datumshift
