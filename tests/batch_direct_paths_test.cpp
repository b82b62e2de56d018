// The batch's direct geodetic paths: DHDN90 on proj-data's BETA2007 between global-llh and
// local-llh against PROJ's hgridshift (the model: a shift of latitude and longitude, the height
// untouched), and against the batch's own step-by-step chain (BatchOptions::stepByStep), which the
// exports' results are checked against elsewhere.
#include <proj.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "datumshift/batch.hpp"

namespace datumshift {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

std::string Beta2007() { return (std::filesystem::path(DATUMSHIFT_PROJ_DATA_DIR) / "BETA2007.gsb").string(); }

struct Points {
    std::vector<double> lat, lon, h;
};

// Latitudes, longitudes (degrees) and heights over BETA2007's area and a little beyond it, with a
// point that is not finite, one beyond the pole, one with an infinite height and one far away.
Points OverGermany() {
    Points p;
    for (int i = 0; i <= 24; ++i) {
        for (int j = 0; j <= 18; ++j) {
            p.lat.push_back(46.9 + 8.6 * i / 24.0);
            p.lon.push_back(5.4 + 10.2 * j / 18.0);
            p.h.push_back(-120.0 + 37.25 * i + 811.5 * j);
        }
    }
    const double odd[][3] = {{kNan, 10.0, 0.0}, {90.5, 10.0, 0.0}, {50.0, 10.0, std::numeric_limits<double>::infinity()},
                             {-30.0, 150.0, 5.0}};
    for (const auto& o : odd) {
        p.lat.push_back(o[0]);
        p.lon.push_back(o[1]);
        p.h.push_back(o[2]);
    }
    return p;
}

// PROJ's hgridshift on BETA2007, forward (DHDN to ETRS89) or inverse, degrees in and out.
class ProjGridShift {
public:
    explicit ProjGridShift(bool inverse) : context_(proj_context_create()) {
        proj_context_set_enable_network(context_, 0);
        const std::string pipeline = "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step " +
                                     std::string(inverse ? "+inv " : "") + "+proj=hgridshift +grids=" + Beta2007() +
                                     " +step +proj=unitconvert +xy_in=rad +xy_out=deg";
        pj_ = proj_create(context_, pipeline.c_str());
    }
    ~ProjGridShift() {
        proj_destroy(pj_);
        proj_context_destroy(context_);
    }
    ProjGridShift(const ProjGridShift&) = delete;
    ProjGridShift& operator=(const ProjGridShift&) = delete;
    bool Usable() const { return pj_ != nullptr; }
    // False where PROJ finds no grid for the point.
    bool Shift(double& lat, double& lon, double& h) const {
        const PJ_COORD out = proj_trans(pj_, PJ_FWD, proj_coord(lon, lat, h, 0));
        if (!std::isfinite(out.xyz.x) || out.xyz.x == HUGE_VAL) {
            return false;
        }
        lon = out.xyz.x;
        lat = out.xyz.y;
        h = out.xyz.z;
        return true;
    }

private:
    PJ_CONTEXT* context_;
    PJ* pj_ = nullptr;
};

bool Same(double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); }

