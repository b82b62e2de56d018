// The batch a block at a time (the default, through the vector kernels) against the batch step by
// step (the per-point chain, which the other batch tests hold to the exported functions bit for
// bit), on every instruction set the kernels are compiled for that this processor runs: the
// closed-form datums in each direction and the global conversions, ordinary points and the ones
// that must fail (latitudes beyond 90°, non-finite values, points left per point far from the
// centre), with the kernels switched off too.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "datumshift/batch.hpp"
#include "geodesy/vector/kernels.h"

namespace datumshift {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Points {
    std::vector<double> a, b, c;
    std::vector<std::uint8_t> ok;
};

bool Same(double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); }

// Puts the odd points among the others (every `stride`-th from `first`) and resets the flags.
template <std::size_t N>
void Spread(Points& p, const double (&odd)[N][3], std::size_t first, std::size_t stride) {
    for (std::size_t k = 0; k < N; ++k) {
        const std::size_t i = first + stride * k;
        p.a[i] = odd[k][0];
        p.b[i] = odd[k][1];
        p.c[i] = odd[k][2];
    }
    p.ok.assign(p.a.size(), 7);
}

// Geodetic points in degrees around (lat, lon), 203 of them (the last group partial), with
// points that must fail or go per point spread among them.
Points Geodetic(double lat, double lon) {
    Points p;
    for (int i = 0; i < 203; ++i) {
        p.a.push_back(lat - 1.5 + 3.0 * (i % 17) / 16.0);
        p.b.push_back(lon - 2.0 + 4.0 * (i % 13) / 12.0);
        p.c.push_back(-50.0 + 37.0 * (i % 11));
    }
    const double odd[][3] = {{90.000000001, 5.0, 0.0}, {-91.0, 5.0, 0.0}, {kNan, 5.0, 0.0}, {50.0, kInf, 0.0},
                             {50.0, 5.0, kNan},        {90.0, 5.0, 10.0}, {-90.0, 0.0, 0.0}, {50.0, 5000.0, 0.0},
                             {50.0, 5.0, 1e301},      {50.0, -1e6, 0.0}};
    Spread(p, odd, 3, 19);
    return p;
}

// The same points as Cartesian coordinates of the global frame (through the batch step by step),
// with far points (inside a/2, beyond 10 a, the centre), which the closed reverse form leaves to
// the general method, non-finite ones and ones near the largest double, which a shift may take
// beyond it.
Points Cartesian(const Datum& datum, double lat, double lon) {
    Points p = Geodetic(lat, lon);
    BatchOptions options;
    options.angles = AngleUnit::kDegrees;
    options.stepByStep = true;
    Transform(datum, Plan::Between(datum, CoordinateKind::kGlobalLlh, CoordinateKind::kGlobalXyz), p.a, p.b, p.c,
              p.ok, options);
    const double odd[][3] = {{1e6, 2e6, 1e6}, {0.0, 0.0, 0.0}, {7e7, 1e7, 1e7}, {kNan, 1.0, 1.0}, {1.0, kInf, 1.0},
                             {0.0, 0.0, 6356752.3}, {3e6, 1e3, 2e6},     {1.7976931348623e308, 0.0, 0.0},
                             {-1.79769313486e308, 1e300, 1e300}, {1.797693134862e308, 1.79e308, -1.79e308}};
    Spread(p, odd, 5, 23);
    return p;
}

// Runs the plan on `in` by default and step by step; the flags must agree, failed points keep
// their input, and the results lie within `metres` (`degrees` for geodetic outputs' angles), or
// are the same bits when both are 0.
void ExpectBlocksMatchSteps(const Datum& datum, const Plan& plan, const Points& in, double degrees, double metres) {
    BatchOptions options;
    options.angles = AngleUnit::kDegrees;
    Points blocks = in;
    Points steps = in;
    const std::size_t failedBlocks = Transform(datum, plan, blocks.a, blocks.b, blocks.c, blocks.ok, options);
    options.stepByStep = true;
    const std::size_t failedSteps = Transform(datum, plan, steps.a, steps.b, steps.c, steps.ok, options);
    EXPECT_EQ(failedBlocks, failedSteps);
    const bool geodetic = plan.To() == CoordinateKind::kGlobalLlh || plan.To() == CoordinateKind::kLocalLlh;
    const double angles = geodetic ? degrees : metres;
    for (std::size_t i = 0; i < in.a.size(); ++i) {
        ASSERT_EQ(blocks.ok[i], steps.ok[i]) << "point " << i << ": " << in.a[i] << " " << in.b[i] << " " << in.c[i];
        if (blocks.ok[i] == 0 || (angles == 0.0 && metres == 0.0)) {
            EXPECT_TRUE(Same(blocks.a[i], steps.a[i]) && Same(blocks.b[i], steps.b[i]) && Same(blocks.c[i], steps.c[i]))
                << "point " << i << ": " << blocks.a[i] << " " << blocks.b[i] << " " << blocks.c[i] << " against "
                << steps.a[i] << " " << steps.b[i] << " " << steps.c[i];
            continue;
        }
        EXPECT_NEAR(blocks.a[i], steps.a[i], angles) << "point " << i;
        EXPECT_NEAR(blocks.b[i], steps.b[i], angles) << "point " << i;
        EXPECT_NEAR(blocks.c[i], steps.c[i], metres) << "point " << i;
    }
}

