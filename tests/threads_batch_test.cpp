// The batch's worker threads shared by calls from several threads at once: each call gives the
// result of one thread, whichever threads run its chunks (run under ThreadSanitizer in CI).
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "datumshift/batch.hpp"
#include "datumshift/datumshift.h"
#include "support/constant_gsb.h"
#include "support/gsb_writer.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

// Parallel columns with one entry per point. Transform works on them in place, so the same object
// holds the input before the call and the results after it.
struct Span {
    std::vector<double> a, b, c;
    std::vector<std::uint8_t> ok;
};

// Global latitudes, longitudes (degrees) and heights around `lat`, `lon`.
Span Around(double lat, double lon, std::size_t n) {
    Span s;
    for (std::size_t i = 0; i < n; ++i) {
        // Stays within one degree of the centre: i = 0 gives lat - 1, i = 100 about lat + 0.98.
        // The periods 101 and 89 share no factor, so a latitude and longitude pair repeats only
        // after 8989 points, more than a span holds here.
        s.a.push_back(lat - 1.0 + 2.0 * static_cast<double>(i % 101) / 101.0);
        s.b.push_back(lon - 1.0 + 2.0 * static_cast<double>(i % 89) / 89.0);
        s.c.push_back(static_cast<double>(i % 40));
    }
    s.ok.assign(n, 7);
    return s;
}

// Compares bit patterns, so a last-digit difference counts, 0.0 differs from -0.0 and identical
// NaNs match.
bool Same(const Span& x, const Span& y) {
    for (std::size_t i = 0; i < x.a.size(); ++i) {
        if (std::bit_cast<std::uint64_t>(x.a[i]) != std::bit_cast<std::uint64_t>(y.a[i]) ||
            std::bit_cast<std::uint64_t>(x.b[i]) != std::bit_cast<std::uint64_t>(y.b[i]) ||
            std::bit_cast<std::uint64_t>(x.c[i]) != std::bit_cast<std::uint64_t>(y.c[i]) || x.ok[i] != y.ok[i]) {
            return false;
        }
    }
    return x.a.size() == y.a.size();
}

// Runs call(t, round) on `callers` threads that start together, `rounds` times each: every call
// must give the one-thread results (return true).
void ExpectCallersGetTheOneThreadResults(int callers, int rounds, const std::function<bool(int, int)>& call) {
    std::latch start(callers);
    std::vector<int> wrong(static_cast<std::size_t>(callers), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < rounds; ++round) {
                wrong[static_cast<std::size_t>(t)] += call(t, round) ? 0 : 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(static_cast<std::size_t>(callers), 0));
}

TEST(ThreadsBatch, CallsFromSeveralThreadsShareTheWorkersAndGetTheOneThreadResults) {
    struct Case {
        const char* name;
        double lat, lon;
    };
    const Case cases[] = {{"Amersfoort2008", 52.2, 5.4}, {"GDM2009", 3.5, 102.0}, {"S_JTSK05", 49.8, 15.5}};
    constexpr std::size_t kPoints = 3000;
    BatchOptions one;
    one.angles = AngleUnit::kDegrees;
    std::vector<Span> expected;
    for (const Case& c : cases) {
        const Datum datum = *FindDatum(c.name);
        Span s = Around(c.lat, c.lon, kPoints);
        Transform(datum, Plan::Between(datum, CoordinateKind::kGlobalLlh, CoordinateKind::kLocalLlh), s.a, s.b,
                  s.c, s.ok, one);
        expected.push_back(std::move(s));
    }
    ExpectCallersGetTheOneThreadResults(6, 8, [&](int t, int round) {
        BatchOptions options = one;
        options.minPointsPerThread = 250;
        const std::size_t k = static_cast<std::size_t>(t + round) % std::size(cases);
        const Datum datum = *FindDatum(cases[k].name);
        options.threads = 2 + static_cast<unsigned>((t + round) % 5);
        Span s = Around(cases[k].lat, cases[k].lon, kPoints);
        Transform(datum, Plan::Between(datum, CoordinateKind::kGlobalLlh, CoordinateKind::kLocalLlh), s.a, s.b, s.c,
                  s.ok, options);
        return Same(s, expected[k]);
    });
    EXPECT_GE(BatchWorkerThreads(), 1u);
}

// DHDN90's direct geodetic path (the grid shift alone) from several calling threads that hand it
// two files in turn, BETA2007 and a constant shift: each call shifts by the file it names, as on
// one thread, while the others make their own file current.
TEST(ThreadsBatch, DirectPathsWithTwoFilesGetTheOneThreadResults) {
    const std::string beta = (std::filesystem::path(DATUMSHIFT_PROJ_DATA_DIR) / "BETA2007.gsb").string();
    if (!std::filesystem::exists(beta)) {
        GTEST_SKIP() << "proj-data's BETA2007.gsb is not installed";
    }
    test::TempDir dir;
    const std::string constant = dir.WriteFile("constant.gsb", test::WriteGsb(test::ConstantShiftGsb(2.0f))).string();
    const std::string files[] = {beta, constant};
    const Datum datum = *FindDatum("DHDN90");
    const Plan plans[] = {Plan::Between(datum, CoordinateKind::kGlobalLlh, CoordinateKind::kLocalLlh),
                          Plan::Between(datum, CoordinateKind::kLocalLlh, CoordinateKind::kGlobalLlh)};
    constexpr std::size_t kPoints = 2000;
    BatchOptions one;
    one.angles = AngleUnit::kDegrees;
    std::vector<Span> expected;  // file f, plan p at 2 * f + p
    for (const std::string& file : files) {
        for (const Plan& plan : plans) {
            Span s = Around(51.0, 10.0, kPoints);
            one.dataFile = std::string_view(file);
            EXPECT_EQ(Transform(datum, plan, s.a, s.b, s.c, s.ok, one), 0u);
            expected.push_back(std::move(s));
        }
    }
    ASSERT_FALSE(Same(expected[0], expected[2])) << "the two files shift alike";
    ExpectCallersGetTheOneThreadResults(6, 8, [&](int t, int round) {
        BatchOptions options = one;
        options.minPointsPerThread = 250;
        const std::size_t k = static_cast<std::size_t>(t + round) % expected.size();
        options.dataFile = std::string_view(files[k / 2]);
        options.threads = 1 + static_cast<unsigned>((t + round) % 4);
        Span s = Around(51.0, 10.0, kPoints);
        Transform(datum, plans[k % 2], s.a, s.b, s.c, s.ok, options);
        return Same(s, expected[k]);
    });
}

