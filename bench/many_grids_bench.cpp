// Many grids on many cores: one user table handed one grid file, or two files alternating by
// thread (even threads one, odd threads the other), through TransformDatum from 1, 2, 4 and 8
// threads at once, as a server answering requests for two regions calls it. Items per second are
// of real time, so the ratio of a row to its one-thread row is how the calls scale. The two files
// are copies of the published BETA2007 grid (two files, two grids to the table).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "datumshift/datumshift.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"

namespace {

namespace fs = std::filesystem;

constexpr double kRadPerDeg = 0.017453292519943295;
constexpr const char* kTable = "MANY_GRIDS_BENCH";

struct ManyGridsFixture {
    ManyGridsFixture() {
        char dir[] = "/tmp/datumshift-bench-many-grids-XXXXXX";
        if (::mkdtemp(dir) == nullptr) {
            return;
        }
        base = dir;
        const fs::path grid = fs::path(DATUMSHIFT_PROJ_DATA_DIR) / "BETA2007.gsb";
        for (const char* name : {"first.gsb", "second.gsb"}) {
            std::error_code ec;
            fs::copy_file(grid, base / name, ec);
            files.push_back((base / name).string());
        }
        usable = RegisterUserTableDatum(kTable, files[0]) == 1;
        const datumshift::GeodeticDatum grs80{datumshift::Ellipsoid(6378137.0, 298.257222101)};
        for (double lat = 47.5; lat < 55.0; lat += 0.75) {
            for (double lon = 6.0; lon < 15.0; lon += 0.9) {
                Point p{lat * kRadPerDeg, lon * kRadPerDeg, 200.0};
                grs80.GeodeticToCartesian(p.x, p.y, p.z);
                points.push_back(p);
            }
        }
        // Both files load, and each gives every point a result.
        for (const std::string& file : files) {
            for (const Point& p : points) {
                double x = p.x, y = p.y, z = p.z;
                usable = usable && TransformDatum(kTable, 1, &x, &y, &z, file.c_str(), nullptr) == 1;
            }
        }
    }
    ~ManyGridsFixture() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    struct Point {
        double x, y, z;
    };
    fs::path base;
    std::vector<std::string> files;
    std::vector<Point> points;
    bool usable = false;
};

ManyGridsFixture& Fixture() {
    static ManyGridsFixture fixture;
    return fixture;
}

// range(0): the number of files (1 or 2); range(1): the direction (0 or 1).
void BM_ManyGridsTransformDatum(benchmark::State& state) {
    ManyGridsFixture& f = Fixture();
    if (!f.usable) {
        state.SkipWithError("BETA2007.gsb not usable (install proj-data)");
        return;
    }
    const auto files = static_cast<std::size_t>(state.range(0));
    const auto direction = static_cast<std::int32_t>(state.range(1));
    const std::string& file = f.files[static_cast<std::size_t>(state.thread_index()) % files];
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 13 % f.points.size();
    for (auto _ : state) {
        const auto& p = f.points[i];
        i = (i + 1) % f.points.size();
        double x = p.x, y = p.y, z = p.z;
        benchmark::DoNotOptimize(TransformDatum(kTable, direction, &x, &y, &z, file.c_str(), nullptr));
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ManyGridsTransformDatum)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ThreadRange(1, 8)
    ->UseRealTime();

}  // namespace
