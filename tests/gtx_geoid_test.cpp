// The GTX geoid reader: a grid the test writes (a known field of N, wrap-around at the
// antimeridian with and without a repeated column, nodes without data, damaged headers), and
// proj-data's egm96_15.gtx against PROJ's vgridshift on the same file.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "formats/geotiff/geotiff_geoid.h"
#include "formats/gtx/gtx_geoid.h"
#include "support/gtx_writer.h"

namespace datumshift {
namespace {

using test::GtxGrid;
using test::WriteGtx;

// N = 10 + 0.5 lat - 0.25 lon + 0.125 lat lon: bilinear, so interpolation reproduces it exactly,
// and exact in float32 at the integer nodes used here.
double Field(double lat, double lon) { return 10.0 + 0.5 * lat - 0.25 * lon + 0.125 * lat * lon; }

// A small grid that leaves most of the globe uncovered. Nodes go in row by row from the south and,
// within a row, from west to east, so node (r, c) sits at index r * 5 + c; the test of nodes
// without data relies on that order.
GtxGrid Regional() {
    GtxGrid grid;
    grid.south = 40.0;
    grid.west = -3.0;
    grid.latitudeStep = 1.0;
    grid.longitudeStep = 2.0;
    grid.rows = 4;     // 40..43
    grid.columns = 5;  // -3..5
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < grid.columns; ++c) {
            grid.nodes.push_back(static_cast<float>(Field(40.0 + r, -3.0 + 2.0 * c)));
        }
    }
    return grid;
}

// Takes the grid through its byte form and back, so the tests built on it exercise the parser but
// no file access. When the bytes are refused, the reader's reason becomes the failure message.
GeoidGrid Read(const GtxGrid& grid) {
    std::string why;
    const std::vector<unsigned char> bytes = WriteGtx(grid);
    std::optional<GeoidGrid> read = GeoidGrid::FromBytes(bytes, why);
    EXPECT_TRUE(read.has_value()) << why;
    return std::move(*read);
}

// North and east are not in the header but follow from it: n nodes span n - 1 steps, so north is
// 40 + 3 * 1 = 43 and east is -3 + 4 * 2 = 5.
TEST(GtxGeoid, ReadsTheHeader) {
    const GeoidGrid grid = Read(Regional());
    EXPECT_EQ(grid.Rows(), 4);
    EXPECT_EQ(grid.Columns(), 5);
    EXPECT_DOUBLE_EQ(grid.South(), 40.0);
    EXPECT_DOUBLE_EQ(grid.North(), 43.0);
    EXPECT_DOUBLE_EQ(grid.West(), -3.0);
    EXPECT_DOUBLE_EQ(grid.East(), 5.0);
    EXPECT_FALSE(grid.WrapsAround());
}

TEST(GtxGeoid, InterpolatesTheFieldBilinearly) {
    const GeoidGrid grid = Read(Regional());
    // The corners must be accepted, so the edges belong to the grid. At (41.5, 0.0), midway
    // between four nodes, N is the mean of 25.625, 35.375, 26 and 36, which is 30.75, the same as
    // Field gives.
    const struct {
        double lat, lon;
    } cases[] = {{40.0, -3.0}, {43.0, 5.0}, {41.5, 0.0}, {42.25, 4.9}, {40.1, -2.7}, {43.0, -3.0}, {40.0, 5.0},
                 {41.0, 363.0}};  // 363° is 3° east
    for (const auto& c : cases) {
        std::string why;
        const std::optional<double> n = grid.Height(c.lat, c.lon, &why);
        ASSERT_TRUE(n.has_value()) << c.lat << " " << c.lon << ": " << why;
        // Field is not periodic, so the expected value needs the longitude inside the grid's own
        // range: 363 becomes 3. Height gets the unreduced value.
        const double lon = c.lon > 180.0 ? c.lon - 360.0 : c.lon;
        // The nodes lose nothing as float32, so the tolerance only has to cover rounding in the
        // double arithmetic.
        EXPECT_NEAR(*n, Field(c.lat, lon), 1e-12) << c.lat << " " << c.lon;
    }
}

