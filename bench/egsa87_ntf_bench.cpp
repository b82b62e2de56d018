// Per-point cost of the EGSA87 and NTF grille datums, built directly on small containers written
// into a temporary data folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datums/dff_grid/egsa87_datum.h"
#include "datums/dff_grid/ntf_grid_datum.h"
#include "dff/keyed_container_writer.h"
#include "geodesy/units.h"

namespace {

using namespace datumshift;

// A base folder with datums/EGSA87.dff and datums/NTFgrille.dff, removed at exit.
void WriteContainers() {
    // The static initialiser runs this lambda once, however many of Egsa87() and Ntf() call in, so
    // both datums share one folder. Both files are written together, even if a filter selects
    // benchmarks of one datum only.
    static const bool done = [] {
        // A writable array, because mkdtemp replaces the X's in place.
        char base[] = "/tmp/datumshift-bench-egsa-ntf-XXXXXX";
        if (::mkdtemp(base) == nullptr) {
            std::abort();
        }
        // Static because atexit takes a plain function pointer, so its lambda can capture nothing.
        // The string is complete before the handler is registered, so it is destroyed only after
        // the handler has run.
        static std::string folder = base;
        ::setenv("DATUMSHIFT_BASE_DIR", base, 1);
        std::filesystem::create_directory(folder + "/datums");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
        std::string error;
        // EGSA87: 21 × 21 nodes of 1 km on TM07 around Athens.
        KeyedContainerWriter egsa;
        const auto e = egsa.AddSection("data");
        const double own[7] = {-199.87, 74.79, 246.62, 0.0, 0.0, 0.0, 0.0};
        // The two projections differ only in the last value, the false northing: a point at
        // 2203000 m in the first lies at 4203000 m in the second. The bounds below are in the
        // first.
        const double tm07[5] = {0.0, 24.0, 0.9996, 500000.0, -2000000.0};
        const double tm87[5] = {0.0, 24.0, 0.9996, 500000.0, 0.0};
        egsa.AddDoubles(e, "DatumParameters", own);
        egsa.AddDoubles(e, "TableProjParameters", tm07);
        egsa.AddDoubles(e, "Proj87Parameters", tm87);
        egsa.AddDouble(e, "Bounds_S", 2193000.0);
        egsa.AddDouble(e, "Bounds_N", 2213000.0);
        egsa.AddDouble(e, "Bounds_W", 466000.0);
        egsa.AddDouble(e, "Bounds_E", 486000.0);
        egsa.AddDouble(e, "NS_Step", 1000.0);
        egsa.AddDouble(e, "WE_Step", 1000.0);
        // Node counts include both edges: (2213000 - 2193000) / 1000 + 1 = 21. Change bounds,
        // step, counts and array size together.
        egsa.AddInt32(e, "NN", 21);
        egsa.AddInt32(e, "NE", 21);
        std::vector<float> values(21 * 21);
        // A ramp from 10.00 to 14.40, so neighbouring nodes differ and interpolation has a slope
        // to work on.
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = 10.0f + 0.01f * static_cast<float>(i);
        }
        egsa.AddFloatArray(e, "DataN", values);
        egsa.AddFloatArray(e, "DataE", values);
        // NTF grille: 41 latitude × 61 longitude nodes of 0.1° over 46°..50° N, 0°..6° E.
        KeyedContainerWriter ntf;
        const auto n = ntf.AddSection("data");
        // South, north, west, east, then the two steps, in radians. The counts follow: 4 / 0.1 + 1
        // = 41 rows and 6 / 0.1 + 1 = 61 columns.
        const double region[6] = {46.0 * kRadiansPerDegree, 50.0 * kRadiansPerDegree, 0.0,
                                  6.0 * kRadiansPerDegree,  0.1 * kRadiansPerDegree,  0.1 * kRadiansPerDegree};
        ntf.AddDoubles(n, "Region", region);
        ntf.AddInt32(n, "NX", 61);
        ntf.AddInt32(n, "NY", 41);
        std::vector<float> tx(61 * 41, -168.0f), ty(61 * 41, -60.0f), tz(61 * 41, 320.0f);
        ntf.AddFloatArray(n, "DataX", tx);
        ntf.AddFloatArray(n, "DataY", ty);
        ntf.AddFloatArray(n, "DataZ", tz);
        if (!egsa.WriteFile(folder + "/datums/EGSA87.dff", error) ||
            !ntf.WriteFile(folder + "/datums/NTFgrille.dff", error)) {
            std::abort();
        }
        return true;
    }();
    (void)done;
}

Egsa87Datum& Egsa87() {
    // Comes before the static datum so that the files and DATUMSHIFT_BASE_DIR are in place when it
    // is constructed.
    WriteContainers();
    static Egsa87Datum d(u"EGSA87 bench");
    return d;
}

NtfGridDatum& Ntf() {
    WriteContainers();
    // Static and declared before d, so it outlives d.
    static const GeodeticDatum ntfDatum(Ellipsoid(kNtfEllipsoidA, kNtfEllipsoidInverseF), kNtfTranslationX,
                                        kNtfTranslationY, kNtfTranslationZ, 0.0, 0.0, 0.0, 0.0);
    static NtfGridDatum d(u"NTFgrille", ntfDatum);
    return d;
}

void Run(benchmark::State& state, LocalDatum& datum, TransformDirection direction, double a, double b, double c) {
    const std::u16string none;
    double x = a, y = b, z = c;
    // An untimed trial call: a point that fails is reported instead of having its failure path
    // timed.
    if (!datum.Transform(x, y, z, direction, none)) {
        state.SkipWithError("transformation failed");
        return;
    }
    for (auto _ : state) {
        // Transform overwrites its arguments, so each iteration starts again from the same point
        // instead of from the last result.
        x = a, y = b, z = c;
        benchmark::DoNotOptimize(datum.Transform(x, y, z, direction, none));
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations());
}

// Athens: 37.975° N, 23.735° E, 150 m, and its Cartesian coordinates on GRS 1980.
void BM_Egsa87GeodeticToCartesian(benchmark::State& s) {
    Run(s, Egsa87(), LocalGeodeticToCartesian, 37.975 * kRadiansPerDegree, 23.735 * kRadiansPerDegree, 150.0);
}
void BM_Egsa87CartesianToGeodetic(benchmark::State& s) {
    Run(s, Egsa87(), LocalCartesianToGeodetic, 4608442.486, 2026323.316, 3903349.238);
}
// Near 47.3° N, 2.4° E.
void BM_NtfGlobalToLocal(benchmark::State& s) { Run(s, Ntf(), GlobalToLocalCartesian, 4329435.1, 181457.1, 4664446.9); }
// The global point above minus the constant node values: 4329435.1 + 168, 181457.1 + 60 and
// 4664446.9 - 320.
void BM_NtfLocalToGlobal(benchmark::State& s) { Run(s, Ntf(), LocalToGlobalCartesian, 4329603.1, 181517.1, 4664126.9); }
BENCHMARK(BM_Egsa87GeodeticToCartesian);
BENCHMARK(BM_Egsa87CartesianToGeodetic);
BENCHMARK(BM_NtfGlobalToLocal);
BENCHMARK(BM_NtfLocalToGlobal);

}  // namespace
