// NTv2 datums on blocks of points (ShiftGeodeticBlock, TransformBlock) against the same datum's
// per-point calls, with points that fail in the middle of a block (outside every sub-grid, not
// finite, next to a nodata node, never settling), points the block is told to leave alone, nested
// and overlapping sub-grids, both global sides and a height converted through a datum of its own;
// and a configurable table whose blocks name two files in turn, against the files' constant shifts.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "datums/ntv2/configurable_ntv2_datum.h"
#include "datums/ntv2/ntv2_datum.h"
#include "geodesy/geodetic_datum.h"
#include "geodesy/shared_frames.h"
#include "os/strings.h"
#include "support/constant_gsb.h"
#include "support/geotiff_writer.h"
#include "support/gsb_writer.h"
#include "support/hand_geodesy.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using test::GsbFile;
using test::GsbSubGrid;

constexpr double kRadPerDeg = 0.017453292519943295;
constexpr double kRadPerSec = 4.84813681109536e-6;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

bool Same(double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); }

// An NTv2 datum on a file given by path, local ellipsoid Bessel 1841, heights through a
// seven-parameter datum on it (`ownHeight`) or unchanged through the global frame.
class BlockTestDatum : public Ntv2Datum {
public:
    BlockTestDatum(const std::filesystem::path& path, bool ownHeight) : Ntv2Datum(u"BLOCKS") {
        static const Ellipsoid bessel(6377397.155, 299.1528128);
        static const GeodeticDatum height(bessel, 598.1, 73.7, 418.2, 0.202, 0.045, -2.455, 6.7e-6);
        SetHeightDatum(ownHeight ? height : GlobalFrameDatum());
        SetLocalEllipsoid(ownHeight ? bessel : Grs1980Ellipsoid());
        SetDataFilePath(WidenUtf8(path.string()));
        OpenGridFile();
        SetStatus(LoadGrid());
    }
};

// A shift that changes with position (arc-seconds), so that the removal iterates several times.
std::pair<float, float> Wavy(int row, int column, double scale) {
    return {static_cast<float>(scale * (1.5 + 0.8 * std::sin(0.9 * row) + 0.3 * column)),
            static_cast<float>(scale * (-2.0 + 0.6 * std::cos(0.7 * column) - 0.1 * row))};
}

// Root A over 40..60° N, 0..20° E with a child B over 48..52° N, 8..12° E, and a second root C
// over 60..62° N that shares A's northern edge. `fromGlobal`: the source system is the global one.
GsbFile NestedGrids(bool fromGlobal) {
    GsbFile file;
    file.systemF = fromGlobal ? "ETRS89" : "LOCAL";
    file.systemT = fromGlobal ? "LOCAL" : "ETRS89";
    GsbSubGrid a = test::SubGridOver("A", 40, 60, 0, 20, 3600, 3600, [](int r, int c) { return Wavy(r, c, 1.0); });
    GsbSubGrid b = test::SubGridOver("B", 48, 52, 8, 12, 900, 900, [](int r, int c) { return Wavy(r, c, 1.2); });
    b.parent = "A";
    GsbSubGrid c = test::SubGridOver("C", 60, 62, 0, 20, 1800, 1800, [](int r, int c) { return Wavy(r, c, 0.7); });
    file.subGrids = {a, b, c};
    return file;
}

// A GeoTIFF grid over 49..51° N, 5..8° E with one nodata node at 50.5° N 6.5° E.
test::TiffGridFile GridWithHole() {
    test::TiffGrid grid;
    grid.width = 13;
    grid.height = 9;
    grid.west = 5.0;
    grid.north = 51.0;
    grid.dLon = 0.25;
    grid.dLat = 0.25;
    test::TiffBand lat{"latitude_offset", "", "", 1.0, 0.0, {}};
    test::TiffBand lon{"longitude_offset", "", "", 1.0, 0.0, {}};
    for (std::uint32_t r = 0; r < grid.height; ++r) {
        for (std::uint32_t c = 0; c < grid.width; ++c) {
            const auto [dLat, dLon] = Wavy(static_cast<int>(r), static_cast<int>(c), 1.0);
            lat.values.push_back(dLat);
            lon.values.push_back(dLon);
        }
    }
    lat.values[2 * 13 + 6] = kNan;
    lon.values[2 * 13 + 6] = kNan;
    grid.bands = {lat, lon};
    test::TiffGridFile file;
    file.sourceCode = 4289;
    file.targetCode = 4258;
    file.layout.nodata = "nan";
    file.grids = {grid};
    return file;
}

