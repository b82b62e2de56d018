// The NTv2 datums whose grid lives in a grid-definition container: "TH_PD83" and "SA_S4283".
// Each is built against a fixture data folder holding containers (and `.gsb` files) written here.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/datum_status.h"
#include "datums/ntv2/sa_s4283_datum.h"
#include "datums/ntv2/th_pd83_datum.h"
#include "formats/dff/keyed_container.h"
#include "os/strings.h"
#include "support/allocation_counter.h"
#include "support/dff_fixtures.h"
#include "support/gsb_writer.h"
#include "support/hand_geodesy.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using test::EllipsoidParams;
using test::LatLonH;
using test::Xyz;

constexpr double kRad = 0.017453292519943295;      // radians per degree
constexpr double kArcSec = 4.84813681109536e-6;    // radians per arc-second

// The fixture grid: 3 rows over 50°..52° N (1° apart) and 4 columns over 11.5°..10° E (0.5°
// apart, east to west), as the container stores it: radians, longitudes positive west.
constexpr int kRows = 3;
// Kept different from kRows so that swapping rows and columns anywhere changes the result. With 3
// rows and 4 columns the grid has 12 nodes and its Data value takes 12 × 16 = 192 bytes.
constexpr int kColumns = 4;
// In order: southern edge, latitude extent, eastern edge, longitude extent, latitude step,
// longitude step. Positive west makes 11.5° E the value -11.5, and adding the extent 1.5 gives
// -10, the western edge. The counts have to agree with it: 2.0 / 1.0 + 1 = 3 rows and 1.5 / 0.5 +
// 1 = 4 columns.
const std::array<double, 6> kRegion{50.0 * kRad, 2.0 * kRad, -11.5 * kRad, 1.5 * kRad, 1.0 * kRad, 0.5 * kRad};

// Node shifts in arc-seconds (latitude; longitude positive west) as bilinear functions of the
// node's row r and column c. Bilinear interpolation reproduces such a function exactly, so the
// shift anywhere in the grid is the same function of the fractional (r, c); the unequal
// coefficients and the product term catch swapped or misweighted corners.
double LatShift(double r, double c) { return 1.5 + 0.25 * r - 0.5 * c + 0.125 * r * c; }
// At the last node, (2, 3), this gives -2.0 + 1.5 + 1.125 - 0.375 = 0.25, and LatShift gives 1.5 +
// 0.5 - 1.5 + 0.75 = 1.25.
double LonShift(double r, double c) { return -2.0 + 0.75 * r + 0.375 * c - 0.0625 * r * c; }

// Builds the Data values row by row from the south, and within a row from east to west, four
// floats a node: two shifts, then two constant accuracies. The coefficients are sums of small
// powers of two, so the casts to float lose nothing and the nodes hold the exact function values.
std::vector<float> Nodes(int rows = kRows, int columns = kColumns) {
    std::vector<float> v;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            v.insert(v.end(), {static_cast<float>(LatShift(r, c)), static_cast<float>(LonShift(r, c)),
                               0.125f, 0.25f});
        }
    }
    return v;
}

// The hand-worked shift at (lat, lon), radians, longitude east positive.
struct Shift {
    double dLat, dLon;
};
// Turns the point into fractional node coordinates and evaluates the shift functions there,
// without looking at any node. Longitude is negated on the way in and the longitude shift on the
// way out, because the grid counts west as positive. For 50.25° N 11° E, r is 0.25 and c is (-11 +
// 11.5) / 0.5 = 1. There is no bounds check: outside the grid it simply extrapolates.
Shift HandShift(double lat, double lon) {
    const double r = (lat - 50.0 * kRad) / (1.0 * kRad);
    const double c = (-lon - -11.5 * kRad) / (0.5 * kRad);
    return {LatShift(r, c) * kArcSec, -LonShift(r, c) * kArcSec};
}

// Sets value `k` (0 latitude shift, 1 longitude shift, 2 and 3 accuracies) of node `node`.
void SetNodeValue(KeyedContainerWriter& w, int node, int k, float value) {
    // The byte offset is four floats a node, four bytes a float: node 3, value 0 starts at byte
    // 48, and node 11, value 1 at byte 180. The container must still hold its Data key, since the
    // result of FindKey is dereferenced unchecked.
    std::memcpy(test::FindKey(w, "Data")->value.data() + (4 * node + k) * 4, &value, 4);
}

// The container that the failure cases start from: each damages one or two keys of a fresh copy,
// so the status can be traced to that change alone.
KeyedContainerWriter GoodContainer(std::int8_t dirConversion = 2) {
    return test::ContainerNtv2Container(kRegion, kRows, kColumns, dirConversion, Nodes());
}

// The old key is removed first, so that the new value does not end up beside it in section 0. The
// number of values stored follows the span, which is how a Region of five values can be written.
void ReplaceDoubles(KeyedContainerWriter& w, const std::string& key, std::span<const double> values) {
    test::RemoveKey(w, key);
    w.AddDoubles(0, key, values);
}
void ReplaceInt32(KeyedContainerWriter& w, const std::string& key, std::int32_t value) {
    test::RemoveKey(w, key);
    w.AddInt32(0, key, value);
}

// Semi-major axis in metres and inverse flattening, written out here so that the expected values
// do not depend on the library's own ellipsoid. Another test checks that Bessel1841Ellipsoid()
// holds the same two numbers.
const EllipsoidParams kBessel{6377397.155, 299.1528128};

