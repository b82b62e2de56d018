// The batch interface against one TransformDatum call per datum step, on datums of every kind of
// mechanism: closed form, polynomial, `.dff` grids, an NTv2 grid and the configurable DHDN90 with
// a file handed per call. The grid datums read their files when the process starts, so the test
// that needs them writes a data folder and runs this program again with DATUMSHIFT_BASE_DIR set.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "datumshift/batch.hpp"
#include "datumshift/datumshift.h"
#include "geodesy/shared_frames.h"
#include "support/constant_gsb.h"
#include "support/dff_fixtures.h"
#include "support/gsb_writer.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kRad = 0.017453292519943295;
constexpr const char* kChildFlag = "DATUMSHIFT_BATCH_TEST_DATA";

struct Points {
    std::vector<double> a, b, c;
    std::size_t Size() const { return a.size(); }
};

// Global latitude, longitude (degrees) and height on a grid a little larger than the box, and
// three points that must fail in geodetic input: NaN, a latitude beyond 90° and one far away
// (which fails only for the grid datums).
Points AroundBox(double south, double north, double west, double east) {
    Points p;
    for (int i = 0; i <= 5; ++i) {
        for (int j = 0; j <= 5; ++j) {
            p.a.push_back(south - 0.1 + (north - south + 0.2) * i / 5.0);
            p.b.push_back(west - 0.1 + (east - west + 0.2) * j / 5.0);
            p.c.push_back(100.0 + 7.0 * i - 3.0 * j);
        }
    }
    for (const auto& [lat, lon] : {std::pair{kNan, west}, std::pair{90.5, west}, std::pair{-60.0, -150.0}}) {
        p.a.push_back(lat);
        p.b.push_back(lon);
        p.c.push_back(10.0);
    }
    return p;
}

bool Same(double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); }

// What the plan gives for one point, step by step through the exported function: the reference.
bool ByExports(const std::string& name, const Plan& plan, const char* file, double& a, double& b, double& c) {
    double x = a, y = b, z = c;
    if (IsGeodetic(plan.From())) {
        if (!(std::fabs(x) <= 90.0)) {
            return false;
        }
        x *= kRad;
        y *= kRad;
    }
    const Chain& chain = plan.Steps();
    for (std::size_t i = 0; i < chain.count; ++i) {
        const Step& s = chain.steps[i];
        bool ok = false;
        switch (s.kind) {
            case StepKind::kGlobalGeodeticToCartesian: ok = Grs1980Ellipsoid().GeodeticToCartesian(x, y, z); break;
            case StepKind::kGlobalCartesianToGeodetic: ok = Grs1980Ellipsoid().CartesianToGeodetic(x, y, z); break;
            case StepKind::kDatum: ok = TransformDatum(name.c_str(), s.direction, &x, &y, &z, file, nullptr) == 1; break;
        }
        if (!ok) {
            return false;
        }
    }
    if (IsGeodetic(plan.To())) {
        x *= 57.29577951308232;
        y *= 57.29577951308232;
    }
    a = x, b = y, c = z;
    return true;
}

// A datum's direct path between global-llh and local-llh: none, the grid shift with the height
// as given, or the shift with the height converted through the datum's height frame.
enum class Direct { kNone, kHeightKept, kHeightConverted };

