// The Germany MV grid datums: the keys they read, interpolation and its rounding, and the four directions.
#include "datums/dff_grid/grid_correction_datum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "support/dff_fixtures.h"
#include "support/hand_geodesy.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

// Geodetic (radians, metres) to Cartesian on the ellipsoid (a, 1/f), by the textbook formula.
test::Xyz HandToXyz(double a, double inverseFlattening, double lat, double lon, double h) {
    return test::HandToCartesian({a, inverseFlattening}, {lat, lon, h});
}

constexpr double kRad = 0.017453292519943295;  // radians per degree

constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84InvF = 298.257223563;

// The 2 × 2 grid over 53°..54° N, 11°..12° E: latitude corrections 1, 2 (north row, west to east)
// and 3, 4 (south row); longitude corrections ten times smaller.
const GridDefinition kSmall{53.0, 54.0, 11.0, 12.0, 1.0, 1.0, 2, 2};
const std::vector<float> kSmallLat{1, 2, 3, 4};
const std::vector<float> kSmallLon{0.1f, 0.2f, 0.3f, 0.4f};

// 3 rows × 4 columns over 53°..55° N, 10°..13° E; values exact in single precision.
const GridDefinition kWide{53.0, 55.0, 10.0, 13.0, 1.0, 1.0, 4, 3};
const float kWideLat[3][4] = {{0.5f, 0.25f, 0.125f, 1.0f}, {0.75f, 1.5f, -0.5f, 2.0f}, {-1.0f, 0.0625f, 3.0f, 4.0f}};
std::vector<float> WideLat() { return std::vector<float>(&kWideLat[0][0], &kWideLat[0][0] + 12); }
std::vector<float> WideLon() {
    std::vector<float> v = WideLat();
    for (float& x : v) x /= 8.0f;
    return v;
}

class GridCorrectionDatumTest : public ::testing::Test {
protected:
    static constexpr const char16_t* kName = u"Germany MV RD_83";
    void Write(const KeyedContainerWriter& w) {
        test::WriteContainer(data_.DataDir() / "Germany MV RD_83.dff", w);
    }
    // The small grid with a WGS 84 local ellipsoid and no shift, so that the height path is exact.
    static KeyedContainerWriter Small() {
        KeyedContainerWriter w = test::GridCorrectionContainer(kSmall, kSmallLat, kSmallLon);
        w.AddDouble(0, "Ellipsoid_A", kWgs84A);
        w.AddDouble(0, "Ellipsoid_F", kWgs84InvF);
        return w;
    }
    test::DataFolderFixture data_;
};

// The key order, the refusals and the container statuses are tested with the other grid
// families in dff_grid_loading_test.cpp.

TEST_F(GridCorrectionDatumTest, EllipsoidShiftAndDirectionComeFromTheFile) {
    Write(test::GridCorrectionContainer(kSmall, kSmallLat, kSmallLon, {1, 2, 3, 0, 0, 0, 0}));
    {
        GridCorrectionDatum datum(kName);
        ASSERT_EQ(datum.GetStatus(), DATUM_OK);
        EXPECT_EQ(datum.LocalEllipsoid().A(), 6378137.0);
        EXPECT_EQ(datum.LocalEllipsoid().SecondValue(), 298.257223563);
        EXPECT_EQ(datum.ShiftDatum().Translation(), Vector3(1, 2, 3));
        EXPECT_FALSE(datum.DirectionFlag());
    }
    KeyedContainerWriter w = Small();
    w.AddFlag(0, "Direction", 5);
    test::RemoveKey(w, "NLat");  // values read before a failure stay
    Write(w);
    {
        GridCorrectionDatum datum(kName);
        EXPECT_EQ(datum.GetStatus(), DATUM_E_DATA_MISSING);
        EXPECT_TRUE(datum.DirectionFlag());
        EXPECT_EQ(datum.LocalEllipsoid().SecondValue(), kWgs84InvF);
        EXPECT_EQ(datum.Grid().lonStep, 1.0);
        EXPECT_EQ(datum.Grid().nLat, 0);
    }
    // A direction stored as a 32-bit integer is not a flag: the default 0 applies.
    KeyedContainerWriter asInt = Small();
    asInt.AddInt32(0, "Direction", 1);
    Write(asInt);
    EXPECT_FALSE(GridCorrectionDatum(kName).DirectionFlag());
}

