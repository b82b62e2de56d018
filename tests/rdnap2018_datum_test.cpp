// RDNAP2018 and RDCON2018: the keys, the 5/8/10-decimal roundings, the iterative removal, the two variants.
#include "datums/dff_grid/rdnap2018_datum.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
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

constexpr double kGrsA = 6378137.0;
constexpr double kGrsInvF = 298.257222101;
constexpr double kBesselA = 6377397.155;
constexpr double kBesselInvF = 299.1528128;

// 3 rows × 5 columns over 50°..51° N, 3°..5° E, steps of 0.5°; row 0 at the south bound.
const GridDefinition kGrid{50.0, 51.0, 3.0, 5.0, 0.5, 0.5, 5, 3};
// Latitude values with more digits than 10 decimals keep; longitude values plain.
float LatValue(int r, int c) { return static_cast<float>(1.23456789e-5 * (1 + r) + 2.2222222e-6 * c); }
float LonValue(int r, int c) { return static_cast<float>(1e-5 * (2 + r) - 1e-6 * c); }
std::vector<float> Grid(float (*value)(int, int), int rows = 3, int cols = 5) {
    std::vector<float> v;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) v.push_back(value(r, c));
    }
    return v;
}
// A latitude value as the interpolation sees it: rounded to 10 decimals, then single precision.
double Seen(float v) { return static_cast<double>(static_cast<float>(std::round(static_cast<double>(v) * 1e10) / 1e10)); }

const test::Parameters7 kForward{-100.0, 50.0, -25.0, 0, 0, 0, 0};
const test::Parameters7 kInverse{100.0, -50.0, 25.0, 0, 0, 0, 0};

class Rdnap2018DatumTest : public ::testing::Test {
protected:
    static KeyedContainerWriter Container(std::int8_t variant, bool bessel = true) {
        KeyedContainerWriter w = test::Rdnap2018Container(variant, kGrid, Grid(LatValue), Grid(LonValue), kForward, kInverse);
        if (bessel) {
            w.AddDouble(0, "Ellipsoid_A", kBesselA);
            w.AddDouble(0, "Ellipsoid_F", kBesselInvF);
        }
        return w;
    }
    void Write(const KeyedContainerWriter& w) { test::WriteContainer(data_.DataDir() / "RDNAP2018.dff", w); }
    test::DataFolderFixture data_;
};

