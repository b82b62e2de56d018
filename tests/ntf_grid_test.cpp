// The NTF grille: loading to the last failure, the latitude-fastest grid, the one-pass inverse, the plugin datum.
#include "datums/dff_grid/ntf_grid_datum.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <vector>

#include "support/allocation_counter.h"
#include "support/dff_fixtures.h"
#include "support/hand_geodesy.h"
#include "support/plugin.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using test::kGrs1980;
using test::Rad;
using test::Xyz;

// The fixture builds the NTF datum from these two values and the expected positions are worked out
// with them too, so both sides of a comparison rest on the same ellipsoid.
const test::EllipsoidParams kClarke{6378249.2, 293.4660212936};

// 3 latitude nodes (46°, 47°, 48° N) × 4 longitude nodes (1° to 4° E). Elements 2 and 4 of the
// region are not used; they hold nonsense to show it.
const test::NtfRegion kRegion{Rad(46.0), Rad(-99.0), Rad(1.0), Rad(999.0), Rad(1.0), Rad(1.0)};
// NX counts the longitude nodes (j from 0 to 3) and NY the latitude nodes (i from 0 to 2). The
// asymmetric shape keeps a mix-up of the two from going unnoticed.
constexpr std::int32_t kNx = 4;
constexpr std::int32_t kNy = 3;

// Translations (m) at fractional node positions (i along latitude, j along longitude): bilinear
// in i and j, so interpolating their node values gives the same expressions between the nodes.
// All node values are exact in single precision.
double HandTx(double i, double j) { return -168.0 + 0.5 * i - 0.25 * j + 0.125 * i * j; }
double HandTy(double i, double j) { return -60.0 - 0.75 * i + 0.5 * j - 0.0625 * i * j; }
double HandTz(double i, double j) { return 320.0 + 0.25 * i + 0.375 * j + 0.25 * i * j; }
// Node values in file order: element j × NY + i, latitude fastest.
std::vector<float> Nodes(double (*value)(double, double)) {
    // The inner loop runs over latitude, which gives the file order. For example, element 5 is j =
    // 1, i = 2 (1 × 3 + 2), and for HandTx it holds −168 + 1 − 0.25 + 0.25 = −167.
    std::vector<float> v;
    for (int j = 0; j < kNx; ++j) {
        for (int i = 0; i < kNy; ++i) {
            v.push_back(static_cast<float>(value(i, j)));
        }
    }
    return v;
}
// Turns degrees into fractional node positions. Subtracting the first node is enough because both
// steps of kRegion are 1°; another step would need a division here. For example, 47.3° N, 2.4° E
// gives i = 1.3, j = 1.4 and an X translation of −168 + 0.65 − 0.35 + 0.2275 = −167.4725 m.
Xyz HandT(double latDeg, double lonDeg) {
    const double i = latDeg - 46.0;
    const double j = lonDeg - 1.0;
    return {HandTx(i, j), HandTy(i, j), HandTz(i, j)};
}

class NtfGridTest : public ::testing::Test {
protected:
    // The fixed translations equal the hand formulas at node (0, 0), so the grid's values stay
    // close to the fixed shift. The last four parameters are zero: the expected positions below
    // add the three translations and nothing else.
    NtfGridTest() : ntfDatum_(Ellipsoid(kClarke.a, kClarke.inverseFlattening), -168.0, -60.0, 320.0, 0, 0, 0, 0) {}
    // The file name must match the datum name used in the tests plus ".dff". Call this before
    // constructing an NtfGridDatum, since its status is already settled when the constructor
    // returns.
    void Write(const KeyedContainerWriter& w) { test::WriteContainer(data_.DataDir() / "NTFgrille.dff", w); }
    // Returns a new container on each call, so a test can damage its copy without affecting the
    // next one.
    static KeyedContainerWriter Standard() {
        return test::NtfGridContainer(kRegion, kNx, kNy, Nodes(HandTx), Nodes(HandTy), Nodes(HandTz));
    }
    test::DataFolderFixture data_;
    const GeodeticDatum ntfDatum_;
};

// ---- loading ----

