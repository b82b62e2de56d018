// NTv2 speed: TransformDatum per point on "DHDN90" with the published BETA2007 grid, directions 0
// and 1, through the exported function and on the datum directly, and through the exported
// function in 1, 2, 4 and 8 threads at once; and the plugin's start-up time with a grid file
// present under every NTv2 name it reads (dlopen and dlclose in a loop).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "datums/ntv2/configurable_ntv2_datum.h"
#include "datumshift/datumshift.h"
#include "os/strings.h"

namespace {

namespace fs = std::filesystem;
using namespace datumshift;

constexpr double kRadPerDeg = 0.017453292519943295;

// A temporary base folder, removed at exit.
struct TempBase {
    TempBase() {
        char base[] = "/tmp/datumshift-bench-ntv2-XXXXXX";
        if (::mkdtemp(base) != nullptr) {
            path = base;
            fs::create_directories(path / "datums");
        }
    }
    ~TempBase() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

fs::path ProjGrid(const char* name) { return fs::path(DATUMSHIFT_PROJ_DATA_DIR) / name; }

// Global Cartesian points spread over Germany, and their DHDN90 counterparts.
struct Dhdn90Fixture {
    Dhdn90Fixture() {
        std::error_code ec;
        fs::copy_file(ProjGrid("BETA2007.gsb"), base.path / "datums" / "DHDN90.gsb", ec);
        file = (base.path / "datums" / "DHDN90.gsb").string();
        ::setenv("DATUMSHIFT_BASE_DIR", base.path.c_str(), 1);
        datum = std::make_unique<ConfigurableNtv2Datum>(u"DHDN90", false);
        ::unsetenv("DATUMSHIFT_BASE_DIR");
        wideFile = WidenUtf8(file);
        // The catalogue's own DHDN90 was built without data here; point it at the same file.
        usable = datum->GetStatus() == DATUM_OK && RegisterUserTableDatum("DHDN90", file) == 1;
        const GeodeticDatum grs80{Ellipsoid(6378137.0, 298.257222101)};
        for (double lat = 47.5; lat < 55.0; lat += 0.75) {
            for (double lon = 6.0; lon < 15.0; lon += 0.9) {
                double x = lat * kRadPerDeg, y = lon * kRadPerDeg, z = 200.0;
                grs80.GeodeticToCartesian(x, y, z);
                global.push_back({x, y, z});
                double lx = x, ly = y, lz = z;
                usable = usable && datum->Transform(lx, ly, lz, GlobalToLocalCartesian, wideFile);
                local.push_back({lx, ly, lz});
            }
        }
    }

    struct Point {
        double x, y, z;
    };
    TempBase base;
    std::string file;
    std::u16string wideFile;
    std::unique_ptr<ConfigurableNtv2Datum> datum;
    std::vector<Point> global;
    std::vector<Point> local;
    bool usable = false;
};

Dhdn90Fixture& Dhdn90() {
    static Dhdn90Fixture fixture;
    return fixture;
}

void BM_Dhdn90TransformDatum(benchmark::State& state) {
    Dhdn90Fixture& f = Dhdn90();
    if (!f.usable) {
        state.SkipWithError("BETA2007.gsb not usable (install proj-data)");
        return;
    }
    const auto direction = static_cast<std::int32_t>(state.range(0));
    const auto& points = direction == 0 ? f.global : f.local;
    // In several threads, each starts from a point of its own.
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 13 % points.size();
    for (auto _ : state) {
        const auto& p = points[i];
        i = (i + 1) % points.size();
        double x = p.x, y = p.y, z = p.z;
        benchmark::DoNotOptimize(TransformDatum("DHDN90", direction, &x, &y, &z, f.file.c_str(), nullptr));
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Dhdn90TransformDatum)->Arg(0)->Arg(1);
// The same calls in 1, 2, 4 and 8 threads at once: items per second (of real time) grow with the
// threads as long as the calls write nothing they share.
BENCHMARK(BM_Dhdn90TransformDatum)->Arg(0)->Arg(1)->ThreadRange(1, 8)->UseRealTime();

void BM_Dhdn90DatumTransform(benchmark::State& state) {
    Dhdn90Fixture& f = Dhdn90();
    if (!f.usable) {
        state.SkipWithError("BETA2007.gsb not usable (install proj-data)");
        return;
    }
    const auto direction = static_cast<TransformDirection>(state.range(0));
    const auto& points = direction == GlobalToLocalCartesian ? f.global : f.local;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& p = points[i];
        i = (i + 1) % points.size();
        double x = p.x, y = p.y, z = p.z;
        benchmark::DoNotOptimize(f.datum->Transform(x, y, z, direction, f.wideFile));
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Dhdn90DatumTransform)->Arg(0)->Arg(1);

// Every name under which the plugin opens a .gsb file at load time.
const char* const kNtv2Names[] = {
    "GDA94(2020)_CON_DIST", "GDA94(2020)_CON", "GDA94(2020)_CON_CHRI", "GDA94(2020)_CON_COCO",
    "NAD27(CSRS)",          "NAD83(CSRS)",     "ATS77(CSRS)",          "DHDN90",
    "NTV2D73",              "NTV2DLx",         "NTV2_USER",            "NTV2SPAIN",
    "NTV2BALE",             "HS2TN15",         "HS2TN02"};

void PluginStartup(benchmark::State& state, bool withGrids) {
    TempBase base;
    if (withGrids) {
        const char* const grids[] = {"BETA2007.gsb", "CHENYX06_etrs.gsb", "ntf_r93.gsb",
                                     "nzgd2kgrid0005.gsb"};
        std::size_t k = 0;
        for (const char* name : kNtv2Names) {
            std::error_code ec;
            fs::copy_file(ProjGrid(grids[k++ % 4]), base.path / "datums" / (std::string(name) + ".gsb"),
                          ec);
            if (ec) {
                state.SkipWithError("proj-data grids missing");
                return;
            }
        }
    }
    ::setenv("DATUMSHIFT_BASE_DIR", base.path.c_str(), 1);
    for (auto _ : state) {
        void* handle = ::dlopen(DATUMSHIFT_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            state.SkipWithError("cannot load the plugin");
            break;
        }
        benchmark::DoNotOptimize(handle);
        ::dlclose(handle);
    }
    ::unsetenv("DATUMSHIFT_BASE_DIR");
}

void BM_PluginStartupWithNtv2Grids(benchmark::State& state) { PluginStartup(state, true); }
BENCHMARK(BM_PluginStartupWithNtv2Grids)->Unit(benchmark::kMicrosecond);

void BM_PluginStartupWithoutData(benchmark::State& state) { PluginStartup(state, false); }
BENCHMARK(BM_PluginStartupWithoutData)->Unit(benchmark::kMicrosecond);

}  // namespace