TEST_F(GridCorrectionDatumTest, SmallGridCornersCentreAndApplication) {
    Write(Small());
    GridCorrectionDatum datum(kName);
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    double dLat = 0.0;
    double dLon = 0.0;
    ASSERT_TRUE(datum.InterpolateGridCorrection(53.5, 11.5, dLat, dLon));
    EXPECT_DOUBLE_EQ(dLat, 2.5);
    ASSERT_TRUE(datum.InterpolateGridCorrection(54.0, 11.0, dLat, dLon));  // north-west corner: A00
    EXPECT_EQ(dLat, 1.0);
    EXPECT_EQ(dLon, 0.1f);
    ASSERT_TRUE(datum.InterpolateGridCorrection(53.0, 12.0, dLat, dLon));  // south-east corner: A11
    EXPECT_EQ(dLat, 4.0);

    double lat = 53.5 * kRad;
    double lon = 11.5 * kRad;
    ASSERT_TRUE(datum.ApplyGridCorrection(lat, lon));
    EXPECT_NEAR(lat / kRad, 51.0, 1e-12);
    EXPECT_NEAR(lon / kRad, 11.25, 1e-7);  // 11.5 - 0.25
}

TEST_F(GridCorrectionDatumTest, InterpolatesInsideCellsAndOnTheSouthAndEastEdges) {
    Write(test::GridCorrectionContainer(kWide, WideLat(), WideLon()));
    GridCorrectionDatum datum(kName);
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    const auto A = [](int r, int c) { return static_cast<double>(kWideLat[r][c]); };
    struct Case {
        double lat, lon, expected;
    };
    const Case cases[] = {
        // Row 1 (54° N), column 1 (11° E); t = 0.25 southwards, s = 0.25 eastwards.
        {53.75, 11.25, A(1, 1) * 0.75 * 0.75 + A(2, 1) * 0.25 * 0.75 + A(1, 2) * 0.75 * 0.25 + A(2, 2) * 0.25 * 0.25},
        // t = 0.5, s = 0.875 in the north-east cell.
        {54.5, 12.875, A(0, 2) * 0.5 * 0.125 + A(1, 2) * 0.5 * 0.125 + A(0, 3) * 0.5 * 0.875 + A(1, 3) * 0.5 * 0.875},
        // South bound: the last row pair with t = 1.
        {53.0, 11.5, A(2, 1) * 0.5 + A(2, 2) * 0.5},
        // East bound: the last column pair with s = 1.
        {54.25, 13.0, A(0, 3) * 0.25 + A(1, 3) * 0.75},
        // At a node.
        {54.0, 12.0, A(1, 2)},
    };
    for (const Case& c : cases) {
        double dLat = 0.0;
        double dLon = 0.0;
        ASSERT_TRUE(datum.InterpolateGridCorrection(c.lat, c.lon, dLat, dLon)) << c.lat << " " << c.lon;
        EXPECT_NEAR(dLat, c.expected, 1e-12) << c.lat << " " << c.lon;
        EXPECT_NEAR(dLon, c.expected / 8.0, 1e-12);
    }
    // Outside the area on any side, or not finite: no correction.
    for (const auto& p : {std::pair{52.99, 11.0}, {55.01, 11.0}, {54.0, 9.99}, {54.0, 13.01},
                          {std::nan(""), 11.0}, {54.0, std::numeric_limits<double>::infinity()}}) {
        double lat = p.first * kRad;
        double lon = p.second * kRad;
        EXPECT_FALSE(datum.ApplyGridCorrection(lat, lon)) << p.first << " " << p.second;
        EXPECT_FALSE(datum.RemoveGridCorrection(lat, lon));
    }
}

