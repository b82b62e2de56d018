// EGSA87: the projection keys, the centimetre grid on TM07, the two lookups, the four directions, the projection.
#include "datums/dff_grid/egsa87_datum.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <vector>

#include "geodesy/projection.h"
#include "support/allocation_counter.h"
#include "support/dff_fixtures.h"
#include "support/hand_geodesy.h"
#include "support/hand_projection.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using test::HandTransverseMercator;
using test::kGrs1980;
using test::NorthingEasting;
using test::Rad;
using test::Xyz;

// The WGS 84 semi-major axis is this same 6378137 m, so the inverse flattening is what tells the
// two ellipsoids apart in these tests.
constexpr double kGrsA = 6378137.0;
constexpr double kGrsInvF = 298.257222101;

// The own datum of the test containers: translations (m), rotations (″), scale difference.
const test::Parameters7 kOwn{-199.87, 74.79, 246.62, 0.3, -0.2, 0.1, 5e-7};
// Slices of kOwn in the layout that the hand shift functions take; the scale difference is passed
// separately as kOwn[6].
const Xyz kOwnT{kOwn[0], kOwn[1], kOwn[2]};
const Xyz kOwnR{kOwn[3], kOwn[4], kOwn[5]};
// The reference datum of direction 2, written out again.
const Xyz kRefT{-203.437, 73.461, 243.594};
const Xyz kRefR{0.17, 0.06, 0.151};
// The kRef values go into no container that these tests write. They serve the hand calculation
// alone, so the datum has to supply equal ones itself.
constexpr double kRefS = 2.94e-07;

// 6 rows × 7 columns of 2 km on TM07 around Athens: northings 2198000..2208000, eastings
// 470000..482000. Node (r, c) holds N = 300 + 400 r − 250 c + 30 r c and
// E = −500 + 150 r + 350 c − 20 r c centimetres; bilinear interpolation of such values gives the
// same expressions at fractional r and c, so the expected corrections are those expressions.
const GridDefinition kGrid{2198000.0, 2208000.0, 470000.0, 482000.0, 2000.0, 2000.0, 7, 6};
// The coefficients of r and c differ on purpose: node (2, 3) holds 530 cm, but (3, 2) holds 300 +
// 1200 − 500 + 180 = 1180 cm, so swapped rows and columns show up.
double HandN(double r, double c) { return 300.0 + 400.0 * r - 250.0 * c + 30.0 * r * c; }
double HandE(double r, double c) { return -500.0 + 150.0 * r + 350.0 * c - 20.0 * r * c; }
// Row-major with the south row first and the columns running from west to east, so node (r, c)
// lands at index 7 r + c; (2, 3) is element 17. The loop limits must stay equal to the last two
// fields of kGrid, which are columns first, then rows.
std::vector<float> Nodes(double (*value)(double, double)) {
    std::vector<float> v;
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 7; ++c) {
            // At whole r and c the expressions give small integers, which a float holds exactly,
            // so the narrowing adds no error to the expected corrections.
            v.push_back(static_cast<float>(value(r, c)));
        }
    }
    return v;
}
// The corrections in metres at a TM07 point.
NorthingEasting HandCorrection(double northing, double easting) {
    // Fractional row and column counted from the south-west node: northing 2199999.5 gives r =
    // 1999.5 / 2000 = 0.99975. There is no bounds check, so a point off the grid would be
    // extrapolated silently; use it for points inside only.
    const double r = (northing - kGrid.south) / kGrid.latStep;
    const double c = (easting - kGrid.west) / kGrid.lonStep;
    return {HandN(r, c) * 0.01, HandE(r, c) * 0.01};
}
// Parameter order is origin latitude and central meridian in degrees, scale factor, false easting,
// false northing. The ellipsoid is fixed to GRS 1980, which is why the tests that compare against
// it write the ellipsoid keys into the container.
NorthingEasting Tm(const test::ProjectionParameters& p, double latDeg, double lonDeg) {
    return HandTransverseMercator(kGrsA, kGrsInvF, p[0], p[1], p[2], p[3], p[4], latDeg, lonDeg);
}

// A local point in Athens (degrees, metres).
constexpr double kLat = 37.975;
constexpr double kLon = 23.735;
constexpr double kHeight = 150.0;

