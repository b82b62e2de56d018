#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "datums/polynomial/ireland1965_datum.h"
#include "support/hand_geodesy.h"

namespace datumshift {
namespace {

using test::ClosedFromXyz;
using test::ClosedToXyz;
using test::Deg;
using test::kGrs1980;
using test::Llh;
using test::Rad;
using test::Xyz;

// The published coefficients, written out again here: [i][j] multiplies U^i · V^j.
constexpr double kLat[4][4] = {{0.763, 0.123, 0.183, -0.374},
                               {-4.487, -0.515, 0.414, 13.11},
                               {0.215, -0.57, 5.703, 113.743},
                               {-0.265, 2.852, -61.678, -265.898}};
// The high-order terms are large but fade close to the origin: with |U| and |V| at most 0.25, as
// in kPoints, the last one adds no more than 853.95 · 0.25^6, about 0.21 arc-seconds.
constexpr double kLon[4][4] = {{-2.81, -4.68, 0.17, 2.163},
                               {-0.341, -0.119, 3.913, 18.867},
                               {1.196, 4.877, -27.795, -284.294},
                               {-0.887, -46.666, -95.377, -853.95}};

// Σ T[i][j] U^i V^j in arc-seconds, with U = (φ° − 53.5)/10 and V = (λ° + 7.7)/10.
double Bicubic(const double (&t)[4][4], double latDeg, double lonDeg) {
    const double u = (latDeg - 53.5) / 10.0;
    const double v = (lonDeg + 7.7) / 10.0;
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // std::pow(0, 0) is 1, so at the origin the [0][0] term survives and the sum is the
            // constant coefficient.
            sum += t[i][j] * std::pow(u, i) * std::pow(v, j);
        }
    }
    return sum;
}

// Irish 1965 (degrees) to the global frame (degrees) by the textbook sum.
Llh IrishToGlobal(const Llh& p) {
    // Both sums take the uncorrected position, so the latitude shift must not feed into the
    // longitude sum. At 53.5, -7.7 the result is 53.5 + 0.763/3600 = 53.500212 and -7.7 -
    // 2.81/3600 = -7.700781.
    return {p.latDeg + Bicubic(kLat, p.latDeg, p.lonDeg) / 3600.0,
            p.lonDeg + Bicubic(kLon, p.latDeg, p.lonDeg) / 3600.0, p.h};
}

class Ireland1965Test : public ::testing::Test {
protected:
    Ireland1965Datum datum_{u"Ireland1965"};
};

// Points across Ireland and its margins (degrees, metres).
const Llh kPoints[] = {
    {53.5, -7.7, 0.0},     {51.45, -9.8, 120.0}, {55.38, -7.35, 35.5},
    {52.15, -6.25, 410.0}, {54.6, -10.2, -12.0}, {53.0, -5.9, 1000.0},
};

TEST_F(Ireland1965Test, AtTheOriginTheCorrectionsAreTheConstantTerms) {
    // Exact comparison works because with both variables zero nothing but the constant term
    // contributes, so there is no rounding.
    EXPECT_EQ(EvaluateIrishPolynomial(kIrishLatitudeCoefficients, 0.0, 0.0), 0.763);
    EXPECT_EQ(EvaluateIrishPolynomial(kIrishLongitudeCoefficients, 0.0, 0.0), -2.81);

    double lat = Rad(53.5);
    double lon = Rad(-7.7);
    ASSERT_TRUE(datum_.ForwardCorrection(lat, lon));
    EXPECT_NEAR((Deg(lat) - 53.5) * 3600.0, 0.763, 1e-9);
    EXPECT_NEAR((Deg(lon) + 7.7) * 3600.0, -2.81, 1e-9);
}

TEST_F(Ireland1965Test, ForwardCorrectionIsTheBicubicSum) {
    for (const Llh& p : kPoints) {
        SCOPED_TRACE(testing::Message() << p.latDeg << ", " << p.lonDeg);
        const Llh expected = IrishToGlobal(p);
        double lat = Rad(p.latDeg);
        double lon = Rad(p.lonDeg);
        ASSERT_TRUE(datum_.ForwardCorrection(lat, lon));
        // Compared in arc-seconds, the unit of the polynomial; 1e-8 of them is about 0.3
        // micrometres of latitude on the ground.
        EXPECT_NEAR(Deg(lat) * 3600.0, expected.latDeg * 3600.0, 1e-8);
        EXPECT_NEAR(Deg(lon) * 3600.0, expected.lonDeg * 3600.0, 1e-8);
    }
}