TEST_F(NtfGridTest, LoadingGoesOnToTheEndAndTheLastFailureWins) {
    // Status and grids are expected separately because neither follows from the other: without a
    // Region the status is a failure though the grids are set, and with a DataZ of the wrong size
    // the status is DATUM_OK though they are not.
    struct Case {
        const char* what;
        std::function<void(KeyedContainerWriter&)> change;
        DatumStatus status;
        bool grids;
    };
    const auto remove = test::RemoveKeyChange;
    const auto resize = test::ResizeKeyChange;
    // Overwrites the first four bytes of the value and leaves its declared size and type alone, so
    // only the number is wrong. The key must exist in the container.
    const auto setInt = [](const char* key, std::int32_t v) {
        return [key, v](KeyedContainerWriter& w) { std::memcpy(test::FindKey(w, key)->value.data(), &v, 4); };
    };
    // Count and bytes change together (4 values × 8 bytes = 32), so the key stays consistent in
    // itself and only the number of values is wrong.
    const auto regionCount4 = [](KeyedContainerWriter& w) {
        auto* k = test::FindKey(w, "Region");
        k->elementCount = 4;
        k->value.resize(32);
    };
    // 4 × 3 nodes × 4 bytes = 48 bytes per grid; the cases below that are one value off use 44 and
    // 52.
    const std::size_t bytes = kNx * kNy * 4;
    const std::vector<Case> cases = {
        {"complete", [](KeyedContainerWriter&) {}, DATUM_OK, true},
        {"no section", [](KeyedContainerWriter& w) { w.MutableSections().clear(); }, DATUM_E_DATA_MISSING, false},
        {"no Region", remove("Region"), DATUM_E_DATA_MISSING, true},
        {"Region of four values", regionCount4, DATUM_E_DATA_MISSING, true},
        {"Region of 4-byte values", [](KeyedContainerWriter& w) {
             // Six values of 4 bytes make 24, so the element count is still right and the element
             // size alone is at fault.
             auto* k = test::FindKey(w, "Region"); k->elementSize = 4; k->value.resize(24); }, DATUM_E_DATA_MISSING, true},
        {"Region as integers", [](KeyedContainerWriter& w) { test::FindKey(w, "Region")->type = 2; },
         DATUM_E_DATA_MISSING, true},
        {"Region of four values, then NX 0", [&](KeyedContainerWriter& w) { regionCount4(w); setInt("NX", 0)(w); },
         DATUM_E_DATA_INVALID, false},
        {"NX 0", setInt("NX", 0), DATUM_E_DATA_INVALID, false},
        {"NY negative", setInt("NY", -3), DATUM_E_DATA_INVALID, false},
        {"no NX", remove("NX"), DATUM_E_DATA_INVALID, false},
        {"NY of 8 bytes", [](KeyedContainerWriter& w) {
             auto* k = test::FindKey(w, "NY"); k->elementSize = 8; k->value.resize(8); }, DATUM_E_DATA_INVALID, false},
        {"no DataX", remove("DataX"), DATUM_E_DATA_INVALID, false},
        {"no DataZ", remove("DataZ"), DATUM_E_DATA_INVALID, false},
        // A grid of the wrong size is left unset without a failure.
        {"DataZ one value short", resize("DataZ", bytes - 4), DATUM_OK, false},
        {"DataX one value long", resize("DataX", bytes + 4), DATUM_OK, false},
        {"no Region, a short DataY", [&](KeyedContainerWriter& w) { remove("Region")(w); resize("DataY", 4)(w); },
         DATUM_E_DATA_MISSING, false},
        {"no Region, no DataY", [&](KeyedContainerWriter& w) { remove("Region")(w); remove("DataY")(w); },
         DATUM_E_DATA_INVALID, false},
        // 65537 × 16384 × 4 is 2^32 + 65536: in 32 bits it would match arrays of 65536 bytes.
        {"counts whose byte size wraps in 32 bits", [&](KeyedContainerWriter& w) {
             setInt("NX", 65537)(w); setInt("NY", 16384)(w);
             resize("DataX", 65536)(w); resize("DataY", 65536)(w); resize("DataZ", 65536)(w); },
         DATUM_OK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a complete container and overwrites the previous case's file
        // before the datum is built, so the cases don't depend on their order.
        KeyedContainerWriter w = Standard();
        c.change(w);
        Write(w);
        NtfGridDatum datum(u"NTFgrille", ntfDatum_);
        EXPECT_EQ(datum.GetStatus(), c.status);
        EXPECT_EQ(datum.HasGrids(), c.grids);
        // Without grids both Cartesian directions must refuse, even in the cases whose status is
        // DATUM_OK: a caller can't rely on the status alone.
        if (!c.grids) {
            // This point lies near 47.7° N, 2.4° E, inside the standard grid's area, so its
            // position is no reason for the refusal.
            double x = 4300000.0, y = 180000.0, z = 4700000.0;
            EXPECT_FALSE(datum.Transform(x, y, z, GlobalToLocalCartesian, u""));
            EXPECT_FALSE(datum.Transform(x, y, z, LocalToGlobalCartesian, u""));
        }
    }
}

TEST_F(NtfGridTest, ContainerStatusReplacesTheOpeningFailure) {
    // Nothing has been written yet. The path is still reported, so a caller can tell which file
    // was looked for.
    NtfGridDatum missing(u"NTFgrille", ntfDatum_);
    EXPECT_EQ(missing.GetStatus(), CONTAINER_E_FILE_NOT_FOUND);
    EXPECT_EQ(missing.GetDataFile(), (data_.DataDir() / "NTFgrille.dff").u16string());

    std::vector<unsigned char> bytes = Standard().Build();
    // Only the first byte is damaged; the rest is a complete container, so the failure can only
    // come from the header.
    bytes[0] = 'X';
    data_.Dir().WriteFile("datums/NTFgrille.dff", bytes);
    EXPECT_EQ(NtfGridDatum(u"NTFgrille", ntfDatum_).GetStatus(), CONTAINER_E_BAD_HEADER);
}

TEST_F(NtfGridTest, TheFileIsNamedAfterTheDatumAndNeverLeavesTheDataFolder) {
    Write(Standard());
    data_.Dir().WriteFile("NTFgrille.dff", Standard().Build());  // beside the data folder
    // A usable file exists both in the data folder and beside it. "Not found" therefore shows that
    // the name is neither followed out of the folder nor cut down to its last part, which would
    // have found the inner file.
    NtfGridDatum escaping(u"../NTFgrille", ntfDatum_);
    EXPECT_EQ(escaping.GetStatus(), CONTAINER_E_FILE_NOT_FOUND);
    EXPECT_FALSE(escaping.HasGrids());

    // Expecting "not found" here relies on a file system that distinguishes case, as NTFgrille.dff
    // is present.
    NtfGridDatum other(u"ntfgrille", ntfDatum_);  // the name's case is kept: another file
    EXPECT_EQ(other.GetDataFile(), (data_.DataDir() / "ntfgrille.dff").u16string());
    EXPECT_EQ(other.GetStatus(), CONTAINER_E_FILE_NOT_FOUND);
}

// ---- interpolation ----

TEST_F(NtfGridTest, EachNodeGivesItsOwnTranslations) {
    // Node (i, j) holds 100 i + j, plus 1000 in DataY and 2000 in DataZ: any other element order
    // or a swapped grid shows.
    std::vector<float> x, y, z;
    // Same order as Nodes(). Read longitude-fastest, node (1, 0) would come from element 4, which
    // holds 101 instead of 100.
    for (int j = 0; j < kNx; ++j) {
        for (int i = 0; i < kNy; ++i) {
            x.push_back(static_cast<float>(100 * i + j));
            y.push_back(static_cast<float>(1000 + 100 * i + j));
            z.push_back(static_cast<float>(2000 + 100 * i + j));
        }
    }
    Write(test::NtfGridContainer(kRegion, kNx, kNy, x, y, z));
    NtfGridDatum d(u"NTFgrille", ntfDatum_);
    ASSERT_EQ(d.GetStatus(), DATUM_OK);
    for (int i = 0; i < kNy; ++i) {
        for (int j = 0; j < kNx; ++j) {
            double tx = 0, ty = 0, tz = 0;
            ASSERT_TRUE(d.InterpolateTranslations(Rad(46.0 + i), Rad(1.0 + j), tx, ty, tz)) << i << ", " << j;
            EXPECT_NEAR(tx, 100 * i + j, 1e-9) << i << ", " << j;
            EXPECT_NEAR(ty, 1000 + 100 * i + j, 1e-9);
            EXPECT_NEAR(tz, 2000 + 100 * i + j, 1e-9);
        }
    }
    // Between the nodes the latitude weight goes with i, the longitude weight with j.
    double tx = 0, ty = 0, tz = 0;
    // i = 0.25 and j = 2.5 give 25 + 2.5 = 27.5. With the two weights swapped inside the cell the
    // result would be 50 + 2.25 = 52.25.
    ASSERT_TRUE(d.InterpolateTranslations(Rad(46.25), Rad(3.5), tx, ty, tz));
    EXPECT_NEAR(tx, 25.0 + 2.5, 1e-9);
}

TEST_F(NtfGridTest, TranslationsBetweenNodesAndOnTheLastNodes) {
    Write(Standard());
    NtfGridDatum d(u"NTFgrille", ntfDatum_);
    ASSERT_EQ(d.GetStatus(), DATUM_OK);
    // Inside cells, on the last latitude node (48°, the cell below with t = 1), on the last
    // longitude node (4°, s = 1) and on the last node of both.
    const std::pair<double, double> points[] = {{47.3, 2.4},  {46.0, 1.0}, {46.5, 3.75}, {48.0, 2.5},
                                                {47.25, 4.0}, {48.0, 4.0}, {46.999, 1.001},
                                                // Less than a spacing beyond the last nodes: the
                                                // last cell, extrapolated (there is no area test).
                                                {48.5, 2.0},  {47.0, 4.75}};
    for (const auto& [lat, lon] : points) {
        SCOPED_TRACE(testing::Message() << lat << ", " << lon);
        double tx = 0, ty = 0, tz = 0;
        ASSERT_TRUE(d.InterpolateTranslations(Rad(lat), Rad(lon), tx, ty, tz));
        // The hand formulas also hold beyond the last nodes, because extrapolating a cell
        // continues the same bilinear expression: 48.5° is i = 2.5, the cell from i = 1 with t =
        // 1.5.
        const Xyz h = HandT(lat, lon);
        EXPECT_NEAR(tx, h.x, 1e-9);
        EXPECT_NEAR(ty, h.y, 1e-9);
        EXPECT_NEAR(tz, h.z, 1e-9);
    }
}

TEST_F(NtfGridTest, PointsWithoutACellAreRefused) {
    Write(Standard());
    NtfGridDatum d(u"NTFgrille", ntfDatum_);
    ASSERT_EQ(d.GetStatus(), DATUM_OK);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // These pairs are already in radians, so that NaN, infinity and 1e300 go in unconverted.
    // 45.999° gives i = −0.001, which truncation towards zero would wrongly put in cell 0. NaN
    // compares false with everything, so a test that only rejects values too small or too large
    // would let it pass.
    const std::pair<double, double> refused[] = {
        {Rad(45.999), Rad(2.0)}, {Rad(47.0), Rad(0.999)},  // south and west of the first nodes
        {Rad(49.0), Rad(2.0)},   {Rad(47.0), Rad(5.0)},    // a whole step beyond the last nodes
        {nan, Rad(2.0)},         {Rad(47.0), inf},         {1e300, Rad(2.0)},
    };
    for (const auto& [lat, lon] : refused) {
        // Starting from 1 shows that a refusal sets the outputs to zero and doesn't just leave
        // them.
        double tx = 1, ty = 1, tz = 1;
        EXPECT_FALSE(d.InterpolateTranslations(lat, lon, tx, ty, tz)) << lat << ", " << lon;
        EXPECT_EQ(tx, 0.0);
        EXPECT_EQ(ty, 0.0);
        EXPECT_EQ(tz, 0.0);
    }
}

TEST_F(NtfGridTest, GridsOfOneNodeInEitherDirectionNeverInterpolate) {
    // Three values fit both 3 × 1 and 1 × 3, so the size check passes and the grids are set. A
    // cell needs two nodes in each direction, so even a point exactly on a node is refused.
    const std::vector<float> v(3, 1.0f);
    for (const auto& [nx, ny] : {std::pair{3, 1}, std::pair{1, 3}}) {
        Write(test::NtfGridContainer(kRegion, nx, ny, v, v, v));
        NtfGridDatum d(u"NTFgrille", ntfDatum_);
        ASSERT_EQ(d.GetStatus(), DATUM_OK);
        ASSERT_TRUE(d.HasGrids());
        for (const auto& [lat, lon] : {std::pair{46.0, 1.0}, std::pair{46.5, 1.5}, std::pair{47.0, 2.0}}) {
            double tx = 0, ty = 0, tz = 0;
            EXPECT_FALSE(d.InterpolateTranslations(Rad(lat), Rad(lon), tx, ty, tz)) << nx << " × " << ny;
        }
    }
}

// ---- transformations ----

TEST_F(NtfGridTest, GlobalToLocalRemovesTheTranslationsFoundAtTheGlobalPosition) {
    Write(Standard());
    NtfGridDatum d(u"NTFgrille", ntfDatum_);
    ASSERT_EQ(d.GetStatus(), DATUM_OK);
    for (const auto& [lat, lon] : {std::pair{47.3, 2.4}, std::pair{46.2, 3.9}, std::pair{48.0, 1.5}}) {
        // The datum has to recover latitude and longitude from these coordinates. Rounding may
        // bring 48.0° back slightly beyond the last node, which still falls in the last cell.
        const Xyz global = test::ClosedToXyz(kGrs1980, {lat, lon, 100.0});
        const Xyz t = HandT(lat, lon);
        double x = global.x, y = global.y, z = global.z;
        ASSERT_TRUE(d.Transform(x, y, z, GlobalToLocalCartesian, u"")) << lat << ", " << lon;
        EXPECT_NEAR(x, global.x - t.x, 1e-6);
        EXPECT_NEAR(y, global.y - t.y, 1e-6);
        EXPECT_NEAR(z, global.z - t.z, 1e-6);
    }
}

TEST_F(NtfGridTest, LocalToGlobalAddsTheTranslationsFoundThroughTheFixedNtfShift) {
    Write(Standard());
    NtfGridDatum d(u"NTFgrille", ntfDatum_);
    ASSERT_EQ(d.GetStatus(), DATUM_OK);
    const Xyz local = test::ClosedToXyz(kClarke, {47.3, 2.4, 100.0});
    // One pass: the grid is read where the fixed translations put the point.
    const test::Llh approx = test::ClosedFromXyz(kGrs1980, {local.x - 168.0, local.y - 60.0, local.z + 320.0});
    // The translations are taken at the approximate global position, not at 47.3° N, 2.4° E, which
    // are coordinates on the local ellipsoid. Expectations must follow the same single lookup
    // without iterating.
    const Xyz t = HandT(approx.latDeg, approx.lonDeg);
    double x = local.x, y = local.y, z = local.z;
    ASSERT_TRUE(d.Transform(x, y, z, LocalToGlobalCartesian, u""));
    EXPECT_NEAR(x, local.x + t.x, 1e-6);
    EXPECT_NEAR(y, local.y + t.y, 1e-6);
    EXPECT_NEAR(z, local.z + t.z, 1e-6);

    // Back again: the two lookups lie about a metre apart, where the translations differ by a
    // few micrometres.
    ASSERT_TRUE(d.Transform(x, y, z, GlobalToLocalCartesian, u""));
    EXPECT_NEAR(test::Distance({x, y, z}, local), 0.0, 1e-4);
}

TEST_F(NtfGridTest, GeodeticDirectionsUseTheNtfEllipsoidEvenWithoutAFile) {
    NtfGridDatum d(u"NTFgrille", ntfDatum_);
    ASSERT_EQ(d.GetStatus(), CONTAINER_E_FILE_NOT_FOUND);
    const Xyz expected = test::ClosedToXyz(kClarke, {47.3, 2.4, 100.0});
    // Transform works in place: latitude and longitude in radians and the height go in, X, Y, Z
    // come out in the same variables, and the second call takes them back.
    double a = Rad(47.3), b = Rad(2.4), c = 100.0;
    ASSERT_TRUE(d.Transform(a, b, c, LocalGeodeticToCartesian, u""));
    EXPECT_NEAR(test::Distance({a, b, c}, expected), 0.0, 1e-6);
    ASSERT_TRUE(d.Transform(a, b, c, LocalCartesianToGeodetic, u""));
    EXPECT_NEAR(test::Deg(a), 47.3, 1e-10);
    EXPECT_NEAR(test::Deg(b), 2.4, 1e-10);
    EXPECT_NEAR(c, 100.0, 1e-6);

    double x = expected.x, y = expected.y, z = expected.z;
    EXPECT_FALSE(d.Transform(x, y, z, GlobalToLocalCartesian, u""));
    EXPECT_FALSE(d.Transform(x, y, z, LocalToGlobalCartesian, u""));
    EXPECT_EQ(x, expected.x);
}

TEST_F(NtfGridTest, PointsOutsideTheGridAndUnknownDirectionsLeaveTheValuesAlone) {
    Write(Standard());
    NtfGridDatum d(u"NTFgrille", ntfDatum_);
    ASSERT_EQ(d.GetStatus(), DATUM_OK);
    // Marseille is south of the first latitude node and more than a step east of the last
    // longitude node. The fixed shift moves a point by less than 400 m, so the lookup misses the
    // grid in both directions.
    const Xyz marseille = test::ClosedToXyz(kGrs1980, {43.3, 5.4, 50.0});
    const Xyz paris = test::ClosedToXyz(kGrs1980, {47.3, 2.4, 100.0});
    struct Case {
        Xyz p;
        std::int32_t direction;
    };
    // In the last three cases the point lies inside the grid, so only the direction can cause the
    // refusal.
    const Case cases[] = {{marseille, GlobalToLocalCartesian}, {marseille, LocalToGlobalCartesian},
                          {{std::numeric_limits<double>::quiet_NaN(), paris.y, paris.z}, GlobalToLocalCartesian},
                          {paris, -1}, {paris, 4}, {paris, 1000}};
    for (const Case& k : cases) {
        double x = k.p.x, y = k.p.y, z = k.p.z;
        EXPECT_FALSE(d.Transform(x, y, z, static_cast<TransformDirection>(k.direction), u"")) << k.direction;
        // NaN is not equal to itself, so an unchanged NaN input needs its own check.
        EXPECT_TRUE(x == k.p.x || (std::isnan(x) && std::isnan(k.p.x)));
        EXPECT_EQ(y, k.p.y);
        EXPECT_EQ(z, k.p.z);
    }
}

TEST_F(NtfGridTest, TransformationsLeaveTheSharedNtfDatumAloneAndAllocateNothing) {
    Write(Standard());
    NtfGridDatum d(u"NTFgrille", ntfDatum_);
    ASSERT_EQ(d.GetStatus(), DATUM_OK);
    const Xyz global = test::ClosedToXyz(kGrs1980, {47.3, 2.4, 100.0});
    // Built ahead of the counted stretch, so that preparing the argument can't add to the count.
    const std::u16string none;
    for (TransformDirection dir : {GlobalToLocalCartesian, LocalToGlobalCartesian, LocalGeodeticToCartesian,
                                   LocalCartesianToGeodetic}) {
        // Only the geodetic input is in radians and metres of height; the other directions take
        // Cartesian metres. The local directions get the global point as it is, since only success
        // and the allocation count matter here.
        double a = dir == LocalGeodeticToCartesian ? Rad(47.3) : global.x;
        double b = dir == LocalGeodeticToCartesian ? Rad(2.4) : global.y;
        double c = dir == LocalGeodeticToCartesian ? 100.0 : global.z;
        test::AllocationCounter allocations;
        const bool ok = d.Transform(a, b, c, dir, none);
        // The count is taken before the expectations, whose own machinery may allocate.
        const long allocated = allocations.Stop();
        EXPECT_TRUE(ok) << dir;
        EXPECT_EQ(allocated, 0) << dir;
    }
    EXPECT_EQ(ntfDatum_.Translation(), Vector3(-168.0, -60.0, 320.0));
}


// The catalogue's "NTFgrille" through the loaded plugin: its geodetic directions use the Clarke
// 1880 (IGN) ellipsoid, and the way to the global frame looks the grid up where the fixed NTF
// translations (−168, −60, 320) put the point.
TEST_F(NtfGridTest, CatalogueDatumHasTheNtfEllipsoidAndTheFixedNtfShift) {
    // The file is written before the plugin is loaded, so it is in place whenever the plugin's
    // datum reads it.
    Write(Standard());
    test::Plugin plugin;
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    const Xyz local = test::ClosedToXyz(kClarke, {47.3, 2.4, 100.0});
    double a = Rad(47.3), b = Rad(2.4), c = 100.0;
    ASSERT_EQ(plugin.TransformDatum("NTFgrille", LocalGeodeticToCartesian, &a, &b, &c, nullptr, nullptr), 1);
    EXPECT_NEAR(a, local.x, 1e-6);
    EXPECT_NEAR(b, local.y, 1e-6);
    EXPECT_NEAR(c, local.z, 1e-6);

    const test::Llh approx = test::ClosedFromXyz(kGrs1980, {local.x - 168.0, local.y - 60.0, local.z + 320.0});
    // The lookup point depends on the catalogue's fixed shift. An error of a metre sideways would
    // change the translations by a few micrometres, which is why the tolerance below is as tight
    // as 1e-6.
    const Xyz t = HandT(approx.latDeg, approx.lonDeg);
    // Takes the Cartesian values the first call left in a, b and c, so the two calls must stay in
    // this order.
    ASSERT_EQ(plugin.TransformDatum("NTFgrille", LocalToGlobalCartesian, &a, &b, &c, nullptr, nullptr), 1);
    EXPECT_NEAR(a, local.x + t.x, 1e-6);
    EXPECT_NEAR(b, local.y + t.y, 1e-6);
    EXPECT_NEAR(c, local.z + t.z, 1e-6);
}

}  // namespace
}  // namespace datumshift