// The batch in degrees on 1 and on 4 threads against the exports, for every pair of kinds, with
// the input of each kind made from the global geodetic points: bit for bit step by step; by
// default (a block at a time, through the vector conversions) within 1e-11° and 5e-9 m, and on a
// datum's direct path within 1e-11° of the exports' with the height exactly as given or,
// converted, within 1e-8 m of the exports' (whose round trips through X, Y, Z leave some nm). Returns the number of failures the batch reported
// over all pairs.
std::size_t ExpectKindsMatchExports(const std::string& name, const Points& global, const char* file,
                                    Direct shifts = Direct::kNone) {
    const std::optional<Datum> datum = FindDatum(name);
    EXPECT_TRUE(datum.has_value()) << name;
    if (!datum) {
        return 0;
    }
    EXPECT_TRUE(datum->Usable()) << name << ": " << datum->StatusText();
    BatchOptions options;
    options.angles = AngleUnit::kDegrees;
    options.minPointsPerThread = 1;  // these few points on several threads all the same
    if (file != nullptr) {
        options.dataFile = std::string_view(file);
    }
    std::size_t failures = 0;
    for (const CoordinateKind from : kAllCoordinateKinds) {
        Points in = global;
        std::vector<std::uint8_t> ok(in.Size());
        Transform(*datum, Plan::Between(*datum, CoordinateKind::kGlobalLlh, from), in.a, in.b, in.c, ok, options);
        for (const CoordinateKind to : kAllCoordinateKinds) {
            if (from == to) {
                continue;
            }
            SCOPED_TRACE(name + ": " + CoordinateKindName(from) + " -> " + CoordinateKindName(to));
            const Plan plan = Plan::Between(*datum, from, to);
            const bool geodeticPair = IsGeodetic(from) && IsGeodetic(to);
            for (const bool stepByStep : {false, true}) {
                options.stepByStep = stepByStep;
                const bool direct = shifts != Direct::kNone && geodeticPair && !stepByStep;
                for (const unsigned threads : {1u, 4u}) {
                    Points out = in;
                    std::vector<std::uint8_t> done(in.Size(), 7);
                    options.threads = threads;
                    const std::size_t failed = Transform(*datum, plan, out.a, out.b, out.c, done, options);
                    std::size_t counted = 0;
                    for (std::size_t i = 0; i < in.Size(); ++i) {
                        double a = in.a[i], b = in.b[i], c = in.c[i];
                        const bool expected = ByExports(name, plan, file, a, b, c);
                        EXPECT_EQ(done[i], expected ? 1 : 0)
                            << "point " << i << " threads " << threads << " step by step " << stepByStep;
                        counted += expected ? 0 : 1;
                        if (direct && expected) {
                            EXPECT_NEAR(out.a[i], a, 1e-11) << "point " << i << " threads " << threads;
                            EXPECT_NEAR(out.b[i], b, 1e-11) << "point " << i << " threads " << threads;
                            if (shifts == Direct::kHeightKept) {
                                EXPECT_TRUE(Same(out.c[i], in.c[i])) << "point " << i << ": the height as given";
                            } else {
                                EXPECT_NEAR(out.c[i], c, 1e-8) << "point " << i << " threads " << threads;
                            }
                            continue;
                        }
                        if (!stepByStep && expected) {
                            // A block at a time: the vector conversions' sines, cosines and
                            // arctangents differ in the last bits, a few nm at the Earth's radius.
                            const double angles = IsGeodetic(to) ? 1e-11 : 5e-9;
                            EXPECT_NEAR(out.a[i], a, angles) << "point " << i << " threads " << threads;
                            EXPECT_NEAR(out.b[i], b, angles) << "point " << i << " threads " << threads;
                            EXPECT_NEAR(out.c[i], c, 5e-9) << "point " << i << " threads " << threads;
                            continue;
                        }
                        // Step by step the exports' results bit for bit; a failed point keeps its
                        // input, as TransformDatum leaves it.
                        EXPECT_TRUE(Same(out.a[i], a) && Same(out.b[i], b) && Same(out.c[i], c))
                            << "point " << i << " threads " << threads << " step by step " << stepByStep << ": "
                            << out.a[i] << " " << out.b[i] << " " << out.c[i] << " against " << a << " " << b << " "
                            << c;
                    }
                    EXPECT_EQ(failed, counted);
                    failures += failed;
                }
            }
            options.threads = 1;
            options.stepByStep = false;
        }
    }
    return failures;
}

