// The batch interface per point: spans of 4096 points through direction 0 (global to local
// Cartesian) and through the chain global-llh -> local-llh, on 1 and 4 threads, for a closed-form
// datum (S_JTSK05, Amersfoort2008), a polynomial one (GDM2009) and DHDN90 handed PROJ's
// BETA2007.gsb with every call. Direction 0 also on spans of 16384 and 65536 points, where each
// of 4 threads gets enough points to pay for handing them over
// (BM_BatchDirection0/<datum>/<threads>/<points>). The chain also step by step
// (BM_BatchGlobalLlhToLocalLlhStepByStep), where DHDN90's direct path (the grid shift alone) gives
// way to its four conversions through X, Y, Z; the other datums have no direct path and run the
// same steps either way. The global conversions alone (BM_BatchGlobalGeodeticToCartesian,
// BM_BatchGlobalCartesianToGeodetic, over the S_JTSK05 area), a block at a time and step by step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "datumshift/batch.hpp"
#include "geodesy/shared_frames.h"

namespace {

using namespace datumshift;

constexpr std::size_t kSpan = 4096;

struct Area {
    const char* name;
    double lat, lon;  // the centre, degrees
    bool withFile;
};

constexpr Area kAreas[] = {{"S_JTSK05", 49.8, 15.5, false},
                           {"Amersfoort2008", 52.2, 5.4, false},
                           {"GDM2009", 3.5, 102.0, false},
                           {"DHDN90", 51.0, 10.0, true}};

const std::string& Beta2007() {
    static const std::string file = (std::filesystem::path(DATUMSHIFT_PROJ_DATA_DIR) / "BETA2007.gsb").string();
    return file;
}

// What a row runs: direction 0, the chain global-llh -> local-llh, or one of the global
// conversions (GRS 1980 geodetic to Cartesian and back).
enum class Route { kDirection0, kChain, kToCartesian, kToGeodetic };

void BM_Batch(benchmark::State& state, const Area& area, Route route, bool stepByStep = false) {
    const std::size_t kPoints = state.range(1) > 0 ? static_cast<std::size_t>(state.range(1)) : kSpan;
    const std::optional<Datum> datum = FindDatum(area.name);
    if (!datum) {
        state.SkipWithError("datum not registered");
        return;
    }
    BatchOptions options;
    options.threads = static_cast<unsigned>(state.range(0));
    options.angles = AngleUnit::kDegrees;
    options.stepByStep = stepByStep;
    if (area.withFile) {
        if (!std::filesystem::exists(Beta2007())) {
            state.SkipWithError("BETA2007.gsb not found (install proj-data)");
            return;
        }
        options.dataFile = std::string_view(Beta2007());
    }
    // Global geodetic points over about 2° around the centre, and their Cartesian form.
    std::vector<double> lat(kPoints), lon(kPoints), h(kPoints), x(kPoints), y(kPoints), z(kPoints);
    for (std::size_t i = 0; i < kPoints; ++i) {
        lat[i] = area.lat - 1.0 + 2.0 * static_cast<double>(i % 64) / 63.0;
        lon[i] = area.lon - 1.0 + 2.0 * static_cast<double>((i / 64) % 64) / 63.0;
        h[i] = 100.0;
        x[i] = lat[i] * 0.017453292519943295;
        y[i] = lon[i] * 0.017453292519943295;
        z[i] = h[i];
        Grs1980Ellipsoid().GeodeticToCartesian(x[i], y[i], z[i]);
    }
    const Plan plan = route == Route::kChain ? Plan::Between(*datum, CoordinateKind::kGlobalLlh, CoordinateKind::kLocalLlh)
                      : route == Route::kToCartesian
                          ? Plan::Between(*datum, CoordinateKind::kGlobalLlh, CoordinateKind::kGlobalXyz)
                      : route == Route::kToGeodetic
                          ? Plan::Between(*datum, CoordinateKind::kGlobalXyz, CoordinateKind::kGlobalLlh)
                          : Plan::Direction(*datum, 0);
    const bool geodeticIn = route == Route::kChain || route == Route::kToCartesian;
    const std::vector<double>& a0 = geodeticIn ? lat : x;
    const std::vector<double>& b0 = geodeticIn ? lon : y;
    const std::vector<double>& c0 = geodeticIn ? h : z;
    std::vector<double> a(kPoints), b(kPoints), c(kPoints);
    std::vector<std::uint8_t> ok(kPoints);
    std::size_t failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        a = a0;
        b = b0;
        c = c0;
        state.ResumeTiming();
        failed = Transform(*datum, plan, a, b, c, ok, options);
        benchmark::DoNotOptimize(a.data());
    }
    if (failed != 0) {
        state.SkipWithError("points failed (is the datum's data there?)");
        return;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPoints));
}

const bool kRegistered = [] {
    for (const Area& area : kAreas) {
        benchmark::RegisterBenchmark((std::string("BM_BatchDirection0/") + area.name).c_str(),
                                     [&area](benchmark::State& s) { BM_Batch(s, area, Route::kDirection0); })
            ->Args({1, 4096})
            ->Args({4, 4096})
            ->Args({1, 16384})
            ->Args({4, 16384})
            ->Args({1, 65536})
            ->Args({4, 65536})
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_BatchGlobalLlhToLocalLlh/") + area.name).c_str(),
                                     [&area](benchmark::State& s) { BM_Batch(s, area, Route::kChain); })
            ->Args({1, 4096})
            ->Args({4, 4096})
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_BatchGlobalLlhToLocalLlhStepByStep/") + area.name).c_str(),
                                     [&area](benchmark::State& s) { BM_Batch(s, area, Route::kChain, true); })
            ->Args({1, 4096})
            ->UseRealTime();
    }
    for (const Route route : {Route::kToCartesian, Route::kToGeodetic}) {
        const Area& area = kAreas[0];
        const bool toCartesian = route == Route::kToCartesian;
        benchmark::RegisterBenchmark(toCartesian ? "BM_BatchGlobalGeodeticToCartesian" : "BM_BatchGlobalCartesianToGeodetic",
                                     [&area, route](benchmark::State& s) { BM_Batch(s, area, route); })
            ->Args({1, 4096})
            ->UseRealTime();
        benchmark::RegisterBenchmark(toCartesian ? "BM_BatchGlobalGeodeticToCartesianStepByStep"
                                                 : "BM_BatchGlobalCartesianToGeodeticStepByStep",
                                     [&area, route](benchmark::State& s) { BM_Batch(s, area, route, true); })
            ->Args({1, 4096})
            ->UseRealTime();
    }
    return true;
}();

}  // namespace