struct Area {
    const char* datum;
    double lat, lon;
};
constexpr Area kAreas[] = {{"S_JTSK05", 49.8, 15.5},    {"SJTSK_SK", 48.7, 19.5},   {"Amersfoort2008", 52.2, 5.4},
                           {"Amersfoort2004", 52.2, 5.4}, {"BT68(SABAH)", 5.5, 117.0}, {"MRT48", 3.5, 102.0},
                           {"Soldner Netz88", 52.5, 13.4}};

// The geodetic conversions' tolerance against the per-point path, in metres and in degrees (5.5 nm
// on the ground): each path is within 5 nm of the exact value.
constexpr double kMetres = 5e-9;
constexpr double kDegrees = 5e-14;

class BlocksOnEveryTarget : public ::testing::TestWithParam<std::int64_t> {
protected:
    void SetUp() override { vector::ForceTarget(GetParam()); }
    void TearDown() override { vector::ForceTarget(0); }
};

TEST_P(BlocksOnEveryTarget, ClosedFormDatumsInEveryDirection) {
    for (const Area& area : kAreas) {
        SCOPED_TRACE(area.datum);
        const Datum datum = *FindDatum(area.datum);
        const Points geodetic = Geodetic(area.lat, area.lon);
        const Points cartesian = Cartesian(datum, area.lat, area.lon);
        // The seven parameters bit for bit; the local conversions within their tolerance.
        ExpectBlocksMatchSteps(datum, Plan::Direction(datum, 0), cartesian, 0.0, 0.0);
        ExpectBlocksMatchSteps(datum, Plan::Direction(datum, 1), cartesian, 0.0, 0.0);
        ExpectBlocksMatchSteps(datum, Plan::Direction(datum, 3), cartesian, kDegrees, kMetres);
        ExpectBlocksMatchSteps(datum, Plan::Between(datum, CoordinateKind::kLocalLlh, CoordinateKind::kLocalXyz),
                               geodetic, kDegrees, kMetres);
        // Whole chains: two conversions and a shift, each conversion's error carried through.
        ExpectBlocksMatchSteps(datum, Plan::Between(datum, CoordinateKind::kGlobalLlh, CoordinateKind::kLocalLlh),
                               geodetic, 2 * kDegrees, 2 * kMetres);
        ExpectBlocksMatchSteps(datum, Plan::Between(datum, CoordinateKind::kLocalLlh, CoordinateKind::kGlobalLlh),
                               geodetic, 2 * kDegrees, 2 * kMetres);
    }
}

TEST_P(BlocksOnEveryTarget, GlobalConversions) {
    const Datum datum = *FindDatum("S_JTSK05");
    ExpectBlocksMatchSteps(datum, Plan::Between(datum, CoordinateKind::kGlobalLlh, CoordinateKind::kGlobalXyz),
                           Geodetic(49.8, 15.5), kDegrees, kMetres);
    ExpectBlocksMatchSteps(datum, Plan::Between(datum, CoordinateKind::kGlobalXyz, CoordinateKind::kGlobalLlh),
                           Cartesian(datum, 49.8, 15.5), kDegrees, kMetres);
}

INSTANTIATE_TEST_SUITE_P(Runnable, BlocksOnEveryTarget, ::testing::ValuesIn(vector::RunnableTargets()),
                         [](const ::testing::TestParamInfo<std::int64_t>& info) {
                             return vector::TargetName(info.param);
                         });

// With the kernels off every block goes point by point: the step-by-step results bit for bit.
TEST(BlocksWithoutVectorKernels, GiveTheStepByStepResults) {
    vector::SetEnabled(false);
    for (const Area& area : kAreas) {
        SCOPED_TRACE(area.datum);
        const Datum datum = *FindDatum(area.datum);
        ExpectBlocksMatchSteps(datum, Plan::Between(datum, CoordinateKind::kGlobalLlh, CoordinateKind::kLocalLlh),
                               Geodetic(area.lat, area.lon), 0.0, 0.0);
        ExpectBlocksMatchSteps(datum, Plan::Between(datum, CoordinateKind::kGlobalXyz, CoordinateKind::kLocalLlh),
                               Cartesian(datum, area.lat, area.lon), 0.0, 0.0);
    }
    vector::SetEnabled(true);
}

}  // namespace
}  // namespace datumshift
