// The NTv2 datum base: interpolation against hand-worked values, sub-grid selection (flat and
// nested), forward application and removal of the shift, and the four directions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "datums/ntv2/ntv2_datum.h"
#include "geodesy/shared_frames.h"
#include "os/strings.h"
#include "support/gsb_writer.h"
#include "support/hand_geodesy.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using test::GsbFile;
using test::GsbSubGrid;

constexpr double kRadPerDeg = 0.017453292519943295;
constexpr double kRadPerSec = 4.84813681109536e-6;

// An NTv2 datum on a file given by path: heights from the global frame, GRS 1980 locally.
class TestNtv2Datum : public Ntv2Datum {
public:
    explicit TestNtv2Datum(const std::filesystem::path& path) : Ntv2Datum(u"TEST") {
        SetHeightDatum(GlobalFrameDatum());
        SetLocalEllipsoid(Grs1980Ellipsoid());
        SetDataFilePath(WidenUtf8(path.string()));
        OpenGridFile();
        SetStatus(LoadGrid());
    }
    using Ntv2Datum::SetGlobalSide;
    using Ntv2Datum::SetStatus;
};

// f(x, y) = a + b x + c y + d x y is reproduced exactly by bilinear interpolation, so its value at
// any point (x rows north, y columns west of the south-east node) is the expected shift.
struct Bilinear {
    double a, b, c, d;
    double At(double x, double y) const { return a + b * x + c * y + d * x * y; }
};
constexpr Bilinear kLatShift{1.0, 2.0, 3.0, 0.5};
constexpr Bilinear kLonShift{-4.0, 0.25, -1.0, 0.125};

// Three rows (0°, 1°, 2° N) and four columns (0°, 1°, 2°, 3° W).
GsbSubGrid BilinearGrid() {
    GsbSubGrid g;
    g.sLat = 0.0;
    g.nLat = 7200.0;
    g.latInc = 3600.0;
    g.eLong = 0.0;
    g.wLong = 10800.0;
    g.longInc = 3600.0;
    g.shift = [](int r, int c) {
        return std::pair<float, float>(static_cast<float>(kLatShift.At(r, c)),
                                       static_cast<float>(kLonShift.At(r, c)));
    };
    return g;
}

// A sub-grid with the same shift everywhere; degrees, longitudes positive west.
GsbSubGrid ConstantGrid(const std::string& name, const std::string& parent, double south,
                        double north, double east, double west, double stepDeg, float dLat,
                        float dLon = 0.0f) {
    GsbSubGrid g;
    g.name = name;
    g.parent = parent;
    g.sLat = south * 3600.0;
    g.nLat = north * 3600.0;
    g.eLong = east * 3600.0;
    g.wLong = west * 3600.0;
    g.latInc = stepDeg * 3600.0;
    g.longInc = stepDeg * 3600.0;
    g.shift = [dLat, dLon](int, int) { return std::pair<float, float>(dLat, dLon); };
    return g;
}

class Ntv2DatumTest : public ::testing::Test {
protected:
    std::filesystem::path Write(const GsbFile& file) {
        return dir_.WriteFile("grid" + std::to_string(++files_) + ".gsb", test::WriteGsb(file));
    }
    std::filesystem::path Write(std::vector<GsbSubGrid> subGrids) {
        GsbFile file;
        file.subGrids = std::move(subGrids);
        return Write(file);
    }
    // The latitude shift in arc-seconds at (latDeg, lonWestDeg), or NaN when none.
    static double LatShiftAt(Ntv2Datum& datum, double latDeg, double lonWestDeg) {
        double dLat = 0.0;
        double dLon = 0.0;
        if (!datum.InterpolateGridShift(latDeg * kRadPerDeg, -lonWestDeg * kRadPerDeg, dLat, dLon)) {
            return std::nan("");
        }
        return dLat / kRadPerSec;
    }

    test::TempDir dir_;
    int files_ = 0;
};