struct Block {
    std::vector<double> a, b, c;
    std::vector<std::uint8_t> ok;
};

// Latitudes and longitudes (radians), heights over 38..63° N, -2..22° E in random order (in, out
// and on the edges of the grids above), the points of the GeoTIFF grid's hole, points that are
// not finite; one point in 37 is marked as already failed.
Block MixedPoints() {
    Block p;
    const auto add = [&p](double latDeg, double lonDeg, double h) {
        p.a.push_back(latDeg * kRadPerDeg);
        p.b.push_back(lonDeg * kRadPerDeg);
        p.c.push_back(h);
    };
    for (int i = 0; i <= 25; ++i) {
        for (int j = 0; j <= 24; ++j) {
            add(38.0 + i, -2.0 + j, 17.0 * i - 3.0 * j);
        }
    }
    for (int i = 0; i <= 16; ++i) {
        for (int j = 0; j <= 12; ++j) {
            add(49.0 + i / 8.0 + 0.01, 5.0 + j / 4.0 + 0.02, 250.0);
        }
    }
    add(50.5, 6.5, 0.0);
    add(kNan, 10.0, 0.0);
    add(50.0, std::numeric_limits<double>::infinity(), 0.0);
    add(50.0, 10.0, kNan);
    std::vector<std::size_t> order(p.a.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(20270104));
    Block shuffled;
    for (std::size_t i : order) {
        shuffled.a.push_back(p.a[i]);
        shuffled.b.push_back(p.b[i]);
        shuffled.c.push_back(p.c[i]);
        shuffled.ok.push_back(shuffled.ok.size() % 37 == 5 ? 0 : 1);
    }
    return shuffled;
}

// The block call against the per-point call on each point, on the same datum: the same points
// fail, a failed point (and one marked failed before) keeps its values to the bit, and the rest
// agree within `angle` (radians) in a and b and `length` in c (metres), or to the bit in c.
void ExpectBlockMatchesPoints(Ntv2Datum& datum, int operation, double angle, double length, bool exactHeight,
                              std::size_t& shifted) {
    const bool direct = operation >= 4;
    const bool toLocal = operation == 4;
    const auto direction = static_cast<TransformDirection>(direct ? 0 : operation);
    const Block in = MixedPoints();
    Block block = in;
    // Directions 0, 1 and 3 take X, Y, Z: the points on GRS 1980, moved off the grids' edges (the
    // block conversions may put a point on an edge a hair to the other side of it).
    if (!direct && direction != LocalGeodeticToCartesian) {
        for (std::size_t i = 0; i < in.a.size(); ++i) {
            const test::Xyz xyz =
                test::HandToCartesian(test::kGrs1980, {in.a[i] + 1e-6, in.b[i] + 2e-6, in.c[i]});
            block.a[i] = xyz.x;
            block.b[i] = xyz.y;
            block.c[i] = xyz.z;
        }
    }
    const Block start = block;
    if (direct) {
        datum.ShiftGeodeticBlock(block.a.data(), block.b.data(), block.c.data(), block.ok.data(), block.a.size(),
                                 toLocal, DataFileView());
    } else {
        datum.TransformBlock(block.a.data(), block.b.data(), block.c.data(), block.ok.data(), block.a.size(), direction,
                             DataFileView());
    }
    for (std::size_t i = 0; i < start.a.size(); ++i) {
        double x = start.a[i], y = start.b[i], z = start.c[i];
        const bool expected = start.ok[i] != 0 && (direct ? datum.ShiftGeodetic(x, y, z, toLocal, DataFileView())
                                                          : datum.Transform(x, y, z, direction, DataFileView()));
        ASSERT_EQ(block.ok[i], expected ? 1 : 0) << "point " << i << " at " << in.a[i] / kRadPerDeg << " "
                                                 << in.b[i] / kRadPerDeg;
        if (!expected) {
            EXPECT_TRUE(Same(block.a[i], start.a[i]) && Same(block.b[i], start.b[i]) && Same(block.c[i], start.c[i]))
                << "point " << i;
            continue;
        }
        ++shifted;
        EXPECT_NEAR(block.a[i], x, angle) << "point " << i;
        EXPECT_NEAR(block.b[i], y, angle) << "point " << i;
        if (exactHeight) {
            EXPECT_TRUE(Same(block.c[i], z)) << "point " << i << ": " << block.c[i] << " " << z;
        } else {
            EXPECT_NEAR(block.c[i], z, length) << "point " << i;
        }
    }
}