// A user table's grid directions (0 and 1, global and local X, Y, Z) a block at a time from
// several calling threads that hand it two files in turn, one of them a file the table holds no
// grid for until a call names it: each call gets the one-thread results of its file, and the two
// files' constant latitude shifts (1" and 3") tell them apart.
TEST(ThreadsBatch, GridDirectionsWithTwoFilesGetTheOneThreadResults) {
    test::TempDir dir;
    const std::string files[] = {dir.WriteFile("one.gsb", test::WriteGsb(test::ConstantShiftGsb(1.0f))).string(),
                                 dir.WriteFile("three.gsb", test::WriteGsb(test::ConstantShiftGsb(3.0f))).string()};
    ASSERT_EQ(RegisterUserTableDatum("THREADS_GRID_DIRECTIONS", files[0]), 1);
    const Datum datum = *FindDatum("THREADS_GRID_DIRECTIONS");
    constexpr std::size_t kPoints = 1500;
    // Global (or local) X, Y, Z of points around 50° N 10° E on GRS 1980.
    const auto points = [] {
        Span s = Around(50.0, 10.0, kPoints);
        for (std::size_t i = 0; i < kPoints; ++i) {
            const double lat = s.a[i] * 0.017453292519943295;
            const double lon = s.b[i] * 0.017453292519943295;
            const double e2 = 0.00669438002290;
            const double n = 6378137.0 / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
            s.a[i] = (n + s.c[i]) * std::cos(lat) * std::cos(lon);
            s.b[i] = (n + s.c[i]) * std::cos(lat) * std::sin(lon);
            s.c[i] = (n * (1.0 - e2) + s.c[i]) * std::sin(lat);
        }
        return s;
    };
    BatchOptions one;
    std::vector<Span> expected;  // file f, direction d at 2 * f + d
    for (const std::string& file : files) {
        for (const int direction : {0, 1}) {
            Span s = points();
            one.dataFile = std::string_view(file);
            EXPECT_EQ(Transform(datum, direction, s.a, s.b, s.c, s.ok, one), 0u);
            expected.push_back(std::move(s));
        }
    }
    // 2" of latitude more is some 62 m on the ground, the Z of a point near 50° N by some 40 m.
    EXPECT_NEAR(expected[2].c[0] - expected[0].c[0], -39.6, 1.0);
    ExpectCallersGetTheOneThreadResults(6, 8, [&](int t, int round) {
        BatchOptions options = one;
        options.minPointsPerThread = 200;
        const std::size_t k = static_cast<std::size_t>(t + round) % expected.size();
        options.dataFile = std::string_view(files[k / 2]);
        options.threads = 1 + static_cast<unsigned>((t + round) % 3);
        Span s = points();
        Transform(datum, static_cast<int>(k % 2), s.a, s.b, s.c, s.ok, options);
        return Same(s, expected[k]);
    });
}

// A plan with projected ends (PROJ's map projections, one PROJ object per thread) shared by
// several calling threads, each split over the pool: the one-thread results, bit for bit.
TEST(ThreadsBatch, ProjectedEndsOnSeveralThreadsGetTheOneThreadResults) {
    const Datum datum = *FindDatum("Amersfoort2008");
    const Plan plan = Plan::Between(datum, Endpoint{CoordinateKind::kGlobalLlh, 25831}, Endpoint{CoordinateKind::kGlobalLlh, 28992});
    constexpr std::size_t kPoints = 3000;
    BatchOptions one;
    one.angles = AngleUnit::kDegrees;
    const auto input = [] {
        Span s = Around(52.2, 5.4, kPoints);
        for (std::size_t i = 0; i < s.a.size(); ++i) {
            // Roughly UTM zone 31 easting, northing around the Netherlands.
            const double lat = s.a[i];
            const double lon = s.b[i];
            s.a[i] = 500000.0 + (lon - 3.0) * 68000.0;
            s.b[i] = lat * 111000.0;
        }
        return s;
    };
    Span expected = input();
    ASSERT_EQ(Transform(datum, plan, expected.a, expected.b, expected.c, expected.ok, one), 0u);
    ExpectCallersGetTheOneThreadResults(4, 4, [&](int t, int) {
        BatchOptions options = one;
        options.minPointsPerThread = 250;
        options.threads = 2 + static_cast<unsigned>(t);
        Span s = input();
        Transform(datum, plan, s.a, s.b, s.c, s.ok, options);
        return Same(s, expected);
    });
}

}  // namespace
}  // namespace datumshift