TEST_F(Ntv2DatumTest, InterpolationMatchesHandWorkedValuesAtNodesInsideCellsAndOnEdges) {
    TestNtv2Datum datum(Write({BilinearGrid()}));
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    struct Point {
        double x, y;  // rows north and columns west of the south-east node
    };
    std::vector<Point> points;
    for (int r = 0; r <= 2; ++r) {
        for (int c = 0; c <= 3; ++c) {
            points.push_back({double(r), double(c)});  // every node, the edges' ones included
        }
    }
    for (Point p : {Point{0.25, 1.5}, Point{1.75, 2.2}, Point{0.5, 0.125}, Point{1.9, 0.01},
                    Point{2.0, 0.5},    // north edge: last row of cells, t = 1
                    Point{0.5, 3.0},    // west edge: last column of cells, u = 1
                    Point{2.0, 3.0},    // north-west corner
                    Point{2.0, 1.7}, Point{1.3, 3.0}}) {
        points.push_back(p);
    }
    for (const Point& p : points) {
        SCOPED_TRACE(testing::Message() << "x=" << p.x << " y=" << p.y);
        double dLat = 0.0;
        double dLon = 0.0;
        ASSERT_TRUE(datum.InterpolateGridShift(p.x * kRadPerDeg, -p.y * kRadPerDeg, dLat, dLon));
        EXPECT_NEAR(dLat, kLatShift.At(p.x, p.y) * kRadPerSec, 1e-9 * kRadPerSec);
        // Longitude shifts are stored positive west and returned positive east.
        EXPECT_NEAR(dLon, -kLonShift.At(p.x, p.y) * kRadPerSec, 1e-9 * kRadPerSec);
    }
    // Just outside on every side, and coordinates that are not numbers.
    for (Point p : {Point{-1e-9, 1.0}, Point{2.0 + 1e-9, 1.0}, Point{1.0, -1e-9},
                    Point{1.0, 3.0 + 1e-9}, Point{std::nan(""), 1.0}, Point{1.0, INFINITY}}) {
        double dLat = 1.0;
        double dLon = 1.0;
        EXPECT_FALSE(datum.InterpolateGridShift(p.x * kRadPerDeg, -p.y * kRadPerDeg, dLat, dLon));
        EXPECT_EQ(dLat, 0.0);
        EXPECT_EQ(dLon, 0.0);
    }
}