// One direction in radians against one TransformDatum call per point: the shifts (directions 0
// and 1) bit for bit, the conversions within their tolerance. `convertedShifts`: the datum's
// blocks of directions 0 and 1 convert to and from geodetic coordinates through the block
// conversions (the NTv2 datums), so that those directions lie within 5 nm too.
void ExpectDirectionsMatchExports(const std::string& name, const Points& globalDegrees, const char* file,
                                  bool convertedShifts = false) {
    const std::optional<Datum> datum = FindDatum(name);
    ASSERT_TRUE(datum.has_value());
    BatchOptions options;
    options.minPointsPerThread = 1;
    if (file != nullptr) {
        options.dataFile = std::string_view(file);
    }
    Points cartesian = globalDegrees;
    for (std::size_t i = 0; i < cartesian.Size(); ++i) {
        cartesian.a[i] *= kRad;
        cartesian.b[i] *= kRad;
        Grs1980Ellipsoid().GeodeticToCartesian(cartesian.a[i], cartesian.b[i], cartesian.c[i]);
    }
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(name + " direction " + std::to_string(d));
        Points out = cartesian;
        std::vector<std::uint8_t> ok(out.Size());
        options.threads = 3;
        Transform(*datum, d, out.a, out.b, out.c, ok, options);
        for (std::size_t i = 0; i < out.Size(); ++i) {
            double a = cartesian.a[i], b = cartesian.b[i], c = cartesian.c[i];
            const bool expected = TransformDatum(name.c_str(), d, &a, &b, &c, file, nullptr) == 1;
            // Direction 2 reads a latitude: beyond 90° the batch refuses it, as the command line does.
            const bool latitudeRefused = d == 2 && !(std::fabs(cartesian.a[i] * 57.29577951308232) <= 90.0);
            ASSERT_EQ(ok[i], expected && !latitudeRefused ? 1 : 0) << "point " << i;
            if (d < 2 && convertedShifts && ok[i] == 1) {
                EXPECT_NEAR(out.a[i], a, 5e-9) << "point " << i;
                EXPECT_NEAR(out.b[i], b, 5e-9) << "point " << i;
                EXPECT_NEAR(out.c[i], c, 5e-9) << "point " << i;
            } else if (d >= 2 && ok[i] == 1) {
                // The geodetic conversions a block at a time: within 5 nm (1e-15 rad) of the
                // exports' per-point ones.
                const double first = d == 3 ? 1e-15 : 5e-9;
                EXPECT_NEAR(out.a[i], a, first) << "point " << i;
                EXPECT_NEAR(out.b[i], b, first) << "point " << i;
                EXPECT_NEAR(out.c[i], c, 5e-9) << "point " << i;
            } else if (!latitudeRefused) {
                EXPECT_TRUE(Same(out.a[i], a) && Same(out.b[i], b) && Same(out.c[i], c)) << "point " << i;
            }
        }
    }
}

TEST(Batch, ClosedFormAndPolynomialDatumsGiveTheExportsResults) {
    const struct {
        const char* name;
        double south, north, west, east;
    } cases[] = {{"S_JTSK05", 48.5, 51.0, 12.0, 19.0},
                 {"amersfoort2008", 50.8, 53.5, 3.3, 7.2},
                 {"GDM2009", 1.0, 6.5, 100.0, 104.0},
                 {"Ireland1965", 51.5, 55.3, -10.5, -5.5}};
    for (const auto& c : cases) {
        const Points points = AroundBox(c.south, c.north, c.west, c.east);
        // Only NaN and the latitude beyond 90° fail, in geodetic input (in every kind for NaN).
        EXPECT_GT(ExpectKindsMatchExports(c.name, points, nullptr), 0u);
        ExpectDirectionsMatchExports(c.name, points, nullptr);
    }
}

TEST(Batch, FindsDatumsAsTheExportsDo) {
    const std::optional<Datum> datum = FindDatum("s_jtsk05");
    ASSERT_TRUE(datum.has_value());
    EXPECT_EQ(datum->Name(), "S_JTSK05");
    EXPECT_EQ(datum->Status(), DATUM_OK);
    EXPECT_TRUE(datum->DataFile().empty());
    EXPECT_FALSE(FindDatum("S_JTSK06").has_value());
    EXPECT_FALSE(FindDatum("").has_value());
    // Every family may share a span out over threads.
    EXPECT_TRUE(IsSafeForThreads(*datum));
    EXPECT_TRUE(IsSafeForThreads(*FindDatum("GDM2009")));
    EXPECT_TRUE(IsSafeForThreads(*FindDatum("Germany MV RD_83")));
    EXPECT_TRUE(IsSafeForThreads(*FindDatum("DHDN90")));
    EXPECT_TRUE(IsSafeForThreads(*FindDatum("NTV2SPAIN")));
    EXPECT_TRUE(IsSafeForThreads(*FindDatum("NAD27")));
}

