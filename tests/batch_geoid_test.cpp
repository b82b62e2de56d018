// BatchOptions::geoid: heights above a geoid at the plan's global geodetic end, on a grid of
// constant N the test writes (so h = H + N in and H = h - N out are plain arithmetic), and the
// plans it refuses.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "datumshift/batch.hpp"
#include "support/geotiff_writer.h"
#include "support/gtx_writer.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

constexpr double kN = 12.5;

// N = 12.5 over latitude 50° to 54°, longitude 3° to 8°.
std::shared_ptr<const GeoidGrid> ConstantGeoid(const test::TempDir& dir) {
    test::GtxGrid grid;
    grid.south = 50.0;
    grid.west = 3.0;
    grid.rows = 5;
    grid.columns = 6;
    grid.nodes.assign(30, static_cast<float>(kN));
    return LoadGeoid(dir.WriteFile("constant.gtx", test::WriteGtx(grid)).string());
}

struct Points {
    std::vector<double> a, b, c;
    std::vector<std::uint8_t> ok;
    std::size_t failed = 0;
};

Points Through(const Datum& datum, const Plan& plan, std::vector<double> a, std::vector<double> b, std::vector<double> c,
            const GeoidGrid* geoid) {
    BatchOptions options;
    options.angles = AngleUnit::kDegrees;
    options.geoid = geoid;
    Points run{std::move(a), std::move(b), std::move(c), {}, 0};
    run.ok.assign(run.a.size(), 0);
    run.failed = Transform(datum, plan, run.a, run.b, run.c, run.ok, options);
    return run;
}

TEST(BatchGeoid, HeightsAtTheGlobalGeodeticEnd) {
    test::TempDir dir;
    const auto geoid = ConstantGeoid(dir);
    const Datum datum = *FindDatum("Amersfoort2008");
    const std::vector<double> lat = {51.0, 52.3, 53.1};
    const std::vector<double> lon = {4.0, 5.5, 6.9};
    const std::vector<double> h = {0.0, 10.0, -3.0};
    std::vector<double> hPlusN;
    for (const double v : h) hPlusN.push_back(v + kN);
    const struct {
        Endpoint from, to;
        bool in;  // the geoid applies at the input (else at the output)
    } cases[] = {
        {{CoordinateKind::kGlobalLlh, 0}, {CoordinateKind::kLocalLlh, 0}, true},
        {{CoordinateKind::kGlobalLlh, 0}, {CoordinateKind::kGlobalXyz, 0}, true},
        {{CoordinateKind::kGlobalLlh, 4258}, {CoordinateKind::kLocalLlh, 0}, true},
        {{CoordinateKind::kLocalLlh, 0}, {CoordinateKind::kGlobalLlh, 0}, false},
        {{CoordinateKind::kLocalLlh, 0}, {CoordinateKind::kGlobalLlh, 4937}, false},
    };
    for (const auto& c : cases) {
        const Plan plan = Plan::Between(datum, c.from, c.to);
        const Points with = Through(datum, plan, lat, lon, h, geoid.get());
        const Points without = Through(datum, plan, lat, lon, c.in ? hPlusN : h, nullptr);
        ASSERT_EQ(with.failed, 0u) << plan.FromText() << " -> " << plan.ToText();
        for (std::size_t i = 0; i < lat.size(); ++i) {
            EXPECT_NEAR(with.a[i], without.a[i], 1e-9);
            EXPECT_NEAR(with.b[i], without.b[i], 1e-9);
            EXPECT_NEAR(with.c[i], c.in ? without.c[i] : without.c[i] - kN, 1e-9) << plan.FromText();
        }
    }
}

TEST(BatchGeoid, PointsOutsideTheGridFailWithTheReason) {
    test::TempDir dir;
    const auto geoid = ConstantGeoid(dir);
    const Datum datum = *FindDatum("Amersfoort2008");
    const Plan plan = Plan::Between(datum, CoordinateKind::kGlobalLlh, CoordinateKind::kLocalLlh);
    const Points run = Through(datum, plan, {52.0, 54.5}, {5.0, 5.0}, {0.0, 0.0}, geoid.get());
    EXPECT_EQ(run.failed, 1u);
    EXPECT_EQ(run.ok[0], 1);
    EXPECT_EQ(run.ok[1], 0);
    BatchOptions options;
    options.angles = AngleUnit::kDegrees;
    options.geoid = geoid.get();
    const std::string why = ExplainFailure(datum, plan, 54.5, 5.0, 0.0, options);
    EXPECT_NE(why.find("outside the geoid grid"), std::string::npos) << why;
}

// N = 10 + 0.5 lat - 0.25 lon + 0.125 lat lon over latitude 50..54, longitude 3..8 in a GeoTIFF
// geoid: bilinear, so interpolation gives the field itself.
double Field(double lat, double lon) { return 10.0 + 0.5 * lat - 0.25 * lon + 0.125 * lat * lon; }