// The TH height datum as published (coordinate frame convention, local to global).
Xyz ThToGlobal(const Xyz& local) {
    // The expected heights of both directions rest on these parameters; ThFromGlobal repeats the
    // three translations for its first guess.
    return test::HandCoordinateFrameShift({582.0, 105.0, 414.0}, {1.04, 0.35, 3.08}, 8.3e-06, local);
}
// Its inverse by fixed-point iteration on the forward formula.
Xyz ThFromGlobal(const Xyz& global) {
    // The first guess takes off only the translation, which leaves the small effect of the
    // rotations and the scale for the loop to remove.
    Xyz p{global.x - 582.0, global.y - 105.0, global.z - 414.0};
    for (int i = 0; i < 8; ++i) {
        // Each pass maps the guess forward and adds what is still missing from the global point.
        // The forward formula is nearly a pure translation, so the error shrinks by a large factor
        // every time and a fixed eight passes need no convergence test.
        const Xyz f = ThToGlobal(p);
        p = {p.x + global.x - f.x, p.y + global.y - f.y, p.z + global.z - f.z};
    }
    return p;
}

// The tolerance applies to each axis separately and is in the unit of the coordinates, so 1e-6
// means a micrometre.
void ExpectNear(const Xyz& got, const Xyz& want, double tolerance) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// Gives each test its own data folder. The datums load in their constructors, so a test has to
// write its files before it builds the datum that should find them.
class ContainerNtv2Test : public ::testing::Test {
protected:
    // Writes under "datums/", the folder that DataDir() names, replacing a file of the same name
    // from an earlier case.
    void Write(const std::string& file, const KeyedContainerWriter& w) {
        fixture_.Dir().WriteFile("datums/" + file, w.Build());
    }
    // The path in the form GetDataFile returns it, so the two can be compared directly. The file
    // need not exist.
    std::u16string DataPath(const std::string& file) const {
        return WidenUtf8((fixture_.DataDir() / file).string());
    }
    test::DataFolderFixture fixture_;
};

// ---- Loading ----------------------------------------------------------------------------------

