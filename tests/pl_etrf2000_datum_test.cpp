// PL_ETRF2000: three grids corrected together, the direction flag, the iterative removal.
#include "datums/dff_grid/pl_etrf2000_datum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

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

constexpr double kA = 6378137.0;
constexpr double kInvF = 298.257223563;  // the file's default

// 2 rows × 3 columns over 50°..51° N, 19°..21° E.
const GridDefinition kGrid{50.0, 51.0, 19.0, 21.0, 1.0, 1.0, 3, 2};

class PlEtrf2000DatumTest : public ::testing::Test {
protected:
    // The datum looks for this fixed file name, and a test that calls Write again replaces the
    // earlier content. Write first and construct afterwards, since the constructor's status
    // reflects the file present at that moment.
    void Write(const KeyedContainerWriter& w) { test::WriteContainer(data_.DataDir() / "PL_ETRF2000.dff", w); }
    // Constant corrections: 0.01°, 0.02°, 0.5 m.
    static KeyedContainerWriter Constant(const test::Parameters7& p = {}) {
        // Six values per array match the 2 × 3 nodes of kGrid. The arguments are latitude grid,
        // longitude grid, shift parameters, then height grid.
        return test::GridCorrectionContainer(kGrid, std::vector<float>(6, 0.01f), std::vector<float>(6, 0.02f), p,
                                             std::vector<float>(6, 0.5f));
    }
    test::DataFolderFixture data_;
};

TEST_F(PlEtrf2000DatumTest, LoadingReadsTheHeightGridLast) {
    Write(Constant());
    {
        PlEtrf2000Datum datum(u"PL_ETRF2000");
        EXPECT_EQ(datum.GetStatus(), DATUM_OK);
        EXPECT_EQ(datum.GetDataFile(), (data_.DataDir() / "PL_ETRF2000.dff").u16string());
        EXPECT_TRUE(datum.DirectionFlag());  // no "Direction": stays true
    }
    KeyedContainerWriter noHeight = Constant();
    test::RemoveKey(noHeight, "DataDH");
    Write(noHeight);
    EXPECT_EQ(PlEtrf2000Datum(u"PL_ETRF2000").GetStatus(), DATUM_E_DATA_MISSING);

    KeyedContainerWriter shortHeight = Constant();
    auto* k = test::FindKey(shortHeight, "DataDH");
    // Six nodes of four bytes need 24 bytes, and 20 hold only five values. The element size is
    // changed along with the value so that the record itself stays consistent and just the node
    // count is wrong.
    k->value.resize(20);
    k->elementSize = 20;
    Write(shortHeight);
    EXPECT_EQ(PlEtrf2000Datum(u"PL_ETRF2000").GetStatus(), DATUM_E_DATA_INVALID);

    KeyedContainerWriter direction = Constant();
    // A stored 0 clears the flag, while a file without the key leaves it true.
    direction.AddInt32(0, "Direction", 0);
    Write(direction);
    EXPECT_FALSE(PlEtrf2000Datum(u"PL_ETRF2000").DirectionFlag());
}

