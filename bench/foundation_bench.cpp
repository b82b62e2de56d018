// Per-point cost of the closed-form datums through the exported function, of the global frame's
// own conversions, and of the name lookup alone.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/datum_registry.h"
#include "datumshift/datumshift.h"
#include "geodesy/shared_frames.h"

namespace {

// A point near Prague and one near Amersfoort, global X, Y, Z (m).
constexpr double kPrague[3] = {3970004.0, 1018342.0, 4870369.0};
constexpr double kAmersfoort[3] = {3904046.178, 368161.317, 5013449.058};

void TransformPoint(benchmark::State& state, const char* name, std::int32_t direction,
                    const double (&start)[3]) {
    double x = start[0], y = start[1], z = start[2];
    if (!TransformDatum(name, 0, &x, &y, &z, nullptr, nullptr)) {
        state.SkipWithError("datum not available");
        return;
    }
    // Direction 1 starts from local coordinates.
    const double in[3] = {direction == 0 ? start[0] : x, direction == 0 ? start[1] : y,
                          direction == 0 ? start[2] : z};
    for (auto _ : state) {
        double a = in[0], b = in[1], c = in[2];
        benchmark::DoNotOptimize(TransformDatum(name, direction, &a, &b, &c, nullptr, nullptr));
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SJtskGlobalToLocal(benchmark::State& s) { TransformPoint(s, "S_JTSK", 0, kPrague); }
void BM_SJtskLocalToGlobal(benchmark::State& s) { TransformPoint(s, "S_JTSK", 1, kPrague); }
void BM_Amersfoort2008GlobalToLocal(benchmark::State& s) { TransformPoint(s, "Amersfoort2008", 0, kAmersfoort); }
void BM_Amersfoort2008LocalToGlobal(benchmark::State& s) { TransformPoint(s, "Amersfoort2008", 1, kAmersfoort); }
BENCHMARK(BM_SJtskGlobalToLocal);
BENCHMARK(BM_SJtskLocalToGlobal);
BENCHMARK(BM_Amersfoort2008GlobalToLocal);
BENCHMARK(BM_Amersfoort2008LocalToGlobal);

void BM_Grs1980GeodeticToCartesian(benchmark::State& state) {
    const auto& e = datumshift::Grs1980Ellipsoid();
    for (auto _ : state) {
        double a = 0.87, b = 0.25, c = 120.0;
        benchmark::DoNotOptimize(e.GeodeticToCartesian(a, b, c));
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Grs1980GeodeticToCartesian);

void BM_Grs1980CartesianToGeodetic(benchmark::State& state) {
    const auto& e = datumshift::Grs1980Ellipsoid();
    for (auto _ : state) {
        double a = kPrague[0], b = kPrague[1], c = kPrague[2];
        benchmark::DoNotOptimize(e.CartesianToGeodetic(a, b, c));
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Grs1980CartesianToGeodetic);

// The lookup the exported functions make: convert, upper-case on the stack, find.
void BM_NameLookup(benchmark::State& state) {
    for (auto _ : state) {
        // An unknown direction makes TransformDatum return right after the lookup.
        double a = 0, b = 0, c = 0;
        benchmark::DoNotOptimize(TransformDatum("amersfoort2008", -1, &a, &b, &c, nullptr, nullptr));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NameLookup);

void BM_RegistryFindByName(benchmark::State& state) {
    const auto& registry = datumshift::GetRegistry();
    for (auto _ : state) {
        benchmark::DoNotOptimize(registry.FindByName(u"gda94(2020)_con_dist"));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistryFindByName);

}  // namespace
