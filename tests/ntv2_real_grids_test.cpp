// Published NTv2 grids (Debian's proj-data): loading, node values read back through the
// interpolation, and transformations that come back to where they started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "datums/ntv2/configurable_ntv2_datum.h"
#include "formats/ntv2/ntv2_grid_file.h"
#include "os/strings.h"
#include "support/hand_geodesy.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

constexpr double kRadPerDeg = 0.017453292519943295;
constexpr double kRadPerSec = 4.84813681109536e-6;

std::filesystem::path RealGrid(const std::string& name) {
    return std::filesystem::path(DATUMSHIFT_PROJ_DATA_DIR) / name;
}

std::vector<unsigned char> ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename T>
T At(const std::vector<unsigned char>& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::u16string Wide(const std::filesystem::path& p) { return WidenUtf8(p.string()); }

class RealGridTest : public ::testing::TestWithParam<const char*> {};

// The shift interpolated at a node is the node's stored value, for nodes next to the corners and
// inside the first sub-grid. (Nodes on the outer boundary may fall a hair outside the area, whose
// bounds are rounded in degrees.) The header is decoded here by hand.
TEST_P(RealGridTest, ShiftAtANodeIsTheStoredNodeValue) {
    const auto path = RealGrid(GetParam());
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " (install proj-data)";
    const auto bytes = ReadAll(path);
    const std::size_t sub = 176;
    const double south = At<double>(bytes, sub + 72);
    const double north = At<double>(bytes, sub + 88);
    const double east = At<double>(bytes, sub + 104);
    const double west = At<double>(bytes, sub + 120);
    const double latInc = At<double>(bytes, sub + 136);
    const double lonInc = At<double>(bytes, sub + 152);
    const int rows = static_cast<int>(std::lround((north - south) / latInc)) + 1;
    const int columns = static_cast<int>(std::lround((west - east) / lonInc)) + 1;
    ASSERT_EQ(At<std::int32_t>(bytes, sub + 168), rows * columns);

    test::DataFolderFixture fixture;
    ConfigurableNtv2Datum datum(u"REAL", false);
    const DatumStatus status = datum.SetDataFile(Wide(path));
    ASSERT_TRUE(status == DATUM_OK || status == DATUM_W_NO_GLOBAL_FRAME) << status;

    const std::vector<std::pair<int, int>> nodes = {
        {1, 1}, {rows - 2, columns - 2}, {rows - 2, 1}, {1, columns - 2},
        {rows / 2, columns / 3}, {rows / 3, columns / 2}, {2, columns - 3}, {rows - 3, 2}};
    int checked = 0;
    for (const auto& [r, c] : nodes) {
        const std::size_t record = sub + 176 + 16 * (static_cast<std::size_t>(r) * columns + c);
        const float storedLat = At<float>(bytes, record);
        const float storedLon = At<float>(bytes, record + 4);
        const double lat = (south + r * latInc) / 3600.0 * kRadPerDeg;
        const double lon = -(east + c * lonInc) / 3600.0 * kRadPerDeg;
        double dLat = 0.0;
        double dLon = 0.0;
        ASSERT_TRUE(datum.InterpolateGridShift(lat, lon, dLat, dLon)) << r << "," << c;
        EXPECT_NEAR(dLat / kRadPerSec, storedLat, 1e-6) << r << "," << c;
        EXPECT_NEAR(-dLon / kRadPerSec, storedLon, 1e-6) << r << "," << c;
        ++checked;
    }
    EXPECT_EQ(checked, 8);
}

INSTANTIATE_TEST_SUITE_P(ProjData, RealGridTest,
                         ::testing::Values("BETA2007.gsb", "CHENYX06_etrs.gsb", "ntf_r93.gsb",
                                           "nzgd2kgrid0005.gsb"));

// Every published grid of proj-data passes the reader's checks of the header ellipsoids and of
// every node's shifts, from its file and from memory alike.
TEST(RealGridFileTest, EveryProjDataGridLoadsFromItsFileAndFromMemory) {
    std::size_t grids = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(DATUMSHIFT_PROJ_DATA_DIR, ec)) {
        if (entry.path().extension() != ".gsb") {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        ++grids;
        Ntv2GridFile file;
        ASSERT_EQ(file.Open(Wide(entry.path())), DATUM_OK);
        const DatumStatus status = file.Load(9);
        EXPECT_TRUE(status == DATUM_OK || status == DATUM_W_NO_GLOBAL_FRAME) << file.StatusText();
        EXPECT_FALSE(file.SubGrids().empty());
        const std::vector<unsigned char> bytes = ReadAll(entry.path());
        Ntv2GridFile memory;
        EXPECT_EQ(memory.Parse(bytes, 9), status);
        EXPECT_EQ(memory.SubGrids().size(), file.SubGrids().size());
    }
    EXPECT_GE(grids, 4u) << "install proj-data";
}

TEST(RealGridDatumTest, Dhdn90ReadsBeta2007AndPointsAcrossGermanyComeBack) {
    test::DataFolderFixture fixture;
    ASSERT_TRUE(std::filesystem::exists(RealGrid("BETA2007.gsb"))) << "install proj-data";
    std::filesystem::copy_file(RealGrid("BETA2007.gsb"), fixture.DataDir() / "DHDN90.gsb");
    ConfigurableNtv2Datum datum(u"DHDN90", false);
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    const std::u16string file = datum.GetDataFile();
    EXPECT_EQ(file, Wide(fixture.DataDir() / "DHDN90.gsb"));
    std::u16string s, t, l;
    ASSERT_TRUE(datum.GetNames(s, t, l));
    EXPECT_EQ(s, u"DHDN90");
    EXPECT_EQ(t, u"ETRS89");
    EXPECT_EQ(l, u"DHDN90");
    double e[4];
    ASSERT_TRUE(datum.GetEllipsoids(&e[0], &e[1], &e[2], &e[3]));
    EXPECT_EQ(e[0], 6377397.155);
    EXPECT_EQ(e[1], 6356078.963);
    EXPECT_EQ(e[2], 6378137.0);
    EXPECT_EQ(e[3], 6356752.314);

    int points = 0;
    for (double latDeg = 47.3; latDeg <= 55.0; latDeg += 0.55) {
        for (double lonDeg = 5.9; lonDeg <= 15.0; lonDeg += 0.65) {
            SCOPED_TRACE(testing::Message() << latDeg << " N " << lonDeg << " E");
            const test::LatLonH global{latDeg * kRadPerDeg, lonDeg * kRadPerDeg, 250.0};
            const test::Xyz g = test::HandToCartesian(test::kGrs1980, global);
            double x = g.x, y = g.y, z = g.z;
            ASSERT_TRUE(datum.Transform(x, y, z, GlobalToLocalCartesian, file));
            const test::LatLonH local = test::HandToGeodetic(test::kGrs1980, {x, y, z});
            // DHDN coordinates differ from ETRS89 ones by a few tenths of an arc-second to a few
            // arc-seconds across Germany.
            const double moved = std::hypot(local.lat - global.lat, local.lon - global.lon);
            EXPECT_GT(moved / kRadPerSec, 0.1);
            EXPECT_LT(moved / kRadPerSec, 10.0);
            EXPECT_NEAR(local.h, global.h, 1e-6);
            ASSERT_TRUE(datum.Transform(x, y, z, LocalToGlobalCartesian, file));
            const test::LatLonH back = test::HandToGeodetic(test::kGrs1980, {x, y, z});
            EXPECT_NEAR(back.lat / kRadPerDeg, latDeg, 1e-9);
            EXPECT_NEAR(back.lon / kRadPerDeg, lonDeg, 1e-9);
            EXPECT_NEAR(back.h, global.h, 1e-6);
            ++points;
        }
    }
    EXPECT_GT(points, 150);
}

// DHDN90 to ETRS89 at 50.53° N 10.27° E, a point inside a cell of BETA2007: the shift added by
// LocalToGlobalCartesian is the bilinear blend of the cell's four nodes, read and blended here from
// the file's bytes. Across Germany the file's nodes move latitudes south by 2.7" to 6.3" and
// longitudes west by 1.7" to 7.7" (stored positive west), so ETRS89 has the smaller latitude and
// the smaller east longitude; GlobalToLocalCartesian removes the same shift again.
TEST(RealGridDatumTest, Beta2007ShiftInsideACellIsTheBlendOfItsNodesWithTheirSigns) {
    const auto path = RealGrid("BETA2007.gsb");
    ASSERT_TRUE(std::filesystem::exists(path)) << "install proj-data";
    const auto bytes = ReadAll(path);
    const std::size_t sub = 176;
    const double south = At<double>(bytes, sub + 72);    // arc-seconds
    const double east = At<double>(bytes, sub + 104);    // arc-seconds, positive west
    const double west = At<double>(bytes, sub + 120);
    const double latInc = At<double>(bytes, sub + 136);
    const double lonInc = At<double>(bytes, sub + 152);
    const int columns = static_cast<int>(std::lround((west - east) / lonInc)) + 1;

    const double latSec = 50.53 * 3600.0;
    const double lonWestSec = -10.27 * 3600.0;
    const double x = (latSec - south) / latInc;
    const double y = (lonWestSec - east) / lonInc;
    const int i = static_cast<int>(std::floor(x));
    const int j = static_cast<int>(std::floor(y));
    ASSERT_GT(x - i, 0.1);  // well inside the cell, not on a node
    ASSERT_GT(y - j, 0.1);
    const auto node = [&](int r, int c, int field) {
        return static_cast<double>(
            At<float>(bytes, sub + 176 + 16 * (static_cast<std::size_t>(r) * columns + c) + 4 * field));
    };
    double expected[2];
    for (int field = 0; field < 2; ++field) {
        const double f00 = node(i, j, field), f01 = node(i, j + 1, field);
        const double f10 = node(i + 1, j, field), f11 = node(i + 1, j + 1, field);
        const double wy = y - j, wx = x - i;
        // The same blend as the lines of the cell: along the row first, then between the rows.
        const double southRow = f00 + (f01 - f00) * wy;
        const double northRow = f10 + (f11 - f10) * wy;
        expected[field] = southRow + (northRow - southRow) * wx;
        EXPECT_GE(expected[field], std::min({f00, f01, f10, f11}));
        EXPECT_LE(expected[field], std::max({f00, f01, f10, f11}));
    }
    const double dLatSec = expected[0];
    const double dLonEastSec = -expected[1];
    // Signs and sizes as the file's nodes give them.
    EXPECT_LT(dLatSec, -2.7);
    EXPECT_GT(dLatSec, -6.4);
    EXPECT_LT(dLonEastSec, -1.7);
    EXPECT_GT(dLonEastSec, -7.7);

    test::DataFolderFixture fixture;
    std::filesystem::copy_file(path, fixture.DataDir() / "DHDN90.gsb");
    ConfigurableNtv2Datum datum(u"DHDN90", false);
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    const std::u16string file = datum.GetDataFile();

    const test::LatLonH local{latSec * kRadPerSec, -lonWestSec * kRadPerSec, 123.0};
    const test::Xyz l = test::HandToCartesian(test::kGrs1980, local);
    double a = l.x, b = l.y, c = l.z;
    ASSERT_TRUE(datum.Transform(a, b, c, LocalToGlobalCartesian, file));
    const test::LatLonH global = test::HandToGeodetic(test::kGrs1980, {a, b, c});
    EXPECT_NEAR((global.lat - local.lat) / kRadPerSec, dLatSec, 1e-6);
    EXPECT_NEAR((global.lon - local.lon) / kRadPerSec, dLonEastSec, 1e-6);
    EXPECT_NEAR(global.h, local.h, 1e-6);

    ASSERT_TRUE(datum.Transform(a, b, c, GlobalToLocalCartesian, file));
    const test::LatLonH back = test::HandToGeodetic(test::kGrs1980, {a, b, c});
    EXPECT_NEAR(back.lat / kRadPerSec, latSec, 1e-6);
    EXPECT_NEAR(-back.lon / kRadPerSec, lonWestSec, 1e-6);
}

}  // namespace
}  // namespace datumshift