TEST_F(Ntv2DatumTest, OverlappingRootsGiveThePointTheFirstRootInFileOrderWhateverCameBefore) {
    // A and B overlap in [1°, 2°] × [1°, 2°] W; C lies far away; D lies inside B's part outside A
    // and comes after it, so it meets B but not A; E shares only A's north edge.
    const auto a = ConstantGrid("A", "NONE", 0, 2, 0, 2, 1, 1.0f);
    const auto b = ConstantGrid("B", "NONE", 1, 3, 1, 3, 1, 2.0f);
    const auto c = ConstantGrid("C", "NONE", 10, 11, 10, 11, 1, 3.0f);
    const auto d = ConstantGrid("D", "NONE", 2.25, 2.75, 2.25, 2.75, 0.25, 4.0f);
    const auto e = ConstantGrid("E", "NONE", 2, 4, 0, 2, 1, 5.0f);
    struct Before {
        const char* what;
        double lat, lonWest;  // degrees; NaN for no point before
    };
    const Before befores[] = {
        {"nothing", NAN, NAN},          {"a point only in A", 0.5, 0.5}, {"a point only in B", 2.5, 2.5},
        {"a point in the overlap", 1.5, 1.5}, {"a point in C", 10.5, 10.5}, {"a point in D", 2.5, 2.5},
        {"a point in no sub-grid", 50, 50}, {"a point north of A", 3.0, 0.5},
    };
    struct Expected {
        double lat, lonWest;  // degrees
        double shift;         // arc-seconds; NaN for none
    };
    struct Case {
        std::vector<GsbSubGrid> file;
        std::vector<Expected> points;
    };
    const Case cases[] = {
        {{a, b}, {{1.5, 1.5, 1.0}, {1.0, 1.0, 1.0}, {2.0, 2.0, 1.0}, {2.5, 2.5, 2.0}, {0.5, 0.5, 1.0}}},
        {{a, b, c}, {{1.5, 1.5, 1.0}, {2.5, 2.5, 2.0}, {10.5, 10.5, 3.0}, {50, 50, NAN}}},
        // B first: the overlap is B's.
        {{b, a, c}, {{1.5, 1.5, 2.0}, {0.5, 0.5, 1.0}, {2.5, 2.5, 2.0}}},
        {{a, b, d}, {{2.5, 2.5, 2.0}, {2.6, 2.4, 2.0}, {1.5, 1.5, 1.0}}},
        {{d, a, b}, {{2.5, 2.5, 4.0}, {2.0, 2.0, 1.0}, {2.8, 2.8, 2.0}}},
        // On the shared edge both hold the point: the first.
        {{a, e}, {{2.0, 0.5, 1.0}, {3.0, 0.5, 5.0}, {1.0, 0.5, 1.0}}},
    };
    for (const Case& k : cases) {
        TestNtv2Datum datum(Write(k.file));
        ASSERT_EQ(datum.GetStatus(), DATUM_OK);
        for (const Before& before : befores) {
            for (const Expected& e : k.points) {
                SCOPED_TRACE(testing::Message() << k.file.front().name << " first, after " << before.what
                                                << ": point " << e.lat << ", " << e.lonWest << " W");
                if (!std::isnan(before.lat)) {
                    LatShiftAt(datum, before.lat, before.lonWest);
                }
                const double got = LatShiftAt(datum, e.lat, e.lonWest);
                if (std::isnan(e.shift)) {
                    EXPECT_TRUE(std::isnan(got)) << got;
                } else {
                    EXPECT_EQ(got, e.shift);
                }
            }
        }
    }
    // A failed search leaves the last root current.
    TestNtv2Datum datum(Write({a, b}));
    EXPECT_TRUE(std::isnan(LatShiftAt(datum, 50, 50)));
    EXPECT_EQ(datum.CurrentSubGrid(), 1);
}

TEST_F(Ntv2DatumTest, NestedSubGridsUseTheDeepestChildContainingThePoint) {
    // ROOT covers [0°, 4°]²; KID1 and KID2 are its children and overlap in [2°, 3°]²; GRAND is a
    // child of KID2 inside that overlap. EARLY names a parent read after it, so it is a root, and
    // it comes before LATE.
    TestNtv2Datum datum(Write({
        ConstantGrid("ROOT", "NONE", 0, 4, 0, 4, 1, 1.0f),
        ConstantGrid("KID1", "ROOT", 1, 3, 1, 3, 0.5, 2.0f),
        ConstantGrid("KID2", "ROOT", 2, 3.5, 2, 3.5, 0.5, 3.0f),
        ConstantGrid("GRAND", "KID2", 2.5, 3, 2.5, 3, 0.25, 4.0f),
        ConstantGrid("EARLY", "LATE", 20, 22, 20, 22, 1, 5.0f),
        ConstantGrid("LATE", "NONE", 20, 22, 20, 22, 1, 6.0f),
    }));
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    EXPECT_EQ(LatShiftAt(datum, 0.5, 0.5), 1.0);    // only the parent
    EXPECT_EQ(LatShiftAt(datum, 1.5, 1.5), 2.0);    // the child wins over the current parent
    EXPECT_EQ(LatShiftAt(datum, 2.2, 2.2), 2.0);    // two children: the first in file order
    EXPECT_EQ(LatShiftAt(datum, 2.75, 2.75), 4.0);  // the grandchild is deeper than KID1
    EXPECT_EQ(LatShiftAt(datum, 3.25, 3.25), 3.0);  // only KID2
    EXPECT_EQ(LatShiftAt(datum, 1.5, 1.5), 2.0);
    EXPECT_EQ(LatShiftAt(datum, 3.9, 0.1), 1.0);
    EXPECT_EQ(LatShiftAt(datum, 21, 21), 5.0);      // unlinked: first root in file order
    EXPECT_TRUE(std::isnan(LatShiftAt(datum, 50, 50)));
    EXPECT_EQ(datum.CurrentSubGrid(), 5);           // the last root
    EXPECT_EQ(LatShiftAt(datum, 2.75, 2.75), 4.0);
}

