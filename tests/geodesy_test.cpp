// The geodesy layer checked against published numbers and textbook formulas.

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"
#include "geodesy/shared_frames.h"
#include "support/hand_geodesy.h"

namespace datumshift {
namespace {

using test::HandCoordinateFrameShift;
using test::HandGeodeticToCartesian;
using test::Xyz;

// Radians per degree. The conversions take and return angles in radians, while the test data is in
// degrees.
constexpr double kDeg = 0.017453292519943295;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a new ellipsoid on every call, so a test can overwrite the squared eccentricity of its
// own copy without changing what another test sees.
Ellipsoid Bessel1841() { return Ellipsoid(6377397.155, 299.1528128); }

// The worked example of the coordinate frame rotation method (WGS 72 to WGS 84): tz = 4.5 m,
// rz = −0.554″ in this convention (+0.554″ in the position vector one), s = 0.219 ppm. Input and
// results are published to the centimetre, so the check is to the centimetre; a wrong rotation sign
// or a transposed matrix is off by more than a metre.
TEST(SevenParameterShift, ReproducesThePublishedWgs72ToWgs84Example) {
    // Rotations go in as arc seconds, the scale difference as a plain ratio (0.219e-6, not 0.219).
    // By hand: −0.554″ is −2.686e-6 rad, so Y gains 2.686e-6 × 3657660 = 9.82 m plus 0.06 m of
    // scale, the published 9.88 m. Z gains 4.5 m plus 1.14 m of scale, 5.64 m.
    const GeodeticDatum wgs72(Wgs84Ellipsoid(), 0.0, 0.0, 4.5, 0.0, 0.0, -0.554, 0.219e-6);
    double x = 3657660.66, y = 255768.55, z = 5201382.11;
    ASSERT_TRUE(wgs72.ToGlobalCartesian(x, y, z));
    EXPECT_NEAR(x, 3657660.78, 0.01);
    EXPECT_NEAR(y, 255778.43, 0.01);
    EXPECT_NEAR(z, 5201387.75, 0.01);

    // The way back starts from the published result, not from the values just computed, so an
    // error in the first direction cannot cancel out here.
    double bx = 3657660.78, by = 255778.43, bz = 5201387.75;
    ASSERT_TRUE(wgs72.FromGlobalCartesian(bx, by, bz));
    EXPECT_NEAR(bx, 3657660.66, 0.01);
    EXPECT_NEAR(by, 255768.55, 0.01);
    EXPECT_NEAR(bz, 5201382.11, 0.01);
}

TEST(SevenParameterShift, MatchesTheCoordinateFrameFormulaAndIsInvertedExactly) {
    // Large parameters so that a sign or transposition error cannot hide below the tolerance.
    const Xyz t{570.83789, 85.682641, 462.84673};
    // Arc seconds. The third, −5.26″, is 2.55e-5 rad and moves the point on the X axis by about
    // 163 m in Y, so a flipped sign shows up as some 325 m.
    const Xyz r{-4.9984501, -1.5867074, -5.2611106};
    const double s = 3.5610256e-06;
    const GeodeticDatum datum(Grs1980Ellipsoid(), t.x, t.y, t.z, r.x, r.y, r.z, s);
    // The points on an axis each bring in a single column of the rotation matrix, the two general
    // ones mix all terms with differing signs, and the last, near the centre, is moved almost
    // wholly by the translation.
    const Xyz points[] = {{3980000.0, 1050000.0, 4850000.0},
                          {-2700000.0, -4300000.0, 3850000.0},
                          {6378137.0, 0.0, 0.0},
                          {0.0, 0.0, -6356752.0},
                          {12.5, -7.25, 3.0}};
    for (const Xyz& p : points) {
        double x = p.x, y = p.y, z = p.z;
        ASSERT_TRUE(datum.ToGlobalCartesian(x, y, z));
        const Xyz want = HandCoordinateFrameShift(t, r, s, p);
        EXPECT_NEAR(x, want.x, 1e-6);
        EXPECT_NEAR(y, want.y, 1e-6);
        EXPECT_NEAR(z, want.z, 1e-6);
        // Takes the shifted values straight back. Merely negating the seven parameters would not
        // pass: it leaves products such as translation times rotation, up to about 740 m × 3.6e-5
        // = 27 mm, far above the micrometre allowed.
        ASSERT_TRUE(datum.FromGlobalCartesian(x, y, z));
        EXPECT_NEAR(x, p.x, 1e-6);
        EXPECT_NEAR(y, p.y, 1e-6);
        EXPECT_NEAR(z, p.z, 1e-6);
    }
    // The shift of the origin is the translation, exactly.
    double x = 0.0, y = 0.0, z = 0.0;
    // Rotation and scale multiply zero here, so nothing is left to round and exact equality can be
    // asked.
    ASSERT_TRUE(datum.ToGlobalCartesian(x, y, z));
    EXPECT_EQ(x, t.x);
    EXPECT_EQ(y, t.y);
    EXPECT_EQ(z, t.z);
}

TEST(SevenParameterShift, UnshiftedDatumLeavesPointsUnchanged) {
    // Compared with EXPECT_EQ because a datum without a shift must return the very same doubles;
    // even a change in the last bit fails.
    for (const GeodeticDatum* d : {&GlobalFrameDatum(), &Wgs84Datum()}) {
        double x = 3903453.148, y = 368135.313, z = 5012970.305;
        ASSERT_TRUE(d->ToGlobalCartesian(x, y, z));
        EXPECT_EQ(x, 3903453.148);
        EXPECT_EQ(y, 368135.313);
        EXPECT_EQ(z, 5012970.305);
        ASSERT_TRUE(d->FromGlobalCartesian(x, y, z));
        EXPECT_EQ(x, 3903453.148);
        EXPECT_EQ(y, 368135.313);
        EXPECT_EQ(z, 5012970.305);
    }
}

TEST(SevenParameterShift, RotationSetterKeepsTheShiftUpToDate) {
    // Starts without a shift and receives its parameters one setter at a time. A stale rotation
    // would show as about 9.8 m in Y, a stale scale as about 0.8 m in X.
    GeodeticDatum d(Grs1980Ellipsoid());
    d.SetTranslation(Vector3(1.0, 2.0, 3.0));
    d.SetRotation(Vector3(0.0, 0.0, -0.554));
    d.SetScale(0.219e-6);
    double x = 3657660.66, y = 255768.55, z = 5201382.11;
    ASSERT_TRUE(d.ToGlobalCartesian(x, y, z));
    const Xyz want = HandCoordinateFrameShift({1.0, 2.0, 3.0}, {0.0, 0.0, -0.554}, 0.219e-6,
                                              {3657660.66, 255768.55, 5201382.11});
    EXPECT_NEAR(x, want.x, 1e-6);
    EXPECT_NEAR(y, want.y, 1e-6);
    EXPECT_NEAR(z, want.z, 1e-6);
}

TEST(EllipsoidConversions, Grs1980MatchesTheClosedFormulaBothWays) {
    const Ellipsoid& grs80 = Grs1980Ellipsoid();
    const double f = 1.0 / 298.257222101;
    const double e2 = f * (2.0 - f);
    EXPECT_NEAR(grs80.E2(), 0.00669438002290, 1e-14);
    struct Case {
        double latDeg, lonDeg, h;
    };
    const Case cases[] = {{52.15616055555555, 5.3876388888888895, 0.0},
                          {0.0, 0.0, 0.0},
                          {-33.865, 151.209, 58.2},
                          {89.99, -120.0, -30.0},
                          {45.0, 179.5, 8848.0},
                          {-12.5, -77.0, 1500.0}};
    for (const Case& c : cases) {
        const Xyz want = HandGeodeticToCartesian(6378137.0, e2, c.latDeg * kDeg, c.lonDeg * kDeg, c.h);
        double a = c.latDeg * kDeg, b = c.lonDeg * kDeg, h = c.h;
        // Converts in place: latitude, longitude and height go in, and X, Y and Z come back in the
        // same three variables.
        ASSERT_TRUE(grs80.GeodeticToCartesian(a, b, h));
        EXPECT_NEAR(a, want.x, 1e-6);
        EXPECT_NEAR(b, want.y, 1e-6);
        EXPECT_NEAR(h, want.z, 1e-6);

        // Starts from the hand-computed position, so the reverse is judged separately from the
        // forward conversion above.
        double x = want.x, y = want.y, z = want.z;
        ASSERT_TRUE(grs80.CartesianToGeodetic(x, y, z));
        // 1e-12 rad is about 6 µm on the ground. The longitudes stay clear of ±180°, so a plain
        // difference needs no wrapping.
        EXPECT_NEAR(x, c.latDeg * kDeg, 1e-12);
        EXPECT_NEAR(y, c.lonDeg * kDeg, 1e-12);
        EXPECT_NEAR(z, c.h, 1e-6);
    }
    // The pole: X = Y = 0, Z = b + h.
    double a = M_PI / 2, b = 0.0, h = 10.0;
    // M_PI / 2 is not exactly a right angle, so its cosine is about 6e-17 and X comes to a
    // fraction of a nanometre; hence a tolerance instead of equality with zero.
    ASSERT_TRUE(grs80.GeodeticToCartesian(a, b, h));
    EXPECT_NEAR(a, 0.0, 1e-6);
    EXPECT_NEAR(h, 6356752.314140347 + 10.0, 1e-6);
}

TEST(EllipsoidConversions, SemiMinorAxisFormGivesTheSameFlattening) {
    // The last argument makes the second one count as the semi-minor axis b. Then 1/f = a / (a −
    // b) = 6378137 / 21384.6859 = 298.2572.
    const Ellipsoid byAxis(6378137.0, 6356752.314140347, 0, Ellipsoid::kSemiMinorAxis);
    EXPECT_NEAR(byAxis.InverseFlattening(), 298.257222101, 1e-8);
    EXPECT_NEAR(byAxis.E2(), Grs1980Ellipsoid().E2(), 1e-14);
}

TEST(EllipsoidConversions, AmersfoortPivotOnBessel1841) {
    double a = 52.15616055555555 * kDeg, b = 5.3876388888888895 * kDeg, h = 0.0;
    ASSERT_TRUE(Bessel1841().GeodeticToCartesian(a, b, h));
    // The expected coordinates are given to the millimetre, so up to 0.5 mm of the tolerance is
    // their own rounding.
    EXPECT_NEAR(a, 3903453.148, 0.0006);
    EXPECT_NEAR(b, 368135.313, 0.0006);
    EXPECT_NEAR(h, 5012970.305, 0.0006);
}

TEST(EllipsoidConversions, OverwrittenSquaredEccentricityIsUsed) {
    const double e2 = 0.00667437223062;
    Ellipsoid bessel = Bessel1841();
    const double derived = bessel.E2();
    EXPECT_NEAR(derived, 0.006674372231802, 1e-15);
    // Replaces only the squared eccentricity; the semi-major axis must stay as constructed, which
    // the next two checks confirm.
    bessel.SetE2(e2);
    EXPECT_EQ(bessel.E2(), e2);
    EXPECT_EQ(bessel.A(), 6377397.155);

    const double lat = 50.0 * kDeg, lon = 15.0 * kDeg;
    const Xyz want = HandGeodeticToCartesian(6377397.155, e2, lat, lon, 0.0);
    const Xyz withDerived = HandGeodeticToCartesian(6377397.155, derived, lat, lon, 0.0);
    // The two e² values move Z by a few micrometres; the tolerance below tells them apart.
    ASSERT_GT(std::fabs(want.z - withDerived.z), 4e-6);
    double a = lat, b = lon, h = 0.0;
    ASSERT_TRUE(bessel.GeodeticToCartesian(a, b, h));
    EXPECT_NEAR(a, want.x, 1e-7);
    EXPECT_NEAR(b, want.y, 1e-7);
    EXPECT_NEAR(h, want.z, 1e-7);

    // The reverse must use the overwritten value as well: with the derived one the height would be
    // off by about 2 µm, twenty times the tolerance below.
    ASSERT_TRUE(bessel.CartesianToGeodetic(a, b, h));
    EXPECT_NEAR(a, lat, 1e-13);
    EXPECT_NEAR(b, lon, 1e-13);
    EXPECT_NEAR(h, 0.0, 1e-7);
}

TEST(EllipsoidConversions, NonFiniteOrOutOfRangeInputFailsAndLeavesValuesUnchanged) {
    const GeodeticDatum shifted(Grs1980Ellipsoid(), 1.0, 2.0, 3.0, 0.1, 0.2, 0.3, 1e-6);
    const double bad[] = {kNaN, kInf, -kInf};
    for (int slot = 0; slot < 3; ++slot) {
        for (double v : bad) {
            // The two slots left alone stay finite and acceptable both as angles with a height and
            // as Cartesian metres, so a refusal can come only from the bad value.
            double in[3] = {0.5, 0.1, 10.0};
            in[slot] = v;
            for (int op = 0; op < 4; ++op) {
                double a = in[0], b = in[1], c = in[2];
                bool ok = true;
                switch (op) {
                    case 0: ok = Grs1980Ellipsoid().GeodeticToCartesian(a, b, c); break;
                    case 1: ok = Grs1980Ellipsoid().CartesianToGeodetic(a, b, c); break;
                    case 2: ok = shifted.ToGlobalCartesian(a, b, c); break;
                    default: ok = shifted.FromGlobalCartesian(a, b, c); break;
                }
                EXPECT_FALSE(ok) << "operation " << op << " slot " << slot << " value " << v;
                // Compares bytes because NaN is unequal to itself, so an untouched NaN would fail
                // an ordinary equality check.
                EXPECT_TRUE(std::memcmp(&a, &in[0], sizeof a) == 0 &&
                            std::memcmp(&b, &in[1], sizeof b) == 0 &&
                            std::memcmp(&c, &in[2], sizeof c) == 0);
            }
        }
    }
    // A latitude beyond the pole is refused rather than wrapped.
    double a = 1.6, b = 0.0, c = 0.0;
    // 1.6 rad is just past π/2 = 1.5708, about 91.7°.
    EXPECT_FALSE(Grs1980Ellipsoid().GeodeticToCartesian(a, b, c));
    EXPECT_EQ(a, 1.6);
    // Finite input whose result overflows is refused too.
    const GeodeticDatum doubling(Grs1980Ellipsoid(), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0);
    // A scale difference of 1 doubles each coordinate, and 2e308 exceeds the largest double, about
    // 1.8e308.
    double x = 1e308, y = 1e308, z = 1e308;
    EXPECT_FALSE(doubling.ToGlobalCartesian(x, y, z));
    EXPECT_EQ(x, 1e308);
}

// A parameter that is not finite (an infinite scale difference makes 1 / (1 + s) zero, which
// would send every point to T) fails both directions, at the origin and elsewhere, and leaves the
// values as they were.
TEST(SevenParameterShift, NonFiniteParametersFailBothWays) {
    // Holds just the parameters that vary; the others are fixed finite values, so each set has
    // exactly one bad parameter.
    struct Set {
        const char* what;
        double tx, rx, rz, s;
    };
    const Set sets[] = {
        {"s = +inf", 1.0, 0.1, 0.3, kInf},   {"s = -inf", 1.0, 0.1, 0.3, -kInf},
        {"s = NaN", 1.0, 0.1, 0.3, kNaN},    {"tx = +inf", kInf, 0.1, 0.3, 1e-6},
        {"tx = NaN", kNaN, 0.1, 0.3, 1e-6},  {"rx = +inf", 1.0, kInf, 0.3, 1e-6},
        {"rz = NaN", 1.0, 0.1, kNaN, 1e-6},  {"rx = -inf", 1.0, -kInf, 0.3, 1e-6},
    };
    // The origin is tested separately because its zero coordinates multiply the rotation and scale
    // terms, so a bad parameter may act differently there than at a point near the Earth's
    // surface.
    const Xyz points[] = {{0.0, 0.0, 0.0}, {3904046.178, 368161.317, 5013449.058}};
    for (const Set& set : sets) {
        // Construction accepts the bad parameter; the failure is expected from the conversions.
        const GeodeticDatum datum(Grs1980Ellipsoid(), set.tx, 2.0, 3.0, set.rx, 0.2, set.rz, set.s);
        for (const Xyz& p : points) {
            for (const bool toGlobal : {true, false}) {
                double x = p.x, y = p.y, z = p.z;
                const bool ok = toGlobal ? datum.ToGlobalCartesian(x, y, z) : datum.FromGlobalCartesian(x, y, z);
                EXPECT_FALSE(ok) << set.what << (toGlobal ? " to global" : " from global") << " at " << p.x
                                 << ": gave " << x << " " << y << " " << z;
                // Plain equality is enough here, since the input points are finite and a NaN
                // written into them would compare unequal.
                EXPECT_TRUE(x == p.x && y == p.y && z == p.z) << set.what;
            }
        }
    }
}

}  // namespace
}  // namespace datumshift
