// Transformations of the container grid datums on grids of a realistic size (201 × 201 nodes),
// written to a temporary data folder when the first benchmark runs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "datums/dff_grid/grid_correction_datum.h"
#include "datums/dff_grid/rdnap2018_datum.h"
#include "dff/keyed_container_writer.h"

namespace {

using namespace datumshift;

constexpr double kRad = 0.017453292519943295;
constexpr int kNodes = 201;

// Writes into section 0, so the caller must have added a section first. South, west and step are
// in degrees.
void AddGrid(KeyedContainerWriter& w, double south, double west, double step) {
    w.AddDouble(0, "Bounds_LatS", south);
    // 201 nodes span 200 steps: from 53.0 with step 0.02 the north edge is 57.0.
    w.AddDouble(0, "Bounds_LatN", south + step * (kNodes - 1));
    w.AddDouble(0, "Bounds_LonW", west);
    w.AddDouble(0, "Bounds_LonE", west + step * (kNodes - 1));
    w.AddDouble(0, "LatStep", step);
    w.AddDouble(0, "LonStep", step);
    w.AddInt32(0, "NLat", kNodes);
    w.AddInt32(0, "NLon", kNodes);
    std::vector<float> values(kNodes * kNodes);
    // Values run from 0 to 0.00096 and start over every 97 nodes. As 201 is no multiple of 97,
    // each row starts 7 places further into the pattern, so neighbours differ along both axes.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 1e-5f * static_cast<float>(i % 97);
    w.AddFloatArray(0, "DataDLat", values);
    w.AddFloatArray(0, "DataDLon", values);
}

// The temporary stream closes at the end of its statement, so the bytes are on their way to the
// file before a datum is built from it.
void WriteFile(const std::filesystem::path& path, const KeyedContainerWriter& w) {
    const auto bytes = w.Build();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Owns the temporary folder and the two datums that depend on it. The constructor's order matters:
// files first, then the environment variable, then the datums.
struct Datums {
    Datums() {
        char pattern[] = "/tmp/datumshift-bench-XXXXXX";
        base = mkdtemp(pattern);
        std::filesystem::create_directories(base / "datums");
        KeyedContainerWriter mv;
        mv.AddSection("data");
        const double p[7] = {24.9, -126.4, -93.2, -0.063, -0.247, -0.041, 1.01e-6};
        mv.AddDoubles(0, "DatumParameters", p);
        AddGrid(mv, 53.0, 10.0, 0.02);
        WriteFile(base / "datums" / "Bench MV.dff", mv);
        KeyedContainerWriter rd;
        rd.AddSection("data");
        rd.AddInt8(0, "DataVariant", 1);
        const double fwd[7] = {-565.7, -50.4, -465.3, -0.395, 0.331, -1.876, -4.07e-6};
        // The forward set with every sign flipped, which undoes a seven-parameter shift to first
        // order only.
        const double inv[7] = {565.7, 50.4, 465.3, 0.395, -0.331, 1.876, 4.07e-6};
        rd.AddDoubles(0, "DatumParametersForward", fwd);
        rd.AddDoubles(0, "DatumParametersInverse", inv);
        rd.AddDouble(0, "Ellipsoid_A", 6377397.155);
        // The key says F, but the value is the inverse flattening, 1/f.
        rd.AddDouble(0, "Ellipsoid_F", 299.1528128);
        AddGrid(rd, 50.0, 2.0, 0.025);
        WriteFile(base / "datums" / "BenchRD.dff", rd);
        setenv("DATUMSHIFT_BASE_DIR", base.c_str(), 1);
        // The names here match the file names written above without their extension; rename both
        // together.
        gridCorrection = std::make_unique<GridCorrectionDatum>(u"Bench MV");
        rdnap = std::make_unique<Rdnap2018Datum>(u"BenchRD");
    }
    ~Datums() {
        // Members are destroyed only after this body, so the datums are released by hand before
        // their folder goes. The error_code overload keeps a failed removal from throwing out of
        // the destructor.
        gridCorrection.reset();
        rdnap.reset();
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }
    std::filesystem::path base;
    std::unique_ptr<GridCorrectionDatum> gridCorrection;
    std::unique_ptr<Rdnap2018Datum> rdnap;
};

Datums& Get() {
    // Built on the first call; C++ makes other threads wait for that, so the threaded benchmark
    // may call in from all its threads at once.
    static Datums d;
    return d;
}

// Takes degrees whatever the direction. For Cartesian to geodetic, one untimed forward call first
// turns the point into the Cartesian input, so both directions are measured at the same place.
void Run(benchmark::State& state, LocalDatum& datum, TransformDirection direction, double lat, double lon) {
    double a = lat * kRad, b = lon * kRad, c = 40.0;
    if (direction == LocalCartesianToGeodetic) {
        datum.Transform(a, b, c, LocalGeodeticToCartesian, {});
    }
    const double a0 = a, b0 = b, c0 = c;
    for (auto _ : state) {
        // Fresh copies, since Transform writes its results over its arguments.
        double x = a0, y = b0, z = c0;
        benchmark::DoNotOptimize(datum.Transform(x, y, z, direction, {}));
        benchmark::DoNotOptimize(x);
    }
}

void BM_GridCorrectionGeodeticToCartesian(benchmark::State& state) {
    // Inside the 53..57 by 10..14 degree grid and off its nodes: (54.123 - 53) / 0.02 = 56.15 rows
    // and (11.456 - 10) / 0.02 = 72.8 columns.
    Run(state, *Get().gridCorrection, LocalGeodeticToCartesian, 54.123, 11.456);
}
void BM_GridCorrectionCartesianToGeodetic(benchmark::State& state) {
    Run(state, *Get().gridCorrection, LocalCartesianToGeodetic, 54.123, 11.456);
}
void BM_Rdnap2018GeodeticToCartesian(benchmark::State& state) {
    // Inside the 50..55 by 2..7 degree grid, nominally on a node: 2.1 / 0.025 = 84 and 3.3 / 0.025
    // = 132.
    Run(state, *Get().rdnap, LocalGeodeticToCartesian, 52.1, 5.3);
}
void BM_Rdnap2018CartesianToGeodetic(benchmark::State& state) {
    Run(state, *Get().rdnap, LocalCartesianToGeodetic, 52.1, 5.3);
}

// The Germany MV grid datum's direction 2 and back in 1, 2, 4 and 8 threads at once, each thread at
// points of its own: items per second (of real time) grow with the threads as long as the calls
// write nothing they share.
void BM_GridCorrectionThreads(benchmark::State& state) {
    LocalDatum& datum = *Get().gridCorrection;
    if (datum.GetStatus() != DATUM_OK) {
        state.SkipWithError("the grid did not load");
        return;
    }
    // Thread 0 moves in steps of 0.00001 degrees, thread 7 in steps of 0.00008. Its furthest
    // offsets, 49 and 69 steps, are about 0.0039 and 0.0055 degrees, so all points stay in one
    // 0.02 degree cell.
    const double step = 1e-5 * (state.thread_index() + 1);
    int k = 0;
    for (auto _ : state) {
        double a = (54.123 + step * (k % 50)) * kRad, b = (11.456 - step * (k % 70)) * kRad, c = 40.0;
        ++k;
        benchmark::DoNotOptimize(datum.Transform(a, b, c, LocalGeodeticToCartesian, {}));
        // Takes the Cartesian result the call above left in a, b and c, so the two must stay in
        // this order. One item counted below is therefore a round trip of two transformations.
        benchmark::DoNotOptimize(datum.Transform(a, b, c, LocalCartesianToGeodetic, {}));
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_GridCorrectionGeodeticToCartesian);
BENCHMARK(BM_GridCorrectionThreads)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_GridCorrectionCartesianToGeodetic);
BENCHMARK(BM_Rdnap2018GeodeticToCartesian);
BENCHMARK(BM_Rdnap2018CartesianToGeodetic);

}  // namespace