TEST(GtxGeoid, RefusesPointsOutsideARegionalGrid) {
    const GeoidGrid grid = Read(Regional());
    // Points 0.01° beyond each edge must be refused, not clamped or extrapolated. NaN needs a
    // reason of its own, because comparisons with the bounds are false for it on either side.
    const struct {
        double lat, lon;
        const char* word;
    } cases[] = {{39.99, 0.0, "latitude"}, {43.01, 0.0, "latitude"}, {41.0, -3.01, "longitude"},
                 {41.0, 5.01, "longitude"}, {41.0, 180.0, "longitude"},
                 {std::numeric_limits<double>::quiet_NaN(), 0.0, "not finite"}};
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(grid.Height(c.lat, c.lon, &why).has_value()) << c.lat << " " << c.lon;
        EXPECT_NE(why.find(c.word), std::string::npos) << why;
    }
}

// A global grid of 10° columns whose node values are the column numbers: across the seam N runs
// from the last column's value back to 0.
GtxGrid Global(double west, bool repeatedColumn) {
    GtxGrid grid;
    grid.south = -90.0;
    grid.west = west;
    grid.latitudeStep = 90.0;
    grid.longitudeStep = 10.0;
    grid.rows = 3;
    // 36 columns of 10° stop one step short of a full turn, so the seam cell lies between the last
    // column and the first. A 37th column falls on the first meridian again.
    grid.columns = repeatedColumn ? 37 : 36;
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < grid.columns; ++c) {
            // Column 36 is the same meridian as column 0, so it must hold the same value, 0.
            grid.nodes.push_back(static_cast<float>(c == 36 ? 0 : c));
        }
    }
    return grid;
}

TEST(GtxGeoid, WrapsLongitudesOfAGlobalGrid) {
    // With west = 0, longitude 355 lies halfway between column 35 (350°) and column 0 (360°), so N
    // is (35 + 0) / 2 = 17.5; -5 is the same meridian. 725 is two turns plus 5°, halfway between
    // columns 0 and 1, hence 0.5.
    const struct {
        double west;
        bool repeated;
        double lon, expected;  // N on the equator
    } cases[] = {
        {0.0, false, 355.0, 17.5},   {0.0, false, -5.0, 17.5},   {0.0, false, 725.0, 0.5},
        {0.0, false, 0.0, 0.0},      {0.0, false, 350.0, 35.0},  {0.0, false, 360.0, 0.0},
        {0.0, true, 355.0, 17.5},    {0.0, true, -5.0, 17.5},    {0.0, true, 15.0, 1.5},
        {-180.0, false, 175.0, 17.5}, {-180.0, false, -185.0, 17.5}, {-180.0, false, 180.0, 0.0},
        {-180.0, true, 175.0, 17.5}, {-180.0, true, -180.0, 0.0}, {-180.0, true, 180.0, 0.0},
    };
    for (const auto& c : cases) {
        const GeoidGrid grid = Read(Global(c.west, c.repeated));
        EXPECT_TRUE(grid.WrapsAround());
        // All rows hold the same values, so N must not change with latitude. The two poles are the
        // first and last rows, where there is no further row to interpolate towards.
        for (const double lat : {-90.0, 0.0, 45.0, 90.0}) {
            std::string why;
            const std::optional<double> n = grid.Height(lat, c.lon, &why);
            ASSERT_TRUE(n.has_value()) << why;
            EXPECT_NEAR(*n, c.expected, 1e-12) << c.west << " " << c.repeated << " " << lat << " " << c.lon;
        }
    }
}

TEST(GtxGeoid, RefusesPointsNextToNodesWithoutData) {
    GtxGrid written = Regional();
    written.nodes[1 * 5 + 2] = GeoidGrid::kNoData;  // latitude 41, longitude 1
    const GeoidGrid grid = Read(written);
    // The empty node is a corner of the four cells between latitudes 40 and 42 and longitudes -1
    // and 3, and points inside those are refused. The accepted points each lie in a cell that does
    // not touch it: (42.5, 2.0) is one row further north, (40.5, -2.0) one column further west.
    const struct {
        double lat, lon;
        bool ok;
    } cases[] = {{41.0, 1.0, false}, {40.5, 0.0, false}, {41.5, 2.0, false}, {40.5, 2.5, false},
                 {42.5, 2.0, true},  {40.5, -2.0, true}, {41.5, 4.0, true}};
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(grid.Height(c.lat, c.lon, &why).has_value(), c.ok) << c.lat << " " << c.lon;
        if (!c.ok) {
            EXPECT_NE(why.find("no data"), std::string::npos) << why;
        }
    }
}

