// Per-point cost of the NADCON datums, directions 2 and 3, on a grid of the size of the
// conterminous one (273 × 121 nodes of 0.25°) written to a temporary folder, in one thread and in
// 1, 2, 4 and 8 threads at once. The datum is built directly; the catalogue's NADCON datums have
// no grids here.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "datums/nadcon/nadcon_datum.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"

namespace {

using namespace datumshift;

void Put(std::vector<unsigned char>& b, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[offset + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    }
}

void WriteGrid(const std::string& path, int columns, int rows, float xmin, float ymin, float step,
               float base) {
    const std::size_t record = (static_cast<std::size_t>(columns) + 1) * 4;
    std::vector<unsigned char> b(record * (static_cast<std::size_t>(rows) + 1), 0);
    Put(b, 64, static_cast<std::uint32_t>(columns));
    Put(b, 68, static_cast<std::uint32_t>(rows));
    Put(b, 76, std::bit_cast<std::uint32_t>(xmin));
    Put(b, 80, std::bit_cast<std::uint32_t>(step));
    Put(b, 84, std::bit_cast<std::uint32_t>(ymin));
    Put(b, 88, std::bit_cast<std::uint32_t>(step));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const float v = base + 0.01f * static_cast<float>(r) - 0.02f * static_cast<float>(c);
            Put(b, record * static_cast<std::size_t>(r + 1) + 4 + 4 * static_cast<std::size_t>(c),
                std::bit_cast<std::uint32_t>(v));
        }
    }
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
}

// A temporary base folder with a conterminous-sized grid pair, and the datum reading it.
struct NadconFixture {
    NadconFixture() {
        char base[] = "/tmp/datumshift-bench-nadcon-XXXXXX";
        if (::mkdtemp(base) != nullptr) {
            folder = base;
            std::filesystem::create_directories(folder + "/datums/NADCONdata");
            WriteGrid(folder + "/datums/NADCONdata/conus.las", 273, 121, -131.0f, 20.0f, 0.25f, 0.5f);
            WriteGrid(folder + "/datums/NADCONdata/conus.los", 273, 121, -131.0f, 20.0f, 0.25f, -2.0f);
            ::setenv("DATUMSHIFT_BASE_DIR", base, 1);
            datum = std::make_unique<NadconDatum>(u"NAD27", areas, shift, shift, shift);
            ::unsetenv("DATUMSHIFT_BASE_DIR");
        }
    }
    ~NadconFixture() {
        datum.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::string folder;
    NadconAreaTable areas;
    Ellipsoid clarke{6378206.4, 294.9786982, 0, Ellipsoid::kInverseFlattening};
    GeodeticDatum shift{clarke, -8.0, 160.0, 176.0, 0.0, 0.0, 0.0, 0.0};
    std::unique_ptr<NadconDatum> datum;
};

NadconFixture& Fixture() {
    static NadconFixture fixture;
    return fixture;
}

constexpr double kLat = 0.6981317007977318;   // 40° N
constexpr double kLon = -1.7453292519943295;  // 100° W

void BM_NadconLocalGeodeticToCartesian(benchmark::State& state) {
    NadconDatum* datum = Fixture().datum.get();
    if (datum == nullptr || datum->GetStatus() != DATUM_OK) {
        state.SkipWithError("no grid");
        return;
    }
    for (auto _ : state) {
        double a = kLat, b = kLon, c = 250.0;
        benchmark::DoNotOptimize(datum->Transform(a, b, c, LocalGeodeticToCartesian, u""));
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NadconLocalGeodeticToCartesian);

void BM_NadconLocalCartesianToGeodetic(benchmark::State& state) {
    NadconDatum* datum = Fixture().datum.get();
    double x = kLat, y = kLon, z = 250.0;
    if (datum == nullptr || !datum->Transform(x, y, z, LocalGeodeticToCartesian, u"")) {
        state.SkipWithError("no grid");
        return;
    }
    for (auto _ : state) {
        double a = x, b = y, c = z;
        benchmark::DoNotOptimize(datum->Transform(a, b, c, LocalCartesianToGeodetic, u""));
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NadconLocalCartesianToGeodetic);

// Direction 2 and back in 1, 2, 4 and 8 threads at once, each thread at points of its own: items
// per second (of real time) grow with the threads as long as the calls write nothing they share.
void BM_NadconThreads(benchmark::State& state) {
    NadconDatum* datum = Fixture().datum.get();
    if (datum == nullptr || datum->GetStatus() != DATUM_OK) {
        state.SkipWithError("no grid");
        return;
    }
    // Up to 0.3° from 40° N 100° W: inside the grid, which a point outside it would let go.
    const double step = 1e-5 * (state.thread_index() + 1);
    int k = 0;
    for (auto _ : state) {
        double a = kLat + step * (k % 50), b = kLon - step * (k % 70), c = 250.0;
        ++k;
        benchmark::DoNotOptimize(datum->Transform(a, b, c, LocalGeodeticToCartesian, u""));
        benchmark::DoNotOptimize(datum->Transform(a, b, c, LocalCartesianToGeodetic, u""));
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NadconThreads)->ThreadRange(1, 8)->UseRealTime();

}  // namespace
