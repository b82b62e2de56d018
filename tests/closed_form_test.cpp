// The closed-form datums: Amersfoort (pivot shift), Soldner Netz88 (frame shift then pivot shift)
// and S-JTSK (one published parameter set per direction), checked against hand arithmetic.

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "datums/closed_form/amersfoort_datum.h"
#include "datums/closed_form/sjtsk_datum.h"
#include "datums/closed_form/soldner_datum.h"
#include "geodesy/shared_frames.h"
#include "support/hand_geodesy.h"

namespace datumshift {
namespace {

using test::Distance;
using test::HandCoordinateFrameShift;
using test::HandGeodeticToCartesian;
using test::Xyz;

// Checks each datum against an independent calculation: a test builds a global point, runs it
// through the datum, and compares the result with the hand-written geodesy helpers or with the
// starting bits. The datums are shared static objects built on first use, so the tests reuse the
// same instances and rely on Transform giving the same answer each time. Apply is the common way
// in; it overwrites its point, so tests keep a copy of the start. Tolerances carry meaning: upper
// bounds check the formula, while lower bounds on round trips prove that the two directions are
// not exact inverses.
constexpr double kDeg = 0.017453292519943295;
// The hand-written shift takes rotations in arc seconds, while the Amersfoort parameters hold
// radians; this factor (180 / pi * 3600) joins the two.
constexpr double kArcSecPerRad = 206264.80624709636;
constexpr double kBesselA = 6377397.155;

// The datums live for the whole test program, as the built-in ones do for the library.
AmersfoortDatum& Amersfoort2004() {
    // Built once, on the first call, so no datum is constructed during static initialisation and
    // later calls return the same object.
    static AmersfoortDatum d(u"Amersfoort2004", Amersfoort2004Parameters());
    return d;
}
AmersfoortDatum& Amersfoort2008() {
    static AmersfoortDatum d(u"Amersfoort2008", Amersfoort2008Parameters());
    return d;
}
SoldnerDatum& SoldnerNetz88() {
    static SoldnerDatum d(u"Soldner Netz88");
    return d;
}
SjtskDatum& Sjtsk(int which) {
    // The first call with any index builds all three datums, since the three statics are
    // initialised together. An index other than 0 or 1 selects SJTSK_SK.
    static SjtskDatum s(u"S_JTSK");
    static SjtskDatum s05(u"S_JTSK05");
    static SjtskDatum sk(u"SJTSK_SK");
    return which == 0 ? s : which == 1 ? s05 : sk;
}

std::vector<LocalDatum*> AllSix() {
    return {&Amersfoort2004(), &Amersfoort2008(), &SoldnerNetz88(), &Sjtsk(0), &Sjtsk(1), &Sjtsk(2)};
}

// Global Cartesian coordinates of a GRS 1980 point given in degrees.
Xyz GlobalPoint(double latDeg, double lonDeg, double h) {
    // The helper wants the squared eccentricity, which follows from the flattening as e2 = f(2 -
    // f). Latitude and longitude are turned into radians, and the height stays in metres.
    const double f = 1.0 / 298.257222101;
    return HandGeodeticToCartesian(6378137.0, f * (2.0 - f), latDeg * kDeg, lonDeg * kDeg, h);
}

// Transforms p in place and returns the datum's verdict. The direction is a plain int so that
// tests can loop over 0 to 3 and also pass values outside the enumeration.
bool Apply(LocalDatum& d, Xyz& p, int direction) {
    return d.Transform(p.x, p.y, p.z, static_cast<TransformDirection>(direction), u"");
}

Xyz ToXyz(const Vector3& v) { return {v.x, v.y, v.z}; }

void ExpectNear(const Xyz& got, const Xyz& want, double tol) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// Compares bytes rather than values, so a NaN matches its own unchanged copy, which == would deny,
// and 0.0 differs from -0.0. This works because Xyz is just three doubles, with no padding between
// them.
bool SameBits(const Xyz& p, const Xyz& q) { return std::memcmp(&p, &q, sizeof p) == 0; }

// ---------------------------------------------------------------------------------------------
// Behaviour shared by the six datums.

TEST(ClosedFormDatums, SetUpSucceedsAndBaseOperationsAnswerAsDefaults) {
    for (LocalDatum* d : AllSix()) {
        // Narrows each UTF-16 unit to a char for the trace message, which is readable only while
        // the datum names stay plain ASCII.
        SCOPED_TRACE(std::string(d->Name().begin(), d->Name().end()));
        EXPECT_EQ(d->GetStatus(), DATUM_OK);
        std::u16string source, target, local;
        ASSERT_TRUE(d->GetNames(source, target, local));
        EXPECT_EQ(source, u"WGS84");
        EXPECT_EQ(target, d->Name());
        EXPECT_EQ(local, u"WGS84");
        // Marker values: the call reports failure, and the first of them must still be 1
        // afterwards, so a refusal does not write to that output.
        double v[4] = {1, 2, 3, 4};
        EXPECT_FALSE(d->GetEllipsoids(&v[0], &v[1], &v[2], &v[3]));
        EXPECT_EQ(v[0], 1.0);
        EXPECT_TRUE(d->GetDataFile().empty());
    }
}

TEST(ClosedFormDatums, UnknownDirectionsFailAndLeaveCoordinatesUnchanged) {
    for (LocalDatum* d : AllSix()) {
        // The four valid directions are 0 to 3, so 4 is the first value past the end, -1 lies just
        // below the range and 7 lies well beyond it.
        for (int direction : {4, -1, 7}) {
            const Xyz start = GlobalPoint(50.0, 10.0, 100.0);
            Xyz p = start;
            EXPECT_FALSE(Apply(*d, p, direction)) << "direction " << direction;
            EXPECT_TRUE(SameBits(p, start));
        }
    }
}

TEST(ClosedFormDatums, NonFiniteCoordinatesFailAndLeaveCoordinatesUnchanged) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (LocalDatum* d : AllSix()) {
        for (int direction = 0; direction < 4; ++direction) {
            // Each start spoils a different coordinate, so a check that looked at only one or two
            // of them would be caught. The other values are finite and plausible as radians,
            // leaving the bad one as the reason for refusal.
            for (const Xyz& start : {Xyz{nan, 1.0, 1.0}, Xyz{0.5, inf, 1.0}, Xyz{0.5, 0.1, -inf}}) {
                Xyz p = start;
                EXPECT_FALSE(Apply(*d, p, direction)) << "direction " << direction;
                EXPECT_TRUE(SameBits(p, start));
            }
        }
    }
}

// The direct form the exports call gives what Transform gives, bit for bit, for every direction
// (unknown ones too), for geodetic and Cartesian input, for non-finite input and for a datum whose
// set-up failed; on failure it leaves the values as they were.
TEST(ClosedFormDatums, DirectTransformGivesWhatTransformGives) {
    AmersfoortParameters broken = Amersfoort2008Parameters();
    // A latitude of 100 is out of range in degrees and in radians alike, so the pivot cannot be
    // converted and this datum must refuse through both call forms.
    broken.pivotLatitude = 100.0;
    AmersfoortDatum failed(u"Amersfoort failed set-up", broken);
    std::vector<LocalDatum*> datums = AllSix();
    datums.push_back(&failed);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each start goes through all directions, so Cartesian points are also read as angles and the
    // geodetic triple is also read as metres. Both forms must agree even on such unsuitable input.
    const Xyz starts[] = {GlobalPoint(52.0, 5.0, 40.0), GlobalPoint(50.0, 14.0, 300.0),
                          {52.0 * kDeg, 5.0 * kDeg, 40.0}, {nan, 1.0, 1.0}, {0.0, 0.0, 0.0}};
    for (LocalDatum* d : datums) {
        SCOPED_TRACE(std::string(d->Name().begin(), d->Name().end()));
        // Direct() returns a plain function pointer that takes the datum as its first argument, so
        // it has to be non-null before the loop calls through it.
        ASSERT_NE(d->Direct(), nullptr);
        for (int direction = -1; direction <= 4; ++direction) {
            for (const Xyz& start : starts) {
                Xyz viaTransform = start;
                Xyz viaDirect = start;
                const bool transformed = Apply(*d, viaTransform, direction);
                const bool direct = d->Direct()(*d, viaDirect.x, viaDirect.y, viaDirect.z,
                                                static_cast<TransformDirection>(direction));
                EXPECT_EQ(direct, transformed) << "direction " << direction;
                // After a failure the direct result is held against the start rather than against
                // viaTransform, so a form that spoiled its values cannot pass merely because both
                // did the same.
                EXPECT_TRUE(SameBits(viaDirect, transformed ? viaTransform : start)) << "direction " << direction;
            }
        }
    }
}

TEST(ClosedFormDatums, GeodeticRoundTripOnTheLocalEllipsoid) {
    for (LocalDatum* d : AllSix()) {
        const Xyz start{52.15616055555555 * kDeg, 5.3876388888888895 * kDeg, 0.0};
        Xyz p = start;
        ASSERT_TRUE(Apply(*d, p, LocalGeodeticToCartesian));
        ASSERT_TRUE(Apply(*d, p, LocalCartesianToGeodetic));
        // Angles are in radians: 1e-12 on an Earth radius of about 6.4e6 m is roughly 6
        // micrometres on the ground. The height is compared in metres, hence the looser figure.
        EXPECT_NEAR(p.x, start.x, 1e-12);
        EXPECT_NEAR(p.y, start.y, 1e-12);
        EXPECT_NEAR(p.z, start.z, 1e-6);
    }
}

// ---------------------------------------------------------------------------------------------
// Amersfoort.

TEST(AmersfoortDatum, PivotsMatchThePublishedValues) {
    const Xyz localPivot{3903453.148, 368135.313, 5012970.305};
    // The published pivots are rounded to the millimetre, so they may be off by up to 0.0005 m;
    // 0.0006 allows for that and little more. It still separates the two global pivots, which
    // differ by 5 to 7 mm on each axis.
    ExpectNear(ToXyz(Amersfoort2004().LocalPivot()), localPivot, 0.0006);
    ExpectNear(ToXyz(Amersfoort2008().LocalPivot()), localPivot, 0.0006);
    ExpectNear(ToXyz(Amersfoort2004().GlobalPivot()), {3904046.178, 368161.317, 5013449.058}, 0.0006);
    ExpectNear(ToXyz(Amersfoort2008().GlobalPivot()), {3904046.173, 368161.312, 5013449.051}, 0.0006);
    EXPECT_EQ(Amersfoort2004().LocalPivot(), Amersfoort2008().LocalPivot());
}

// At the pivot the offset is exactly zero, so rotation and scale have nothing to act on and the
// result is the other pivot with no rounding. That is why bits are compared here and not
// distances.
TEST(AmersfoortDatum, PivotMapsExactlyOntoPivot) {
    for (AmersfoortDatum* d : {&Amersfoort2004(), &Amersfoort2008()}) {
        Xyz p = ToXyz(d->GlobalPivot());
        ASSERT_TRUE(Apply(*d, p, GlobalToLocalCartesian));
        EXPECT_TRUE(SameBits(p, ToXyz(d->LocalPivot())));
        Xyz q = ToXyz(d->LocalPivot());
        ASSERT_TRUE(Apply(*d, q, LocalToGlobalCartesian));
        EXPECT_TRUE(SameBits(q, ToXyz(d->GlobalPivot())));
    }
}

TEST(AmersfoortDatum, CartesianShiftsFollowThePivotFormula) {
    struct Case {
        AmersfoortDatum* datum;
        AmersfoortParameters p;
    };
    for (const Case& c : {Case{&Amersfoort2004(), Amersfoort2004Parameters()},
                          Case{&Amersfoort2008(), Amersfoort2008Parameters()}}) {
        const Xyz rot{c.p.rx * kArcSecPerRad, c.p.ry * kArcSecPerRad, c.p.rz * kArcSecPerRad};
        const Xyz minusRot{-rot.x, -rot.y, -rot.z};
        const Xyz pl = ToXyz(c.datum->LocalPivot());
        const Xyz pg = ToXyz(c.datum->GlobalPivot());
        // The hand shift computes T + (1 + s) * R * v, so passing the target pivot as T and the
        // offset from the source pivot as v turns it into the pivot formula.
        for (const Xyz& g : {GlobalPoint(53.2, 6.6, 20.0), GlobalPoint(50.8, 3.1, 300.0)}) {
            // X_L = P_L + (1 + s) · R(r) · (X_G − P_G)
            Xyz want = HandCoordinateFrameShift(pl, rot, c.p.s, {g.x - pg.x, g.y - pg.y, g.z - pg.z});
            Xyz p = g;
            ASSERT_TRUE(Apply(*c.datum, p, GlobalToLocalCartesian));
            ExpectNear(p, want, 1e-6);
            // X_G = P_G + (1 − s) · R(−r) · (X_L − P_L)
            want = HandCoordinateFrameShift(pg, minusRot, -c.p.s, {p.x - pl.x, p.y - pl.y, p.z - pl.z});
            // The reverse step starts from the datum's own local result, and the expected value
            // was computed from that same p, so a small forward error does not count against this
            // check.
            ASSERT_TRUE(Apply(*c.datum, p, LocalToGlobalCartesian));
            ExpectNear(p, want, 1e-6);
        }
    }
}

// The reverse direction negates the parameters, which inverts the forward one only to first
// order: the residual of a round trip grows with the distance from the pivot.
TEST(AmersfoortDatum, RoundTripClosesOnlyToFirstOrder) {
    AmersfoortDatum& d = Amersfoort2004();
    // Uses EXPECT rather than ASSERT because ASSERT returns from the function without a value,
    // which a lambda returning a double does not allow.
    auto residual = [&](double offsetDeg) {
        const Xyz start = GlobalPoint(52.156 + offsetDeg, 5.388 + offsetDeg, 50.0);
        Xyz p = start;
        EXPECT_TRUE(Apply(d, p, GlobalToLocalCartesian));
        EXPECT_TRUE(Apply(d, p, LocalToGlobalCartesian));
        return Distance(p, start);
    };
    // Applying scale s and then -s leaves the factor (1 + s)(1 - s) = 1 - s², and the rotations
    // leave a similar second-order remainder. The error is that tiny factor times the distance
    // from the pivot: almost nothing at offset 0, and more than five times the 1 degree value at
    // 20 degrees.
    const double near = residual(0.0);
    const double mid = residual(1.0);
    const double far = residual(20.0);
    EXPECT_LT(near, 1e-7);
    EXPECT_GT(mid, 1e-6);   // not the exact inverse ...
    EXPECT_LT(mid, 1e-4);   // ... but close near the Netherlands
    EXPECT_GT(far, 5 * mid);
    EXPECT_LT(far, 1e-3);
}

TEST(AmersfoortDatum, TheTwoParameterSetsGiveDifferentResults) {
    const Xyz start = GlobalPoint(52.0, 5.0, 0.0);
    Xyz a = start;
    Xyz b = start;
    ASSERT_TRUE(Apply(Amersfoort2004(), a, GlobalToLocalCartesian));
    ASSERT_TRUE(Apply(Amersfoort2008(), b, GlobalToLocalCartesian));
    // The two global pivots lie about 1 cm apart (5, 5 and 7 mm by axis), so the results must
    // differ by more than a millimetre yet stay well below 10 cm.
    EXPECT_GT(Distance(a, b), 0.001);
    EXPECT_LT(Distance(a, b), 0.1);
}

// The pivots are needed only for the Cartesian shifts, yet a failed set-up blocks the two geodetic
// directions as well. An S-JTSK datum with an unknown name behaves differently and goes on
// converting.
TEST(AmersfoortDatum, FailedPivotConversionRefusesEveryDirection) {
    for (double badLatitude : {100.0, std::numeric_limits<double>::quiet_NaN()}) {
        AmersfoortParameters p = Amersfoort2004Parameters();
        p.pivotLatitude = badLatitude;
        AmersfoortDatum d(u"Amersfoort broken pivot", p);
        EXPECT_EQ(d.GetStatus(), DATUM_E_FAIL);
        for (int direction = 0; direction < 4; ++direction) {
            const Xyz start{0.9, 0.1, 0.0};
            Xyz q = start;
            EXPECT_FALSE(Apply(d, q, direction));
            EXPECT_TRUE(SameBits(q, start));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Soldner Netz88.

const Xyz kNetz88T{30.438, 11.245, -21.716};
// In arc seconds, as the hand-written shift expects.
const Xyz kNetz88R{-0.44478, 1.18644, 0.00213};
// A plain ratio, not parts per million: -4.126e-07 shortens 1000 km by about 0.41 m.
constexpr double kNetz88S = -4.1260000000000003e-07;
// Each pivot belongs with the translation of the same direction: P0 is subtracted before
// kSoldnerLocalT is added, and P1 before kSoldnerReverseT. P0 nearly equals kSoldnerReverseT, and
// P1 nearly equals kSoldnerLocalT, but swapping them would move results by more than the test
// tolerance.
const Xyz kSoldnerP0{3785729.42993, 902492.042699, 5036322.13903};
const Xyz kSoldnerP1{3785095.0961, 902462.635023, 5035871.56228};
const Xyz kSoldnerLocalT{3785095.09562, 902462.635353, 5035871.56263};
const Xyz kSoldnerReverseT{3785729.43041, 902492.042368, 5036322.13869};

// Turns radians into arc seconds by way of degrees. For example, -3.484454149e-06 rad becomes
// about -0.7187 arc seconds.
Xyz SoldnerRotation(double x, double y, double z) {
    return {x * 57.29577951308232 * 3600.0, y * 57.29577951308232 * 3600.0,
            z * 57.29577951308232 * 3600.0};
}
const Xyz kSoldnerLocalR = SoldnerRotation(-3.484454149e-06, -8.562188915e-06, -3.492203893e-06);
const Xyz kSoldnerReverseR = SoldnerRotation(3.4844203131e-06, 8.5621982245e-06, 3.4921775414e-06);

Xyz Minus(const Xyz& p, const Xyz& q) { return {p.x - q.x, p.y - q.y, p.z - q.z}; }

TEST(SoldnerDatum, GlobalToLocalIsTheFrameShiftThenThePivotShift) {
    for (const Xyz& g : {GlobalPoint(52.5, 13.4, 40.0), GlobalPoint(52.3, 13.1, 0.0)}) {
        // The order matters: P0 is given in frame coordinates, so the point must be shifted into
        // the frame before P0 is subtracted.
        const Xyz frame = HandCoordinateFrameShift(kNetz88T, kNetz88R, kNetz88S, g);
        const Xyz want =
            HandCoordinateFrameShift(kSoldnerLocalT, kSoldnerLocalR, 2.439e-07, Minus(frame, kSoldnerP0));
        Xyz p = g;
        ASSERT_TRUE(Apply(SoldnerNetz88(), p, GlobalToLocalCartesian));
        ExpectNear(p, want, 1e-6);
    }
}

TEST(SoldnerDatum, LocalToGlobalIsThePivotShiftThenTheInverseFrameShift) {
    Xyz local = GlobalPoint(52.5, 13.4, 40.0);
    ASSERT_TRUE(Apply(SoldnerNetz88(), local, GlobalToLocalCartesian));
    const Xyz frame =
        HandCoordinateFrameShift(kSoldnerReverseT, kSoldnerReverseR, -2.43895e-07, Minus(local, kSoldnerP1));
    Xyz g = local;
    ASSERT_TRUE(Apply(SoldnerNetz88(), g, LocalToGlobalCartesian));
    // g undoes the frame shift: shifting it forward again gives the frame coordinates.
    ExpectNear(HandCoordinateFrameShift(kNetz88T, kNetz88R, kNetz88S, g), frame, 1e-6);
}

// The pivots differ from the other direction's translation by about half a millimetre; each
// direction maps its own pivot onto its own translation vector, both as published.
TEST(SoldnerDatum, PivotsAndTranslationsAreUsedAsWritten) {
    Xyz p = kSoldnerP1;
    ASSERT_TRUE(Apply(SoldnerNetz88(), p, LocalToGlobalCartesian));
    // Starting at P1 makes the offset zero, so the pivot shift yields exactly the reverse
    // translation. The datum then takes that out of the frame, and the forward shift here brings
    // it back for comparison.
    ExpectNear(HandCoordinateFrameShift(kNetz88T, kNetz88R, kNetz88S, p), kSoldnerReverseT, 1e-6);

    // The global point whose frame coordinates are P0 goes to the local translation vector.
    double x = kSoldnerP0.x, y = kSoldnerP0.y, z = kSoldnerP0.z;
    // Despite its name, this call takes frame coordinates and replaces them with the global point
    // that the frame shift maps onto them. The datum's own frame shift then lands on P0 again, and
    // the pivot offset vanishes.
    ASSERT_TRUE(Netz88FrameDatum().FromGlobalCartesian(x, y, z));
    Xyz q{x, y, z};
    ASSERT_TRUE(Apply(SoldnerNetz88(), q, GlobalToLocalCartesian));
    ExpectNear(q, kSoldnerLocalT, 1e-6);
    // The local translation and P1 are about 0.68 mm apart (0.48, 0.33 and 0.35 mm by axis), so
    // this fails if the datum used P1 in place of its translation.
    EXPECT_GT(Distance(q, kSoldnerP1), 4e-4);
}

TEST(SoldnerDatum, RoundTripClosesToTheRoundingOfThePublishedSets) {
    for (double offsetDeg : {0.0, 0.5, 5.0}) {
        const Xyz start = GlobalPoint(52.5 + offsetDeg, 13.4 + offsetDeg, 35.0);
        Xyz p = start;
        ASSERT_TRUE(Apply(SoldnerNetz88(), p, GlobalToLocalCartesian));
        // Without this, a datum that returned its input unchanged would come close to passing as a
        // perfect round trip.
        EXPECT_GT(Distance(p, start), 500.0);
        ASSERT_TRUE(Apply(SoldnerNetz88(), p, LocalToGlobalCartesian));
        EXPECT_LT(Distance(p, start), 0.001) << offsetDeg;
        EXPECT_GT(Distance(p, start), 1e-7) << offsetDeg;
    }
}

// ---------------------------------------------------------------------------------------------
// S-JTSK.

struct SjtskCase {
    // Index passed to Sjtsk(), so each row must carry the parameters of the datum at that index.
    int which;
    Xyz localT, localR;
    double localS;
    Xyz reverseT, reverseR;
    double reverseS;
};

// Translations are in metres, rotations in arc seconds and scales are plain ratios. The reverse
// set is close to the negated local set but not equal to it, so neither can be derived from the
// other.
const SjtskCase kSjtskCases[] = {
    {0, {570.83789, 85.682641, 462.84673}, {-4.9984501, -1.5867074, -5.2611106}, 3.5610256e-06,
     {-570.8285, -85.676889, -462.84202}, {4.9984037, 1.5867164, 5.2610779}, -3.5623099e-06},
    {1, {572.213, 85.334, 461.94}, {-4.97316164, -1.52899176, -5.24836073}, 3.5378e-06,
     {-572.203, -85.328, -461.934}, {4.97311727, 1.52900087, 5.24832714}, -3.5393e-06},
    // No scale difference in either direction.
    {2, {485.021, 169.465, 483.839}, {-7.786342, -4.397554, -4.102655}, 0.0,
     {-485.014055, -169.473618, -483.842943}, {7.78625433, 4.39770887, 4.10248899}, 0.0},
};

// Direction 0 undoes the local set (global = T + (1 + s)·R·local); direction 1 undoes the reverse
// set in the same way: it is applied as published, not inverted.
TEST(SjtskDatum, EachDirectionUndoesItsOwnParameterSet) {
    for (const SjtskCase& c : kSjtskCases) {
        SjtskDatum& d = Sjtsk(c.which);
        for (const Xyz& g : {GlobalPoint(50.08, 14.42, 250.0), GlobalPoint(48.15, 17.11, 140.0)}) {
            Xyz local = g;
            ASSERT_TRUE(Apply(d, local, GlobalToLocalCartesian));
            // Rather than inverting the shift by hand, the test applies the published set forward
            // to the datum's output and expects the input back.
            ExpectNear(HandCoordinateFrameShift(c.localT, c.localR, c.localS, local), g, 1e-6);
            Xyz back = local;
            ASSERT_TRUE(Apply(d, back, LocalToGlobalCartesian));
            // Compared with local, not with g: the reverse set has to reproduce the input of this
            // direction, and the full round trip does not return exactly to g.
            ExpectNear(HandCoordinateFrameShift(c.reverseT, c.reverseR, c.reverseS, back), local, 1e-6);
        }
    }
}

TEST(SjtskDatum, RoundTripDoesNotCloseExactly) {
    for (int which = 0; which < 3; ++which) {
        const Xyz start = GlobalPoint(49.5, 15.5, 300.0);
        Xyz p = start;
        ASSERT_TRUE(Apply(Sjtsk(which), p, GlobalToLocalCartesian));
        ASSERT_TRUE(Apply(Sjtsk(which), p, LocalToGlobalCartesian));
        // The two sets do not cancel. For index 0 the x translations alone leave 570.83789 -
        // 570.8285 = 0.00939 m, so a gap of millimetres is expected, and one below 0.01 mm would
        // mean that a direction was inverted instead of using its own set.
        EXPECT_GT(Distance(p, start), 1e-5) << which;
        EXPECT_LT(Distance(p, start), 0.02) << which;
    }
}

TEST(SjtskDatum, UsesThePublishedSquaredEccentricity) {
    const double e2 = 0.00667437223062;
    const double f = 1.0 / 299.1528128;
    const Xyz want = HandGeodeticToCartesian(kBesselA, e2, 50.0 * kDeg, 15.0 * kDeg, 0.0);
    const Xyz derived = HandGeodeticToCartesian(kBesselA, f * (2.0 - f), 50.0 * kDeg, 15.0 * kDeg, 0.0);
    // Makes sure the test can tell the two eccentricities apart: they move z by more than 4e-6 m,
    // forty times the 1e-7 tolerance used below.
    ASSERT_GT(std::fabs(want.z - derived.z), 4e-6);
    for (int which = 0; which < 3; ++which) {
        EXPECT_EQ(Sjtsk(which).LocalEllipsoid().E2(), e2);
        Xyz p{50.0 * kDeg, 15.0 * kDeg, 0.0};
        ASSERT_TRUE(Apply(Sjtsk(which), p, LocalGeodeticToCartesian));
        ExpectNear(p, want, 1e-7);
    }
}

TEST(SjtskDatum, UnknownNameFailsSetUpButStillConvertsUnshifted) {
    static SjtskDatum d(u"s_jtsk");  // names are matched exactly
    EXPECT_EQ(d.GetStatus(), DATUM_E_UNKNOWN_DATUM);
    // Only the two Cartesian directions, where an unset parameter set means no shift at all.
    for (int direction : {0, 1}) {
        const Xyz start = GlobalPoint(50.0, 15.0, 0.0);
        Xyz p = start;
        ASSERT_TRUE(Apply(d, p, direction));
        // Near z = 4.86e6 m neighbouring doubles are about 9.3e-10 apart, so 1e-9 permits a single
        // rounding step there and no real shift.
        ExpectNear(p, start, 1e-9);
    }
    Xyz p{50.0 * kDeg, 15.0 * kDeg, 0.0};
    ASSERT_TRUE(Apply(d, p, LocalGeodeticToCartesian));
    // The Bessel ellipsoid is in place even though the name was not recognised, so geodetic
    // conversion gives the usual S-JTSK result.
    ExpectNear(p, HandGeodeticToCartesian(kBesselA, 0.00667437223062, 50.0 * kDeg, 15.0 * kDeg, 0.0),
               1e-7);
}

}  // namespace
}  // namespace datumshift