// A test writes its container first and constructs the datum afterwards, because the status is
// already settled by the constructor. GoogleTest builds a new fixture for each test, so a test
// that writes nothing starts without the file.
class Egsa87Test : public ::testing::Test {
protected:
    // The file name is fixed, so a second call within a test replaces the container of the first.
    void Write(const KeyedContainerWriter& w) { test::WriteContainer(data_.DataDir() / "EGSA87.dff", w); }
    // The Athens grid with a GRS 1980 ellipsoid.
    static KeyedContainerWriter Standard() {
        // Egsa87Container alone leaves the ellipsoid keys out; the default ellipsoid test relies
        // on that. Ellipsoid_F takes the inverse flattening, not the flattening.
        KeyedContainerWriter w = test::Egsa87Container(kGrid, Nodes(HandN), Nodes(HandE), kOwn);
        w.AddDouble(0, "Ellipsoid_A", kGrsA);
        w.AddDouble(0, "Ellipsoid_F", kGrsInvF);
        return w;
    }
    // The datum receives no path, just a name, so it must find the file through the folder this
    // member sets up. It has to exist before a datum is constructed.
    test::DataFolderFixture data_;
};

// ---- loading ----

// The order of the keys EGSA87 shares with the other grid families (the datum parameters, the
// grid definition, the arrays) is tested with them in dff_grid_loading_test.cpp; here the
// projection keys between them.
TEST_F(Egsa87Test, ProjectionKeysAreReadBetweenTheDatumParametersAndTheGrid) {
    // One alteration of an otherwise complete container, together with the status that loading
    // must then report.
    struct Case {
        const char* what;
        std::function<void(KeyedContainerWriter&)> change;
        DatumStatus status;
    };
    const auto remove = test::RemoveKeyChange;
    // Builds a change that sets the element count and resizes the value bytes to match. The record
    // stays consistent in itself, so the refusal comes from the wrong number of parameters and not
    // from a damaged key.
    const auto count = [](const char* key, std::uint32_t n) {
        return [key, n](KeyedContainerWriter& w) {
            auto* k = test::FindKey(w, key);
            k->elementCount = n;
            k->value.resize(std::size_t{n} * k->elementSize);
        };
    };
    // Five values make a projection, so four is one short and six is one too many: the count has
    // to match exactly. A key of the right name with the wrong type is reported just like an
    // absent one.
    const std::vector<Case> cases = {
        {"complete", [](KeyedContainerWriter&) {}, DATUM_OK},
        {"no TableProjParameters", remove("TableProjParameters"), DATUM_E_DATA_MISSING},
        {"four TableProjParameters", count("TableProjParameters", 4), DATUM_E_DATA_MISSING},
        {"TableProjParameters as integers", [](KeyedContainerWriter& w) { test::FindKey(w, "TableProjParameters")->type = 2; },
         DATUM_E_DATA_MISSING},
        {"no Proj87Parameters", remove("Proj87Parameters"), DATUM_E_DATA_MISSING},
        {"six Proj87Parameters", count("Proj87Parameters", 6), DATUM_E_DATA_MISSING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from a new container in each pass keeps the changes from adding up.
        KeyedContainerWriter w = Standard();
        c.change(w);
        Write(w);
        Egsa87Datum datum(u"EGSA87");
        EXPECT_EQ(datum.GetStatus(), c.status);
    }
}

TEST_F(Egsa87Test, ContainerStatusesPassThroughAndTheFileIsAlwaysEgsa87Dff) {
    // Nothing has been written yet, and the name given here differs from the file name, so the
    // path checked below cannot have been derived from it. The path is available even though the
    // load failed.
    Egsa87Datum missing(u"another name");
    EXPECT_EQ(missing.GetStatus(), CONTAINER_E_FILE_NOT_FOUND);
    EXPECT_EQ(missing.GetDataFile(), (data_.DataDir() / "EGSA87.dff").u16string());

    // The damage is done on the finished bytes, since the writer itself would produce a valid
    // header. The container's own status must come through unchanged, not turned into a DATUM_
    // code.
    std::vector<unsigned char> bytes = Standard().Build();
    bytes[0] = 'X';
    data_.Dir().WriteFile("datums/EGSA87.dff", bytes);
    EXPECT_EQ(Egsa87Datum(u"EGSA87").GetStatus(), CONTAINER_E_BAD_HEADER);
}

TEST_F(Egsa87Test, EllipsoidComesFromTheFileOrDefaultsToWgs84) {
    Write(Standard());
    Egsa87Datum grs(u"EGSA87");
    EXPECT_EQ(grs.LocalEllipsoid().A(), kGrsA);
    // The inverse flattenings of GRS 1980 and WGS 84 differ by about 1.5e-6, so a tolerance of
    // 1e-9 still separates them.
    EXPECT_NEAR(grs.LocalEllipsoid().InverseFlattening(), kGrsInvF, 1e-9);

    // Replaces the file by one without ellipsoid keys. Their absence is no error: the status stays
    // DATUM_OK and WGS 84 is used.
    Write(test::Egsa87Container(kGrid, Nodes(HandN), Nodes(HandE), kOwn));
    Egsa87Datum plain(u"EGSA87");
    ASSERT_EQ(plain.GetStatus(), DATUM_OK);
    EXPECT_EQ(plain.LocalEllipsoid().A(), 6378137.0);
    EXPECT_NEAR(plain.LocalEllipsoid().InverseFlattening(), 298.257223563, 1e-9);
}

// ---- the correction grid ----

TEST_F(Egsa87Test, CorrectionsFollowTheNodesInCentimetres) {
    Write(Standard());
    Egsa87Datum d(u"EGSA87");
    ASSERT_EQ(d.GetStatus(), DATUM_OK);
    // Node (2, 3): N = 300 + 800 − 750 + 180 = 530 cm, E = −500 + 300 + 1050 − 120 = 730 cm.
    double dN = 0.0, dE = 0.0;
    // Arguments are northing, then easting. The nodes hold centimetres and the result is in
    // metres, so 530 becomes 5.30.
    ASSERT_TRUE(d.GetGridCorrection(2198000.0 + 2 * 2000.0, 470000.0 + 3 * 2000.0, dN, dE));
    EXPECT_NEAR(dN, 5.30, 1e-12);
    EXPECT_NEAR(dE, 7.30, 1e-12);

    // Nodes, cell interiors, the corners and the north and east bounds (last row and column pairs
    // with t = 1 and s = 1).
    const NorthingEasting points[] = {
        {2198000.0, 470000.0}, {2208000.0, 482000.0}, {2198000.0, 482000.0}, {2208000.0, 470000.0},
        {2203074.342, 476725.792}, {2199999.5, 470000.25}, {2208000.0, 475123.0}, {2200500.0, 482000.0},
    };
    // Worked for the last point (2200500, 482000): r = 1.25 and c = 6 give N = 300 + 500 − 1500 +
    // 225 = −475 cm, so dN is −4.75 m. There is no column 7, so the cell must be the one between
    // columns 5 and 6, with full weight on its east side.
    for (const NorthingEasting& p : points) {
        SCOPED_TRACE(testing::Message() << p.northing << ", " << p.easting);
        ASSERT_TRUE(d.GetGridCorrection(p.northing, p.easting, dN, dE));
        const NorthingEasting h = HandCorrection(p.northing, p.easting);
        EXPECT_NEAR(dN, h.northing, 1e-9);
        EXPECT_NEAR(dE, h.easting, 1e-9);
    }
}

TEST_F(Egsa87Test, InterpolationUsesTheRightNodesOfAnUnevenGrid) {
    // 3 × 3 nodes 500 m apart from (1000 N, 5000 E); row 0 is the south row. DataN has a single
    // 100 cm bump in the middle, DataE doubles from node to node (1, 2, 4 in the south row).
    const GridDefinition g{1000.0, 2000.0, 5000.0, 6000.0, 500.0, 500.0, 3, 3};
    // Index 3 r + c, so 100 sits at node (1, 1). In the array below, node (r, c) holds 2 to the
    // power 3 r + c; with distinct powers of two, picking a wrong neighbour changes the sum.
    const std::vector<float> bump{0, 0, 0, 0, 100, 0, 0, 0, 0};
    const std::vector<float> powers{1, 2, 4, 8, 16, 32, 64, 128, 256};
    // The datum parameters stay at zero, as the grid lookup does not involve them.
    Write(test::Egsa87Container(g, bump, powers, {}));
    Egsa87Datum d(u"EGSA87");
    ASSERT_EQ(d.GetStatus(), DATUM_OK);
    struct Case {
        double northing, easting, dN, dE;
    };
    const Case cases[] = {
        {1500.0, 5500.0, 1.0, 0.16},     // the middle node: 100 cm and 16 cm
        {1000.0, 5000.0, 0.0, 0.01},     // the south-west corner
        {2000.0, 6000.0, 0.0, 2.56},     // the north-east corner
        {2000.0, 5750.0, 0.0, 1.92},     // north bound, t = 1: (128 + 256) / 2
        {1250.0, 6000.0, 0.0, 0.18},     // east bound, s = 1: (4 + 32) / 2
        {1250.0, 5250.0, 0.25, 0.0675},  // quarter weights: 25 cm; (1 + 2 + 8 + 16) / 4 = 6.75 cm
        // t = 0.25, s = 0.5 in the cell of row 0, column 1:
        // 0.375 × 2 + 0.375 × 4 + 0.125 × 16 + 0.125 × 32 = 8.25 cm; 0.125 × 100 = 12.5 cm.
        {1125.0, 6000.0 - 250.0, 0.125, 0.0825},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.northing << ", " << c.easting);
        // Several expected values are 0, so starting from −1 exposes a lookup that returns true
        // without writing its results.
        double dN = -1.0, dE = -1.0;
        ASSERT_TRUE(d.GetGridCorrection(c.northing, c.easting, dN, dE));
        EXPECT_NEAR(dN, c.dN, 1e-12);
        EXPECT_NEAR(dE, c.dE, 1e-12);
    }
}