TEST_F(Ntv2DatumTest, ShiftIsAddedTowardsTheGlobalSideAndRemovedByIterationAway) {
    TestNtv2Datum datum(Write({BilinearGrid()}));
    const double lat = 0.7 * kRadPerDeg;
    const double lon = -1.3 * kRadPerDeg;
    const double dLat = kLatShift.At(0.7, 1.3) * kRadPerSec;
    const double dLon = -kLonShift.At(0.7, 1.3) * kRadPerSec;
    for (Ntv2GlobalSide side : {Ntv2GlobalSide::To, Ntv2GlobalSide::From}) {
        datum.SetGlobalSide(side);
        const bool forwardToGlobal = side == Ntv2GlobalSide::To;
        double a = lat;
        double b = lon;
        ASSERT_TRUE(datum.ApplyGridShift(forwardToGlobal, a, b));
        EXPECT_NEAR(a, lat + dLat, 1e-15);
        EXPECT_NEAR(b, lon + dLon, 1e-15);
        // Removing it again lands where the forward shift started, to the iteration's tolerance.
        ASSERT_TRUE(datum.ApplyGridShift(!forwardToGlobal, a, b));
        EXPECT_NEAR(a, lat, 1e-14);
        EXPECT_NEAR(b, lon, 1e-14);
    }
}

TEST_F(Ntv2DatumTest, RemovalThatDoesNotSettleFailsAndLeavesTheInputUnchanged) {
    // The latitude shift equals the latitude plus a constant (seconds), so the fixed-point
    // iteration jumps between two latitudes for ever.
    GsbSubGrid g;
    g.nLat = 100.0;
    g.latInc = 1.0;
    g.wLong = 1.0;
    g.longInc = 1.0;
    g.shift = [](int r, int) { return std::pair<float, float>(static_cast<float>(r - 10), 0.0f); };
    TestNtv2Datum datum(Write({g}));
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    double a = 50.0 * kRadPerSec;
    double b = -0.5 * kRadPerSec;
    EXPECT_FALSE(datum.ApplyGridShift(false, a, b));  // global side To: removal
    EXPECT_EQ(a, 50.0 * kRadPerSec);
    EXPECT_EQ(b, -0.5 * kRadPerSec);
}

TEST_F(Ntv2DatumTest, RemovalGetsTwentyEvaluationsToSettle) {
    // The latitude shift falls by half a second per second northwards: d(φ) = −0.5 (φ − 50")
    // (longitude shift 0). The removal's k-th evaluation then misses the start latitude by
    // 0.5 × 0.5^k × e, where e = 50" − φ0 is the shift at the solution. With e = 0.003094"
    // (1.5e-8 rad) the miss first falls below 1e-14 rad at the 20th evaluation; with twice that
    // it would need a 21st.
    GsbSubGrid g;
    g.nLat = 100.0;
    g.latInc = 1.0;
    g.wLong = 1.0;
    g.longInc = 1.0;
    g.shift = [](int r, int) {
        return std::pair<float, float>(static_cast<float>(-0.5 * (r - 50)), 0.0f);
    };
    TestNtv2Datum datum(Write({g}));
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    for (const auto& [e, settles] : {std::pair{0.003094, true}, std::pair{0.006188, false}}) {
        SCOPED_TRACE(e);
        const double lat0 = (50.0 - e) * kRadPerSec;
        double a = lat0;
        double b = -0.5 * kRadPerSec;
        EXPECT_EQ(datum.ApplyGridShift(false, a, b), settles);  // global side To: removal
        if (settles) {
            // The solution φ with φ + d(φ) = φ0; near 2 (φ0 − 25") (the spacing is 1" rounded
            // to 9 decimals of a degree).
            EXPECT_NEAR(a / kRadPerSec, 2.0 * (50.0 - e - 25.0), 1e-4);
            double dLat = 0.0;
            double dLon = 0.0;
            ASSERT_TRUE(datum.InterpolateGridShift(a, b, dLat, dLon));
            EXPECT_LT(std::fabs(a + dLat - lat0), 1e-14);
        } else {
            EXPECT_EQ(a, lat0);
        }
        EXPECT_EQ(b, -0.5 * kRadPerSec);
    }
}

