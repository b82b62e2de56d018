// datumshift beside PROJ in one process, on the same operations and the same points: for each
// case, TransformDatum through the library's exports (linked in-process) and proj_trans on the
// PROJ pipeline that computes the same thing, benchmarked one after the other
// ("Compare/<case>/datumshift", "Compare/<case>/proj"). When the first of them runs, both sides
// transform every point once and the largest difference between them is printed on standard error
// and given as the counter max_diff_m of the PROJ benchmarks; a difference above a millimetre is
// flagged.
//
// Then our geodetic/Cartesian conversions alone on GRS 1980, beside GeographicLib's Geocentric
// (the general method behind them) on the same points.
#include <benchmark/benchmark.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <GeographicLib/Geocentric.hpp>

#include "datums/closed_form/amersfoort_datum.h"
#include "datumshift/datumshift.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "geodesy/vector3.h"

namespace {

using namespace datumshift;

struct Point {
    double a, b, c;
};

// What a case's coordinates are: Cartesian X, Y, Z (m), or geodetic latitude, longitude
// (radians) and height (m). Ours take geodetic coordinates as (latitude, longitude, height),
// PROJ as (longitude, latitude, height).
enum class Kind { kCartesian, kGeodetic };

// A grid of geodetic points (degrees, metres), as global Cartesian coordinates on GRS 1980 or as
// they are.
std::vector<Point> Area(double south, double north, double latStep, double west, double east,
                        double lonStep, double h, Kind kind) {
    std::vector<Point> points;
    for (double lat = south; lat <= north; lat += latStep) {
        for (double lon = west; lon <= east; lon += lonStep) {
            Point p{lat * kRadiansPerDegree, lon * kRadiansPerDegree, h};
            if (kind == Kind::kCartesian &&
                !Grs1980Ellipsoid().GeodeticToCartesian(p.a, p.b, p.c)) {
                continue;
            }
            points.push_back(p);
        }
    }
    return points;
}

// About 300 points round the world, 350 m up.
std::vector<Point> World(Kind kind) {
    return Area(-89.5, 89.5, 9.7, -179.5, 179.5, 23.3, 350.0, kind);
}

std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// One PROJ context for the process, finding its grids in the folder the tests read.
PJ_CONTEXT* ProjContext() {
    static const std::unique_ptr<PJ_CONTEXT, decltype(&proj_context_destroy)> context = [] {
        std::unique_ptr<PJ_CONTEXT, decltype(&proj_context_destroy)> ctx(proj_context_create(),
                                                                         &proj_context_destroy);
        const char* const paths[] = {DATUMSHIFT_PROJ_DATA_DIR};
        proj_context_set_search_paths(ctx.get(), 1, paths);
        proj_context_set_enable_network(ctx.get(), 0);
        proj_log_level(ctx.get(), PJ_LOG_NONE);
        return ctx;
    }();
    return context.get();
}

// A case: the datum and direction, the PROJ pipeline, the input points and what the coordinates
// are on each side. The data file is handed to every TransformDatum call.
struct Case {
    std::string name;
    const char* datum;
    std::int32_t direction;
    const char* dataFile;
    std::string pipeline;
    Kind in;
    Kind out;
    std::vector<Point> points;