TEST(Batch, RefusesSpansOfDifferentLengthsAndForeignPlans) {
    const Datum datum = *FindDatum("Amersfoort2008");
    std::vector<double> a{1.0, 2.0}, b{3.0, 4.0}, c{5.0};
    std::vector<std::uint8_t> ok(2, 9);
    EXPECT_THROW(Transform(datum, 0, a, b, c, ok), std::invalid_argument);
    c.push_back(6.0);
    std::vector<std::uint8_t> shortOk(1, 9);
    EXPECT_THROW(Transform(datum, 0, a, b, c, shortOk), std::invalid_argument);
    EXPECT_EQ(a, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(ok, (std::vector<std::uint8_t>(2, 9)));
    EXPECT_THROW(Transform(datum, 4, a, b, c, ok), std::invalid_argument);
    EXPECT_THROW(Plan::Direction(datum, -1), std::invalid_argument);
    // RDNAP2018 links its geodetic coordinates to global Cartesian ones: a plan made for it does
    // not fit Amersfoort2008.
    const Plan foreign = Plan::Between(*FindDatum("RDNAP2018"), CoordinateKind::kGlobalLlh, CoordinateKind::kLocalLlh);
    EXPECT_THROW(Transform(datum, foreign, a, b, c, ok), std::invalid_argument);
    // Empty spans transform nothing.
    EXPECT_EQ(Transform(datum, 0, {}, {}, {}, {}), 0u);
}

TEST(Batch, FailedPointsBecomeNanWhenAsked) {
    const Datum datum = *FindDatum("Amersfoort2008");
    std::vector<double> lat{52.0, 91.0, kNan}, lon{5.0, 5.0, 5.0}, h{10.0, 10.0, 10.0};
    std::vector<std::uint8_t> ok(3);
    BatchOptions options;
    options.angles = AngleUnit::kDegrees;
    options.nanOnFailure = true;
    const Plan plan = Plan::Between(datum, CoordinateKind::kGlobalLlh, CoordinateKind::kLocalLlh);
    EXPECT_EQ(Transform(datum, plan, lat, lon, h, ok, options), 2u);
    EXPECT_EQ(ok, (std::vector<std::uint8_t>{1, 0, 0}));
    EXPECT_NEAR(lat[0], 52.0, 0.01);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_TRUE(std::isnan(lat[i]) && std::isnan(lon[i]) && std::isnan(h[i]));
    }
    // The failing step of a NaN point is the first one (GRS 1980 geodetic to Cartesian).
    EXPECT_EQ(FailingStep(datum, plan, kNan, 5.0, 10.0, options), 0u);
    EXPECT_EQ(FailingStep(datum, plan, 52.0, 5.0, 10.0, options), plan.Steps().count);
}

// What a batch gives for `in`: the points, their flags and the count of failures.
struct BatchResult {
    Points points;
    std::vector<std::uint8_t> ok;
    std::size_t failed = 0;
};

BatchResult RunBatch(const Datum& datum, const Plan& plan, const Points& in, const BatchOptions& options) {
    BatchResult r{in, std::vector<std::uint8_t>(in.Size(), 7), 0};
    r.failed = Transform(datum, plan, r.points.a, r.points.b, r.points.c, r.ok, options);
    return r;
}

void ExpectSameBatch(const BatchResult& got, const BatchResult& want) {
    ASSERT_EQ(got.points.Size(), want.points.Size());
    EXPECT_EQ(got.failed, want.failed);
    EXPECT_EQ(got.ok, want.ok);
    for (std::size_t i = 0; i < got.points.Size(); ++i) {
        ASSERT_TRUE(Same(got.points.a[i], want.points.a[i]) && Same(got.points.b[i], want.points.b[i]) &&
                    Same(got.points.c[i], want.points.c[i]))
            << "point " << i;
    }
}

// `n` global latitudes, longitudes (degrees) and heights over the Netherlands, every 97th NaN.
Points Netherlands(std::size_t n) {
    Points p;
    for (std::size_t i = 0; i < n; ++i) {
        p.a.push_back(i % 97 == 5 ? kNan : 50.8 + 2.6 * static_cast<double>(i % 211) / 211.0);
        p.b.push_back(3.4 + 3.7 * static_cast<double>(i % 173) / 173.0);
        p.c.push_back(static_cast<double>(i % 50));
    }
    return p;
}