TEST_F(Rdnap2018DatumTest, LoadingStopsAtTheFirstFailure) {
    struct Case {
        const char* what;
        std::function<void(KeyedContainerWriter&)> change;
        DatumStatus status;
    };
    const auto remove = test::RemoveKeyChange;
    const std::vector<Case> cases = {
        {"complete", [](KeyedContainerWriter&) {}, DATUM_OK},
        {"no sections", [](KeyedContainerWriter& w) { w.MutableSections().clear(); }, DATUM_E_NO_DATA_SECTION},
        {"no DataVariant", remove("DataVariant"), DATUM_E_DATA_MISSING},
        {"DataVariant of 4 bytes", [](KeyedContainerWriter& w) {
             test::RemoveKey(w, "DataVariant"); w.AddInt32(0, "DataVariant", 1); }, DATUM_E_DATA_MISSING},
        {"DatumWGStoLocal of two elements", [](KeyedContainerWriter& w) {
             w.AddKey(0, "DatumWGStoLocal", 2, 1, 2, {1, 1}); }, DATUM_E_DATA_MISSING},
        {"no forward parameters", remove("DatumParametersForward"), DATUM_E_DATA_MISSING},
        {"no inverse parameters", remove("DatumParametersInverse"), DATUM_E_DATA_MISSING},
        {"no Bounds_LonE", remove("Bounds_LonE"), DATUM_E_DATA_MISSING},
        {"no NLat", remove("NLat"), DATUM_E_DATA_MISSING},
        {"east bound equal to west", [](KeyedContainerWriter& w) {
             std::memcpy(test::FindKey(w, "Bounds_LonE")->value.data(), &kGrid.west, 8); }, DATUM_E_DATA_MISSING},
        {"DataDLat 4 bytes long", [](KeyedContainerWriter& w) {
             auto* k = test::FindKey(w, "DataDLat"); k->value.resize(64); k->elementSize = 64; }, DATUM_E_DATA_INVALID},
        {"no DataDLon", remove("DataDLon"), DATUM_E_DATA_MISSING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyedContainerWriter w = Container(1);
        c.change(w);
        Write(w);
        Rdnap2018Datum datum(u"RDNAP2018");
        EXPECT_EQ(datum.GetStatus(), c.status);
        EXPECT_EQ(datum.GetDataFile(), (data_.DataDir() / "RDNAP2018.dff").u16string());
        if (c.status != DATUM_OK) {
            // A datum that failed to load refuses every transformation.
            double x = 3900000.0, y = 300000.0, z = 5000000.0;
            EXPECT_FALSE(datum.Transform(x, y, z, GlobalToLocalCartesian, {}));
            double lat = 50.5 * kRad, lon = 4.0 * kRad, h = 0.0;
            EXPECT_FALSE(datum.Transform(lat, lon, h, LocalGeodeticToCartesian, {}));
        }
    }
    std::filesystem::remove(data_.DataDir() / "RDNAP2018.dff");
    EXPECT_EQ(Rdnap2018Datum(u"RDNAP2018").GetStatus(), CONTAINER_E_FILE_NOT_FOUND);
}

TEST_F(Rdnap2018DatumTest, EllipsoidAndShiftFlagComeFromTheFile) {
    Write(Container(1));
    {
        Rdnap2018Datum datum(u"RDNAP2018");
        ASSERT_EQ(datum.GetStatus(), DATUM_OK);
        EXPECT_EQ(datum.LocalEllipsoid().A(), kBesselA);
        EXPECT_EQ(datum.ForwardDatum().Options()[0], 1);  // no DatumWGStoLocal: flag 1
        EXPECT_EQ(datum.InverseDatum().Translation(), Vector3(100.0, -50.0, 25.0));
        EXPECT_EQ(datum.DataVariant(), 1);
    }
    KeyedContainerWriter w = Container(2, false);
    w.AddDouble(0, "Ellipsoid_A", kBesselA);  // alone: changes nothing
    w.AddInt8(0, "DatumWGStoLocal", 0);
    Write(w);
    Rdnap2018Datum datum(u"RDNAP2018");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    EXPECT_EQ(datum.LocalEllipsoid().A(), kGrsA);
    EXPECT_EQ(datum.LocalEllipsoid().SecondValue(), kGrsInvF);
    EXPECT_EQ(datum.ForwardDatum().Options()[0], 0);
    EXPECT_EQ(datum.DataVariant(), 2);
}

TEST_F(Rdnap2018DatumTest, CornersAndCellsInterpolateAsWorkedOut) {
    Write(Container(1));
    Rdnap2018Datum datum(u"RDNAP2018");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    double dLat = 0.0, dLon = 0.0;
    ASSERT_TRUE(datum.InterpolateCorrection(51.0, 5.0, dLat, dLon));  // north-east corner
    EXPECT_EQ(dLat, Seen(LatValue(2, 4)));
    EXPECT_NEAR(dLon, LonValue(2, 4), 1e-18);
    ASSERT_TRUE(datum.InterpolateCorrection(50.0, 3.0, dLat, dLon));  // south-west corner
    EXPECT_EQ(dLat, Seen(LatValue(0, 0)));
    EXPECT_EQ(dLon, LonValue(0, 0));
    EXPECT_NE(Seen(LatValue(0, 0)), static_cast<double>(LatValue(0, 0)));  // the rounding matters

    // (50.6° N, 3.85° E): row 1, column 1, t = 0.2, s = 0.7.
    const double t = 0.2, s = 0.7;
    ASSERT_TRUE(datum.InterpolateCorrection(50.6, 3.85, dLat, dLon));
    const double lat = Seen(LatValue(1, 1)) * (1 - t) * (1 - s) + Seen(LatValue(1, 2)) * (1 - t) * s +
                       Seen(LatValue(2, 1)) * t * (1 - s) + Seen(LatValue(2, 2)) * t * s;
    const double lon = LonValue(1, 1) * (1 - t) * (1 - s) + LonValue(1, 2) * (1 - t) * s +
                       LonValue(2, 1) * t * (1 - s) + LonValue(2, 2) * t * s;
    EXPECT_NEAR(dLat, lat, 1e-17);
    EXPECT_NEAR(dLon, lon, 1e-17);

    double a = 50.6, b = 3.85;
    ASSERT_TRUE(datum.ApplyCorrection(a, b));
    EXPECT_NEAR(a, 50.6 + lat, 1e-13);
    double outside = 49.9;
    EXPECT_FALSE(datum.ApplyCorrection(outside, b));
}

TEST_F(Rdnap2018DatumTest, StepsAreRoundedToFiveDecimalsBeforeIndexing) {
    // Steps of 0.500004°, rounded to 0.5 before the position is divided by them. Values linear in
    // row and column (exact in single precision) make the bilinear result linear too.
    GridDefinition g = kGrid;
    g.latStep = 0.500004;
    g.lonStep = 0.500004;
    std::vector<float> lat, lon;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 5; ++c) {
            lat.push_back(static_cast<float>(r + 0.25 * c));
            lon.push_back(static_cast<float>(2 * r - 0.5 * c));
        }
    }
    Write(test::Rdnap2018Container(1, g, lat, lon, kForward, kInverse));
    Rdnap2018Datum datum(u"RDNAP2018");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    // (50.6° N, 3.85° E): y = 0.6 / 0.5 = 1.2, x = 0.85 / 0.5 = 1.7.
    double dLat = 0.0, dLon = 0.0;
    ASSERT_TRUE(datum.InterpolateCorrection(50.6, 3.85, dLat, dLon));
    EXPECT_NEAR(dLat, 1.2 + 0.25 * 1.7, 1e-12);
    EXPECT_NEAR(dLon, 2 * 1.2 - 0.5 * 1.7, 1e-12);
}