// Global to local is the inverse shift, local to global the forward one: latitude and longitude
// within 2e-10° of PROJ's (which rounds the grid's shifts to single-precision radians on loading,
// some 1e-10°), heights exactly as given, on one thread and on four, both with the file
// handed per call. Points PROJ refuses (outside the grid) fail, and keep their input.
TEST(BatchDirectPaths, DhdnOnBeta2007AgreesWithProjAndKeepsHeights) {
    if (!std::filesystem::exists(Beta2007())) {
        GTEST_SKIP() << "proj-data's BETA2007.gsb is not installed";
    }
    const Datum datum = *FindDatum("DHDN90");
    const std::string file = Beta2007();
    for (const bool toLocal : {true, false}) {
        const ProjGridShift proj(/*inverse=*/toLocal);
        ASSERT_TRUE(proj.Usable());
        const Plan plan = toLocal ? Plan::Between(datum, CoordinateKind::kGlobalLlh, CoordinateKind::kLocalLlh)
                                  : Plan::Between(datum, CoordinateKind::kLocalLlh, CoordinateKind::kGlobalLlh);
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(toLocal ? "global to local" : "local to global") + ", threads " +
                         std::to_string(threads));
            const Points in = OverGermany();
            Points out = in;
            std::vector<std::uint8_t> ok(in.lat.size());
            BatchOptions options;
            options.angles = AngleUnit::kDegrees;
            options.dataFile = std::string_view(file);
            options.threads = threads;
            options.minPointsPerThread = 16;
            Transform(datum, plan, out.lat, out.lon, out.h, ok, options);
            std::size_t shifted = 0;
            for (std::size_t i = 0; i < in.lat.size(); ++i) {
                double lat = in.lat[i], lon = in.lon[i], h = in.h[i];
                const bool expected = std::isfinite(h) && std::fabs(lat) <= 90.0 && proj.Shift(lat, lon, h);
                ASSERT_EQ(ok[i], expected ? 1 : 0) << "point " << i << ": " << in.lat[i] << " " << in.lon[i];
                if (!expected) {
                    EXPECT_TRUE(Same(out.lat[i], in.lat[i]) && Same(out.lon[i], in.lon[i]) && Same(out.h[i], in.h[i]))
                        << "point " << i;
                    continue;
                }
                ++shifted;
                EXPECT_NEAR(out.lat[i], lat, 2e-10) << "point " << i;
                EXPECT_NEAR(out.lon[i], lon, 2e-10) << "point " << i;
                EXPECT_TRUE(Same(out.h[i], in.h[i])) << "point " << i << ": height " << out.h[i];
            }
            EXPECT_GT(shifted, 300u);  // most of the points lie on the grid
        }
    }
}