TEST_F(Ireland1965Test, BackwardUndoesForwardToTheIterationTolerance) {
    for (const Llh& p : kPoints) {
        SCOPED_TRACE(testing::Message() << p.latDeg << ", " << p.lonDeg);
        double lat = Rad(p.latDeg);
        double lon = Rad(p.lonDeg);
        ASSERT_TRUE(datum_.ForwardCorrection(lat, lon));
        ASSERT_TRUE(datum_.BackwardCorrection(lat, lon));
        // 1e-11 degrees is about a micrometre of latitude, which leaves room for the rest the
        // iteration stops at.
        EXPECT_NEAR(Deg(lat), p.latDeg, 1e-11);
        EXPECT_NEAR(Deg(lon), p.lonDeg, 1e-11);
    }
}

TEST_F(Ireland1965Test, GeodeticToCartesianCorrectsAndKeepsTheHeight) {
    for (const Llh& p : kPoints) {
        SCOPED_TRACE(testing::Message() << p.latDeg << ", " << p.lonDeg);
        // The corrected position is converted on GRS 1980, so the datum has to apply the
        // polynomial first and use the same ellipsoid afterwards.
        const Xyz expected = ClosedToXyz(kGrs1980, IrishToGlobal(p));
        double a = Rad(p.latDeg);
        double b = Rad(p.lonDeg);
        double c = p.h;
        ASSERT_TRUE(datum_.Transform(a, b, c, LocalGeodeticToCartesian, u""));
        EXPECT_NEAR(a, expected.x, 1e-6);
        EXPECT_NEAR(b, expected.y, 1e-6);
        EXPECT_NEAR(c, expected.z, 1e-6);
        EXPECT_NEAR(ClosedFromXyz(kGrs1980, {a, b, c}).h, p.h, 1e-6);
    }
}

TEST_F(Ireland1965Test, CartesianToGeodeticRemovesTheCorrectionAndGivesTheGlobalHeight) {
    for (const Llh& irish : kPoints) {
        SCOPED_TRACE(testing::Message() << irish.latDeg << ", " << irish.lonDeg);
        // The global point whose Irish coordinates are `irish`.
        const Xyz global = ClosedToXyz(kGrs1980, IrishToGlobal(irish));
        double a = global.x;
        double b = global.y;
        double c = global.z;
        // The input is a global point although the direction is called local; the Irish frame
        // appears only in the resulting latitude and longitude.
        ASSERT_TRUE(datum_.Transform(a, b, c, LocalCartesianToGeodetic, u""));
        EXPECT_NEAR(Deg(a), irish.latDeg, 1e-10);
        EXPECT_NEAR(Deg(b), irish.lonDeg, 1e-10);
        EXPECT_NEAR(c, irish.h, 1e-6);
    }
}

TEST_F(Ireland1965Test, CartesianDirectionsStayInTheGlobalFrame) {
    for (TransformDirection direction : {GlobalToLocalCartesian, LocalToGlobalCartesian}) {
        // These values are exact binary fractions, and the comparisons below are exact too: a
        // detour through geodetic coordinates would show up as rounding.
        double a = 3810000.25;
        double b = -510000.5;
        double c = 5110000.75;
        ASSERT_TRUE(datum_.Transform(a, b, c, direction, u""));
        EXPECT_EQ(a, 3810000.25);
        EXPECT_EQ(b, -510000.5);
        EXPECT_EQ(c, 5110000.75);
    }
}

