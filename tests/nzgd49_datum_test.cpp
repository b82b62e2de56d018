// NZGD49: its own file, the clamped grid with two values a node, the two-evaluation removal, the height shift.
#include "datums/dff_grid/nzgd49_datum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "geodesy/shared_frames.h"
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

// 3 × 3 nodes over 36°..34° S, 172°..174° E. Node (row, col), row 0 at the south bound:
// latitude correction D(row, col) = 0.001 × (1 + row + 2 col), longitude correction half of it
// plus 0.0005 × row.
const GridDefinition kGrid{-36.0, -34.0, 172.0, 174.0, 1.0, 1.0, 3, 3};
double LatAt(int r, int c) { return static_cast<double>(static_cast<float>(0.001 * (1 + r + 2 * c))); }
double LonAt(int r, int c) { return static_cast<double>(static_cast<float>(0.0005 * (1 + r + 2 * c) + 0.0005 * r)); }
std::vector<float> Data(int rows = 3, int cols = 3) {
    std::vector<float> v;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            v.push_back(static_cast<float>(LatAt(r, c)));
            v.push_back(static_cast<float>(LonAt(r, c)));
        }
    }
    return v;
}
// The bilinear formula of the datum, written out for (row, col) and weights t, s.
double Bilinear(double (*at)(int, int), int r, int c, double t, double s) {
    return (1 - t) * (at(r, c) * (1 - s) + at(r, c + 1) * s) + t * (at(r + 1, c) * (1 - s) + at(r + 1, c + 1) * s);
}

class Nzgd49DatumTest : public ::testing::Test {
protected:
    void Write(const KeyedContainerWriter& w) { test::WriteContainer(data_.DataDir() / "nzgd2kgrid9911.dff", w); }
    test::DataFolderFixture data_;
    // The unshifted WGS 84 datum, so that the height path changes nothing.
    const GeodeticDatum identity_{Wgs84Ellipsoid()};
};

TEST_F(Nzgd49DatumTest, LoadsItsOwnFileWhateverTheName) {
    Write(test::Nzgd49Container(kGrid, Data()));
    Nzgd49Datum datum(u"Anything", identity_);
    EXPECT_EQ(datum.GetStatus(), DATUM_OK);
    EXPECT_EQ(datum.GetDataFile(), (data_.DataDir() / "nzgd2kgrid9911.dff").u16string());
    EXPECT_EQ(datum.Grid().nLat, 3);
    EXPECT_EQ(datum.Grid().south, -36.0);
}