TEST_F(GridCorrectionDatumTest, StepsAreRoundedToTenDecimalsForIndexingButNotAsDivisors) {
    // Steps of 0.25 + 4e-11 degrees: the cell is found with the step rounded to 0.25, the weight
    // t divides by the stored step. Values row + column / 32 (exact in single precision, and
    // within the few degrees a grid may hold) make both visible.
    const double step = 0.25 + 4e-11;
    const GridDefinition g{53.0, 54.0, 11.0, 12.0, step, step, 5, 5};
    std::vector<float> v;
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 5; ++c) v.push_back(static_cast<float>(r + c / 32.0));
    }
    Write(test::GridCorrectionContainer(g, v, v));
    GridCorrectionDatum datum(kName);
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    // 53.375° N: y = 0.625 / 0.25 = 2.5, row 2 (53.5° N with the rounded step);
    // t = (53.5 − 53.375) / step. 11.5° E: x = 2, column 2, s = (11.5 − 11.5) / step = 0.
    const double t = 0.125 / step;
    double dLat = 0.0, dLon = 0.0;
    ASSERT_TRUE(datum.InterpolateGridCorrection(53.375, 11.5, dLat, dLon));
    EXPECT_NEAR(dLat, 2.0 * (1 - t) + 3.0 * t + 2.0 / 32.0, 1e-13);
    EXPECT_GT(std::fabs(dLat - 2.5625), 4e-11);  // not the rounded step as divisor (8e-11 apart)
}

TEST_F(GridCorrectionDatumTest, GridOfOneRowLoadsButNeverInterpolates) {
    const GridDefinition oneRow{53.0, 54.0, 11.0, 12.0, 1.0, 1.0, 2, 1};
    const float two[2] = {1.0f, 2.0f};
    Write(test::GridCorrectionContainer(oneRow, two, two));
    GridCorrectionDatum datum(kName);
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    for (const double latDeg : {53.0, 53.5, 54.0}) {
        double lat = latDeg * kRad;
        double lon = 11.5 * kRad;
        EXPECT_FALSE(datum.ApplyGridCorrection(lat, lon));
        double a = lat, b = lon, c = 0.0;
        EXPECT_FALSE(datum.Transform(a, b, c, LocalGeodeticToCartesian, {}));
    }
}

TEST_F(GridCorrectionDatumTest, DirectionsTwoAndThreeAreInverseAndUseWgs84) {
    KeyedContainerWriter w = test::GridCorrectionContainer(kWide, WideLat(), WideLon());
    w.AddDouble(0, "Ellipsoid_A", kWgs84A);
    w.AddDouble(0, "Ellipsoid_F", kWgs84InvF);
    // Small corrections (1e-4 degrees and below) as a real grid has.
    for (const char* key : {"DataDLat", "DataDLon"}) {
        auto* k = test::FindKey(w, key);
        for (std::size_t i = 0; i < k->value.size(); i += 4) {
            float v;
            std::memcpy(&v, k->value.data() + i, 4);
            v *= 1e-4f;
            std::memcpy(k->value.data() + i, &v, 4);
        }
    }
    Write(w);
    GridCorrectionDatum datum(kName);
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);

    const double lat0 = 53.7 * kRad, lon0 = 11.3 * kRad, h0 = 87.5;
    double a = lat0, b = lon0, c = h0;
    ASSERT_TRUE(datum.Transform(a, b, c, LocalGeodeticToCartesian, {}));
    // Latitude and longitude from the grid alone, the height unchanged by the identity shift.
    double dLat = 0.0, dLon = 0.0;
    ASSERT_TRUE(datum.InterpolateGridCorrection(53.7, 11.3, dLat, dLon));
    const test::Xyz expected =
        HandToXyz(kWgs84A, kWgs84InvF, (53.7 - dLat) * kRad, (11.3 - dLon) * kRad, h0);
    EXPECT_LT(test::Distance(expected, {a, b, c}), 1e-6);

    ASSERT_TRUE(datum.Transform(a, b, c, LocalCartesianToGeodetic, {}));
    EXPECT_NEAR(a / kRad, 53.7, 3e-8);
    EXPECT_NEAR(b / kRad, 11.3, 3e-8);
    EXPECT_NEAR(c, h0, 1e-6);
}