TEST_F(PlEtrf2000DatumTest, InterpolatesAllThreeGridsInOneCell) {
    const std::vector<float> lat{0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f};
    const std::vector<float> lon{0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f};
    const std::vector<float> h{10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 70.0f};
    Write(test::GridCorrectionContainer(kGrid, lat, lon, {}, h));
    PlEtrf2000Datum datum(u"PL_ETRF2000");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    // (50.25° N, 20.5° E): row 0 (north), column 1, t = 0.75, s = 0.5.
    double dLat = 0.0, dLon = 0.0, dH = 0.0;
    // This method takes and returns degrees, whereas ApplyGridCorrection below takes radians for
    // the position. Both use metres for the height.
    ASSERT_TRUE(datum.InterpolateGridCorrection(50.25, 20.5, dLat, dLon, dH));
    const auto bilinear = [](const std::vector<float>& v) {
        // Values are stored by rows from the north, so column 1 is v[1] and v[4], column 2 is v[2]
        // and v[5]. The weight 0.75 is the distance from the north bound, 51 - 50.25. For the
        // heights this gives (42.5 + 60) / 2 = 51.25. The last height is 70 and not 60, so the
        // cell is not a plane and each corner's weight matters.
        return (v[1] * 0.25 + v[4] * 0.75) * 0.5 + (v[2] * 0.25 + v[5] * 0.75) * 0.5;
    };
    EXPECT_DOUBLE_EQ(dLat, bilinear(lat));
    EXPECT_DOUBLE_EQ(dLon, bilinear(lon));
    EXPECT_DOUBLE_EQ(dH, bilinear(h));
    double a = 50.25 * kRad, b = 20.5 * kRad, c = 100.0;
    ASSERT_TRUE(datum.ApplyGridCorrection(a, b, c));  // added
    EXPECT_NEAR(a / kRad, 50.25 + bilinear(lat), 1e-12);
    EXPECT_NEAR(b / kRad, 20.5 + bilinear(lon), 1e-12);
    EXPECT_NEAR(c, 100.0 + bilinear(h), 1e-9);
}

TEST_F(PlEtrf2000DatumTest, DirectionFlagChoosesWhichDirectionAdds) {
    for (const bool addsInDirection2 : {false, true}) {
        SCOPED_TRACE(addsInDirection2);
        KeyedContainerWriter w = Constant();
        if (addsInDirection2) {
            w.AddInt32(0, "Direction", 0);
        }
        Write(w);
        PlEtrf2000Datum datum(u"PL_ETRF2000");
        ASSERT_EQ(datum.GetStatus(), DATUM_OK);
        // Without the key the flag is true and LocalGeodeticToCartesian removes the corrections,
        // so they count negatively. With a stored 0 it adds them. The opposite direction does the
        // reverse in both cases.
        const double sign = addsInDirection2 ? 1.0 : -1.0;
        double a = 50.5 * kRad, b = 20.0 * kRad, c = 200.0;
        ASSERT_TRUE(datum.Transform(a, b, c, LocalGeodeticToCartesian, {}));
        // The corrections are widened from float because the file stores single precision. 0.01f
        // differs from 0.01 by about 2.2e-10 degrees, roughly 0.025 mm on the ground, which would
        // already exceed the 1e-6 m tolerance.
        const test::Xyz expected = HandToXyz(
            kA, kInvF, (50.5 + sign * static_cast<double>(0.01f)) * kRad,
            (20.0 + sign * static_cast<double>(0.02f)) * kRad, 200.0 + sign * 0.5);
        EXPECT_LT(test::Distance(expected, {a, b, c}), 1e-6);
        // Starts from the Cartesian output of the first call, so it checks the round trip. The
        // tolerance of 3e-8 degrees is about 3 mm in latitude, in line with the 0.003 m allowed
        // for the height.
        ASSERT_TRUE(datum.Transform(a, b, c, LocalCartesianToGeodetic, {}));
        EXPECT_NEAR(a / kRad, 50.5, 3e-8);
        EXPECT_NEAR(b / kRad, 20.0, 3e-8);
        EXPECT_NEAR(c, 200.0, 0.003);
    }
}

TEST_F(PlEtrf2000DatumTest, RemovalThatCannotConvergeFailsAndDirectionThreeChangesNothing) {
    // A latitude correction falling by 1.5° per degree: the fixed-point iteration runs away.
    const std::vector<float> lat{0.0f, 0.0f, 0.0f, 1.5f, 1.5f, 1.5f};
    // The first three values are the north row, so the correction at latitude p is 1.5 × (51 - p).
    // Removal at 50.5° needs a p with p + 1.5 × (51 - p) = 50.5, and the only solution is 52°,
    // beyond the north bound.
    Write(test::GridCorrectionContainer(kGrid, lat, std::vector<float>(6, 0.0f), {}, std::vector<float>(6, 0.0f)));
    PlEtrf2000Datum datum(u"PL_ETRF2000");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    double a = 50.5 * kRad, b = 20.0 * kRad, c = 0.0;
    EXPECT_FALSE(datum.RemoveGridCorrection(a, b, c));
    // A failed removal must leave the caller's position as it was, with no half-iterated value in
    // it.
    EXPECT_EQ(a, 50.5 * kRad);
    // Direction 3 (flag true: adds) on a point outside the grid fails and leaves the input alone.
    double x = 3800000.0, y = 1400000.0, z = 4900000.0;  // about 50.5° N, 20.2° E: inside
    double outside[3] = {6378137.0, 0.0, 0.0};           // 0° N, 0° E
    // The same grid works in this direction, because adding needs one evaluation at the given
    // point and no iteration.
    ASSERT_TRUE(datum.Transform(x, y, z, LocalCartesianToGeodetic, {}));
    EXPECT_FALSE(datum.Transform(outside[0], outside[1], outside[2], LocalCartesianToGeodetic, {}));
    EXPECT_EQ(outside[0], 6378137.0);
    EXPECT_EQ(outside[2], 0.0);
}