// Every operation on blocks of some 900 points (several tiles), on three grids: nested and
// overlapping sub-grids with the global side To and From, heights through the datum's own seven
// parameters or passing through, and a GeoTIFF grid with a nodata node. Latitude and longitude
// within 1e-11° of the per-point calls (the geodetic operations), Cartesian values within 1 µm,
// heights of the direct path to the bit.
TEST(Ntv2BlocksTest, BlocksAgreeWithThePerPointCalls) {
    const test::TempDir dir;
    const auto writeGsb = [&dir](const std::string& name, const GsbFile& file) {
        return dir.WriteFile(name, test::WriteGsb(file));
    };
    const auto tif = dir.Path() / "hole.tif";
    ASSERT_EQ(test::WriteGeoTiff(tif.string(), GridWithHole()), "");
    struct Case {
        const char* name;
        std::filesystem::path path;
        bool ownHeight;
    };
    const Case cases[] = {{"nested, global side To, own height", writeGsb("to.gsb", NestedGrids(false)), true},
                          {"nested, global side From", writeGsb("from.gsb", NestedGrids(true)), false},
                          {"GeoTIFF with a nodata node", tif, false}};
    constexpr double kAngle = 1e-11 * kRadPerDeg;
    for (const Case& c : cases) {
        BlockTestDatum datum(c.path, c.ownHeight);
        ASSERT_TRUE(IsUsableStatus(datum.GetStatus())) << c.name << ": " << datum.StatusText();
        for (int operation = 0; operation < 6; ++operation) {
            SCOPED_TRACE(std::string(c.name) + ", operation " + std::to_string(operation));
            std::size_t shifted = 0;
            const bool cartesianOut = operation == 0 || operation == 1 || operation == 2;
            ExpectBlockMatchesPoints(datum, operation, cartesianOut ? 1e-6 : kAngle, 1e-6, operation >= 4, shifted);
            EXPECT_GT(shifted, 100u);
        }
    }
}

// The removal's limit of twenty evaluations holds point by point in a block: on a grid whose
// shift settles slowly, the point that needs twenty settles and the one that would need more fails
// (keeping its values), whatever else the block holds.
TEST(Ntv2BlocksTest, RemovalLimitHoldsForEachPointOfABlock) {
    GsbSubGrid g;
    g.nLat = 100.0;
    g.latInc = 1.0;
    g.wLong = 1.0;
    g.longInc = 1.0;
    // d(φ) = −0.5 (φ − 50") (see the per-point test of the same limit).
    g.shift = [](int r, int) { return std::pair<float, float>(static_cast<float>(-0.5 * (r - 50)), 0.0f); };
    GsbFile file;
    file.systemF = "LOCAL";
    file.systemT = "ETRS89";
    file.subGrids = {g};
    const test::TempDir dir;
    const auto path = dir.WriteFile("slow.gsb", test::WriteGsb(file));
    BlockTestDatum datum(path, false);
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    std::vector<double> lat, lon, h;
    for (int k = 0; k < 300; ++k) {
        const double e = k % 3 == 0 ? 0.003094 : (k % 3 == 1 ? 0.006188 : 0.0001);
        lat.push_back((50.0 - e) * kRadPerSec);
        lon.push_back(-0.5 * kRadPerSec);
        h.push_back(k);
    }
    const std::vector<double> lat0 = lat;
    std::vector<std::uint8_t> ok(lat.size(), 1);
    datum.ShiftGeodeticBlock(lat.data(), lon.data(), h.data(), ok.data(), lat.size(), /*toLocal=*/true, DataFileView());
    for (std::size_t k = 0; k < lat.size(); ++k) {
        if (k % 3 == 1) {
            EXPECT_EQ(ok[k], 0) << k;
            EXPECT_TRUE(Same(lat[k], lat0[k])) << k;
            continue;
        }
        ASSERT_EQ(ok[k], 1) << k;
        // The solution φ with φ + d(φ) = φ0: near 2 (φ0 − 25").
        EXPECT_NEAR(lat[k] / kRadPerSec, 2.0 * (lat0[k] / kRadPerSec - 25.0), 1e-4) << k;
        EXPECT_EQ(h[k], static_cast<double>(k));
    }
}

