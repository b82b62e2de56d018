// Grids larger than the cache: the batch's cost per point on a made NTv2 grid of about 100 MB
// (one sub-grid of 2401 × 2701 nodes, 12″ apart, over 47–55° N, 6–15° E) against a small grid
// over the same area (17 × 19 nodes, 30′ apart), with the points in random order or in rows
// (BM_LargeGrid/<grid>/<order>/<threads>: grid 0 small, 1 large; order 0 rows, 1 random). Spans
// of 4096 points on one thread, or of 16384 on four, global latitude and longitude to local ones.
// The grids are written into a temporary folder when the benchmark first runs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "datumshift/batch.hpp"
#include "datumshift/datumshift.h"
#include "grid/grid_file_writers.h"

namespace {

namespace fs = std::filesystem;
using namespace datumshift;

constexpr const char* kTables[] = {"LARGE_GRID_BENCH_SMALL", "LARGE_GRID_BENCH_LARGE"};

// A smooth shift (arc-seconds) over the area, the same function on both grids.
std::vector<unsigned char> GridBytes(double spacing) {
    Ntv2FileImage image;
    image.numFile = 1;
    image.systemF = "DHDN90";
    image.systemT = "ETRS89";
    image.majorF = 6377397.155;
    image.minorF = 6356078.963;
    image.majorT = 6378137.0;
    image.minorT = 6356752.314;
    Ntv2SubGridImage& g = image.subGrids.emplace_back();
    g.name = "AREA";
    g.created = g.updated = "01012027";
    g.sLat = 47.0 * 3600.0;
    g.nLat = 55.0 * 3600.0;
    g.eLong = -15.0 * 3600.0;
    g.wLong = -6.0 * 3600.0;
    g.latInc = g.longInc = spacing;
    const auto rows = static_cast<std::int64_t>(std::lround((g.nLat - g.sLat) / spacing)) + 1;
    const auto columns = static_cast<std::int64_t>(std::lround((g.wLong - g.eLong) / spacing)) + 1;
    g.gsCount = static_cast<std::int32_t>(rows * columns);
    g.nodes.reserve(static_cast<std::size_t>(rows * columns * 4));
    for (std::int64_t i = 0; i < rows; ++i) {
        const double lat = 47.0 + static_cast<double>(i) * spacing / 3600.0;
        for (std::int64_t j = 0; j < columns; ++j) {
            const double lonWest = -15.0 + static_cast<double>(j) * spacing / 3600.0;
            g.nodes.push_back(static_cast<float>(1.0 + 0.5 * std::sin(lat * 0.7)));
            g.nodes.push_back(static_cast<float>(-4.0 + 0.8 * std::cos(lonWest * 0.5)));
            g.nodes.push_back(0.01f);
            g.nodes.push_back(0.01f);
        }
    }
    return BuildNtv2File(image);
}

struct LargeGridFixture {
    LargeGridFixture() {
        char dir[] = "/tmp/datumshift-bench-large-grid-XXXXXX";
        if (::mkdtemp(dir) == nullptr) {
            return;
        }
        base = dir;
        usable = true;
        const double spacings[] = {1800.0, 12.0};
        for (int k = 0; k < 2; ++k) {
            const fs::path path = base / (std::string(kTables[k]) + ".gsb");
            {
                const std::vector<unsigned char> bytes = GridBytes(spacings[k]);
                std::ofstream out(path, std::ios::binary);
                out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                usable = usable && out.good();
            }
            files[k] = path.string();
            usable = usable && RegisterUserTableDatum(kTables[k], files[k]) == 1;
        }
        largeBytes = usable ? fs::file_size(files[1]) : 0;
    }
    ~LargeGridFixture() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    fs::path base;
    std::string files[2];
    std::uintmax_t largeBytes = 0;
    bool usable = false;
};

LargeGridFixture& Fixture() {
    static LargeGridFixture fixture;
    return fixture;
}

void BM_LargeGrid(benchmark::State& state) {
    LargeGridFixture& f = Fixture();
    const auto grid = static_cast<std::size_t>(state.range(0));
    const bool random = state.range(1) != 0;
    const std::optional<Datum> datum = f.usable ? FindDatum(kTables[grid]) : std::nullopt;
    if (!datum) {
        state.SkipWithError("the made grids could not be written or loaded");
        return;
    }
    const auto threads = static_cast<unsigned>(state.range(2));
    const std::size_t kSpan = threads > 1 ? 16384 : 4096;
    BatchOptions options;
    options.threads = threads;
    options.angles = AngleUnit::kDegrees;
    options.dataFile = std::string_view(f.files[grid]);
    // 64 spans of points inside the grid; in rows (west to east, south to north) or at random.
    constexpr std::size_t kSpans = 64;
    std::vector<double> lat0(kSpan * kSpans), lon0(kSpan * kSpans);
    std::mt19937_64 rng(20270104);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (std::size_t i = 0; i < lat0.size(); ++i) {
        if (random) {
            lat0[i] = 47.05 + 7.9 * u(rng);
            lon0[i] = 6.05 + 8.9 * u(rng);
        } else {
            lat0[i] = 47.05 + 7.9 * static_cast<double>(i / 512) / static_cast<double>(lat0.size() / 512);
            lon0[i] = 6.05 + 8.9 * static_cast<double>(i % 512) / 512.0;
        }
    }
    const Plan plan = Plan::Between(*datum, CoordinateKind::kGlobalLlh, CoordinateKind::kLocalLlh);
    std::vector<double> a(kSpan), b(kSpan), c(kSpan);
    std::vector<std::uint8_t> ok(kSpan);
    std::size_t span = 0;
    std::size_t failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t from = (span++ % kSpans) * kSpan;
        std::copy_n(lat0.begin() + static_cast<std::ptrdiff_t>(from), kSpan, a.begin());
        std::copy_n(lon0.begin() + static_cast<std::ptrdiff_t>(from), kSpan, b.begin());
        std::fill(c.begin(), c.end(), 100.0);
        state.ResumeTiming();
        failed += Transform(*datum, plan, a, b, c, ok, options);
        benchmark::DoNotOptimize(a.data());
    }
    if (failed != 0) {
        state.SkipWithError("points failed");
        return;
    }
    state.counters["grid_MB"] = static_cast<double>(grid == 1 ? f.largeBytes : 0) / 1e6;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSpan));
}
BENCHMARK(BM_LargeGrid)->ArgsProduct({{0, 1}, {0, 1}, {1, 4}})->UseRealTime();

}  // namespace