// A span too short to give each thread its minimum runs on the calling thread alone: no worker
// is started for it, and it gives what one thread gives. Asked for, the same few points are split
// over many threads (uneven chunks) with the same result.
TEST(Batch, ShortSpanOnManyThreadsRunsOnTheCallingThread) {
    const Datum datum = *FindDatum("Amersfoort2008");
    const Plan plan = Plan::Between(datum, CoordinateKind::kGlobalLlh, CoordinateKind::kLocalXyz);
    BatchOptions options;
    options.angles = AngleUnit::kDegrees;
    const Points in = Netherlands(300);
    const BatchResult one = RunBatch(datum, plan, in, options);
    EXPECT_EQ(one.failed, 4u);
    const std::size_t workers = BatchWorkerThreads();
    options.threads = 64;
    ExpectSameBatch(RunBatch(datum, plan, in, options), one);
    EXPECT_EQ(BatchWorkerThreads(), workers) << "300 points are not worth another thread";
    options.minPointsPerThread = 1;
    for (const unsigned threads : {2u, 7u, 64u, 300u, 1000u}) {
        options.threads = threads;
        SCOPED_TRACE(threads);
        ExpectSameBatch(RunBatch(datum, plan, in, options), one);
    }
}

// Without a minimum given, a span of closed-form steps only is split into chunks of some 32768
// points (cheaper points are worth less to another thread), a plan with the global conversions into
// chunks of 8192 and any other into chunks of 2048: on 4 threads 6000 points of Amersfoort2008's
// direction 0 stay on the calling thread, while 20000 points through GDM2009's chain are shared
// with workers; both give the one-thread result.
TEST(Batch, ThePlansCostChoosesTheSplit) {
    BatchOptions options;
    options.angles = AngleUnit::kDegrees;
    const Points in = Netherlands(6000);
    const Datum amersfoort = *FindDatum("Amersfoort2008");
    const Plan direct = Plan::Direction(amersfoort, 0);
    Points cartesian = in;
    for (std::size_t i = 0; i < in.a.size(); ++i) {
        // Global Cartesian input of the right size; what matters is the number of points.
        cartesian.a[i] = 3.9e6 + static_cast<double>(i);
        cartesian.b[i] = 3.6e5;
        cartesian.c[i] = 5.0e6;
    }
    const BatchResult one = RunBatch(amersfoort, direct, cartesian, options);
    const std::size_t workers = BatchWorkerThreads();
    options.threads = 4;
    ExpectSameBatch(RunBatch(amersfoort, direct, cartesian, options), one);
    EXPECT_EQ(BatchWorkerThreads(), workers) << "6000 closed-form points are not worth another thread";

    // A chain with the global conversions in it is worth a thread from 8192 points.
    const Points many = Netherlands(20000);
    const Datum gdm = *FindDatum("GDM2009");
    const Plan plan = Plan::Between(gdm, CoordinateKind::kGlobalLlh, CoordinateKind::kLocalLlh);
    options.threads = 1;
    const BatchResult gdmOne = RunBatch(gdm, plan, many, options);
    options.threads = 4;
    ExpectSameBatch(RunBatch(gdm, plan, many, options), gdmOne);
    EXPECT_GE(BatchWorkerThreads(), 1u) << "20000 points through GDM2009's conversions go to two threads";
}