// A configurable table whose blocks name two files in turn (1" and 2" north everywhere): each
// block is shifted by its own file's grid, as the constant shifts give by hand; a block naming a
// file that does not exist fails all its points and changes nothing, and the table goes on.
TEST(Ntv2BlocksTest, ConfigurableTableTakesEachBlocksFile) {
    const test::DataFolderFixture fixture;
    const auto first = fixture.Dir().WriteFile("other/first.gsb", test::WriteGsb(test::ConstantShiftGsb(1.0f)));
    const auto second = fixture.Dir().WriteFile("other/second.gsb", test::WriteGsb(test::ConstantShiftGsb(2.0f)));
    const std::string missing = (fixture.Dir().Path() / "other/none.gsb").string();
    ConfigurableNtv2Datum datum(u"CFG", WithoutFile{});
    const std::string files[] = {first.string(), second.string()};
    constexpr std::size_t kPoints = 300;
    for (int round = 0; round < 7; ++round) {
        const bool none = round == 5;
        const std::string& file = none ? missing : files[round % 2];
        const double shift = (round % 2 == 0 ? 1.0 : 2.0) * kRadPerSec;
        for (const bool toLocal : {true, false}) {
            SCOPED_TRACE("round " + std::to_string(round) + (toLocal ? ", to local" : ", to global"));
            std::vector<double> lat(kPoints), lon(kPoints), h(kPoints);
            for (std::size_t k = 0; k < kPoints; ++k) {
                lat[k] = (41.0 + 18.0 * static_cast<double>(k) / kPoints) * kRadPerDeg;
                lon[k] = (1.0 + 0.05 * static_cast<double>(k % 50)) * kRadPerDeg;
                h[k] = 100.0 + static_cast<double>(k);
            }
            // One point outside the grid, in the middle of the block.
            lat[kPoints / 2] = 30.0 * kRadPerDeg;
            const std::vector<double> lat0 = lat, lon0 = lon, h0 = h;
            std::vector<std::uint8_t> ok(kPoints, 1);
            datum.ShiftGeodeticBlock(lat.data(), lon.data(), h.data(), ok.data(), kPoints, toLocal,
                                     DataFileView::FromUtf8(file));
            for (std::size_t k = 0; k < kPoints; ++k) {
                if (none || k == kPoints / 2) {
                    EXPECT_EQ(ok[k], 0) << k;
                    EXPECT_TRUE(Same(lat[k], lat0[k]) && Same(lon[k], lon0[k]) && Same(h[k], h0[k])) << k;
                    continue;
                }
                ASSERT_EQ(ok[k], 1) << k;
                // The target system is global: to local removes the shift, to global adds it.
                EXPECT_NEAR(lat[k], lat0[k] + (toLocal ? -shift : shift), 1e-15) << k;
                EXPECT_EQ(lon[k], lon0[k]) << k;
                EXPECT_EQ(h[k], h0[k]) << k;
            }
        }
    }
    EXPECT_EQ(ToUtf8(datum.GetDataFile()), files[0]);  // the last file that loaded
}

}  // namespace
}  // namespace datumshift