TEST_F(PlEtrf2000DatumTest, NodesThatAreNotFiniteGiveNoCorrection) {
    // A damaged grid: one node of the height or latitude grid is NaN or infinite. It is refused at
    // load time, naming the array and the value, and no direction reports a result from it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each pair spoils a single array and keeps the other finite, so the status text can be
    // checked for naming the right one.
    for (const auto& [latBad, hBad] : {std::pair{0.01f, nan}, std::pair{0.01f, inf}, std::pair{nan, 0.5f}}) {
        std::vector<float> lat(6, 0.01f), h(6, 0.5f);
        lat[1] = latBad;
        h[1] = hBad;
        Write(test::GridCorrectionContainer(kGrid, lat, std::vector<float>(6, 0.02f), {}, h));
        PlEtrf2000Datum datum(u"PL_ETRF2000");
        EXPECT_EQ(datum.GetStatus(), DATUM_E_DATA_INVALID);
        // A finite latBad means the height array is the spoiled one, which decides the name
        // expected in the text. Both arrays are spoiled at index 1.
        EXPECT_NE(datum.StatusText().find(std::isfinite(latBad) ? "DataDH value 1 is " : "DataDLat value 1 is "),
                  std::string::npos)
            << datum.StatusText();
        // At 19.5° E the cell spans columns 0 and 1, so the spoiled node, row 0 column 1, is one
        // of its corners.
        double a = 50.5 * kRad, b = 19.5 * kRad, c = 100.0;
        EXPECT_FALSE(datum.ApplyGridCorrection(a, b, c));
        EXPECT_FALSE(datum.RemoveGridCorrection(a, b, c));
        EXPECT_EQ(c, 100.0);
        const test::Xyz p = HandToXyz(kA, kInvF, 50.5 * kRad, 19.5 * kRad, 100.0);
        double x = p.x, y = p.y, z = p.z;
        EXPECT_FALSE(datum.Transform(x, y, z, LocalCartesianToGeodetic, {}));
        EXPECT_EQ(x, p.x);
    }
}

// With rotations and scale at zero, the origin maps exactly onto the translation, which allows
// exact comparisons. The origin also lies far from the grid area, so success shows that these two
// directions do not consult the grids.
TEST_F(PlEtrf2000DatumTest, CartesianDirectionsUseTheOwnShift) {
    Write(Constant({10.0, -20.0, 30.0, 0, 0, 0, 0}));
    PlEtrf2000Datum datum(u"PL_ETRF2000");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    double x = 0.0, y = 0.0, z = 0.0;
    ASSERT_TRUE(datum.Transform(x, y, z, LocalToGlobalCartesian, {}));
    EXPECT_EQ(x, 10.0);
    EXPECT_EQ(y, -20.0);
    EXPECT_EQ(z, 30.0);
    ASSERT_TRUE(datum.Transform(x, y, z, GlobalToLocalCartesian, {}));
    EXPECT_EQ(x, 0.0);
    // A value outside the enumeration must be refused and not treated as one of the four
    // directions.
    EXPECT_FALSE(datum.Transform(x, y, z, static_cast<TransformDirection>(-1), {}));
}

}  // namespace
}  // namespace datumshift