    // Filled by Prepare().
    std::unique_ptr<PJ, decltype(&proj_destroy)> proj{nullptr, &proj_destroy};
    std::string error;
    double maxDifference = 0.0;
};

Case Define(std::string name, const char* datum, std::int32_t direction, const char* dataFile,
            std::string pipeline, Kind in, Kind out, std::vector<Point> points = {}) {
    Case c;
    c.name = std::move(name);
    c.datum = datum;
    c.direction = direction;
    c.dataFile = dataFile;
    c.pipeline = std::move(pipeline);
    c.in = in;
    c.out = out;
    c.points = std::move(points);
    return c;
}

bool Ours(const Case& c, Point& p) {
    return TransformDatum(c.datum, c.direction, &p.a, &p.b, &p.c, c.dataFile, nullptr) == 1;
}

bool Proj(const Case& c, Point& p) {
    PJ_COORD coord =
        c.in == Kind::kGeodetic ? proj_coord(p.b, p.a, p.c, 0.0) : proj_coord(p.a, p.b, p.c, 0.0);
    coord = proj_trans(c.proj.get(), PJ_FWD, coord);
    if (coord.v[0] == HUGE_VAL || !std::isfinite(coord.v[0])) {
        return false;
    }
    p = c.out == Kind::kGeodetic ? Point{coord.v[1], coord.v[0], coord.v[2]}
                                 : Point{coord.v[0], coord.v[1], coord.v[2]};
    return true;
}

// Metres between two results: Cartesian directly, geodetic on the ground (a sphere of the
// Earth's radius is plenty for a comparison).
double Difference(Kind kind, const Point& p, const Point& q) {
    if (kind == Kind::kCartesian) {
        return std::sqrt((p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b) +
                         (p.c - q.c) * (p.c - q.c));
    }
    const double north = (p.a - q.a) * 6371000.0;
    const double east = std::remainder(p.b - q.b, 2.0 * M_PI) * 6371000.0 * std::cos(p.a);
    return std::sqrt(north * north + east * east + (p.c - q.c) * (p.c - q.c));
}

// Creates the PROJ operation and compares both sides on every point, once.
void Prepare(Case& c) {
    c.proj.reset(proj_create(ProjContext(), c.pipeline.c_str()));
    if (c.proj == nullptr) {
        c.error = "PROJ cannot create the pipeline: ";
        c.error += proj_context_errno_string(ProjContext(), proj_context_errno(ProjContext()));
        return;
    }
    for (const Point& p : c.points) {
        Point ours = p;
        Point proj = p;
        if (!Ours(c, ours)) {
            c.error =
                "datumshift cannot transform the points (BETA2007.gsb missing? install proj-data)";
            return;
        }
        if (!Proj(c, proj)) {
            c.error = "PROJ cannot transform the points";
            return;
        }
        c.maxDifference = std::max(c.maxDifference, Difference(c.out, ours, proj));
    }
    std::fprintf(stderr, "proj_compare: %s: largest |datumshift - PROJ| %.3g m over %zu points%s\n",
                 c.name.c_str(), c.maxDifference, c.points.size(),
                 c.maxDifference > 1e-3 ? " (more than a millimetre)" : "");
}

const Case& Prepared(std::size_t index);

void Run(benchmark::State& state, std::size_t index, bool proj) {
    const Case& c = Prepared(index);
    if (!c.error.empty()) {
        state.SkipWithError(c.error.c_str());
        return;
    }
    const auto transform = proj ? &Proj : &Ours;
    std::size_t i = 0;
    for (auto _ : state) {
        Point p = c.points[i];
        i = (i + 1) % c.points.size();
        benchmark::DoNotOptimize(transform(c, p));
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations());
    if (proj) {
        state.counters["max_diff_m"] = c.maxDifference;
    }
}

// The published S_JTSK05 sets (translations m, rotations ″ in the coordinate frame convention,
// scale difference as a plain factor), as the datum holds them: the first for direction 0, the
// second for direction 1.
struct Helmert {
    double tx, ty, tz, rx, ry, rz, s;
};
constexpr Helmert kSjtsk05GlobalToLocal{572.213,     85.334,      461.94,    -4.97316164,
                                        -1.52899176, -5.24836073, 3.5378e-06};
constexpr Helmert kSjtsk05LocalToGlobal{-572.203,   -85.328,    -461.934,   4.97311727,
                                        1.52900087, 5.24832714, -3.5393e-06};

std::string HelmertInverse(const Helmert& h) {
    return "+proj=helmert +x=" + Num(h.tx) + " +y=" + Num(h.ty) + " +z=" + Num(h.tz) +
           " +rx=" + Num(h.rx) + " +ry=" + Num(h.ry) + " +rz=" + Num(h.rz) +
           " +s=" + Num(h.s * 1e6) + " +convention=coordinate_frame +inv";
}

// A Molodensky-Badekas shift about pivot P: T + P + (1 + s)·R(r)·(X − P), rotations in radians.
std::string MolodenskyBadekas(const Vector3& t, const Vector3& r, double s, const Vector3& pivot) {
    const Vector3 arcSeconds = r * kArcSecondsPerRadian;
    return "+proj=molobadekas +x=" + Num(t.x) + " +y=" + Num(t.y) + " +z=" + Num(t.z) +
           " +rx=" + Num(arcSeconds.x) + " +ry=" + Num(arcSeconds.y) + " +rz=" + Num(arcSeconds.z) +
           " +s=" + Num(s * 1e6) + " +px=" + Num(pivot.x) + " +py=" + Num(pivot.y) +
           " +pz=" + Num(pivot.z) + " +convention=coordinate_frame";
}

// Every case's definition; nothing here calls the library's exports, so that the benchmarks can
// be registered during static initialisation.
std::vector<Case>& Cases() {
    static std::vector<Case> cases = [] {
        ProjContext();  // created first, so that it outlives the cases' operations
        static const std::string beta2007 = std::string(DATUMSHIFT_PROJ_DATA_DIR) + "/BETA2007.gsb";
        const char* const grs80 = "+ellps=GRS80";
        std::vector<Case> list;

        // DHDN90 with BETA2007 (DHDN90 to ETRS89, so the file's target is the global frame).
        // Direction 1 (local to global): local X, Y, Z on GRS 1980 to latitude, longitude and
        // height, the grid's shift added, back to X, Y, Z on GRS 1980 with the height kept (the
        // height datum is the unshifted global frame): PROJ's cart inverse, hgridshift, cart.
        // Direction 0 removes the shift by iteration, as hgridshift's inverse does.
        const std::vector<Point> germany =
            Area(47.5, 54.8, 0.75, 6.0, 14.9, 0.9, 200.0, Kind::kCartesian);
        const std::string cartInv = std::string("+proj=pipeline +step +inv +proj=cart ") + grs80;
        const std::string hgridshift = " +proj=hgridshift +grids=BETA2007.gsb";
        const std::string cart = std::string(" +step +proj=cart ") + grs80;
        list.push_back(Define("DHDN90 BETA2007/direction:0", "DHDN90", 0, beta2007.c_str(),
                              cartInv + " +step +inv" + hgridshift + cart, Kind::kCartesian,
                              Kind::kCartesian, germany));
        list.push_back(Define("DHDN90 BETA2007/direction:1", "DHDN90", 1, beta2007.c_str(),
                              cartInv + " +step" + hgridshift + cart, Kind::kCartesian,
                              Kind::kCartesian));

        // S_JTSK05, Cartesian to Cartesian: each direction solves X = T + (1 + s)·R·X' for X'
        // with its own published set (the exact inverse of the coordinate frame shift), which is
        // what PROJ's helmert does with +inv (PROJ inverts the rotation by its transpose, which
        // is exact only for an orthogonal matrix: the two differ in the square of the rotations).
        const std::vector<Point> czechia =
            Area(48.6, 51.0, 0.3, 12.1, 18.8, 0.75, 300.0, Kind::kCartesian);
        list.push_back(Define("S_JTSK05/direction:0", "S_JTSK05", 0, nullptr,
                              HelmertInverse(kSjtsk05GlobalToLocal), Kind::kCartesian,
                              Kind::kCartesian, czechia));
        list.push_back(Define("S_JTSK05/direction:1", "S_JTSK05", 1, nullptr,
                              HelmertInverse(kSjtsk05LocalToGlobal), Kind::kCartesian,
                              Kind::kCartesian));

        // Amersfoort2008, Cartesian to Cartesian. Direction 0:
        // X_L = P_L + (1 + s)·R(r)·(X_G − P_G) with P_L the pivot on Bessel 1841 and
        // P_G = P_L − T, which is PROJ's molobadekas T + P + (1 + s)·R(r)·(X − P) about P = P_G.
        // Direction 1: X_G = P_G + (1 − s)·R(−r)·(X_L − P_L), the same form about P_L with −T, −r
        // and −s.
        const AmersfoortParameters& am = Amersfoort2008Parameters();
        double px = am.pivotLatitude * kRadiansPerDegree;
        double py = am.pivotLongitude * kRadiansPerDegree;
        double pz = am.pivotHeight;
        const Ellipsoid bessel(6377397.155, 299.1528128);
        if (!bessel.GeodeticToCartesian(px, py, pz)) {
            std::abort();
        }
        const Vector3 localPivot(px, py, pz);
        const Vector3 t(am.tx, am.ty, am.tz);
        const Vector3 globalPivot = localPivot + (-t);
        const Vector3 r(am.rx, am.ry, am.rz);
        const std::vector<Point> netherlands =
            Area(50.8, 53.4, 0.3, 3.4, 7.1, 0.4, 40.0, Kind::kCartesian);
        list.push_back(Define("Amersfoort2008/direction:0", "Amersfoort2008", 0, nullptr,
                              MolodenskyBadekas(t, r, am.s, globalPivot), Kind::kCartesian,
                              Kind::kCartesian, netherlands));
        list.push_back(Define("Amersfoort2008/direction:1", "Amersfoort2008", 1, nullptr,
                              MolodenskyBadekas(-t, -r, -am.s, localPivot), Kind::kCartesian,
                              Kind::kCartesian));

        // GRS 1980 geodetic to Cartesian and back, world-wide: GDM2009's directions 2 and 3 are
        // the plain conversions on GRS 1980 (its local ellipsoid) and need no file; PROJ's cart.
        list.push_back(Define("GRS1980 geodetic to Cartesian", "GDM2009", 2, nullptr,
                              std::string("+proj=cart ") + grs80, Kind::kGeodetic, Kind::kCartesian,
                              World(Kind::kGeodetic)));
        list.push_back(Define("GRS1980 Cartesian to geodetic", "GDM2009", 3, nullptr,
                              std::string("+proj=cart +inv ") + grs80, Kind::kCartesian,
                              Kind::kGeodetic));

        return list;
    }();
    return cases;
}

// The cases without points of their own start from what ours gives for the one before; then both
// sides are compared. Done on first use, in main, once the catalogue's datums exist.
const Case& Prepared(std::size_t index) {
    static const bool prepared = [] {
        std::vector<Case>& list = Cases();
        for (std::size_t k = 1; k < list.size(); ++k) {
            if (!list[k].points.empty()) {
                continue;
            }
            for (Point p : list[k - 1].points) {
                if (Ours(list[k - 1], p)) {
                    list[k].points.push_back(p);
                }
            }
        }
        for (Case& c : list) {
            Prepare(c);
        }
        return true;
    }();
    (void)prepared;
    return Cases()[index];
}

const bool kRegistered = [] {
    for (std::size_t k = 0; k < Cases().size(); ++k) {
        const std::string name = "Compare/" + Cases()[k].name;
        benchmark::RegisterBenchmark((name + "/datumshift").c_str(),
                                     [k](benchmark::State& s) { Run(s, k, false); });
        benchmark::RegisterBenchmark((name + "/proj").c_str(),
                                     [k](benchmark::State& s) { Run(s, k, true); });
    }
    return true;
}();

// Our conversions alone, and GeographicLib's on the same points (degrees there).
const std::vector<Point>& WorldGeodetic() {
    static const std::vector<Point> points = World(Kind::kGeodetic);
    return points;
}

const std::vector<Point>& WorldCartesian() {
    static const std::vector<Point> points = World(Kind::kCartesian);
    return points;
}

template <class Conversion>
void Convert(benchmark::State& state, const std::vector<Point>& points, Conversion convert) {
    std::size_t i = 0;
    for (auto _ : state) {
        Point p = points[i];
        i = (i + 1) % points.size();
        benchmark::DoNotOptimize(convert(p));
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations());
}

const GeographicLib::Geocentric& Grs80Geocentric() {
    static const GeographicLib::Geocentric g(6378137.0, 1.0 / 298.257222101);
    return g;
}

void BM_Grs1980WorldToCartesian(benchmark::State& state) {
    Convert(state, WorldGeodetic(),
            [](Point& p) { return Grs1980Ellipsoid().GeodeticToCartesian(p.a, p.b, p.c); });
}
void BM_Grs1980WorldToGeodetic(benchmark::State& state) {
    Convert(state, WorldCartesian(),
            [](Point& p) { return Grs1980Ellipsoid().CartesianToGeodetic(p.a, p.b, p.c); });
}
void BM_Grs1980WorldToCartesianGeographicLib(benchmark::State& state) {
    Convert(state, WorldGeodetic(), [](Point& p) {
        Grs80Geocentric().Forward(p.a * kDegreesPerRadian, p.b * kDegreesPerRadian, p.c, p.a, p.b,
                                  p.c);
        return true;
    });
}
void BM_Grs1980WorldToGeodeticGeographicLib(benchmark::State& state) {
    Convert(state, WorldCartesian(), [](Point& p) {
        Grs80Geocentric().Reverse(p.a, p.b, p.c, p.a, p.b, p.c);
        return true;
    });
}
BENCHMARK(BM_Grs1980WorldToCartesian);
BENCHMARK(BM_Grs1980WorldToCartesianGeographicLib);
BENCHMARK(BM_Grs1980WorldToGeodetic);
BENCHMARK(BM_Grs1980WorldToGeodeticGeographicLib);

}  // namespace