TEST_F(Egsa87Test, PointsOutsideTheGridOrItsRowsAreRefused) {
    // Bounds that claim 11 rows and columns for a grid of 3 × 3 nodes describe another grid than
    // the arrays hold: refused at load, saying so.
    const std::vector<float> v(9, 7.0f);
    // 5000 m at 500 m steps needs 5000 / 500 + 1 = 11 nodes, while the counts say 3. Both axes
    // disagree here, and the status text names the north-south one.
    Write(test::Egsa87Container({1000.0, 6000.0, 5000.0, 10000.0, 500.0, 500.0, 3, 3}, v, v, {}));
    const Egsa87Datum wide(u"EGSA87");
    EXPECT_EQ(wide.GetStatus(), DATUM_E_DATA_INVALID);
    EXPECT_EQ(wide.StatusText(), "NN is 3, but Bounds_S 1000, Bounds_N 6000 and NS_Step 500 give 11 nodes");

    const GridDefinition g{1000.0, 2000.0, 5000.0, 6000.0, 500.0, 500.0, 3, 3};
    Write(test::Egsa87Container(g, v, v, {}));
    Egsa87Datum d(u"EGSA87");
    ASSERT_EQ(d.GetStatus(), DATUM_OK);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // In each pair one coordinate is good and the other bad, so both axes are tested on their own.
    // NaN deserves its own entries: comparisons with it are false, and a check written as "below
    // south or above north" would let it pass.
    const NorthingEasting refused[] = {
        {999.999, 5500.0}, {1500.0, 4999.999}, {6000.001, 5500.0}, {1500.0, 10000.001},  // outside
        {2500.0, 5500.0}, {1500.0, 6500.0},                                              // beyond the nodes
        {nan, 5500.0}, {1500.0, nan}, {inf, 5500.0}, {1500.0, -inf},
    };
    for (const NorthingEasting& p : refused) {
        // Marker values: after a refusal, both lookups must leave the outputs as the caller set
        // them.
        double dN = 3.0, dE = 4.0;
        EXPECT_FALSE(d.GetGridCorrection(p.northing, p.easting, dN, dE)) << p.northing << ", " << p.easting;
        EXPECT_FALSE(d.GetInverseGridCorrection(p.northing, p.easting, dN, dE));
        EXPECT_EQ(dN, 3.0);
        EXPECT_EQ(dE, 4.0);
    }
    double dN = 0.0, dE = 0.0;
    // The north and east bounds are inclusive. All nodes hold 7 cm, hence 0.07 m below.
    EXPECT_TRUE(d.GetGridCorrection(2000.0, 6000.0, dN, dE));  // the last node is still inside
    EXPECT_NEAR(dN, 0.07, 1e-12);

    // Enormous bounds, in which a row index would not fit 32 bits, are not 3 nodes: refused.
    const GridDefinition huge{0.0, 1e300, 0.0, 1e300, 1.0, 1.0, 3, 3};
    // The node count has to be judged as a floating-point number, since converting a double of
    // this size to an integer type is undefined in C++.
    Write(test::Egsa87Container(huge, v, v, {}));
    EXPECT_EQ(Egsa87Datum(u"EGSA87").GetStatus(), DATUM_E_DATA_INVALID);
}

