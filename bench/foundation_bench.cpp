// Per-point cost of the closed-form datums through the exported function, of the global frame's
// own conversions, and of the name lookup alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/datum_registry.h"
#include "datumshift/datumshift.h"
#include "geodesy/shared_frames.h"

namespace {

// Global X, Y, Z (m) near each closed-form datum's area.
constexpr double kPrague[3] = {3970004.0, 1018342.0, 4870369.0};
constexpr double kAmersfoort[3] = {3904046.178, 368161.317, 5013449.058};
constexpr double kBerlin[3] = {3785729.0, 902492.0, 5036322.0};
constexpr double kSabah[3] = {-2963000.0, 5696000.0, 654000.0};
constexpr double kPeninsula[3] = {-1270000.0, 6230000.0, 337000.0};
constexpr double kDublin[3] = {3792749.796, -416043.570, 5093889.848};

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

// TransformDatum per closed-form datum and direction: BM_TransformDatum/<datum>/<direction>.
// Amersfoort2008 also on 1 to 8 threads at once: items per second should grow with the threads.
// The polynomial datums (GDM2009, Ireland1965) the same way, all of them on 1 to 8 threads.
const bool kClosedFormRegistered = [] {
    struct Datum {
        const char* name;
        const double (*point)[3];
    };
    static constexpr Datum kDatums[] = {
        {"Amersfoort2004", &kAmersfoort}, {"Amersfoort2008", &kAmersfoort},
        {"Soldner Netz88", &kBerlin},     {"S_JTSK", &kPrague},
        {"S_JTSK05", &kPrague},           {"SJTSK_SK", &kPrague},
        {"BT68(SABAH)", &kSabah},         {"BT68(SARAWAK)", &kSabah},
        {"MRT48", &kPeninsula},           {"GDM2009", &kPeninsula},
        {"Ireland1965", &kDublin},
    };
    for (const Datum& d : kDatums) {
        for (const std::int32_t direction : {0, 1}) {
            const std::string label =
                std::string("BM_TransformDatum/") + d.name + "/" + std::to_string(direction);
            auto* bench = benchmark::RegisterBenchmark(label.c_str(), [d, direction](benchmark::State& s) {
                TransformPoint(s, d.name, direction, *d.point);
            });
            const std::string_view name(d.name);
            if (name == "Amersfoort2008" || name == "GDM2009" || name == "Ireland1965") {
                bench->ThreadRange(1, 8);
            }
        }
    }
    return true;
}();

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

// The lookup the exported functions make: upper-case on the stack, check the entry found last,
// else hash; a name with a non-ASCII byte is decoded and looked up by its UTF-16 key.
void BM_NameLookup(benchmark::State& state) {
    for (auto _ : state) {
        // An unknown direction makes TransformDatum return right after the lookup.
        double a = 0, b = 0, c = 0;
        benchmark::DoNotOptimize(TransformDatum("amersfoort2008", -1, &a, &b, &c, nullptr, nullptr));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NameLookup);

// The registry's lookup on bytes alone, for names that take each of its paths: the entry found
// last, the hash after a miss (two names in turn), a long name, a non-ASCII one, an unknown one.
void RegistryFindUtf8(benchmark::State& state, std::vector<std::string> names) {
    const auto& registry = datumshift::GetRegistry();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(registry.FindUtf8(names[i]));
        i = i + 1 == names.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(RegistryFindUtf8, same_name, std::vector<std::string>{"amersfoort2008"});
BENCHMARK_CAPTURE(RegistryFindUtf8, two_names_in_turn,
                  std::vector<std::string>{"amersfoort2008", "S_JTSK05"});
BENCHMARK_CAPTURE(RegistryFindUtf8, long_name, std::vector<std::string>{"gda94(2020)_con_dist"});
BENCHMARK_CAPTURE(RegistryFindUtf8, non_ascii, std::vector<std::string>{"gda94(2020)_con_dist\xc3\xa9"});
BENCHMARK_CAPTURE(RegistryFindUtf8, unknown, std::vector<std::string>{"no such datum"});

void BM_RegistryFindByName(benchmark::State& state) {
    const auto& registry = datumshift::GetRegistry();
    for (auto _ : state) {
        benchmark::DoNotOptimize(registry.FindByName(u"gda94(2020)_con_dist"));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistryFindByName);

}  // namespace