TEST_F(GridCorrectionDatumTest, DirectionFlagSwapsTheGridOperations) {
    // Constant corrections of 0.02° and 0.01°: applying subtracts them, removing adds them.
    const std::vector<float> dLat(4, 0.02f), dLon(4, 0.01f);
    for (const bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        KeyedContainerWriter w = test::GridCorrectionContainer(kSmall, dLat, dLon);
        w.AddDouble(0, "Ellipsoid_A", kWgs84A);
        w.AddDouble(0, "Ellipsoid_F", kWgs84InvF);
        if (flag) {
            w.AddFlag(0, "Direction", 1);
        }
        Write(w);
        GridCorrectionDatum datum(kName);
        ASSERT_EQ(datum.GetStatus(), DATUM_OK);
        ASSERT_EQ(datum.DirectionFlag(), flag);
        const double sign = flag ? 1.0 : -1.0;
        double a = 53.5 * kRad, b = 11.5 * kRad, c = 10.0;
        ASSERT_TRUE(datum.Transform(a, b, c, LocalGeodeticToCartesian, {}));
        const test::Xyz expected = HandToXyz(
            kWgs84A, kWgs84InvF, (53.5 + sign * static_cast<double>(0.02f)) * kRad,
            (11.5 + sign * static_cast<double>(0.01f)) * kRad, 10.0);
        EXPECT_LT(test::Distance(expected, {a, b, c}), 1e-6);
        ASSERT_TRUE(datum.Transform(a, b, c, LocalCartesianToGeodetic, {}));
        EXPECT_NEAR(a / kRad, 53.5, 3e-8);
        EXPECT_NEAR(b / kRad, 11.5, 3e-8);
    }
}

TEST_F(GridCorrectionDatumTest, CartesianDirectionsWorkWithoutDataAndOthersFail) {
    GridCorrectionDatum datum(kName);  // no file
    ASSERT_EQ(datum.GetStatus(), CONTAINER_E_FILE_NOT_FOUND);
    double x = 3900000.0, y = 700000.0, z = 5000000.0;
    EXPECT_TRUE(datum.Transform(x, y, z, GlobalToLocalCartesian, {}));
    EXPECT_TRUE(datum.Transform(x, y, z, LocalToGlobalCartesian, {}));
    EXPECT_EQ(x, 3900000.0);
    double lat = 53.5 * kRad, lon = 11.5 * kRad, h = 0.0;
    EXPECT_FALSE(datum.Transform(lat, lon, h, LocalGeodeticToCartesian, {}));
    EXPECT_FALSE(datum.Transform(x, y, z, LocalCartesianToGeodetic, {}));
    EXPECT_FALSE(datum.Transform(x, y, z, static_cast<TransformDirection>(4), {}));
    double nan = std::nan("");
    EXPECT_FALSE(datum.Transform(nan, y, z, GlobalToLocalCartesian, {}));
}

TEST_F(GridCorrectionDatumTest, NodesThatAreNotFiniteGiveNoCorrection) {
    // A damaged grid: one node of the only cell is NaN or infinite. It is refused at load time,
    // naming the array and the value, and no direction reports a result from it, with "Direction"
    // set or not.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        const std::vector<float> lat{1e-4f, bad, 3e-4f, 4e-4f};
        for (const bool flag : {false, true}) {
            KeyedContainerWriter w = test::GridCorrectionContainer(kSmall, lat, kSmallLon);
            if (flag) {
                w.AddFlag(0, "Direction", 1);
            }
            Write(w);
            GridCorrectionDatum datum(kName);
            EXPECT_EQ(datum.GetStatus(), DATUM_E_DATA_INVALID);
            EXPECT_NE(datum.StatusText().find("DataDLat value 1 is "), std::string::npos) << datum.StatusText();
            double lat0 = 53.5 * kRad, lon0 = 11.5 * kRad;
            EXPECT_FALSE(datum.ApplyGridCorrection(lat0, lon0));
            EXPECT_FALSE(datum.RemoveGridCorrection(lat0, lon0));
            EXPECT_EQ(lat0, 53.5 * kRad);
            const test::Xyz p = HandToXyz(kWgs84A, kWgs84InvF, 53.5 * kRad, 11.5 * kRad, 0.0);
            double a = p.x, b = p.y, c = p.z;
            EXPECT_FALSE(datum.Transform(a, b, c, LocalCartesianToGeodetic, {})) << flag;
            double phi = 53.5 * kRad, lambda = 11.5 * kRad, h = 0.0;
            EXPECT_FALSE(datum.Transform(phi, lambda, h, LocalGeodeticToCartesian, {})) << flag;
        }
    }
}

}  // namespace
}  // namespace datumshift