TEST_F(Ireland1965Test, RefusesUnknownDirectionsAndUnusablePoints) {
    for (int direction : {7, 4, -1}) {
        double a = Rad(53.0);
        double b = Rad(-8.0);
        double c = 10.0;
        EXPECT_FALSE(datum_.Transform(a, b, c, static_cast<TransformDirection>(direction), u""))
            << direction;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The four valid directions include the two that pass Cartesian values through unchanged, so
    // those must check their input as well.
    for (int direction = 0; direction < 4; ++direction) {
        double a = nan;
        double b = Rad(-8.0);
        double c = 10.0;
        EXPECT_FALSE(datum_.Transform(a, b, c, static_cast<TransformDirection>(direction), u""))
            << direction;
    }
    // Far from Ireland the cubic terms swamp the iteration, which gives up after 20 passes.
    double lat = Rad(-60.0);
    // Here U = (-60 - 53.5)/10 = -11.35 and V = (150 + 7.7)/10 = 15.77. A failed inversion must
    // leave both arguments at their input values.
    double lon = Rad(150.0);
    EXPECT_FALSE(datum_.BackwardCorrection(lat, lon));
    EXPECT_EQ(lat, Rad(-60.0));
    EXPECT_EQ(lon, Rad(150.0));
}

// A latitude beyond a pole is refused as input, although the correction could move it back
// within ±90° (at 91.7° N it does).
TEST_F(Ireland1965Test, GeodeticInputBeyondAPoleIsRefused) {
    for (const double latitude : {91.7, -91.7, 90.001, 180.0}) {
        double a = Rad(latitude);
        double b = Rad(-7.7);
        double c = 0.0;
        EXPECT_FALSE(datum_.Transform(a, b, c, LocalGeodeticToCartesian, u"")) << latitude;
        EXPECT_EQ(a, Rad(latitude));
        EXPECT_EQ(b, Rad(-7.7));
        EXPECT_EQ(c, 0.0);
    }
}

// The constants hold where U and V stay within ±1, the area `Describe` gives: 43.5° N to 63.5° N,
// 17.7° W to 2.3° E. An Irish point outside it is refused both ways; (0°, 5.7° E) would move by
// 34°. Points on its edges are taken.
TEST_F(Ireland1965Test, PointsOutsideThePolynomialsAreaAreRefused) {
    struct Case {
        double latDeg, lonDeg;
        bool inside;
    };
    const Case cases[] = {
        {0.0, 5.7, false},   {43.49, -7.7, false}, {63.51, -7.7, false}, {53.5, -17.71, false},
        {53.5, 2.31, false}, {-53.5, -7.7, false}, {53.5, 352.3, false}, {43.5, -17.7, true},
        {63.5, 2.3, true},   {43.5, 2.3, true},    {63.5, -17.7, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.latDeg << ", " << k.lonDeg);
        // Forward: the Irish point itself.
        double lat = Rad(k.latDeg);
        double lon = Rad(k.lonDeg);
        EXPECT_EQ(datum_.ForwardCorrection(lat, lon), k.inside);
        double a = Rad(k.latDeg), b = Rad(k.lonDeg), c = 10.0;
        EXPECT_EQ(datum_.Transform(a, b, c, LocalGeodeticToCartesian, u""), k.inside);
        // Backward: the global point whose Irish coordinates these are (by the textbook sum); the
        // iteration settles on the Irish point, which is refused when it lies outside.
        const Llh global = IrishToGlobal({k.latDeg, k.lonDeg, 10.0});
        lat = Rad(global.latDeg);
        lon = Rad(global.lonDeg);
        EXPECT_EQ(datum_.BackwardCorrection(lat, lon), k.inside);
        if (!k.inside) {
            EXPECT_EQ(lat, Rad(global.latDeg));
            EXPECT_EQ(lon, Rad(global.lonDeg));
        }
        // The same global point given as it is, as a host does (352.3° E is 7.7° W again once in
        // Cartesian coordinates).
        lat = Rad(k.latDeg);
        lon = Rad(k.lonDeg);
        if (!k.inside && k.lonDeg < 180.0) {
            EXPECT_FALSE(datum_.BackwardCorrection(lat, lon));
            const Xyz p = ClosedToXyz(kGrs1980, {k.latDeg, k.lonDeg, 10.0});
            a = p.x, b = p.y, c = p.z;
            EXPECT_FALSE(datum_.Transform(a, b, c, LocalCartesianToGeodetic, u""));
        }
    }
}

// The area where U and V (tenths of a degree from 53.5° N, 7.7° W) stay within ±1.
TEST_F(Ireland1965Test, DescribesThePolynomialsArea) {
    const DatumDescription d = datum_.Describe();
    ASSERT_EQ(d.areas.size(), 1u);
    // The limits are the origin plus and minus 10 degrees, since U and V divide by 10: 53.5 - 10 =
    // 43.5 and -7.7 + 10 = 2.3.
    EXPECT_DOUBLE_EQ(d.areas[0].south, 43.5);
    EXPECT_DOUBLE_EQ(d.areas[0].north, 63.5);
    EXPECT_DOUBLE_EQ(d.areas[0].west, -17.7);
    EXPECT_DOUBLE_EQ(d.areas[0].east, 2.3);
    EXPECT_EQ(d.areas[0].unit, "degrees");
}

TEST_F(Ireland1965Test, IsValidFromConstructionAndReadsNoFile) {
    EXPECT_EQ(datum_.GetStatus(), DATUM_OK);
    EXPECT_TRUE(datum_.GetDataFile().empty());
    double a = 0, b = 0, c = 0, d = 0;
    EXPECT_FALSE(datum_.GetEllipsoids(&a, &b, &c, &d));
}

}  // namespace
}  // namespace datumshift