// Bilinear interpolation needs two rows and two columns. The first grid has 3 columns and 1 row,
// the second 1 column and 3 rows, so three values fill either. Both load with DATUM_OK, although
// their bounds span three nodes each way; the refusal comes at lookup, even exactly on a node.
TEST_F(Egsa87Test, GridsOfOneRowOrColumnNeverInterpolate) {
    const std::vector<float> v(3, 100.0f);
    for (const GridDefinition& g : {GridDefinition{1000.0, 2000.0, 5000.0, 6000.0, 500.0, 500.0, 3, 1},
                                    GridDefinition{1000.0, 2000.0, 5000.0, 6000.0, 500.0, 500.0, 1, 3}}) {
        Write(test::Egsa87Container(g, v, v, {}));
        Egsa87Datum d(u"EGSA87");
        ASSERT_EQ(d.GetStatus(), DATUM_OK);
        for (const NorthingEasting& p : {NorthingEasting{1000.0, 5000.0}, NorthingEasting{1250.0, 5250.0},
                                         NorthingEasting{2000.0, 6000.0}}) {
            double dN = 0.0, dE = 0.0;
            EXPECT_FALSE(d.GetGridCorrection(p.northing, p.easting, dN, dE));
        }
    }
}

TEST_F(Egsa87Test, InverseCorrectionIsInterpolatedAgainWhereTheFirstOneLeads) {
    Write(Standard());
    Egsa87Datum d(u"EGSA87");
    ASSERT_EQ(d.GetStatus(), DATUM_OK);
    for (const NorthingEasting& p : {NorthingEasting{2203074.342, 476725.792}, NorthingEasting{2205000.0, 479999.0},
                                     NorthingEasting{2208000.0, 482000.0}}) {
        // At the corner (2208000, 482000) the first correction is 17.00 m and 17.50 m, so the
        // second lookup happens at (2207983, 481982.5) and gives dN of about 16.959 m. These
        // corrections are positive there, which moves the second lookup into the grid and not off
        // it.
        const NorthingEasting first = HandCorrection(p.northing, p.easting);
        const NorthingEasting second = HandCorrection(p.northing - first.northing, p.easting - first.easting);
        double dN = 0.0, dE = 0.0;
        ASSERT_TRUE(d.GetInverseGridCorrection(p.northing, p.easting, dN, dE));
        // Exactly two lookups are expected, not an iteration to convergence: at the corner point a
        // third would move dN by about 0.1 mm, far beyond this tolerance.
        EXPECT_NEAR(dN, second.northing, 1e-9);
        EXPECT_NEAR(dE, second.easting, 1e-9);
        // A second interpolation, not the first one.
        EXPECT_GT(std::fabs(dN - first.northing) + std::fabs(dE - first.easting), 1e-3);
    }
}