TEST_F(Rdnap2018DatumTest, GridOfOneRowLoadsButNeverCorrects) {
    GridDefinition g = kGrid;
    g.nLat = 1;
    KeyedContainerWriter w = test::Rdnap2018Container(1, g, Grid(LatValue, 1), Grid(LonValue, 1), kForward, kInverse);
    Write(w);
    Rdnap2018Datum datum(u"RDNAP2018");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    for (const double latDeg : {50.0, 50.5, 51.0}) {
        double a = latDeg, b = 4.0;
        EXPECT_FALSE(datum.ApplyCorrection(a, b));
    }
}

TEST_F(Rdnap2018DatumTest, RemovalConvergesOrFailsAfterTwentyInterpolations) {
    Write(Container(1));
    Rdnap2018Datum datum(u"RDNAP2018");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    double a = 50.6, b = 3.85;
    ASSERT_TRUE(datum.ApplyCorrection(a, b));
    ASSERT_TRUE(datum.RemoveCorrection(a, b));
    EXPECT_NEAR(a, 50.6, 1e-9);
    EXPECT_NEAR(b, 3.85, 1e-9);
    // On the west edge with a positive longitude correction the estimate leaves the grid (zero
    // correction there) and comes back, over and over: no convergence, the input is kept.
    double lat = 50.5, lon = 3.0;
    EXPECT_FALSE(datum.RemoveCorrection(lat, lon));
    EXPECT_EQ(lat, 50.5);
    EXPECT_EQ(lon, 3.0);
    // Outside the grid the corrections are zero and the point is its own inverse.
    double far = 40.0, farLon = 10.0;
    EXPECT_TRUE(datum.RemoveCorrection(far, farLon));
    EXPECT_EQ(far, 40.0);
}