std::shared_ptr<const GeoidGrid> FieldGeoid(const test::TempDir& dir) {
    const test::TiffGridFile file = test::GeoidTiffFile({test::GeoidTiffGrid(3.0, 54.0, 1.0, 1.0, 6, 5, Field)});
    return LoadGeoid(dir.WriteFile("field.tif", test::GeoTiffBytes(file)).string());
}

// ETRS89 / UTM 31N at either end: heights above the geoid, N at the base latitude and longitude.
// Eastings and northings from PROJ: echo 'lon lat 0' | cct -d 6 +proj=utm +zone=31 +ellps=GRS80.
TEST(BatchGeoid, ProjectedEndsOfTheGlobalFrameTakeNAtTheirBasePoint) {
    test::TempDir dir;
    const auto geoid = FieldGeoid(dir);
    const Datum datum = *FindDatum("Amersfoort2008");
    const std::vector<double> lat = {52.1, 53.2};
    const std::vector<double> lon = {5.3, 6.7};
    const std::vector<double> east = {657533.832167, 747110.956239};
    const std::vector<double> north = {5774656.192542, 5900912.011178};
    const std::vector<double> height = {1.5, -4.0};
    const Endpoint utm{CoordinateKind::kGlobalLlh, 25831};
    const Endpoint local{CoordinateKind::kLocalLlh, 0};
    const Endpoint global{CoordinateKind::kGlobalLlh, 0};

    // In: H + N(lat, lon) is the ellipsoidal height the geodetic input would carry.
    std::vector<double> hPlusN;
    for (std::size_t i = 0; i < lat.size(); ++i) hPlusN.push_back(height[i] + Field(lat[i], lon[i]));
    const Points in = Through(datum, Plan::Between(datum, utm, local), east, north, height, geoid.get());
    const Points reference = Through(datum, Plan::Between(datum, global, local), lat, lon, hPlusN, nullptr);
    ASSERT_EQ(in.failed, 0u);
    for (std::size_t i = 0; i < lat.size(); ++i) {
        EXPECT_NEAR(in.a[i], reference.a[i], 1e-9);
        EXPECT_NEAR(in.b[i], reference.b[i], 1e-9);
        EXPECT_NEAR(in.c[i], reference.c[i], 1e-6);
    }

    // Out: the ellipsoidal height less N at the output's base point.
    const Points out = Through(datum, Plan::Between(datum, local, utm), in.a, in.b, in.c, geoid.get());
    const Points base = Through(datum, Plan::Between(datum, local, global), in.a, in.b, in.c, nullptr);
    ASSERT_EQ(out.failed, 0u);
    for (std::size_t i = 0; i < lat.size(); ++i) {
        EXPECT_NEAR(out.a[i], east[i], 1e-3);
        EXPECT_NEAR(out.b[i], north[i], 1e-3);
        EXPECT_NEAR(out.c[i], base.c[i] - Field(base.a[i], base.b[i]), 1e-6);
        EXPECT_NEAR(out.c[i], height[i], 1e-3);
    }

    // A projected point outside the geoid fails, and says so.
    BatchOptions options;
    options.angles = AngleUnit::kDegrees;
    options.geoid = geoid.get();
    const Plan plan = Plan::Between(datum, utm, local);
    const std::string why = ExplainFailure(datum, plan, 657533.832167, 5774656.192542 + 300000.0, 0.0, options);
    EXPECT_NE(why.find("the input point's geoid height"), std::string::npos) << why;
    EXPECT_NE(why.find("outside the geoid grid"), std::string::npos) << why;
}

TEST(BatchGeoid, RefusesPlansWithoutAGlobalGeodeticEnd) {
    test::TempDir dir;
    const auto geoid = ConstantGeoid(dir);
    const Datum datum = *FindDatum("Amersfoort2008");
    const struct {
        Endpoint from, to;
    } cases[] = {
        {{CoordinateKind::kLocalLlh, 0}, {CoordinateKind::kLocalXyz, 0}},
        {{CoordinateKind::kGlobalXyz, 0}, {CoordinateKind::kLocalLlh, 0}},
        {{CoordinateKind::kLocalLlh, 28992}, {CoordinateKind::kLocalXyz, 0}},  // projected on the local side
    };
    for (const auto& c : cases) {
        const Plan plan = Plan::Between(datum, c.from, c.to);
        EXPECT_THROW(Through(datum, plan, {52.0}, {5.0}, {0.0}, geoid.get()), std::invalid_argument) << plan.FromText();
    }
    EXPECT_THROW(LoadGeoid(dir.Path().string() + "/none.gtx"), std::runtime_error);
}

}  // namespace
}  // namespace datumshift