// ---- transformations ----

TEST_F(Egsa87Test, CartesianDirectionsAreTheOwnSevenParameterShift) {
    Write(Standard());
    Egsa87Datum d(u"EGSA87");
    // The hand calculation works on GRS 1980, matching the ellipsoid keys that Standard() writes.
    const Xyz local = test::HandGeodeticToCartesian(kGrsA, kGrs1980.E2(), Rad(kLat), Rad(kLon), kHeight);
    const Xyz global = test::HandCoordinateFrameShift(kOwnT, kOwnR, kOwn[6], local);

    double x = local.x, y = local.y, z = local.z;
    ASSERT_TRUE(d.Transform(x, y, z, LocalToGlobalCartesian, u""));
    EXPECT_NEAR(test::Distance({x, y, z}, global), 0.0, 1e-6);

    // Starts from the hand-computed global position and not from the result above, so an error
    // shared by both directions cannot cancel out.
    x = global.x, y = global.y, z = global.z;
    ASSERT_TRUE(d.Transform(x, y, z, GlobalToLocalCartesian, u""));
    EXPECT_NEAR(test::Distance({x, y, z}, local), 0.0, 1e-6);
}

TEST_F(Egsa87Test, CartesianToGeodeticAddsTheCorrectionFoundAtTheGlobalPosition) {
    Write(Standard());
    Egsa87Datum d(u"EGSA87");
    ASSERT_EQ(d.GetStatus(), DATUM_OK);
    // The input is the local point as cartesian coordinates; its known latitude and longitude are
    // what the TM87 position below is computed from.
    const Xyz in = test::HandGeodeticToCartesian(kGrsA, kGrs1980.E2(), Rad(kLat), Rad(kLon), kHeight);

    // Lookup: the global position on GRS 1980, projected with TM07.
    const test::Llh global = test::ClosedFromXyz(kGrs1980, test::HandCoordinateFrameShift(kOwnT, kOwnR, kOwn[6], in));
    // Two projections are in play: the grid is indexed by TM07 coordinates of the global position,
    // but the correction found there is added to the TM87 coordinates of the local position.
    const NorthingEasting lookup = Tm(test::kTm07, global.latDeg, global.lonDeg);
    const NorthingEasting corr = HandCorrection(lookup.northing, lookup.easting);
    const NorthingEasting tm87 = Tm(test::kTm87, kLat, kLon);

    // The three values change meaning in place: metres X, Y, Z go in; latitude and longitude in
    // radians and the height in metres come out.
    double a = in.x, b = in.y, c = in.z;
    ASSERT_TRUE(d.Transform(a, b, c, LocalCartesianToGeodetic, u""));
    // The correction is purely horizontal, so the height is that of the uncorrected local point.
    EXPECT_NEAR(c, kHeight, 1e-6);
    // Projecting the result again allows the comparison in metres on the plane where the
    // correction was added.
    const NorthingEasting out = Tm(test::kTm87, test::Deg(a), test::Deg(b));
    EXPECT_NEAR(out.northing, tm87.northing + corr.northing, 1e-4);
    EXPECT_NEAR(out.easting, tm87.easting + corr.easting, 1e-4);
}

