/*
 * Checks the Malaysian datums against expected values worked out apart from the library, from the
 * published numbers and closed formulas. A name picks one of two classes: the seven-parameter one,
 * fed by a shared set of frames that is built once, or the polynomial one, fed by the GRS 1980
 * frame alone. Points go through Transform in place: directions 0 and 1 map Cartesian to
 * Cartesian, 2 turns latitude, longitude and height into Cartesian, and 3 turns them back. Failure
 * tests also look at whether the input survived. The last test repeats the seven-parameter checks
 * through the loaded plugin, which uses parameter sets of its own.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>

#include <gtest/gtest.h>

#include "datums/closed_form/malaysian_helmert_datum.h"
#include "datums/closed_form/named_geodetic_datum.h"
#include "datums/polynomial/malaysian_polynomial_datum.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"
#include "support/hand_geodesy.h"
#include "support/plugin.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using test::ClosedFromXyz;
using test::ClosedToXyz;
using test::EllipsoidParams;
using test::kGrs1980;
using test::Llh;
using test::Rad;
using test::Xyz;

// The two ellipsoids share their flattening and differ by 5.507 m in the semi-major axis. Using
// the wrong one therefore moves a Cartesian result by metres, against a tolerance of 1e-6 m.
constexpr EllipsoidParams kEverestBorneo{6377298.556, 300.8017};
constexpr EllipsoidParams kEverestPeninsular{6377304.063, 300.8017};

// Translations are in metres and rotations in arc-seconds. The scale s is a plain fraction, not
// parts per million, because it is added to 1 as it stands.
struct Seven {
    double tx, ty, tz, rx, ry, rz, s;
};

// The published sets: global to local first, local to global second.
constexpr Seven kMrt48ToLocal{381.46888, -777.31353, 88.68038, 2.63189, 2.07355, -12.11994,
                              2.4859000000000003e-07};
constexpr Seven kMrt48ToGlobal{-381.42407, 777.33682, -88.66677, -2.63177, -2.0737, 12.11991,
                               -2.4859000000000003e-07};
constexpr Seven kSabahToLocal{596.08297, -624.51105, 2.77458, -1.44639, -0.88308, 1.82849,
                              -1.045511e-05};
// Not the exact negation of the first set: 596.08297 stands against -596.09491. Flipping the signs
// of one set instead of keeping both would be about 12 mm off in the X translation alone.
constexpr Seven kSabahToGlobal{-596.09491, 624.51262, -2.7815, 1.4464, 0.88308, -1.82849,
                               1.045516e-05};
constexpr Seven kSarawakToLocal{519.24719, -676.1241, 83.69672, 1.2844, -0.51514, 4.79005,
                                -9.394500000000001e-06};
constexpr Seven kSarawakToGlobal{-519.26763, 676.11908, -83.69458, -1.28439, 0.51517, -4.79004,
                                 9.39456e-06};

// The frames the datums are configured from, built here the way the library's start-up builds
// them; they outlive every datum of the test program.
struct Frames {
    // Static, because the default member initialisers below call it while the object is still
    // being built.
    static NamedGeodeticDatum Make(const char16_t* name, const Ellipsoid& e, const Seven& p) {
        return NamedGeodeticDatum(name, e, p.tx, p.ty, p.tz, p.rx, p.ry, p.rz, p.s);
    }
    // Both ellipsoids must stay above the datums that read them, since members are initialised in
    // the order of their declaration.
    Ellipsoid borneo{kEverestBorneo.a, kEverestBorneo.inverseFlattening};
    Ellipsoid peninsular{kEverestPeninsular.a, kEverestPeninsular.inverseFlattening};
    GeodeticDatum reference{Ellipsoid(kGrs1980.a, kGrs1980.inverseFlattening)};
    NamedGeodeticDatum mrt48ToLocal = Make(u"MRT48", peninsular, kMrt48ToLocal);
    NamedGeodeticDatum mrt48ToGlobal = Make(u"MRT48", peninsular, kMrt48ToGlobal);
    NamedGeodeticDatum sabahToLocal = Make(u"BT68(SABAH)", borneo, kSabahToLocal);
    NamedGeodeticDatum sabahToGlobal = Make(u"BT68(SABAH)", borneo, kSabahToGlobal);
    NamedGeodeticDatum sarawakToLocal = Make(u"BT68(SARAWAK)", borneo, kSarawakToLocal);
    NamedGeodeticDatum sarawakToGlobal = Make(u"BT68(SARAWAK)", borneo, kSarawakToGlobal);

    // The order is positional: Sabah, Sarawak, MRT48, each with the set towards the local datum
    // first. All six pointers have the same type, so the compiler would accept a swapped pair.
    // They point into this object, which must stay in place while a datum uses them.
    MalaysianHelmertSets Sets() const {
        return {&sabahToLocal,    &sabahToGlobal, &sarawakToLocal,
                &sarawakToGlobal, &mrt48ToLocal,  &mrt48ToGlobal};
    }
};

// Built on the first call and shared from then on. It is returned by reference because Sets()
// hands out addresses of members; those of a temporary copy would dangle.
const Frames& SharedFrames() {
    static const Frames frames;
    return frames;
}

// The seven-parameter datums and the polynomial datums are two classes; each is handed every name.
std::unique_ptr<MalaysianHelmertDatum> MakeHelmertDatum(const char16_t* name) {
    return std::make_unique<MalaysianHelmertDatum>(name, SharedFrames().Sets());
}
std::unique_ptr<MalaysianPolynomialDatum> MakePolynomialDatum(const char16_t* name) {
    return std::make_unique<MalaysianPolynomialDatum>(name, SharedFrames().reference);
}
// The class whose mode the name belongs to.
std::unique_ptr<LocalDatum> MakeDatum(const char16_t* name) {
    // The view makes == compare characters. On the bare pointers it would compare addresses.
    const std::u16string_view n(name);
    if (n == u"GDM2009" || n == u"GDM2006") {
        return MakePolynomialDatum(name);
    }
    // Unknown names end up here too, so the caller may receive a datum whose status is
    // DATUM_S_FALSE.
    return MakeHelmertDatum(name);
}

// out = T + (1 + s) · R · in, R in the coordinate frame convention, rotations in arc-seconds.
Xyz CoordinateFrame(const Seven& p, const Xyz& in) {
    // Radians in one arc-second, π / (180 · 3600).
    const double k = 4.84813681109536e-6;
    const double rx = p.rx * k, ry = p.ry * k, rz = p.rz * k;
    // For Sabah this is 1 − 1.045511e-05, which shortens an earth radius by about 67 m.
    const double m = 1.0 + p.s;
    // The rotation is linearised: sines become the angles and cosines become 1. The tests depend
    // on this form. The MRT48 rz of −12.12" is 5.876e-5 rad, and its neglected cosine term, rz²/2
    // times some 6.2e6 m, is about 1 cm, so a full rotation matrix would miss the 1e-6 m
    // tolerance.
    return {p.tx + m * (in.x + rz * in.y - ry * in.z), p.ty + m * (-rz * in.x + in.y + rx * in.z),
            p.tz + m * (ry * in.x - rx * in.y + in.z)};
}

// Overwrites v with the result. The direction is a plain int so that tests can also pass values
// such as 4 and -1.
bool Apply(LocalDatum& d, Xyz& v, int direction) {
    return d.Transform(v.x, v.y, v.z, static_cast<TransformDirection>(direction), u"");
}

TEST(MalaysianDatumTest, ConfiguresByExactName) {
    struct Case {
        const char16_t* name;
        DatumStatus status;
        bool polynomial;
    };
    // The refused names are near misses: "mrt48" differs in case alone and "GDM2000" in one digit,
    // so ignoring case or matching a prefix would show up here.
    const Case cases[] = {
        {u"BT68(SABAH)", DATUM_OK, false}, {u"BT68(SARAWAK)", DATUM_OK, false},
        {u"MRT48", DATUM_OK, false},       {u"GDM2009", DATUM_OK, true},
        {u"GDM2006", DATUM_OK, true},      {u"mrt48", DATUM_S_FALSE, false},
        {u"GDM2000", DATUM_S_FALSE, false}, {u"", DATUM_S_FALSE, false},
    };
    // A name is accepted by the class of its mode only; the other class leaves DATUM_S_FALSE.
    for (const Case& c : cases) {
        // The subtraction yields the row index because c is a reference into the array; with a
        // copy it would be meaningless. The index is reported because a char16_t name does not
        // print as text on a narrow stream.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(MakeHelmertDatum(c.name)->GetStatus(), c.polynomial ? DATUM_S_FALSE : c.status);
        EXPECT_EQ(MakePolynomialDatum(c.name)->GetStatus(), c.polynomial ? c.status : DATUM_S_FALSE);
    }
}

TEST(MalaysianDatumTest, UnknownNameRefusesEveryDirection) {
    const std::unique_ptr<LocalDatum> datums[] = {MakeHelmertDatum(u"BT68(BRUNEI)"),
                                                  MakePolynomialDatum(u"BT68(BRUNEI)")};
    for (const auto& datum : datums) {
        // Stops here if the name was accepted, since the refusals below would then prove nothing.
        ASSERT_EQ(datum->GetStatus(), DATUM_S_FALSE);
        for (int direction = 0; direction < 4; ++direction) {
            // As Cartesian metres this lies near 4° N, 103.6° E, an ordinary point of the region.
            // It is set afresh for each direction, and the comparisons are exact because a refusal
            // may not alter even the last bit.
            Xyz v{-1500000.0, 6190000.0, 440000.0};
            EXPECT_FALSE(Apply(*datum, v, direction)) << direction;
            EXPECT_EQ(v.x, -1500000.0);
            EXPECT_EQ(v.y, 6190000.0);
            EXPECT_EQ(v.z, 440000.0);
        }
    }
}

TEST(MalaysianDatumTest, DirectionFourFailsInBothModesAndLeavesTheValues) {
    for (const char16_t* name : {u"MRT48", u"GDM2009"}) {
        const auto datum = MakeDatum(name);
        // One value just above the range and one below it, so a check of the upper bound alone is
        // not enough.
        for (int direction : {4, -1}) {
            Xyz v{-1500000.0, 6190000.0, 440000.0};
            EXPECT_FALSE(Apply(*datum, v, direction));
            EXPECT_EQ(v.x, -1500000.0);
            EXPECT_EQ(v.y, 6190000.0);
            EXPECT_EQ(v.z, 440000.0);
        }
    }
}

// Directions 0 and 1 of the seven-parameter datums apply their first and second set.
TEST(MalaysianDatumTest, SevenParameterDirectionsApplyTheirOwnSet) {
    struct Case {
        const char16_t* name;
        Seven toLocal, toGlobal;
        Llh where;
    };
    const Case cases[] = {
        {u"MRT48", kMrt48ToLocal, kMrt48ToGlobal, {3.1, 101.7, 60.0}},
        {u"BT68(SABAH)", kSabahToLocal, kSabahToGlobal, {5.9, 116.1, 25.0}},
        {u"BT68(SARAWAK)", kSarawakToLocal, kSarawakToGlobal, {1.55, 110.35, 15.0}},
    };
    for (const Case& c : cases) {
        const auto datum = MakeDatum(c.name);
        // The same start serves both directions, so this is no round trip. Direction 1 is given a
        // point that was never shifted to the local frame, which does not matter because the
        // formula holds for any vector.
        const Xyz start = ClosedToXyz(kGrs1980, c.where);
        for (int direction : {0, 1}) {
            const Xyz expected = CoordinateFrame(direction == 0 ? c.toLocal : c.toGlobal, start);
            Xyz v = start;
            ASSERT_TRUE(Apply(*datum, v, direction));
            // A micrometre is roughly a thousand times the spacing of doubles at 6e6 m, which
            // leaves room for rounding but not for a wrong parameter.
            EXPECT_NEAR(v.x, expected.x, 1e-6);
            EXPECT_NEAR(v.y, expected.y, 1e-6);
            EXPECT_NEAR(v.z, expected.z, 1e-6);
        }
    }
}

// Directions 2 and 3 use the Everest ellipsoid of the datum's own sets.
TEST(MalaysianDatumTest, SevenParameterGeodeticConversionsUseTheEverestEllipsoid) {
    struct Case {
        const char16_t* name;
        EllipsoidParams ellipsoid;
        Llh where;
    };
    const Case cases[] = {
        {u"MRT48", kEverestPeninsular, {3.1, 101.7, 60.0}},
        {u"MRT48", kEverestPeninsular, {6.45, 100.2, -20.0}},
        {u"BT68(SABAH)", kEverestBorneo, {5.9, 116.1, 25.0}},
        {u"BT68(SARAWAK)", kEverestBorneo, {1.55, 110.35, 900.0}},
    };
    for (const Case& c : cases) {
        const auto datum = MakeDatum(c.name);
        const Xyz expected = ClosedToXyz(c.ellipsoid, c.where);
        // For direction 2 the three slots hold latitude and longitude in radians and the height in
        // metres.
        Xyz v{Rad(c.where.latDeg), Rad(c.where.lonDeg), c.where.h};
        ASSERT_TRUE(Apply(*datum, v, 2));
        EXPECT_NEAR(v.x, expected.x, 1e-6);
        EXPECT_NEAR(v.y, expected.y, 1e-6);
        EXPECT_NEAR(v.z, expected.z, 1e-6);

        // Starts from the output of direction 2, so this half checks that the pair is consistent
        // on one ellipsoid.
        ASSERT_TRUE(Apply(*datum, v, 3));
        // 1e-12 rad is about 6 µm on the ground.
        EXPECT_NEAR(v.x, Rad(c.where.latDeg), 1e-12);
        EXPECT_NEAR(v.y, Rad(c.where.lonDeg), 1e-12);
        EXPECT_NEAR(v.z, c.where.h, 1e-6);
    }
}

// The published rows (c0, c1, c2, c3) of P = c0 + c1·φ° + c2·λ° + c3·φ°·λ°.
struct Rows {
    double latitude[4], longitude[4], height[4];
};
constexpr Rows kGdm2009{{-0.283779333, -0.277188297, 0.003178903, 0.002601797},
                        {-1.010584241, -0.56136927, 0.009333696, 0.005304495},
                        {0.477911537, 0.16133548, -0.004183096, -0.001619512}};
constexpr Rows kGdm2006{{-0.020042098, -0.336984026, 0.000748813, 0.003186699},
                        {-1.406289892, -0.486408852, 0.013425156, 0.004604573},
                        {0.509956178, -0.015410494, -0.004768636, 0.000142321}};

// Takes degrees, not radians, and returns the raw row value; callers divide by 30 for latitude and
// longitude but not for height. The array reference rejects a row of any length but four at
// compile time.
double P(const double (&c)[4], double latDeg, double lonDeg) {
    return c[0] + c[1] * latDeg + c[2] * lonDeg + c[3] * latDeg * lonDeg;
}

// Direction 0 moves latitude and longitude by P / 30 arc-seconds and the height by P metres,
// P evaluated at the global point; at 4° N, 110° E for GDM2009 that is
// P_latitude(4, 110) = −0.283779333 − 0.277188297·4 + 0.003178903·110 + 0.002601797·440.
TEST(MalaysianDatumTest, PolynomialCorrectionsOfDirectionZero) {
    struct Case {
        const char16_t* name;
        const Rows& rows;
        Llh where;
    };
    const Case cases[] = {
        {u"GDM2009", kGdm2009, {4.0, 110.0, 35.0}},
        {u"GDM2009", kGdm2009, {1.35, 103.9, -8.0}},
        {u"GDM2006", kGdm2006, {4.0, 110.0, 35.0}},
        {u"GDM2006", kGdm2006, {6.1, 116.4, 1200.0}},
    };
    // The sum is written out so that P itself is checked before the cases rely on it. It comes to
    // about 0.10194, and divided by 30 that is 0.0034", some 10 cm northwards.
    const double gdm2009Lat4x110 =
        -0.283779333 - 0.277188297 * 4 + 0.003178903 * 110 + 0.002601797 * 440;
    EXPECT_DOUBLE_EQ(P(kGdm2009.latitude, 4.0, 110.0), gdm2009Lat4x110);

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        const auto datum = MakeDatum(c.name);
        const Llh& p = c.where;
        Xyz v = ClosedToXyz(kGrs1980, p);
        ASSERT_TRUE(Apply(*datum, v, 0));
        const Llh out = ClosedFromXyz(kGrs1980, v);
        // The closed formulas agree with the library's conversions to a few 1e-11 arc-seconds.
        EXPECT_NEAR((out.latDeg - p.latDeg) * 3600.0, P(c.rows.latitude, p.latDeg, p.lonDeg) / 30.0,
                    1e-9);
        EXPECT_NEAR((out.lonDeg - p.lonDeg) * 3600.0,
                    P(c.rows.longitude, p.latDeg, p.lonDeg) / 30.0, 1e-9);
        // The height takes P undivided. For GDM2009 at 4° N, 110° E it is about −0.0495 m, so 35 m
        // becomes roughly 34.9505 m.
        EXPECT_NEAR(out.h - p.h, P(c.rows.height, p.latDeg, p.lonDeg), 1e-7);
    }
}

TEST(MalaysianDatumTest, PolynomialDatumsRoundTripWithinTheIterationTolerance) {
    const Llh points[] = {
        {4.0, 110.0, 35.0}, {1.45, 103.75, 12.0}, {6.4, 100.15, 0.0},
        {5.98, 116.07, 2500.0}, {2.3, 111.8, -25.0}, {3.15, 101.7, 80.0},
    };
    for (const char16_t* name : {u"GDM2006", u"GDM2009"}) {
        const auto datum = MakeDatum(name);
        for (const Llh& p : points) {
            SCOPED_TRACE(testing::Message() << p.latDeg << ", " << p.lonDeg);
            Xyz v = ClosedToXyz(kGrs1980, p);
            ASSERT_TRUE(Apply(*datum, v, 0));
            // The polynomials are evaluated at the global point, which is the unknown in this
            // direction, so the result is only as close as the iteration gets.
            ASSERT_TRUE(Apply(*datum, v, 1));
            const Llh back = ClosedFromXyz(kGrs1980, v);
            // 1e-5" is about 0.3 mm. The GDM2009 latitude correction at the first point is some
            // 340 times larger, so a direction 1 that did nothing would not pass.
            EXPECT_NEAR(back.latDeg * 3600.0, p.latDeg * 3600.0, 1e-5);
            EXPECT_NEAR(back.lonDeg * 3600.0, p.lonDeg * 3600.0, 1e-5);
            EXPECT_NEAR(back.h, p.h, 0.0001);
        }
    }
}

// Polynomial-mode directions 2 and 3 are plain conversions on the global frame's ellipsoid.
TEST(MalaysianDatumTest, PolynomialGeodeticConversionsStayOnTheGlobalEllipsoid) {
    const auto datum = MakeDatum(u"GDM2006");
    // A correction slipping into direction 2 would be visible here: the GDM2006 height polynomial
    // is about 0.023 m at this point.
    const Llh p{2.75, 101.5, 45.0};
    const Xyz expected = ClosedToXyz(kGrs1980, p);
    Xyz v{Rad(p.latDeg), Rad(p.lonDeg), p.h};
    ASSERT_TRUE(Apply(*datum, v, 2));
    EXPECT_NEAR(v.x, expected.x, 1e-6);
    EXPECT_NEAR(v.y, expected.y, 1e-6);
    EXPECT_NEAR(v.z, expected.z, 1e-6);
    ASSERT_TRUE(Apply(*datum, v, 3));
    EXPECT_NEAR(v.x, Rad(p.latDeg), 1e-12);
    EXPECT_NEAR(v.y, Rad(p.lonDeg), 1e-12);
    EXPECT_NEAR(v.z, p.h, 1e-6);
}

// A conversion that fails is reported, in every direction and both modes.
TEST(MalaysianDatumTest, NonFiniteCoordinatesFail) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const char16_t* name : {u"MRT48", u"GDM2009"}) {
        const auto datum = MakeDatum(name);
        for (int direction = 0; direction < 4; ++direction) {
            for (double bad : {nan, inf}) {
                Xyz v{bad, 1.0, 2.0};
                EXPECT_FALSE(Apply(*datum, v, direction)) << direction;
                // The first value cannot be compared for the NaN case, as NaN is unequal even to
                // itself, so an intact neighbour is checked instead.
                EXPECT_EQ(v.y, 1.0);
            }
        }
    }
}

TEST(MalaysianDatumTest, InverseCorrectionNeedsPolynomials) {
    // A name from the other mode leaves this class without polynomials. The correction is called
    // directly, so its own refusal is tested and not that of Transform.
    const auto datum = MakePolynomialDatum(u"MRT48");
    double lat = Rad(3.0), lon = Rad(101.0), h = 10.0;
    EXPECT_FALSE(datum->InverseCorrection(lat, lon, h));
    // Exact equality works because the same call to Rad gives the same bits.
    EXPECT_EQ(lat, Rad(3.0));
}


// The catalogue builds its own Everest ellipsoids and parameter sets: through the loaded plugin
// each seven-parameter datum applies the published first set towards the local datum, the second
// one back, and converts on its own Everest ellipsoid.
TEST(MalaysianCatalogue, PluginDatumsCarryThePublishedSetsAndEllipsoids) {
    // Declared before the plugin, so the folder is set up first and removed last.
    test::DataFolderFixture data;
    test::Plugin plugin;
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    struct Case {
        const char* name;
        Seven toLocal, toGlobal;
        EllipsoidParams ellipsoid;
        Llh where;
    };
    const Case cases[] = {
        {"MRT48", kMrt48ToLocal, kMrt48ToGlobal, kEverestPeninsular, {3.1, 101.7, 60.0}},
        {"BT68(SABAH)", kSabahToLocal, kSabahToGlobal, kEverestBorneo, {5.9, 116.1, 25.0}},
        {"BT68(SARAWAK)", kSarawakToLocal, kSarawakToGlobal, kEverestBorneo, {1.55, 110.35, 15.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Xyz start = ClosedToXyz(kGrs1980, c.where);
        for (int direction : {0, 1}) {
            const Xyz expected = CoordinateFrame(direction == 0 ? c.toLocal : c.toGlobal, start);
            Xyz v = start;
            ASSERT_EQ(plugin.TransformDatum(c.name, direction, &v.x, &v.y, &v.z, nullptr, nullptr), 1);
            EXPECT_NEAR(v.x, expected.x, 1e-6) << direction;
            EXPECT_NEAR(v.y, expected.y, 1e-6) << direction;
            EXPECT_NEAR(v.z, expected.z, 1e-6) << direction;
        }
        // The same numbers now mean a point on the local Everest ellipsoid, whereas start above
        // read them on GRS 1980.
        const Xyz expected = ClosedToXyz(c.ellipsoid, c.where);
        Xyz v{Rad(c.where.latDeg), Rad(c.where.lonDeg), c.where.h};
        ASSERT_EQ(plugin.TransformDatum(c.name, 2, &v.x, &v.y, &v.z, nullptr, nullptr), 1);
        EXPECT_NEAR(v.x, expected.x, 1e-6);
        EXPECT_NEAR(v.y, expected.y, 1e-6);
        EXPECT_NEAR(v.z, expected.z, 1e-6);
    }
}

}  // namespace
}  // namespace datumshift