// Under a CPU affinity of one processor the process may use one processor, whatever the machine
// has, and a call on many threads starts no more workers than the processors it may use allow (one:
// the pool keeps at least one). The affinity is the calling thread's, which the workers inherit.
TEST(Batch, UsableProcessorsFollowTheAffinity) {
    cpu_set_t saved;
    CPU_ZERO(&saved);
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    const std::size_t all = UsableProcessors();
    EXPECT_GE(all, 1u);
    EXPECT_LE(all, static_cast<std::size_t>(CPU_COUNT(&saved)));
    int first = 0;
    while (!CPU_ISSET(first, &saved)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(UsableProcessors(), 1u);
    const std::size_t before = BatchWorkerThreads();
    const Datum datum = *FindDatum("GDM2009");
    const Plan plan = Plan::Between(datum, CoordinateKind::kGlobalLlh, CoordinateKind::kLocalLlh);
    BatchOptions options;
    options.angles = AngleUnit::kDegrees;
    options.minPointsPerThread = 1;
    const Points in = Netherlands(4000);
    const BatchResult single = RunBatch(datum, plan, in, options);
    options.threads = 16;
    ExpectSameBatch(RunBatch(datum, plan, in, options), single);
    // A fresh process (as CTest runs each test) starts one worker, not fifteen.
    EXPECT_LE(BatchWorkerThreads(), std::max<std::size_t>(before, 1));
    ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(UsableProcessors(), all);
}

// The worker threads are started by the first call that needs them and serve every later call:
// calls on 2 to 4 threads leave their number as the 4-thread call left it, and every call gives
// the one-thread result, on a polynomial datum and on a closed-form one.
TEST(Batch, WorkerThreadsAreKeptAcrossCalls) {
    BatchOptions options;
    options.angles = AngleUnit::kDegrees;
    options.minPointsPerThread = 1000;
    const Points in = Netherlands(20000);
    for (const char* name : {"Amersfoort2008", "GDM2009"}) {
        SCOPED_TRACE(name);
        const Datum datum = *FindDatum(name);
        const Plan plan = Plan::Between(datum, CoordinateKind::kGlobalLlh, CoordinateKind::kLocalLlh);
        options.threads = 1;
        const BatchResult one = RunBatch(datum, plan, in, options);
        options.threads = 4;
        ExpectSameBatch(RunBatch(datum, plan, in, options), one);
        // At least three workers (one fewer than the hardware threads, on a smaller machine);
        // more only when an earlier call in this process used more.
        const std::size_t workers = BatchWorkerThreads();
        EXPECT_GE(workers, std::min(3u, std::max(2u, std::thread::hardware_concurrency()) - 1));
        for (int round = 0; round < 30; ++round) {
            options.threads = 2 + round % 3;
            ExpectSameBatch(RunBatch(datum, plan, in, options), one);
        }
        EXPECT_EQ(BatchWorkerThreads(), workers);
    }
}

// The grid datums, with their files in a data folder the catalogue loads at start-up.
TEST(Batch, GridDatumsGiveTheExportsResults) {
    if (std::getenv(kChildFlag) == nullptr) {
        test::TempDir base;
        for (const auto& [file, bytes] : test::ExampleContainers()) {
            base.WriteFile("datums/" + file, bytes);
        }
        base.WriteFile("datums/NTV2SPAIN.gsb", test::WriteGsb(test::ConstantShiftGsb(2.5f)));
        base.WriteFile("datums/DHDN90.gsb", test::WriteGsb(test::ConstantShiftGsb(1.0f)));
        base.WriteFile("other.gsb", test::WriteGsb(test::ConstantShiftGsb(-4.0f)));
        const std::string command = "env " + std::string(kChildFlag) + "=1 DATUMSHIFT_BASE_DIR='" +
                                    base.Path().string() + "' /proc/" + std::to_string(::getpid()) +
                                    "/exe --gtest_filter=Batch.GridDatumsGiveTheExportsResults";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return;
    }
    const std::string other = (std::filesystem::path(std::getenv("DATUMSHIFT_BASE_DIR")) / "other.gsb").string();
    const struct {
        const char* name;
        double south, north, west, east;
        const char* file;
        Direct shifts;
    } cases[] = {{"Germany MV RD_83", 53.0, 55.0, 10.0, 13.0, nullptr, Direct::kNone},
                 {"PL_ETRF2000", 50.0, 51.0, 19.0, 21.0, nullptr, Direct::kNone},
                 {"RDNAP2018", 50.0, 51.0, 3.0, 5.0, nullptr, Direct::kNone},
                 // Heights through a seven-parameter set on International 1924.
                 {"NTV2SPAIN", 40.0, 60.0, 0.0, 20.0, nullptr, Direct::kHeightConverted},
                 // Heights of the global frame, GRS 1980 on both sides.
                 {"DHDN90", 45.0, 55.0, 5.0, 15.0, other.c_str(), Direct::kHeightKept}};
    for (const auto& c : cases) {
        EXPECT_GT(ExpectKindsMatchExports(c.name, AroundBox(c.south, c.north, c.west, c.east), c.file, c.shifts),
                  0u);
        ExpectDirectionsMatchExports(c.name, AroundBox(c.south, c.north, c.west, c.east), c.file,
                                     c.shifts != Direct::kNone);
    }
    // The per-call file was used: DHDN90 shifts latitudes by -4″ as other.gsb says, not by its own 1″.
    const Datum dhdn = *FindDatum("DHDN90");
    std::vector<double> lat{50.0}, lon{10.0}, h{0.0};
    std::vector<std::uint8_t> ok(1);
    BatchOptions options;
    options.angles = AngleUnit::kDegrees;
    options.dataFile = std::string_view(other);
    ASSERT_EQ(Transform(dhdn, Plan::Between(dhdn, CoordinateKind::kLocalLlh, CoordinateKind::kGlobalLlh), lat, lon,
                        h, ok, options),
              0u);
    EXPECT_NEAR((lat[0] - 50.0) * 3600.0, -4.0, 1e-6);
}

// The text for a failed point, in the command line's wording and in the default (Python) one: a
// point outside the grid a file holds, a latitude beyond 90°, a value that is not finite, and the
// same datum once its file is missing.
TEST(Batch, ExplainFailureSaysWhyAPointFailed) {
    test::TempDir dir;
    const std::string grid = (dir.Path() / "grid.gsb").string();
    // One sub-grid over 50°..51° N, 8°..9° E.
    test::GsbFile file = test::ConstantShiftGsb(1.0f);
    file.subGrids[0].sLat = 50 * 3600.0;
    file.subGrids[0].nLat = 51 * 3600.0;
    file.subGrids[0].eLong = -9 * 3600.0;
    file.subGrids[0].wLong = -8 * 3600.0;
    file.subGrids[0].latInc = file.subGrids[0].longInc = 1800.0;
    dir.WriteFile("grid.gsb", test::WriteGsb(file));
    // The datum takes the file first, as `datumshift transform --data-file` hands it over.
    std::int32_t status = 0;
    ASSERT_EQ(IsValidDatum("DHDN90", grid.c_str(), &status, nullptr), 1) << status;
    const Datum dhdn = *FindDatum("DHDN90");
    const Plan plan = Plan::Between(dhdn, CoordinateKind::kLocalLlh, CoordinateKind::kGlobalLlh);
    BatchOptions options;
    options.angles = AngleUnit::kDegrees;
    options.dataFile = std::string_view(grid);
    FailureTextOptions cli;
    cli.shortestNumbers = true;
    cli.statusAndOwnFile = true;
    FailureTextOptions twoAreas = cli;
    twoAreas.areas = std::vector<LatLonArea>{{0.0, 1.0, 0.0, 1.0}, {2.0, 3.0, 2.0, 3.0}};
    // Bounds as they come back from radians: shown as the degrees they stand for.
    FailureTextOptions lastBit = cli;
    lastBit.areas = std::vector<LatLonArea>{{59.0, 59.99999999999999, -0.0, 1.0000000000000002}};
    const struct {
        double lat;
        const FailureTextOptions& text;
        std::string expected;
    } cases[] = {
        {45.0, cli, "outside the grid of " + grid + " (latitude 50° to 51°, longitude 8° to 9°)"},
        {45.0, {}, "outside the grid of " + grid + " (latitude 50 to 51, longitude 8 to 9)"},
        {45.0, twoAreas, "outside the grid of " + grid + " (2 areas)"},
        {45.0, lastBit, "outside the grid of " + grid + " (latitude 59° to 60°, longitude 0° to 1°)"},
        {95.0, cli, "latitude 95° is beyond 90°"},
        {-90.5, {}, "latitude -90.5° is beyond 90°"},
        {kNan, cli, "the point holds a value that is not finite"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExplainFailure(dhdn, plan, c.lat, 8.5, 0.0, options, c.text), c.expected) << c.lat;
    }
    BatchOptions radians;
    radians.dataFile = options.dataFile;
    EXPECT_EQ(ExplainFailure(dhdn, plan, 2.0, 0.1, 0.0, radians, cli), "latitude 2 rad is beyond 90°");
    // Inside the grid the point transforms, so nothing is to blame.
    EXPECT_EQ(ExplainFailure(dhdn, plan, 50.5, 8.5, 0.0, options, cli), "the point could not be transformed");

    const std::string missing = (dir.Path() / "missing.gsb").string();
    ASSERT_EQ(IsValidDatum("DHDN90", missing.c_str(), &status, nullptr), 0);
    options.dataFile = std::string_view(missing);
    for (const FailureTextOptions& text : {cli, FailureTextOptions{}}) {
        const std::string why = ExplainFailure(dhdn, plan, 50.5, 8.5, 0.0, options, text);
        EXPECT_EQ(why.rfind("datum \"DHDN90\" has no usable data (DATUM_E_DATA_MISSING", 0), 0u) << why;
        EXPECT_TRUE(why.ends_with("; data file " + missing + ")")) << why;
    }
    EXPECT_EQ(StatusLabel(DATUM_E_DATA_MISSING), "DATUM_E_DATA_MISSING");
    EXPECT_EQ(StatusLabel(0x12345), "0x00012345");
}

}  // namespace
}  // namespace datumshift