TEST_F(Egsa87Test, GeodeticToCartesianRemovesTheCorrectionFoundThroughTheReferenceDatum) {
    Write(Standard());
    Egsa87Datum d(u"EGSA87");
    ASSERT_EQ(d.GetStatus(), DATUM_OK);
    // The uncorrected local position. It serves just to find the place in the grid; the expected
    // output is this point moved by the correction.
    const Xyz local = test::HandGeodeticToCartesian(kGrsA, kGrs1980.E2(), Rad(kLat), Rad(kLon), kHeight);

    // Lookup: to the global frame with the own shift, back with the reference datum, on TM07.
    const Xyz global = test::HandCoordinateFrameShift(kOwnT, kOwnR, kOwn[6], local);
    // Differs from the opposite direction, which looks up at the global position itself. Here the
    // own shift is followed by the inverse of the reference shift, so the two directions are
    // checked separately and not as a round trip.
    const test::Llh ref = test::ClosedFromXyz(kGrs1980, test::HandInverseCoordinateFrameShift(kRefT, kRefR, kRefS, global));
    const NorthingEasting lookup = Tm(test::kTm07, ref.latDeg, ref.lonDeg);
    const NorthingEasting first = HandCorrection(lookup.northing, lookup.easting);
    // The same two-step lookup as in GetInverseGridCorrection: the first correction leads to the
    // place where the final one is interpolated.
    const NorthingEasting corr = HandCorrection(lookup.northing - first.northing, lookup.easting - first.easting);
    const NorthingEasting tm87 = Tm(test::kTm87, kLat, kLon);

    // Latitude and longitude go in as radians, with the height in metres; X, Y, Z come back in the
    // same variables.
    double a = Rad(kLat), b = Rad(kLon), c = kHeight;
    ASSERT_TRUE(d.Transform(a, b, c, LocalGeodeticToCartesian, u""));
    const test::Llh out = test::ClosedFromXyz(kGrs1980, {a, b, c});
    EXPECT_NEAR(out.h, kHeight, 1e-6);
    const NorthingEasting outTm = Tm(test::kTm87, out.latDeg, out.lonDeg);
    // Subtracted, where the opposite direction adds.
    EXPECT_NEAR(outTm.northing, tm87.northing - corr.northing, 1e-4);
    EXPECT_NEAR(outTm.easting, tm87.easting - corr.easting, 1e-4);
}

// The seven datum parameters are read before the projection keys, so they are already in place
// when loading stops at the absent key. The cartesian shift therefore works in spite of the error
// status.
TEST_F(Egsa87Test, WithoutTheGridProjectionOnlyTheCartesianShiftWorks) {
    KeyedContainerWriter w = Standard();
    ASSERT_TRUE(test::RemoveKey(w, "TableProjParameters"));
    Write(w);
    Egsa87Datum d(u"EGSA87");
    EXPECT_EQ(d.GetStatus(), DATUM_E_DATA_MISSING);
    EXPECT_EQ(d.GridProjection(), nullptr);
    // Proj87Parameters is still in the file, yet this projection is null too: neither is built
    // once the load has failed at the first of the two keys.
    EXPECT_EQ(d.CorrectionProjection(), nullptr);

    const Xyz local = test::HandGeodeticToCartesian(kGrsA, kGrs1980.E2(), Rad(kLat), Rad(kLon), kHeight);
    const Xyz global = test::HandCoordinateFrameShift(kOwnT, kOwnR, kOwn[6], local);
    double x = local.x, y = local.y, z = local.z;
    ASSERT_TRUE(d.Transform(x, y, z, LocalToGlobalCartesian, u""));
    EXPECT_NEAR(test::Distance({x, y, z}, global), 0.0, 1e-6);
    ASSERT_TRUE(d.Transform(x, y, z, GlobalToLocalCartesian, u""));
    EXPECT_NEAR(test::Distance({x, y, z}, local), 0.0, 1e-6);

    for (TransformDirection dir : {LocalGeodeticToCartesian, LocalCartesianToGeodetic}) {
        double a = dir == LocalGeodeticToCartesian ? Rad(kLat) : local.x;
        double b = dir == LocalGeodeticToCartesian ? Rad(kLon) : local.y;
        double c = dir == LocalGeodeticToCartesian ? kHeight : local.z;
        // Kept for an exact comparison, as a refused transformation must not leave partly
        // converted values behind.
        const double a0 = a, b0 = b, c0 = c;
        EXPECT_FALSE(d.Transform(a, b, c, dir, u""));
        EXPECT_EQ(a, a0);
        EXPECT_EQ(b, b0);
        EXPECT_EQ(c, c0);
    }
}