TEST_F(Nzgd49DatumTest, LoadingFailures) {
    struct Case {
        const char* what;
        void (*change)(KeyedContainerWriter&);
        DatumStatus status;
    };
    const Case cases[] = {
        {"no DatumParameters", [](KeyedContainerWriter& w) { test::RemoveKey(w, "DatumParameters"); }, DATUM_E_DATA_MISSING},
        {"no LonStep", [](KeyedContainerWriter& w) { test::RemoveKey(w, "LonStep"); }, DATUM_E_DATA_MISSING},
        {"no NLon", [](KeyedContainerWriter& w) { test::RemoveKey(w, "NLon"); }, DATUM_E_DATA_MISSING},
        {"no Data", [](KeyedContainerWriter& w) { test::RemoveKey(w, "Data"); }, DATUM_E_DATA_MISSING},
        {"Data of four bytes per node", [](KeyedContainerWriter& w) {
             auto* k = test::FindKey(w, "Data"); k->value.resize(36); k->elementSize = 36; }, DATUM_E_DATA_INVALID},
        {"no sections", [](KeyedContainerWriter& w) { w.MutableSections().clear(); }, DATUM_E_NO_DATA_SECTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyedContainerWriter w = test::Nzgd49Container(kGrid, Data());
        c.change(w);
        Write(w);
        EXPECT_EQ(Nzgd49Datum(u"NZGD49", identity_).GetStatus(), c.status);
    }
    EXPECT_EQ(Nzgd49Datum(u"NZGD49", identity_).GetStatus(), DATUM_E_NO_DATA_SECTION);
    std::filesystem::remove(data_.DataDir() / "nzgd2kgrid9911.dff");
    EXPECT_EQ(Nzgd49Datum(u"NZGD49", identity_).GetStatus(), CONTAINER_E_FILE_NOT_FOUND);
}

TEST_F(Nzgd49DatumTest, InterpolatesInCellsOnEdgesAndClampsOutsideTheCounts) {
    // Bounds that reach one degree further north than the three rows do describe another grid
    // than the array holds: refused at load.
    GridDefinition wide = kGrid;
    wide.north = -33.0;
    Write(test::Nzgd49Container(wide, Data()));
    EXPECT_EQ(Nzgd49Datum(u"NZGD49", identity_).GetStatus(), DATUM_E_DATA_INVALID);

    Write(test::Nzgd49Container(kGrid, Data()));
    Nzgd49Datum datum(u"NZGD49", identity_);
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    struct Case {
        double lat, lon;
        int row, col;
        double t, s;
    };
    const Case cases[] = {
        {-35.25, 172.5, 0, 0, 0.75, 0.5},   // inside the first cell
        {-34.5, 173.75, 1, 1, 0.5, 0.75},   // inside the last cell
        {-34.0, 173.0, 1, 1, 1.0, 0.0},     // on the last row: last row pair, t = 1
        {-36.0, 174.0, 0, 1, 0.0, 1.0},     // south-east corner: last column pair, s = 1
        {-33.5, 172.0, 1, 0, 1.5, 0.0},     // beyond the last row: extrapolated from the last cell
    };
    for (const Case& c : cases) {
        double dLat = 0.0;
        double dLon = 0.0;
        ASSERT_TRUE(datum.InterpolateGridCorrection(c.lat, c.lon, dLat, dLon)) << c.lat << " " << c.lon;
        EXPECT_NEAR(dLat, Bilinear(LatAt, c.row, c.col, c.t, c.s), 1e-15) << c.lat << " " << c.lon;
        EXPECT_NEAR(dLon, Bilinear(LonAt, c.row, c.col, c.t, c.s), 1e-15) << c.lat << " " << c.lon;
    }
    // The corrections are added.
    double lat = -35.25 * kRad;
    double lon = 172.5 * kRad;
    ASSERT_TRUE(datum.ApplyGridCorrection(lat, lon));
    EXPECT_NEAR(lat / kRad, -35.25 + Bilinear(LatAt, 0, 0, 0.75, 0.5), 1e-12);
    EXPECT_NEAR(lon / kRad, 172.5 + Bilinear(LonAt, 0, 0, 0.75, 0.5), 1e-12);
    // Outside the bounds nothing is corrected.
    double south = -36.5 * kRad;
    EXPECT_FALSE(datum.ApplyGridCorrection(south, lon));
}

TEST_F(Nzgd49DatumTest, RemovalTakesTwoEvaluations) {
    Write(test::Nzgd49Container(kGrid, Data()));
    Nzgd49Datum datum(u"NZGD49", identity_);
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    // The node values are linear in the position, so the corrections are this plane everywhere.
    const auto dLat = [](double lat, double lon) { return 0.001 * (1 + (lat + 36) + 2 * (lon - 172)); };
    const auto dLon = [](double lat, double lon) {
        return 0.0005 * (1 + (lat + 36) + 2 * (lon - 172)) + 0.0005 * (lat + 36);
    };
    const double lat0 = -35.3, lon0 = 172.8;
    const double lat1 = lat0 - dLat(lat0, lon0), lon1 = lon0 - dLon(lat0, lon0);
    const double expectedLat = lat0 - dLat(lat1, lon1), expectedLon = lon0 - dLon(lat1, lon1);
    double lat = lat0 * kRad;
    double lon = lon0 * kRad;
    ASSERT_TRUE(datum.RemoveGridCorrection(lat, lon));
    // (Node values in single precision differ from the plane by up to about 1e-10 degrees.)
    EXPECT_NEAR(lat / kRad, expectedLat, 1e-9);
    EXPECT_NEAR(lon / kRad, expectedLon, 1e-9);
    // Applying the corrections again comes back only approximately (about 1e-8 degrees here).
    ASSERT_TRUE(datum.ApplyGridCorrection(lat, lon));
    EXPECT_NEAR(lat / kRad, lat0, 5e-8);
    EXPECT_NEAR(lon / kRad, lon0, 5e-8);
    EXPECT_GT(std::fabs(lat / kRad - lat0), 1e-9);
}

TEST_F(Nzgd49DatumTest, GridsOfOneRowOrColumnRefuseDirectionsTwoAndThree) {
    for (const auto& [rows, cols] : {std::pair{1, 3}, std::pair{3, 1}, std::pair{1, 1}}) {
        SCOPED_TRACE(testing::Message() << rows << " x " << cols);
        GridDefinition g = kGrid;
        g.nLat = rows;
        g.nLon = cols;
        Write(test::Nzgd49Container(g, Data(rows, cols)));
        Nzgd49Datum datum(u"NZGD49", identity_);
        ASSERT_EQ(datum.GetStatus(), DATUM_OK);
        double a = -35.0 * kRad, b = 173.0 * kRad, c = 5.0;
        EXPECT_FALSE(datum.Transform(a, b, c, LocalGeodeticToCartesian, {}));
        double x = -4700000.0, y = 600000.0, z = -3600000.0;
        EXPECT_FALSE(datum.Transform(x, y, z, LocalCartesianToGeodetic, {}));
    }
}

TEST_F(Nzgd49DatumTest, TransformAddsCorrectionsAndTakesTheHeightFromTheShift) {
    Write(test::Nzgd49Container(kGrid, Data()));
    Nzgd49Datum datum(u"NZGD49", identity_);
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    double a = -35.25 * kRad, b = 172.5 * kRad, c = 120.0;
    ASSERT_TRUE(datum.Transform(a, b, c, LocalGeodeticToCartesian, {}));
    const test::Xyz expected = HandToXyz(
        6378137.0, 298.257223563, (-35.25 + Bilinear(LatAt, 0, 0, 0.75, 0.5)) * kRad,
        (172.5 + Bilinear(LonAt, 0, 0, 0.75, 0.5)) * kRad, 120.0);
    EXPECT_LT(test::Distance(expected, {a, b, c}), 1e-6);
    ASSERT_TRUE(datum.Transform(a, b, c, LocalCartesianToGeodetic, {}));
    // Two evaluations instead of an iteration: a few 1e-8 degrees on these gradients.
    EXPECT_NEAR(a / kRad, -35.25, 5e-8);
    EXPECT_NEAR(b / kRad, 172.5, 5e-8);
    EXPECT_NEAR(c, 120.0, 1e-6);
    double nan = std::nan("");
    double h = 0.0;
    EXPECT_FALSE(datum.Transform(nan, b, h, LocalGeodeticToCartesian, {}));
}

TEST_F(Nzgd49DatumTest, NodesThatAreNotFiniteGiveNoCorrection) {
    // A damaged grid: the latitude correction of node (0, 0) is NaN or infinite. It is refused at
    // load time, naming the array and the value, and neither the addition nor the two-step removal
    // hands a position back.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        std::vector<float> data = Data();
        data[0] = bad;
        Write(test::Nzgd49Container(kGrid, data));
        Nzgd49Datum datum(u"NZGD49", identity_);
        EXPECT_EQ(datum.GetStatus(), DATUM_E_DATA_INVALID);
        EXPECT_NE(datum.StatusText().find("Data value 0 is "), std::string::npos) << datum.StatusText();
        double lat = -35.5 * kRad, lon = 172.5 * kRad;
        EXPECT_FALSE(datum.ApplyGridCorrection(lat, lon));
        EXPECT_FALSE(datum.RemoveGridCorrection(lat, lon));
        EXPECT_EQ(lat, -35.5 * kRad);
        const test::Xyz p = HandToXyz(6378137.0, 298.257223563, -35.5 * kRad, 172.5 * kRad, 10.0);
        double a = p.x, b = p.y, c = p.z;
        EXPECT_FALSE(datum.Transform(a, b, c, LocalCartesianToGeodetic, {}));
        double phi = -35.5 * kRad, lambda = 172.5 * kRad, h = 10.0;
        EXPECT_FALSE(datum.Transform(phi, lambda, h, LocalGeodeticToCartesian, {}));
    }
}

TEST(Nzgd49ShiftDatumTest, PublishedParametersOnInternational1924) {
    const GeodeticDatum shift = MakeNzgd49ShiftDatum();
    ASSERT_NE(shift.GetEllipsoid(), nullptr);
    EXPECT_EQ(shift.GetEllipsoid()->A(), 6378388.0);
    EXPECT_EQ(shift.GetEllipsoid()->SecondValue(), 297.0);
    double x = 0.0, y = 0.0, z = 0.0;
    ASSERT_TRUE(shift.ToGlobalCartesian(x, y, z));
    EXPECT_EQ(x, 59.47);
    EXPECT_EQ(y, -5.04);
    EXPECT_EQ(z, 187.44);
    EXPECT_EQ(shift.Rotation(), Vector3(-0.47, 0.1, -1.024));
    EXPECT_EQ(shift.Scale(), -4.5993e-06);
}

}  // namespace
}  // namespace datumshift