TEST_F(Rdnap2018DatumTest, VariantOneShiftsAndCorrects) {
    Write(Container(1));
    Rdnap2018Datum datum(u"RDNAP2018");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    // Inside: corrected position, given height, Bessel ellipsoid, then the inverse translation.
    double a = 50.6 * kRad, b = 3.85 * kRad, c = 12.0;
    ASSERT_TRUE(datum.Transform(a, b, c, LocalGeodeticToCartesian, {}));
    double dLat = 0.0, dLon = 0.0;
    ASSERT_TRUE(datum.InterpolateCorrection(50.6, 3.85, dLat, dLon));
    test::Xyz e = HandToXyz(kBesselA, kBesselInvF, (50.6 + dLat) * kRad, (3.85 + dLon) * kRad, 12.0);
    EXPECT_LT(test::Distance({e.x + 100.0, e.y - 50.0, e.z + 25.0}, {a, b, c}), 1e-6);
    // And back: the forward translation, then the removal by iteration.
    ASSERT_TRUE(datum.Transform(a, b, c, LocalCartesianToGeodetic, {}));
    EXPECT_NEAR(a / kRad, 50.6, 1e-9);
    EXPECT_NEAR(b / kRad, 3.85, 1e-9);
    EXPECT_NEAR(c, 12.0, 1e-6);

    // Outside: the given height is replaced by 0.
    double p = 52.0 * kRad, q = 6.0 * kRad, h = 500.0;
    ASSERT_TRUE(datum.Transform(p, q, h, LocalGeodeticToCartesian, {}));
    e = HandToXyz(kBesselA, kBesselInvF, 52.0 * kRad, 6.0 * kRad, 0.0);
    EXPECT_LT(test::Distance({e.x + 100.0, e.y - 50.0, e.z + 25.0}, {p, q, h}), 1e-6);
    // Direction 3 outside gives the shifted, uncorrected position.
    ASSERT_TRUE(datum.Transform(p, q, h, LocalCartesianToGeodetic, {}));
    EXPECT_NEAR(p / kRad, 52.0, 1e-12);
    EXPECT_NEAR(h, 0.0, 1e-6);

    // Direction 0 and 1 are the two shifts.
    double x = 1000.0, y = 2000.0, z = 3000.0;
    ASSERT_TRUE(datum.Transform(x, y, z, GlobalToLocalCartesian, {}));
    EXPECT_DOUBLE_EQ(x, 900.0);
    ASSERT_TRUE(datum.Transform(x, y, z, LocalToGlobalCartesian, {}));
    EXPECT_DOUBLE_EQ(x, 1000.0);
    EXPECT_FALSE(datum.Transform(x, y, z, static_cast<TransformDirection>(5), {}));
}

TEST_F(Rdnap2018DatumTest, VariantTwoUsesTheGridAloneInsideAndFixedHeightsOutside) {
    // Local ellipsoid GRS 1980 and a zero forward shift, so that heights are easy to read.
    const test::Parameters7 zero{};
    KeyedContainerWriter w = test::Rdnap2018Container(2, kGrid, Grid(LatValue), Grid(LonValue), zero, kInverse);
    Write(w);
    Rdnap2018Datum datum(u"RDNAP2018");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    double x = 1000.0, y = 2000.0, z = 3000.0;
    EXPECT_TRUE(datum.Transform(x, y, z, GlobalToLocalCartesian, {}));
    EXPECT_TRUE(datum.Transform(x, y, z, LocalToGlobalCartesian, {}));
    EXPECT_EQ(x, 1000.0);
    EXPECT_EQ(z, 3000.0);

    // Inside: the corrected position on the global frame, with the given height, no shift.
    double a = 50.6 * kRad, b = 3.85 * kRad, c = 12.0;
    ASSERT_TRUE(datum.Transform(a, b, c, LocalGeodeticToCartesian, {}));
    double dLat = 0.0, dLon = 0.0;
    ASSERT_TRUE(datum.InterpolateCorrection(50.6, 3.85, dLat, dLon));
    const test::Xyz e = HandToXyz(kGrsA, kGrsInvF, (50.6 + dLat) * kRad, (3.85 + dLon) * kRad, 12.0);
    EXPECT_LT(test::Distance(e, {a, b, c}), 1e-6);
    ASSERT_TRUE(datum.Transform(a, b, c, LocalCartesianToGeodetic, {}));
    EXPECT_NEAR(a / kRad, 50.6, 1e-9);
    EXPECT_NEAR(c, 12.0, 1e-6);

    // Outside, direction 3 gives the point 43 m above the global ellipsoid, whatever its height.
    const test::Xyz far = HandToXyz(kGrsA, kGrsInvF, 45.0 * kRad, 7.0 * kRad, 1234.0);
    double p = far.x, q = far.y, h = far.z;
    ASSERT_TRUE(datum.Transform(p, q, h, LocalCartesianToGeodetic, {}));
    EXPECT_NEAR(p / kRad, 45.0, 1e-12);
    EXPECT_NEAR(q / kRad, 7.0, 1e-12);
    EXPECT_NEAR(h, 43.0, 1e-6);

    // Inside without convergence there is no position to give: the point fails, unchanged.
    const test::Xyz edge = HandToXyz(kGrsA, kGrsInvF, 50.5 * kRad, 3.0 * kRad, 5.0);
    p = edge.x, q = edge.y, h = edge.z;
    EXPECT_FALSE(datum.Transform(p, q, h, LocalCartesianToGeodetic, {}));
    EXPECT_EQ(p, edge.x);
    EXPECT_EQ(h, edge.z);
}