// With no file read, the seven parameters act as zeros and the cartesian directions succeed as an
// exact identity, so a caller must look at GetStatus() to notice the failure. The grid directions
// return false instead.
TEST_F(Egsa87Test, WithoutItsFileTheDatumShiftsNothingAndRefusesTheGridDirections) {
    Egsa87Datum d(u"EGSA87");
    ASSERT_EQ(d.GetStatus(), CONTAINER_E_FILE_NOT_FOUND);
    double x = 4608000.0, y = 2025000.0, z = 3903000.0;
    ASSERT_TRUE(d.Transform(x, y, z, GlobalToLocalCartesian, u""));
    EXPECT_EQ(x, 4608000.0);
    ASSERT_TRUE(d.Transform(x, y, z, LocalToGlobalCartesian, u""));
    EXPECT_EQ(z, 3903000.0);
    EXPECT_FALSE(d.Transform(x, y, z, LocalCartesianToGeodetic, u""));
    double a = Rad(kLat), b = Rad(kLon), c = kHeight;
    EXPECT_FALSE(d.Transform(a, b, c, LocalGeodeticToCartesian, u""));
}

TEST_F(Egsa87Test, LookupsOutsideTheGridAndUnknownDirectionsLeaveTheValuesAlone) {
    Write(Standard());
    Egsa87Datum d(u"EGSA87");
    ASSERT_EQ(d.GetStatus(), DATUM_OK);
    // Thessaloniki lies far north of the Athens grid.
    const Xyz far = test::HandGeodeticToCartesian(kGrsA, kGrs1980.E2(), Rad(40.64), Rad(22.94), 20.0);
    // The direction is held as a plain integer so that the table can carry values that name no
    // direction.
    struct Case {
        double a, b, c;
        std::int32_t direction;
    };
    const Case cases[] = {
        {far.x, far.y, far.z, LocalCartesianToGeodetic},
        {Rad(40.64), Rad(22.94), 20.0, LocalGeodeticToCartesian},
        {std::numeric_limits<double>::quiet_NaN(), Rad(kLon), kHeight, LocalGeodeticToCartesian},
        {far.x, far.y, far.z, -1},
        {far.x, far.y, far.z, 4},
        {Rad(kLat), Rad(kLon), kHeight, 99},
    };
    for (const Case& k : cases) {
        double a = k.a, b = k.b, c = k.c;
        EXPECT_FALSE(d.Transform(a, b, c, static_cast<TransformDirection>(k.direction), u"")) << k.direction;
        // NaN does not compare equal to itself, so the case with a NaN latitude needs its own test
        // for "unchanged".
        EXPECT_TRUE(a == k.a || (std::isnan(a) && std::isnan(k.a)));
        EXPECT_EQ(b, k.b);
        EXPECT_EQ(c, k.c);
    }
}

TEST_F(Egsa87Test, TransformationsAllocateNothing) {
    Write(Standard());
    Egsa87Datum d(u"EGSA87");
    ASSERT_EQ(d.GetStatus(), DATUM_OK);
    const Xyz local = test::HandGeodeticToCartesian(kGrsA, kGrs1980.E2(), Rad(kLat), Rad(kLon), kHeight);
    // Built before counting starts, so that creating the string argument cannot be charged to
    // Transform. Loading the container lies outside the counted span as well.
    const std::u16string none;
    for (TransformDirection dir : {GlobalToLocalCartesian, LocalToGlobalCartesian, LocalGeodeticToCartesian,
                                   LocalCartesianToGeodetic}) {
        double a = dir == LocalGeodeticToCartesian ? Rad(kLat) : local.x;
        double b = dir == LocalGeodeticToCartesian ? Rad(kLon) : local.y;
        double c = dir == LocalGeodeticToCartesian ? kHeight : local.z;
        test::AllocationCounter allocations;
        const bool ok = d.Transform(a, b, c, dir, none);
        // Stopped before the expectations, because GoogleTest's own allocations would otherwise be
        // counted.
        const long allocated = allocations.Stop();
        EXPECT_TRUE(ok) << dir;
        EXPECT_EQ(allocated, 0) << dir;
    }
}

// ---- the Transverse Mercator projection ----