TEST_F(ContainerNtv2Test, LoadingStatusesLastFailureWins) {
    const std::vector<float> nodes = Nodes();
    // Four floats fewer is one node fewer: 11 × 16 = 176 bytes where NLat and NLon call for 192.
    const std::vector<float> oneShort(nodes.begin(), nodes.end() - 4);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // `change` edits a well-formed container before it is written; `want` is the status the datum
    // must report after loading the result.
    struct Case {
        const char* what;
        std::function<void(KeyedContainerWriter&)> change;
        DatumStatus want;
    };
    // A Region that is absent, of the wrong count or of the wrong type counts as missing data, and
    // so does an absent dirConversion. Values that can be read but not used are invalid data. An
    // absent NLon falls in the second group because it is read as 0, the same as a bad count.
    const Case cases[] = {
        {"well formed", [](KeyedContainerWriter&) {}, DATUM_OK},
        {"no Region", [](KeyedContainerWriter& w) { test::RemoveKey(w, "Region"); }, DATUM_E_DATA_MISSING},
        {"Region of five", [](KeyedContainerWriter& w) { ReplaceDoubles(w, "Region", std::span(kRegion).first(5)); },
         DATUM_E_DATA_MISSING},
        {"Region of floats",
         [](KeyedContainerWriter& w) {
             test::RemoveKey(w, "Region");
             // Six values, as many as Region needs, but of 4 bytes each: the count alone must not
             // be enough to accept the key.
             w.AddKey(0, "Region", kValueFloat, 4, 6, std::vector<unsigned char>(24, 0));
         },
         DATUM_E_DATA_MISSING},
        {"NaN south",
         [nan](KeyedContainerWriter& w) {
             auto r = kRegion;
             r[0] = nan;
             ReplaceDoubles(w, "Region", r);
         },
         DATUM_E_DATA_INVALID},
        {"infinite extent",
         [inf](KeyedContainerWriter& w) {
             auto r = kRegion;
             r[3] = inf;
             ReplaceDoubles(w, "Region", r);
         },
         DATUM_E_DATA_INVALID},
        {"zero latitude step",
         [](KeyedContainerWriter& w) {
             auto r = kRegion;
             r[4] = 0.0;
             ReplaceDoubles(w, "Region", r);
         },
         DATUM_E_DATA_INVALID},
        {"zero longitude step",
         [](KeyedContainerWriter& w) {
             auto r = kRegion;
             // Negative zero compares equal to zero, so it has to be refused as a step just like
             // the plain 0.0 used for latitude.
             r[5] = -0.0;
             ReplaceDoubles(w, "Region", r);
         },
         DATUM_E_DATA_INVALID},
        {"NLat 0", [](KeyedContainerWriter& w) { ReplaceInt32(w, "NLat", 0); }, DATUM_E_DATA_INVALID},
        {"NLon negative", [](KeyedContainerWriter& w) { ReplaceInt32(w, "NLon", -4); }, DATUM_E_DATA_INVALID},
        {"no NLon", [](KeyedContainerWriter& w) { test::RemoveKey(w, "NLon"); }, DATUM_E_DATA_INVALID},
        {"no dirConversion", [](KeyedContainerWriter& w) { test::RemoveKey(w, "dirConversion"); },
         DATUM_E_DATA_MISSING},
        {"Data one node short",
         [&oneShort](KeyedContainerWriter& w) {
             test::RemoveKey(w, "Data");
             w.AddFloatArray(0, "Data", oneShort);
         },
         DATUM_E_DATA_INVALID},
        {"no Data", [](KeyedContainerWriter& w) { test::RemoveKey(w, "Data"); }, DATUM_E_DATA_INVALID},
        // 3 × (2^28 + 4) × 16 bytes is 3 × 2^32 + 192: only 64-bit arithmetic tells it from the
        // 192 bytes of a 3 × 4 grid.
        {"count wrapping 32 bits",
         [](KeyedContainerWriter& w) { ReplaceInt32(w, "NLon", (1 << 28) + kColumns); }, DATUM_E_DATA_INVALID},
        {"counts beyond 64 bits",
         [](KeyedContainerWriter& w) {
             // (2^31 - 1)² × 16 is just under 2^66, so the byte count does not fit even in 64
             // bits. The refusal must not depend on what a wrapped product happens to be.
             ReplaceInt32(w, "NLat", std::numeric_limits<std::int32_t>::max());
             ReplaceInt32(w, "NLon", std::numeric_limits<std::int32_t>::max());
         },
         DATUM_E_DATA_INVALID},
        // Shifts that cannot be a datum's: beyond 18000 arc-seconds, or not a number. The
        // accuracies after them are not read, and not tested.
        {"a longitude shift of 1e20 arc-seconds",
         [](KeyedContainerWriter& w) { SetNodeValue(w, kRows * kColumns - 1, 1, 1e20f); }, DATUM_E_DATA_INVALID},
        {"a latitude shift that is NaN", [nan](KeyedContainerWriter& w) { SetNodeValue(w, 3, 0, static_cast<float>(nan)); },
         DATUM_E_DATA_INVALID},
        {"an accuracy that is NaN", [nan](KeyedContainerWriter& w) { SetNodeValue(w, 3, 2, static_cast<float>(nan)); },
         DATUM_OK},
        // Later failures replace earlier ones.
        {"bad Region, then NLat 0",
         [](KeyedContainerWriter& w) {
             // The missing Region alone would give DATUM_E_DATA_MISSING. Getting the NLat status
             // instead shows that loading goes on after the first failure and keeps the latest
             // one.
             test::RemoveKey(w, "Region");
             ReplaceInt32(w, "NLat", 0);
         },
         DATUM_E_DATA_INVALID},
        {"NaN Region, then no dirConversion",
         [nan](KeyedContainerWriter& w) {
             // The reverse pair: the invalid value comes first and the missing key second, and now
             // missing wins. With the case above this shows that order decides, not which status
             // is worse.
             auto r = kRegion;
             r[2] = nan;
             ReplaceDoubles(w, "Region", r);
             test::RemoveKey(w, "dirConversion");
         },
         DATUM_E_DATA_MISSING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyedContainerWriter w = GoodContainer();
        c.change(w);
        Write("TH_PD83.dff", w);
        // Construction loads the file just written. The datum goes out of scope at the end of each
        // pass, before the next case overwrites the file whose bytes its grid uses.
        ThPd83Datum datum(u"TH_PD83");
        EXPECT_EQ(datum.GetStatus(), c.want);
        // A sub-grid exists exactly when loading succeeded.
        EXPECT_EQ(datum.Grid().SubGrids().size(), c.want == DATUM_OK ? 1u : 0u);
        // The container stays open to callers even when its contents were refused, so a failed
        // load shows in the status and the empty sub-grid list, not in a null container.
        EXPECT_NE(datum.GridContainer(), nullptr);
    }
}

// Each case puts the same damage under both file names, so the two datums differ only in how they
// report it. ThPd83Datum passes the container's status on, while SaS4283Datum turns each of these
// into DATUM_E_DATA_MISSING.
TEST_F(ContainerNtv2Test, UnreadableContainersGiveTheirOwnStatusOnThPd83AndDataMissingOnSaS4283) {
    const std::vector<unsigned char> bytes = GoodContainer().Build();
    struct Case {
        const char* what;
        std::function<void()> write;  // what the data folder holds; nothing for a missing file
        DatumStatus th;
    };
    const Case cases[] = {
        {"missing", [] {}, CONTAINER_E_FILE_NOT_FOUND},
        {"truncated header",
         [&] { fixture_.Dir().WriteFile("datums/TH_PD83.dff", {bytes.begin(), bytes.begin() + 20});
               // Twenty bytes are too few for the header, so reading stops there. In the next case
               // only the last byte is gone: the header can be read, but the file does not hold
               // all it should, hence a different status.
               fixture_.Dir().WriteFile("datums/SA_S4283.dff", {bytes.begin(), bytes.begin() + 20}); },
         CONTAINER_E_BAD_HEADER},
        {"cut short",
         [&] { fixture_.Dir().WriteFile("datums/TH_PD83.dff", {bytes.begin(), bytes.end() - 1});
               fixture_.Dir().WriteFile("datums/SA_S4283.dff", {bytes.begin(), bytes.end() - 1}); },
         CONTAINER_E_DAMAGED},
        {"no sections",
         [&] { Write("TH_PD83.dff", KeyedContainerWriter());
               // An empty container is readable, so there is no container error to pass on; the
               // status is the datum's own, for the keys it does not find.
               Write("SA_S4283.dff", KeyedContainerWriter()); },
         DATUM_E_DATA_MISSING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left, without which "missing" would not stay a missing
        // file if the cases were reordered. Removing a file that does not exist is not an error
        // for std::filesystem::remove.
        std::filesystem::remove(fixture_.DataDir() / "TH_PD83.dff");
        std::filesystem::remove(fixture_.DataDir() / "SA_S4283.dff");
        c.write();
        ThPd83Datum th(u"TH_PD83");
        SaS4283Datum sa(u"SA_S4283");
        EXPECT_EQ(th.GetStatus(), c.th);
        EXPECT_EQ(sa.GetStatus(), DATUM_E_DATA_MISSING);
        // The path is reported even though nothing was loaded from it, so a caller can say which
        // file failed.
        EXPECT_EQ(th.GetDataFile(), DataPath("TH_PD83.dff"));
        double x = 3900000.0, y = 800000.0, z = 5000000.0;
        EXPECT_FALSE(th.Transform(x, y, z, GlobalToLocalCartesian, u""));
        EXPECT_FALSE(sa.Transform(x, y, z, GlobalToLocalCartesian, u""));
    }
}

TEST_F(ContainerNtv2Test, ContainerGridHasNoNamesAndDefaultEllipsoids) {
    Write("TH_PD83.dff", GoodContainer());
    ThPd83Datum datum(u"TH_PD83");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    // The strings start out non-empty, and the doubles below start as 1 to 4, so that the checks
    // show the calls overwrite their outputs and do not merely leave them alone.
    std::u16string s = u"x", t = u"y", l = u"z";
    EXPECT_TRUE(datum.GetNames(s, t, l));
    EXPECT_EQ(s, u"");
    EXPECT_EQ(t, u"");
    EXPECT_EQ(l, u"");
    double v[4] = {1, 2, 3, 4};
    EXPECT_TRUE(datum.GetEllipsoids(&v[0], &v[1], &v[2], &v[3]));
    // A container grid names no ellipsoids, so the expected values are those of a
    // default-constructed Ellipsoid. They are separate from LocalEllipsoid(), checked below, which
    // is Bessel 1841 and is the one that the cartesian conversions work on.
    const Ellipsoid fresh;
    EXPECT_EQ(v[0], fresh.A());
    EXPECT_EQ(v[1], fresh.SecondValue());
    EXPECT_EQ(v[2], fresh.A());
    EXPECT_EQ(v[3], fresh.SecondValue());
    EXPECT_EQ(datum.Grid().DeclaredSubGridCount(), 1);
    EXPECT_EQ(datum.CurrentSubGrid(), 0);
    EXPECT_EQ(datum.LocalEllipsoid(), &Bessel1841Ellipsoid());
    EXPECT_EQ(Bessel1841Ellipsoid().A(), 6377397.155);
    EXPECT_EQ(Bessel1841Ellipsoid().SecondValue(), 299.1528128);
    EXPECT_EQ(Krassowsky1940Ellipsoid().A(), 6378245.0);
    EXPECT_EQ(Krassowsky1940Ellipsoid().SecondValue(), 298.3);
}

// ---- Interpolation ----------------------------------------------------------------------------

TEST_F(ContainerNtv2Test, NodesAreInterpolatedInPlaceFromTheContainer) {
    Write("TH_PD83.dff", GoodContainer());
    ThPd83Datum datum(u"TH_PD83");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    const Ntv2SubGrid& g = datum.Grid().SubGrids().at(0);
    EXPECT_EQ(g.rows, kRows);
    EXPECT_EQ(g.columns, kColumns);
    EXPECT_EQ(g.nodeCount, kRows * kColumns);
    EXPECT_EQ(g.South(), kRegion[0]);
    EXPECT_EQ(g.LongitudeExtent(), kRegion[3]);
    EXPECT_EQ(g.longitudeStep, kRegion[5]);
    // The nodes are the container's bytes, not a copy.
    ASSERT_NE(datum.GridContainer(), nullptr);
    ContainerKey key;
    const SectionHandle section = datum.GridContainer()->Section(0);
    ASSERT_TRUE(section.FindKey(u"Data", key));
    // Comparing addresses, not values, is the point here: a copy would hold equal floats and still
    // fail. It also means the nodes are valid only as long as the datum keeps its container.
    EXPECT_EQ(g.nodes, key.value);

    // The edges are computed from the stored region and not typed as 52° or 10°, since a last-bit
    // rounding difference could put an edge point just outside the grid.
    const double south = kRegion[0], north = kRegion[0] + kRegion[1];
    // Back to east positive: the eastern edge is 11.5° and the western -(-11.5 + 1.5) = 10°.
    const double eastLon = -kRegion[2], westLon = -(kRegion[2] + kRegion[3]);
    struct Point {
        const char* what;
        double lat, lon;
    };
    // The points cover a cell's interior, a node, and edges and corners, all of which belong to
    // the grid. For the upper cell, r is 1.6 and c is 2.4, so the latitude shift is 1.5 + 0.4 -
    // 1.2 + 0.48 = 1.18 arc-seconds and the longitude shift, east positive, 0.14.
    const Point inside[] = {
        {"inside a cell", 50.25 * kRad, 11.0 * kRad},       // r 0.25, c 1: 1.5 + 0.0625 − 0.5 + 0.03125
        {"upper cell", 51.6 * kRad, 10.3 * kRad},
        {"a node", 51.0 * kRad, 10.5 * kRad},               // r 1, c 2
        {"south-east corner", south, eastLon},              // node (0, 0): 1.5 and −2.0
        {"north edge", north, 10.8 * kRad},                 // last row of cells, t = 1
        {"west edge", 50.5 * kRad, westLon},                // last column of cells, u = 1
        {"north-west corner", north, westLon},              // node (2, 3)
    };
    for (const Point& p : inside) {
        SCOPED_TRACE(p.what);
        double dLat = 0.0, dLon = 0.0;
        ASSERT_TRUE(datum.InterpolateGridShift(p.lat, p.lon, dLat, dLon));
        const Shift want = HandShift(p.lat, p.lon);
        // Both sides are divided by kArcSec so that the tolerance reads in arc-seconds; in radians
        // 1e-9 would let through an error of 0.0002 arc-seconds.
        EXPECT_NEAR(dLat / kArcSec, want.dLat / kArcSec, 1e-9);
        EXPECT_NEAR(dLon / kArcSec, want.dLon / kArcSec, 1e-9);
    }
    double dLat = 0.0, dLon = 0.0;
    // The same comparison against written-out sums, so that a mistake in HandShift, which the loop
    // relies on, cannot go unnoticed.
    ASSERT_TRUE(datum.InterpolateGridShift(50.25 * kRad, 11.0 * kRad, dLat, dLon));
    EXPECT_NEAR(dLat / kArcSec, 1.09375, 1e-9);
    EXPECT_NEAR(dLon / kArcSec, -(-2.0 + 0.1875 + 0.375 - 0.015625), 1e-9);
    ASSERT_TRUE(datum.InterpolateGridShift(north, westLon, dLat, dLon));
    // Node (2, 3), the last one stored: 1.25 arc-seconds.
    EXPECT_NEAR(dLat / kArcSec, 1.5 + 0.5 - 1.5 + 0.75, 1e-9);

    // 1e-9 radians is about 6 mm on the ground, so the edges are sharp, with no margin and no
    // clamping to the nearest cell. NaN makes every ordered comparison false, so a bounds test
    // must accept only what it finds inside, not refuse only what it finds outside.
    const Point outside[] = {
        {"north", north + 1e-9, 11.0 * kRad},
        {"south", south - 1e-9, 11.0 * kRad},
        {"east", 51.0 * kRad, eastLon + 1e-9},
        {"west", 51.0 * kRad, westLon - 1e-9},
        {"NaN", std::nan(""), 11.0 * kRad},
    };
    for (const Point& p : outside) {
        SCOPED_TRACE(p.what);
        EXPECT_FALSE(datum.InterpolateGridShift(p.lat, p.lon, dLat, dLon));
    }
}

// Interpolation needs a cell, which takes two rows. Loading asks only for at least one row and one
// column, so the refusal has to come from the lookup.
TEST_F(ContainerNtv2Test, AGridOfOneRowLoadsButNeverInterpolates) {
    auto region = kRegion;
    // One row spans no latitude, so the extent is 0 while the step stays 1°; a zero step would
    // already fail the load.
    region[1] = 0.0;
    Write("TH_PD83.dff", test::ContainerNtv2Container(region, 1, kColumns, 2, Nodes(1, kColumns)));
    ThPd83Datum datum(u"TH_PD83");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    double dLat = 0.0, dLon = 0.0;
    // The point lies exactly on the single row, at column 1, so it is refused for want of a cell
    // and not for being out of bounds.
    EXPECT_FALSE(datum.InterpolateGridShift(kRegion[0], 11.0 * kRad, dLat, dLon));
}

// ---- Directions -------------------------------------------------------------------------------

// A local point of the grid area on Bessel 1841 and where the grid and the height datum put it.
struct LocalCase {
    // Between nodes in both directions: r is 1.3 and c is 1.4. The shift there is 1.5 + 0.325 -
    // 0.7 + 0.2275 = 1.3525 arc-seconds north and 0.61375 east, large enough to tell adding it
    // from removing it.
    LatLonH local{51.3 * kRad, 10.8 * kRad, 250.0};
    Xyz LocalXyz() const { return test::HandToCartesian(kBessel, local); }
    // The global height that the TH height datum gives the local point.
    double GlobalHeight() const { return test::HandToGeodetic(test::kGrs1980, ThToGlobal(LocalXyz())).h; }
};

TEST_F(ContainerNtv2Test, DirConversionTwoAddsTheShiftTowardsTheGlobalFrame) {
    // 2: the target system is global. Any other non-zero value is taken the same way.
    for (const std::int8_t side : {std::int8_t{2}, std::int8_t{7}, std::int8_t{-1}}) {
        SCOPED_TRACE(static_cast<int>(side));
        Write("TH_PD83.dff", GoodContainer(side));
        ThPd83Datum datum(u"TH_PD83");
        ASSERT_EQ(datum.GetStatus(), DATUM_OK);
        // The stored byte is kept as it is, so 7 and -1 come back unchanged and are not folded
        // into 2.
        EXPECT_EQ(static_cast<int>(datum.GlobalSide()), side);
        const LocalCase lc;
        const Xyz start = lc.LocalXyz();
        Xyz p = start;
        ASSERT_TRUE(datum.Transform(p.x, p.y, p.z, LocalToGlobalCartesian, u""));
        const Shift s = HandShift(lc.local.lat, lc.local.lon);
        // The expected point takes its latitude and longitude from the grid and its height from
        // the height datum. The two are computed independently from the same local point and
        // joined only here.
        const Xyz want = test::HandToCartesian(
            test::kGrs1980, {lc.local.lat + s.dLat, lc.local.lon + s.dLon, lc.GlobalHeight()});
        ExpectNear(p, want, 1e-6);

        // Back: the shift removed by iteration, the height from the inverse height datum.
        const Xyz global = p;
        ASSERT_TRUE(datum.Transform(p.x, p.y, p.z, GlobalToLocalCartesian, u""));
        const LatLonH back = test::HandToGeodetic(kBessel, p);
        // The inverse is checked without inverting by hand: the shift at the point returned, added
        // to that point, must lead back to the global one. The tolerance of 1e-12 radians is a few
        // micrometres on the ground.
        const Shift at = HandShift(back.lat, back.lon);
        const LatLonH g = test::HandToGeodetic(test::kGrs1980, global);
        EXPECT_NEAR(back.lat + at.dLat, g.lat, 1e-12);
        EXPECT_NEAR(back.lon + at.dLon, g.lon, 1e-12);
        EXPECT_NEAR(back.h, test::HandToGeodetic(kBessel, ThFromGlobal(global)).h, 1e-6);
    }
}

// With 1 the grid is indexed by global positions and its shift leads to the local frame. Local to
// global therefore becomes the iterated direction and global to local the direct one, the mirror
// of the test above.
TEST_F(ContainerNtv2Test, DirConversionOneRemovesTheShiftTowardsTheGlobalFrame) {
    Write("TH_PD83.dff", GoodContainer(1));
    ThPd83Datum datum(u"TH_PD83");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    EXPECT_EQ(datum.GlobalSide(), Ntv2GlobalSide::From);
    const LocalCase lc;
    Xyz p = lc.LocalXyz();
    ASSERT_TRUE(datum.Transform(p.x, p.y, p.z, LocalToGlobalCartesian, u""));
    // The global point is the one the shift carries to the local point.
    const LatLonH g = test::HandToGeodetic(test::kGrs1980, p);
    const Shift at = HandShift(g.lat, g.lon);
    EXPECT_NEAR(g.lat + at.dLat, lc.local.lat, 1e-12);
    EXPECT_NEAR(g.lon + at.dLon, lc.local.lon, 1e-12);
    EXPECT_NEAR(g.h, lc.GlobalHeight(), 1e-6);
    // The shift at this point is about 1.35 arc-seconds, so this makes sure that the point really
    // moved and the checks above did not pass on a shift near zero.
    EXPECT_GT(std::fabs(g.lat - lc.local.lat), 1.0 * kArcSec);

    // And from a global point the shift is added.
    const LatLonH global{51.3 * kRad, 10.8 * kRad, 120.0};
    Xyz q = test::HandToCartesian(test::kGrs1980, global);
    // Transform overwrites its arguments, so the global input is kept for working out the expected
    // height.
    const Xyz globalXyz = q;
    ASSERT_TRUE(datum.Transform(q.x, q.y, q.z, GlobalToLocalCartesian, u""));
    const Shift s = HandShift(global.lat, global.lon);
    const double h = test::HandToGeodetic(kBessel, ThFromGlobal(globalXyz)).h;
    ExpectNear(q, test::HandToCartesian(kBessel, {global.lat + s.dLat, global.lon + s.dLon, h}), 1e-6);
}

TEST_F(ContainerNtv2Test, DirConversionZeroOrUnreadableLeavesNoGlobalSideAndEveryDirectionFails) {
    for (const bool asInt32 : {false, true}) {
        SCOPED_TRACE(asInt32 ? "stored as a 32-bit integer" : "zero");
        KeyedContainerWriter w = GoodContainer(0);
        if (asInt32) {
            test::RemoveKey(w, "dirConversion");
            // The value 2 would be a usable direction if the type were ignored, so the failures
            // below show that the key's width matters. The key is still there, which is why the
            // status is DATUM_OK and not DATUM_E_DATA_MISSING.
            w.AddInt32(0, "dirConversion", 2);  // present, but not one byte: read as 0
        }
        Write("TH_PD83.dff", w);
        ThPd83Datum datum(u"TH_PD83");
        EXPECT_EQ(datum.GetStatus(), DATUM_OK);
        EXPECT_EQ(datum.GlobalSide(), Ntv2GlobalSide::None);
        // Goes through direction values 0 to 3, so the refusal is checked for conversions within
        // the local frame too, not just for those that need a shift.
        for (int d = 0; d < 4; ++d) {
            // A fresh point for each direction, so that no call depends on what an earlier one did
            // to its arguments.
            Xyz p = LocalCase().LocalXyz();
            EXPECT_FALSE(datum.Transform(p.x, p.y, p.z, static_cast<TransformDirection>(d), u"")) << d;
        }
    }
}

TEST_F(ContainerNtv2Test, PointsOutsideTheGridOrNotFiniteAreRefused) {
    Write("TH_PD83.dff", GoodContainer());
    ThPd83Datum datum(u"TH_PD83");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    // The first point is north of the 52° edge and the second east of the 11.5° edge. Each is
    // converted on the ellipsoid of the frame it starts from, so that it is the position itself
    // that lies outside.
    for (const LatLonH& where : {LatLonH{53.0 * kRad, 10.8 * kRad, 0.0}, LatLonH{51.0 * kRad, 12.0 * kRad, 0.0}}) {
        Xyz p = test::HandToCartesian(test::kGrs1980, where);
        EXPECT_FALSE(datum.Transform(p.x, p.y, p.z, GlobalToLocalCartesian, u""));
        p = test::HandToCartesian(kBessel, where);
        EXPECT_FALSE(datum.Transform(p.x, p.y, p.z, LocalToGlobalCartesian, u""));
    }
    double x = std::nan(""), y = 0.0, z = 0.0;
    EXPECT_FALSE(datum.Transform(x, y, z, GlobalToLocalCartesian, u""));
    EXPECT_FALSE(datum.Transform(x, y, z, LocalToGlobalCartesian, u""));
}

TEST_F(ContainerNtv2Test, TransformAllocatesNothing) {
    // The two datums get opposite directions, so the four calls below run both the direct shift
    // and the iterated one, each way between the frames.
    Write("TH_PD83.dff", GoodContainer(2));
    Write("SA_S4283.dff", GoodContainer(1));
    ThPd83Datum th(u"TH_PD83");
    SaS4283Datum sa(u"SA_S4283");
    ASSERT_EQ(th.GetStatus(), DATUM_OK);
    ASSERT_EQ(sa.GetStatus(), DATUM_OK);
    const Xyz start = test::HandToCartesian(test::kGrs1980, {51.3 * kRad, 10.8 * kRad, 120.0});
    // Counting starts here, after the containers are loaded and the start point is worked out, so
    // only the calls in the loop are measured.
    test::AllocationCounter allocations;
    for (int i = 0; i < 100; ++i) {
        for (Ntv2Datum* d : {static_cast<Ntv2Datum*>(&th), static_cast<Ntv2Datum*>(&sa)}) {
            // The four calls form a round trip: global to local, to geodetic, back to cartesian,
            // back to global. Each takes the previous result in place, so their order matters;
            // cartesian metres passed where geodetic values are expected would make no sense.
            Xyz p = start;
            ASSERT_TRUE(d->Transform(p.x, p.y, p.z, GlobalToLocalCartesian, u""));
            ASSERT_TRUE(d->Transform(p.x, p.y, p.z, LocalCartesianToGeodetic, u""));
            ASSERT_TRUE(d->Transform(p.x, p.y, p.z, LocalGeodeticToCartesian, u""));
            ASSERT_TRUE(d->Transform(p.x, p.y, p.z, LocalToGlobalCartesian, u""));
        }
    }
    EXPECT_EQ(allocations.Stop(), 0);
}

// ---- SA_S4283: .gsb or .dff ---------------------------------------------------------------------

test::GsbFile SaGsb() {
    // A .gsb grid gives its limits in arc-seconds, longitudes positive west: 51° to 53° N and
    // 12.5° to 10.5° E. Steps of 1° make it 3 by 3 nodes. The constant shift of 4 and -5
    // arc-seconds sets it apart from the container fixture.
    test::GsbSubGrid g;
    g.sLat = 51.0 * 3600.0;
    g.nLat = 53.0 * 3600.0;
    g.eLong = -12.5 * 3600.0;
    g.wLong = -10.5 * 3600.0;
    g.latInc = 3600.0;
    g.longInc = 3600.0;
    g.shift = [](int, int) { return std::pair<float, float>(4.0f, -5.0f); };
    test::GsbFile file;
    file.systemF = "S42_83";
    file.systemT = "ETRS89";
    file.subGrids = {g};
    return file;
}

TEST_F(ContainerNtv2Test, SaS4283PrefersItsGsbFileAndReportsWhichFileItUses) {
    // Only the container.
    Write("SA_S4283.dff", GoodContainer());
    {
        // Each datum lives in its own block, so that it has let go of its file before the folder
        // changes for the next step.
        SaS4283Datum datum(u"SA_S4283");
        EXPECT_EQ(datum.GetStatus(), DATUM_OK);
        EXPECT_EQ(datum.GetDataFile(), DataPath("SA_S4283.dff"));
        EXPECT_NE(datum.GridContainer(), nullptr);
        EXPECT_FALSE(datum.Grid().HasFileObject());
        EXPECT_EQ(datum.LocalEllipsoid(), &Krassowsky1940Ellipsoid());
        EXPECT_EQ(datum.GlobalSide(), Ntv2GlobalSide::To);
    }
    // Both: the .gsb file is read, the container left alone.
    fixture_.Dir().WriteFile("datums/SA_S4283.gsb", test::WriteGsb(SaGsb()));
    {
        SaS4283Datum datum(u"SA_S4283");
        EXPECT_EQ(datum.GetStatus(), DATUM_OK);
        EXPECT_EQ(datum.GetDataFile(), DataPath("SA_S4283.gsb"));
        EXPECT_EQ(datum.GridContainer(), nullptr);
        EXPECT_TRUE(datum.Grid().HasFileObject());
        std::u16string s, t, l;
        datum.GetNames(s, t, l);
        EXPECT_EQ(s, u"S42_83");
        EXPECT_EQ(t, u"ETRS89");
        EXPECT_EQ(l, u"S42_83");
        double dLat = 0.0, dLon = 0.0;
        // The container grid covers this point as well, at r 2 and c 0, and would give 2.0
        // arc-seconds. The 4.0 expected here can come only from the .gsb file.
        ASSERT_TRUE(datum.InterpolateGridShift(52.0 * kRad, 11.5 * kRad, dLat, dLon));
        EXPECT_NEAR(dLat / kArcSec, 4.0, 1e-9);
    }
    // A .gsb file that does not load is not passed over for the container.
    test::GsbFile minutes = SaGsb();
    // The container from the first step is still in the folder and valid, so the failure below
    // shows that the choice of file depends on what exists and not on what loads.
    minutes.gsType = "MINUTES";
    fixture_.Dir().WriteFile("datums/SA_S4283.gsb", test::WriteGsb(minutes));
    {
        SaS4283Datum datum(u"SA_S4283");
        EXPECT_EQ(datum.GetStatus(), DATUM_E_DATA_MISSING);
        EXPECT_EQ(datum.GetDataFile(), DataPath("SA_S4283.gsb"));
    }
    // Neither file: the path stays the base name.
    std::filesystem::remove(fixture_.DataDir() / "SA_S4283.gsb");
    std::filesystem::remove(fixture_.DataDir() / "SA_S4283.dff");
    SaS4283Datum datum(u"SA_S4283");
    EXPECT_EQ(datum.GetStatus(), DATUM_E_DATA_MISSING);
    EXPECT_EQ(datum.GetDataFile(), DataPath("SA_S4283"));
}

// SA_S4283 keeps the grid it chose at load time: another file, even a valid grid, is refused and
// the datum goes on naming (and using) its own file; the same file by another path is accepted.
TEST_F(ContainerNtv2Test, SaS4283AcceptsOnlyTheFileItUses) {
    Write("SA_S4283.dff", GoodContainer());
    SaS4283Datum datum(u"SA_S4283");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    const std::u16string own = DataPath("SA_S4283.dff");
    ASSERT_EQ(datum.GetDataFile(), own);
    const LocalCase lc;
    // The result before any refused change, kept as the baseline for the comparison after them.
    Xyz before = lc.LocalXyz();
    ASSERT_TRUE(datum.Transform(before.x, before.y, before.z, LocalToGlobalCartesian, u""));

    const std::u16string other = WidenUtf8(fixture_.Dir().WriteFile("other.gsb", test::WriteGsb(SaGsb())).string());
    // The three refusals differ: a file that exists but is not the datum's own gives DATUM_E_FAIL,
    // while a path with no file behind it, or an empty one, gives DATUM_E_DATA_MISSING.
    EXPECT_EQ(datum.SetDataFile(other), DATUM_E_FAIL);
    EXPECT_EQ(datum.SetDataFile(DataPath("nothing.gsb")), DATUM_E_DATA_MISSING);
    EXPECT_EQ(datum.SetDataFile(u""), DATUM_E_DATA_MISSING);
    EXPECT_EQ(datum.GetDataFile(), own);
    // The refusals are told only through the return value; the datum's own status stays that of
    // its successful load.
    EXPECT_EQ(datum.GetStatus(), DATUM_OK);
    Xyz after = lc.LocalXyz();
    ASSERT_TRUE(datum.Transform(after.x, after.y, after.z, LocalToGlobalCartesian, u""));
    // Exact equality is right here: the same grid and the same input run through the same
    // arithmetic, so any difference would mean that the refused file had left a trace.
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.z, before.z);

    EXPECT_EQ(datum.SetDataFile(own), DATUM_OK);
    // The extra "." makes the text differ while the file is the same, so comparing path strings
    // alone would refuse it. The datum keeps reporting its original spelling.
    const std::u16string respelled = WidenUtf8((fixture_.DataDir() / "." / "SA_S4283.dff").string());
    EXPECT_EQ(datum.SetDataFile(respelled), DATUM_OK);
    EXPECT_EQ(datum.GetDataFile(), own);
    // Its own path is accepted even when the file has gone: the grid is still mapped.
    std::filesystem::remove(fixture_.DataDir() / "SA_S4283.dff");
    EXPECT_EQ(datum.SetDataFile(own), DATUM_OK);
}

// The status text names the container and what was refused in it (the last failure, as the
// status), or says which files SA_S4283 looked for.
TEST_F(ContainerNtv2Test, StatusTextNamesTheFileAndTheRefusedKey) {
    const std::string th = (fixture_.DataDir() / "TH_PD83.dff").string();
    // Has to run before the first Write below, while the folder still has no container.
    EXPECT_EQ(ThPd83Datum(u"TH_PD83").StatusText(), th + ": the file cannot be opened (no such file or directory)");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<float> nodes = Nodes();
    struct Case {
        const char* what;
        std::function<void(KeyedContainerWriter&)> change;
        std::string text;  // after the path and ": "
    };
    // The texts are compared whole, so a change of wording in the library has to be made here too.
    // Positions count from one: the NaN at index 2 of Region is reported as value 3 of 6.
    const Case cases[] = {
        {"no Region", [](KeyedContainerWriter& w) { test::RemoveKey(w, "Region"); },
         "Region is missing or is not six f64 values"},
        {"NaN east",
         [nan](KeyedContainerWriter& w) {
             auto r = kRegion;
             r[2] = nan;
             ReplaceDoubles(w, "Region", r);
         },
         "Region value 3 of 6 is not finite"},
        {"zero longitude step",
         [](KeyedContainerWriter& w) {
             auto r = kRegion;
             r[5] = 0.0;
             ReplaceDoubles(w, "Region", r);
         },
         "Region's longitude step is 0"},
        {"no dirConversion", [](KeyedContainerWriter& w) { test::RemoveKey(w, "dirConversion"); },
         "dirConversion is missing"},
        {"NLat 0", [](KeyedContainerWriter& w) { ReplaceInt32(w, "NLat", 0); },
         "NLat 0 and NLon 4 (0 when missing or unreadable): the grid needs a row and a column"},
        {"Data one node short",
         [&nodes](KeyedContainerWriter& w) {
             test::RemoveKey(w, "Data");
             w.AddFloatArray(0, "Data", std::vector<float>(nodes.begin(), nodes.end() - 4));
         },
         "Data holds 176 bytes, not NLat x NLon x 16 = 192"},
        {"no Data", [](KeyedContainerWriter& w) { test::RemoveKey(w, "Data"); }, "Data is missing or cannot be read"},
        {"no Region, then no Data",
         [](KeyedContainerWriter& w) {
             // With two failures the text is that of the later one, so it always belongs to the
             // status reported beside it.
             test::RemoveKey(w, "Region");
             test::RemoveKey(w, "Data");
         },
         "Data is missing or cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyedContainerWriter w = GoodContainer();
        c.change(w);
        Write("TH_PD83.dff", w);
        EXPECT_EQ(ThPd83Datum(u"TH_PD83").StatusText(), th + ": " + c.text);
    }
    Write("TH_PD83.dff", GoodContainer());
    // A successful load leaves no text, so an empty string can be read as nothing to report.
    EXPECT_EQ(ThPd83Datum(u"TH_PD83").StatusText(), "");

    const std::string sa = (fixture_.DataDir() / "SA_S4283").string();
    EXPECT_EQ(SaS4283Datum(u"SA_S4283").StatusText(), "neither " + sa + ".gsb nor " + sa + ".dff exists");
    fixture_.Dir().WriteFile("datums/SA_S4283.dff", {1, 2, 3});
    // rfind with position 0 can match only at the start, so this checks the prefix alone. The rest
    // is the container reader's message about the three bytes, which this test leaves open.
    EXPECT_EQ(SaS4283Datum(u"SA_S4283").StatusText().rfind(sa + ".dff: ", 0), 0u);
    test::GsbFile minutes = SaGsb();
    minutes.gsType = "MINUTES";
    fixture_.Dir().WriteFile("datums/SA_S4283.gsb", test::WriteGsb(minutes));
    // The .gsb file is chosen although the broken container is still there. Header records are 16
    // bytes, an 8-byte name and an 8-byte value, and GS_TYPE is the fourth, so its value starts at
    // 3 × 16 + 8 = 56. The value is quoted at its full eight characters, hence the trailing space.
    EXPECT_EQ(SaS4283Datum(u"SA_S4283").StatusText(), "GS_TYPE at offset 56 is \"MINUTES \"; only SECONDS grids are read");
}

}  // namespace
}  // namespace datumshift