// Both variants, every direction, inside and outside the grid: a value that is not finite in any
// of the three places fails and is left as it was (variant 2's directions 0 and 1 change nothing
// and direction 2 replaces the height outside the grid, so neither would notice on its own).
TEST_F(Rdnap2018DatumTest, NotFiniteFailsInEveryVariantDirectionAndPlace) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const std::int8_t variant : {std::int8_t{1}, std::int8_t{2}}) {
        Write(Container(variant));
        Rdnap2018Datum datum(u"RDNAP2018");
        ASSERT_EQ(datum.GetStatus(), DATUM_OK);
        // Inside the grid, and outside it.
        for (const auto& [latDeg, lonDeg] : {std::pair{50.6, 3.85}, std::pair{45.0, 7.0}}) {
            const test::Xyz xyz = HandToXyz(kGrsA, kGrsInvF, latDeg * kRad, lonDeg * kRad, 12.0);
            for (int d = 0; d < 4; ++d) {
                const auto direction = static_cast<TransformDirection>(d);
                const std::array<double, 3> good = direction == LocalGeodeticToCartesian
                                                       ? std::array<double, 3>{latDeg * kRad, lonDeg * kRad, 12.0}
                                                       : std::array<double, 3>{xyz.x, xyz.y, xyz.z};
                SCOPED_TRACE(testing::Message() << "variant " << int{variant} << " at " << latDeg << ", direction " << d);
                std::array<double, 3> v = good;
                EXPECT_TRUE(datum.Transform(v[0], v[1], v[2], direction, {}));
                for (std::size_t place = 0; place < 3; ++place) {
                    for (const double bad : {nan, inf, -inf}) {
                        v = good;
                        v[place] = bad;
                        EXPECT_FALSE(datum.Transform(v[0], v[1], v[2], direction, {})) << place << " = " << bad;
                        EXPECT_EQ(std::isnan(v[place]), std::isnan(bad));
                    }
                }
            }
        }
    }
}

TEST_F(Rdnap2018DatumTest, CoordinatesThatAreNotFiniteFail) {
    Write(Container(1));
    Rdnap2018Datum datum(u"RDNAP2018");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    for (int d = 0; d < 4; ++d) {
        double a = std::nan(""), b = 0.1, c = 0.0;
        EXPECT_FALSE(datum.Transform(a, b, c, static_cast<TransformDirection>(d), {})) << d;
        EXPECT_TRUE(std::isnan(a));
        double inf = std::numeric_limits<double>::infinity(), y = 1.0, z = 1.0;
        EXPECT_FALSE(datum.Transform(inf, y, z, static_cast<TransformDirection>(d), {})) << d;
    }
}

}  // namespace
}  // namespace datumshift