TEST(ProjectionTest, MatchesThePublishedNationalGridExample) {
    // The worked example of the British National Grid on the Airy 1830 ellipsoid:
    // 52°39′27.2531″ N, 1°43′4.5177″ E gives E 651409.903 m, N 313177.270 m.
    const double a = 6377563.396;
    const double b = 6356256.909;
    // The constructor wants the inverse flattening, which follows from the two axes as a / (a −
    // b), about 299.325 here. Angles among the parameters are in degrees, unlike the coordinates
    // passed to GeodeticToGrid, which are in radians.
    const Projection p(a, a / (a - b), {49.0, -2.0, 0.9996012717, 400000.0, -100000.0});
    double n = Rad(52.0 + 39.0 / 60.0 + 27.2531 / 3600.0);
    double e = Rad(1.0 + 43.0 / 60.0 + 4.5177 / 3600.0);
    ASSERT_TRUE(p.GeodeticToGrid(n, e));
    // The published result is rounded to the millimetre, so a tolerance of 2 mm leaves room for
    // that rounding. The first variable now holds the northing and the second the easting.
    EXPECT_NEAR(n, 313177.270, 2e-3);
    EXPECT_NEAR(e, 651409.903, 2e-3);
}

TEST(ProjectionTest, FollowsTheSeriesAndInvertsItself) {
    struct Case {
        test::ProjectionParameters p;
        double latDeg, lonDeg;
    };
    // Besides the two Greek grids, the cases cover an origin latitude away from the equator, a
    // southern origin with a point south of it, and points on both sides of the central meridian.
    const Case cases[] = {
        {test::kTm87, 37.975, 23.735}, {test::kTm07, 41.1, 26.3}, {test::kTm87, 35.0, 21.0},
        {{30.0, -3.0, 0.9999, 250000.0, 120000.0}, 33.4, -1.2}, {{-20.0, 147.0, 1.0, 0.0, 0.0}, -23.0, 145.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.latDeg << ", " << c.lonDeg);
        const double params[5] = {c.p[0], c.p[1], c.p[2], c.p[3], c.p[4]};
        const Projection p(kGrsA, kGrsInvF, params);
        double n = Rad(c.latDeg), e = Rad(c.lonDeg);
        ASSERT_TRUE(p.GeodeticToGrid(n, e));
        const NorthingEasting hand = Tm(c.p, c.latDeg, c.lonDeg);
        EXPECT_NEAR(n, hand.northing, 1e-4);
        EXPECT_NEAR(e, hand.easting, 1e-4);
        // Continues with the northing and easting that the forward call left in n and e. The 1e-10
        // degrees allowed below are about a hundredth of a millimetre on the ground.
        ASSERT_TRUE(p.GridToGeodetic(n, e));
        EXPECT_NEAR(test::Deg(n), c.latDeg, 1e-10);
        EXPECT_NEAR(test::Deg(e), c.lonDeg, 1e-10);
    }
}

TEST(ProjectionTest, RefusesNonFiniteValuesAndUnusableParameters) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Projection p(kGrsA, kGrsInvF, {0.0, 24.0, 0.9996, 500000.0, 0.0});
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& v : {std::pair{nan, 0.4}, std::pair{0.6, nan}, std::pair{inf, 0.4}, std::pair{0.6, -inf}}) {
        double a = v.first, b = v.second;
        EXPECT_FALSE(p.GeodeticToGrid(a, b));
        // Set again so that the inverse receives the same bad pair whatever the forward call did
        // to the variables.
        a = v.first, b = v.second;
        EXPECT_FALSE(p.GridToGeodetic(a, b));
    }
    // Finite but past the pole: the latitude is checked for its range as well as for being a
    // number.
    double beyondPole = Rad(91.0), lon = 0.4;
    EXPECT_FALSE(p.GeodeticToGrid(beyondPole, lon));
    // One unusable parameter per object: zero scale, an inverse flattening of 0.5 (a flattening of
    // 2), a NaN axis, a NaN central meridian, an origin latitude of 95°. Construction itself does
    // not fail; the refusal shows when a point is projected, and the latitude passed in stays as
    // it was.
    for (const Projection& bad : {Projection(kGrsA, kGrsInvF, {0.0, 24.0, 0.0, 500000.0, 0.0}),
                                  Projection(kGrsA, 0.5, {0.0, 24.0, 0.9996, 500000.0, 0.0}),
                                  Projection(nan, kGrsInvF, {0.0, 24.0, 0.9996, 500000.0, 0.0}),
                                  Projection(kGrsA, kGrsInvF, {0.0, nan, 0.9996, 500000.0, 0.0}),
                                  Projection(kGrsA, kGrsInvF, {95.0, 24.0, 0.9996, 500000.0, 0.0})}) {
        double a = 0.6, b = 0.4;
        EXPECT_FALSE(bad.GeodeticToGrid(a, b));
        EXPECT_EQ(a, 0.6);
    }
}

}  // namespace
}  // namespace datumshift