TEST(GtxGeoid, RefusesDamagedHeaders) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Starts from a grid that reads well and applies one change, so the refusal can be traced to
    // that change.
    const auto with = [](auto change) {
        GtxGrid grid = Regional();
        change(grid);
        return WriteGtx(grid);
    };
    // Some entries break more than one rule, and the word fixes which is reported: "one row" still
    // carries 20 nodes, yet the row count must be named, not the byte count. The last two pass the
    // globe's limits by little: 88 + 3 = 91° north, and 4 * 91 = 364° wide.
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* word;
    } cases[] = {
        {"empty", {}, "shorter"},
        {"39 bytes", std::vector<unsigned char>(39, 0), "shorter"},
        {"NaN latitude step", with([=](GtxGrid& g) { g.latitudeStep = nan; }), "spacing"},
        {"zero longitude step", with([](GtxGrid& g) { g.longitudeStep = 0.0; }), "spacing"},
        {"negative latitude step", with([](GtxGrid& g) { g.latitudeStep = -1.0; }), "spacing"},
        {"infinite longitude step", with([=](GtxGrid& g) { g.longitudeStep = inf; }), "spacing"},
        {"infinite south", with([=](GtxGrid& g) { g.south = inf; }), "corner"},
        {"one row", with([](GtxGrid& g) { g.rows = 1; }), "at least two"},
        {"negative columns", with([](GtxGrid& g) { g.columns = -5; }), "at least two"},
        {"absurd size", with([](GtxGrid& g) { g.rows = 100000; g.columns = 100000; }), "more than"},
        {"a node missing", with([](GtxGrid& g) { g.nodes.pop_back(); }), "bytes"},
        {"a node too many", with([](GtxGrid& g) { g.nodes.push_back(1.0f); }), "bytes"},
        {"north of the pole", with([](GtxGrid& g) { g.south = 88.0; }), "outside the globe"},
        {"wider than the globe", with([](GtxGrid& g) { g.longitudeStep = 91.0; }), "outside the globe"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(GeoidGrid::FromBytes(c.bytes, why).has_value()) << c.name;
        EXPECT_NE(why.find(c.word), std::string::npos) << c.name << ": " << why;
    }
}

// The caller passes only a path, so the reason has to repeat it for the message to be of use.
TEST(GtxGeoid, FromFileNamesTheFile) {
    std::string why;
    EXPECT_FALSE(ReadGeoidFile("/nonexistent/geoid.gtx", why).has_value());
    EXPECT_NE(why.find("/nonexistent/geoid.gtx"), std::string::npos) << why;
}

// N of proj-data's EGM96 grid as PROJ gives it: h of
//   echo 'lon lat 0' | cct -d 9 +proj=vgridshift +grids=egm96_15.gtx +multiplier=1
// (PROJ 9.1; cct reads longitude, latitude in degrees and answers h = 0 + N).
TEST(GtxGeoid, Egm96AgreesWithProj) {
    const std::filesystem::path path = std::filesystem::path(DATUMSHIFT_PROJ_DATA_DIR) / "egm96_15.gtx";
    // The grid comes from a system package, so its absence skips the test instead of failing it.
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << path << " is not installed (Debian: proj-data)";
    }
    std::string why;
    const std::optional<GeoidGrid> grid = ReadGeoidFile(path.string(), why);
    ASSERT_TRUE(grid.has_value()) << why;
    EXPECT_TRUE(grid->WrapsAround());
    // Longitude comes first here, as in cct's input, while Height takes latitude first. The points
    // at 179.9 and 179.999 test the seam, 180 and -180 must agree, and latitudes 90 and -90 test
    // the outermost rows.
    const struct {
        double lon, lat, n;
    } cases[] = {
        {0.0, 0.0, 17.161579132},       {5.0, 52.0, 43.418041229},       {179.9, -17.3, 50.623479462},
        {-179.93, 65.2, 4.759717453},   {180.0, 10.0, 12.684123039},     {-180.0, 10.0, 12.684123039},
        {179.999, -45.1, 2.678119016},  {12.34, 89.95, 13.654137680},    {-70.2, -89.9, -29.556689987},
        {100.0, 90.0, 13.606245041},    {-33.3, -90.0, -29.533849716},   {-179.875, 0.125, 20.864660263},
        {138.7, 35.36, 41.325394958},
    };
    for (const auto& c : cases) {
        const std::optional<double> n = grid->Height(c.lat, c.lon, &why);
        ASSERT_TRUE(n.has_value()) << c.lat << " " << c.lon << ": " << why;
        // The reference values have nine decimals, so their own rounding is far below this
        // tolerance of a micrometre.
        EXPECT_NEAR(*n, c.n, 1e-6) << c.lat << " " << c.lon;
    }
}

}  // namespace
}  // namespace datumshift