TEST_F(Ntv2DatumTest, CartesianDirectionsShiftLatitudeAndLongitudeAndKeepTheHeight) {
    // 1" north and 2" east everywhere (stored as -2" west).
    TestNtv2Datum datum(Write({ConstantGrid("A", "NONE", 40, 60, -20, 0, 5, 1.0f, -2.0f)}));
    const test::LatLonH local{50.2 * kRadPerDeg, 8.3 * kRadPerDeg, 321.5};
    const test::LatLonH global{local.lat + 1.0 * kRadPerSec, local.lon + 2.0 * kRadPerSec,
                                   local.h};
    const test::Xyz localXyz = test::HandToCartesian(test::kGrs1980, local);
    const test::Xyz globalXyz = test::HandToCartesian(test::kGrs1980, global);

    double x = local.lat, y = local.lon, z = local.h;
    ASSERT_TRUE(datum.Transform(x, y, z, LocalGeodeticToCartesian, u""));
    EXPECT_NEAR(x, localXyz.x, 1e-6);
    EXPECT_NEAR(y, localXyz.y, 1e-6);
    EXPECT_NEAR(z, localXyz.z, 1e-6);
    ASSERT_TRUE(datum.Transform(x, y, z, LocalToGlobalCartesian, u""));
    EXPECT_NEAR(x, globalXyz.x, 1e-6);
    EXPECT_NEAR(y, globalXyz.y, 1e-6);
    EXPECT_NEAR(z, globalXyz.z, 1e-6);
    ASSERT_TRUE(datum.Transform(x, y, z, GlobalToLocalCartesian, u""));
    EXPECT_NEAR(x, localXyz.x, 1e-6);
    EXPECT_NEAR(y, localXyz.y, 1e-6);
    EXPECT_NEAR(z, localXyz.z, 1e-6);
    ASSERT_TRUE(datum.Transform(x, y, z, LocalCartesianToGeodetic, u""));
    EXPECT_NEAR(x, local.lat, 1e-12);
    EXPECT_NEAR(y, local.lon, 1e-12);
    EXPECT_NEAR(z, local.h, 1e-6);

    // With the source system global the two Cartesian directions swap their roles.
    datum.SetGlobalSide(Ntv2GlobalSide::From);
    x = localXyz.x, y = localXyz.y, z = localXyz.z;
    ASSERT_TRUE(datum.Transform(x, y, z, GlobalToLocalCartesian, u""));
    EXPECT_NEAR(x, globalXyz.x, 1e-6);
    EXPECT_NEAR(y, globalXyz.y, 1e-6);
    EXPECT_NEAR(z, globalXyz.z, 1e-6);

    for (int direction : {-1, 4, 7}) {
        double p = 1.0, q = 2.0, r = 3.0;
        EXPECT_FALSE(datum.Transform(p, q, r, static_cast<TransformDirection>(direction), u""));
    }
    // Outside the grid, and not a number.
    const test::Xyz far = test::HandToCartesian(test::kGrs1980, {10 * kRadPerDeg, 0.0, 0.0});
    x = far.x, y = far.y, z = far.z;
    EXPECT_FALSE(datum.Transform(x, y, z, GlobalToLocalCartesian, u""));
    x = std::nan(""), y = 0.0, z = 0.0;
    EXPECT_FALSE(datum.Transform(x, y, z, LocalToGlobalCartesian, u""));
}