// Direction 0 (global X, Y, Z to DHDN90's), a block at a time, against PROJ's pipeline of the same
// model (GRS 1980 to latitude, longitude, height, the inverse shift, back to X, Y, Z) on the
// points over Germany in random order, so that points outside the grid and ones that are not
// finite fall in the middle of blocks: the same points fail (and keep their input), the rest agree
// within 0.1 mm (PROJ's single-precision shifts, some 1e-10°, are some 10 µm).
TEST(BatchDirectPaths, DhdnDirectionZeroInRandomOrderAgreesWithProj) {
    if (!std::filesystem::exists(Beta2007())) {
        GTEST_SKIP() << "proj-data's BETA2007.gsb is not installed";
    }
    PJ_CONTEXT* context = proj_context_create();
    proj_context_set_enable_network(context, 0);
    const std::string pipeline = "+proj=pipeline +step +inv +proj=cart +ellps=GRS80 +step +inv +proj=hgridshift +grids=" +
                                 Beta2007() + " +step +proj=cart +ellps=GRS80";
    PJ* pj = proj_create(context, pipeline.c_str());
    ASSERT_NE(pj, nullptr);
    const Points grid = OverGermany();
    std::vector<std::size_t> order(grid.lat.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = (i * 7919) % order.size();  // 7919 is prime
    Points in;
    for (const std::size_t i : order) {
        // X, Y, Z on GRS 1980 (NaN stays NaN, the point beyond the pole and the infinite height
        // give values the conversion refuses).
        constexpr double kRad = 0.017453292519943295;
        const double lat = grid.lat[i] * kRad, lon = grid.lon[i] * kRad, h = grid.h[i];
        const double e2 = 0.00669438002290;
        const double n = 6378137.0 / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
        in.lat.push_back((n + h) * std::cos(lat) * std::cos(lon));
        in.lon.push_back((n + h) * std::cos(lat) * std::sin(lon));
        in.h.push_back((n * (1.0 - e2) + h) * std::sin(lat));
    }
    const Datum datum = *FindDatum("DHDN90");
    const std::string file = Beta2007();
    BatchOptions options;
    options.dataFile = std::string_view(file);
    Points out = in;
    std::vector<std::uint8_t> ok(in.lat.size());
    Transform(datum, 0, out.lat, out.lon, out.h, ok, options);
    std::size_t shifted = 0;
    for (std::size_t i = 0; i < in.lat.size(); ++i) {
        const PJ_COORD p = proj_trans(pj, PJ_FWD, proj_coord(in.lat[i], in.lon[i], in.h[i], 0));
        const bool expected = std::isfinite(in.lat[i] + in.lon[i] + in.h[i]) && std::isfinite(p.xyz.x) &&
                              p.xyz.x != HUGE_VAL;
        ASSERT_EQ(ok[i], expected ? 1 : 0) << "point " << i;
        if (!expected) {
            EXPECT_TRUE(Same(out.lat[i], in.lat[i]) && Same(out.lon[i], in.lon[i]) && Same(out.h[i], in.h[i]));
            continue;
        }
        ++shifted;
        EXPECT_NEAR(out.lat[i], p.xyz.x, 1e-4) << "point " << i;
        EXPECT_NEAR(out.lon[i], p.xyz.y, 1e-4) << "point " << i;
        EXPECT_NEAR(out.h[i], p.xyz.z, 1e-4) << "point " << i;
    }
    EXPECT_GT(shifted, 300u);
    proj_destroy(pj);
    proj_context_destroy(context);
}

// The direct path against the step-by-step chain, in degrees and in radians: the same points fail
// (and keep their input), latitude and longitude agree within 1e-11°, the direct path gives the
// heights as they came, and the chain's round trips through X, Y, Z leave its heights within
// 1e-8 m of them (some 5e-9 m at most for heights up to 15 km). NaN for failed points either way.
TEST(BatchDirectPaths, StayWithinTheStepByStepChain) {
    if (!std::filesystem::exists(Beta2007())) {
        GTEST_SKIP() << "proj-data's BETA2007.gsb is not installed";
    }
    const Datum datum = *FindDatum("DHDN90");
    const std::string file = Beta2007();
    constexpr double kRad = 0.017453292519943295;
    for (const auto& [from, to] : {std::pair{CoordinateKind::kGlobalLlh, CoordinateKind::kLocalLlh},
                                   std::pair{CoordinateKind::kLocalLlh, CoordinateKind::kGlobalLlh}}) {
        const Plan plan = Plan::Between(datum, from, to);
        for (const bool degrees : {true, false}) {
            for (const bool nan : {false, true}) {
                SCOPED_TRACE(std::string(CoordinateKindName(from)) + (degrees ? ", degrees" : ", radians") +
                             (nan ? ", NaN on failure" : ""));
                Points in = OverGermany();
                const double scale = degrees ? 1.0 : kRad;
                for (std::size_t i = 0; i < in.lat.size(); ++i) {
                    in.lat[i] *= scale;
                    in.lon[i] *= scale;
                }
                BatchOptions options;
                options.angles = degrees ? AngleUnit::kDegrees : AngleUnit::kRadians;
                options.dataFile = std::string_view(file);
                options.nanOnFailure = nan;
                Points direct = in;
                Points chain = in;
                std::vector<std::uint8_t> okDirect(in.lat.size()), okChain(in.lat.size());
                const std::size_t failedDirect =
                    Transform(datum, plan, direct.lat, direct.lon, direct.h, okDirect, options);
                options.stepByStep = true;
                const std::size_t failedChain = Transform(datum, plan, chain.lat, chain.lon, chain.h, okChain, options);
                EXPECT_EQ(failedDirect, failedChain);
                EXPECT_GT(failedDirect, 4u);  // the four odd points and the grid's surroundings
                ASSERT_EQ(okDirect, okChain);
                for (std::size_t i = 0; i < in.lat.size(); ++i) {
                    if (okDirect[i] == 0) {
                        for (const auto& [got, want] : {std::pair{direct.lat[i], chain.lat[i]},
                                                        std::pair{direct.lon[i], chain.lon[i]},
                                                        std::pair{direct.h[i], chain.h[i]}}) {
                            EXPECT_TRUE(nan ? std::isnan(got) : Same(got, want)) << "point " << i;
                        }
                        continue;
                    }
                    EXPECT_NEAR(direct.lat[i] / scale, chain.lat[i] / scale, 1e-11) << "point " << i;
                    EXPECT_NEAR(direct.lon[i] / scale, chain.lon[i] / scale, 1e-11) << "point " << i;
                    EXPECT_TRUE(Same(direct.h[i], in.h[i])) << "point " << i;
                    EXPECT_NEAR(chain.h[i], in.h[i], 1e-8) << "point " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace datumshift