TEST_F(Ntv2DatumTest, StatusAndGlobalSideGateTheDirections) {
    TestNtv2Datum datum(Write({ConstantGrid("A", "NONE", 40, 60, -20, 0, 5, 1.0f)}));
    const test::Xyz p =
        test::HandToCartesian(test::kGrs1980, {50 * kRadPerDeg, 8 * kRadPerDeg, 0.0});
    const auto works = [&](TransformDirection d) {
        double x = p.x, y = p.y, z = p.z;
        if (d == LocalGeodeticToCartesian) {
            x = 50 * kRadPerDeg, y = 8 * kRadPerDeg, z = 0.0;
        }
        return datum.Transform(x, y, z, d, u"");
    };
    const TransformDirection all[] = {GlobalToLocalCartesian, LocalToGlobalCartesian,
                                      LocalGeodeticToCartesian, LocalCartesianToGeodetic};
    // Sub-grids read by a load that ended early stay unused; the local directions still work.
    datum.SetStatus(DATUM_S_FALSE);
    EXPECT_FALSE(works(GlobalToLocalCartesian));
    EXPECT_FALSE(works(LocalToGlobalCartesian));
    EXPECT_TRUE(works(LocalGeodeticToCartesian));
    EXPECT_TRUE(works(LocalCartesianToGeodetic));
    datum.SetStatus(DATUM_W_NO_GLOBAL_FRAME);
    for (TransformDirection d : all) EXPECT_TRUE(works(d)) << d;
    // No global side: nothing works.
    datum.SetGlobalSide(Ntv2GlobalSide::None);
    for (TransformDirection d : all) EXPECT_FALSE(works(d)) << d;
}

TEST_F(Ntv2DatumTest, NamesAndEllipsoidsComeFromTheFile) {
    Ntv2Datum fresh(u"FRESH");
    double v[4] = {0, 0, 0, 0};
    ASSERT_TRUE(fresh.GetEllipsoids(&v[0], &v[1], &v[2], &v[3]));
    EXPECT_EQ(v[0], 6378137.0);  // the default ellipsoid before any file
    EXPECT_EQ(v[1], 298.257223563);
    EXPECT_EQ(fresh.GetStatus(), DATUM_S_FALSE);
    EXPECT_EQ(fresh.GlobalSide(), Ntv2GlobalSide::None);

    GsbFile file;
    file.subGrids = {ConstantGrid("A", "NONE", 40, 60, -20, 0, 5, 1.0f)};
    TestNtv2Datum datum(Write(file));
    ASSERT_TRUE(datum.GetEllipsoids(&v[0], &v[1], &v[2], &v[3]));
    EXPECT_EQ(v[0], 6377397.155);
    EXPECT_EQ(v[1], 6356078.963);
    EXPECT_EQ(v[2], 6378137.0);
    EXPECT_EQ(v[3], 6356752.314);
    std::u16string s, t, l;
    ASSERT_TRUE(datum.GetNames(s, t, l));
    EXPECT_EQ(s, u"DHDN90");
    EXPECT_EQ(t, u"ETRS89");
    EXPECT_EQ(l, u"DHDN90");
    datum.SetGlobalSide(Ntv2GlobalSide::From);
    datum.GetNames(s, t, l);
    EXPECT_EQ(l, u"ETRS89");
    datum.SetGlobalSide(Ntv2GlobalSide::None);
    datum.GetNames(s, t, l);
    EXPECT_EQ(l, u"");
}

TEST_F(Ntv2DatumTest, ResetGridForgetsSubGridsAndCurrent) {
    TestNtv2Datum datum(Write({ConstantGrid("A", "NONE", 40, 60, -20, 0, 5, 1.0f)}));
    EXPECT_EQ(LatShiftAt(datum, 50, -10), 1.0);
    EXPECT_EQ(datum.CurrentSubGrid(), 0);
    datum.ResetGrid();
    EXPECT_EQ(datum.CurrentSubGrid(), -1);
    EXPECT_TRUE(datum.Grid().SubGrids().empty());
    EXPECT_EQ(datum.GlobalSide(), Ntv2GlobalSide::None);
    EXPECT_TRUE(std::isnan(LatShiftAt(datum, 50, -10)));
    EXPECT_EQ(datum.GetDataFile().empty(), false);  // the path stays
}

}  // namespace
}  // namespace datumshift
