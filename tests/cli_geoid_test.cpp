// `datumshift transform --geoid`: heights at the global geodetic end above proj-data's EGM96
// geoid, checked with PROJ's geoid heights N (cct +proj=vgridshift +multiplier=1 on the same
// file gives h = H + N), and the refusals.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/geotiff_writer.h"
#include "support/gtx_writer.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using test::RunCli;

std::string Egm96() { return (std::filesystem::path(DATUMSHIFT_PROJ_DATA_DIR) / "egm96_15.gtx").string(); }

std::array<double, 3> Values(const std::string& line) {
    std::istringstream in(line);
    std::array<double, 3> v{};
    in >> v[0] >> v[1] >> v[2];
    EXPECT_FALSE(in.fail()) << line;
    return v;
}

std::string Point(double a, double b, double c) {
    std::ostringstream out;
    out.precision(17);
    out << a << ' ' << b << ' ' << c;
    return out.str();
}

// N from `echo 'lon lat 0' | cct -d 9 +proj=vgridshift +grids=egm96_15.gtx +multiplier=1` (PROJ 9.1).
struct Case {
    double lat, lon, n;
};
constexpr Case kProjN[] = {{52.0, 5.0, 43.418041229}, {0.0, 0.0, 17.161579132}, {-17.3, 179.9, 50.623479462},
                           {65.2, -179.93, 4.759717453}, {89.95, 12.34, 13.654137680}, {-90.0, -33.3, -29.533849716}};

// Heights above the geoid in: the same as the ellipsoidal height H + N without it.
TEST(CliGeoid, InputHeightsAreAboveTheGeoid) {
    if (!std::filesystem::exists(Egm96())) GTEST_SKIP() << "proj-data's egm96_15.gtx is not installed";
    for (const Case& c : kProjN) {
        const double height = 12.5;
        const auto with = RunCli({"transform", "Amersfoort2008", "--from", "global-llh", "--to", "global-xyz",
                                  "--geoid", Egm96(), Point(c.lat, c.lon, height)});
        const auto without = RunCli({"transform", "Amersfoort2008", "--from", "global-llh", "--to", "global-xyz",
                                     Point(c.lat, c.lon, height + c.n)});
        ASSERT_EQ(with.status, 0) << with.err;
        ASSERT_EQ(without.status, 0) << without.err;
        const auto a = Values(with.out);
        const auto b = Values(without.out);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(a[i], b[i], 2e-6) << c.lat << " " << c.lon;
        }
    }
}

// Heights above the geoid out: H = h - N, at the output point.
TEST(CliGeoid, OutputHeightsAreAboveTheGeoid) {
    if (!std::filesystem::exists(Egm96())) GTEST_SKIP() << "proj-data's egm96_15.gtx is not installed";
    for (const Case& c : kProjN) {
        const auto xyz = RunCli({"transform", "Amersfoort2008", "--from", "global-llh", "--to", "global-xyz",
                                 Point(c.lat, c.lon, c.n + 3.0)});
        ASSERT_EQ(xyz.status, 0) << xyz.err;
        const auto p = Values(xyz.out);
        const auto llh = RunCli({"transform", "Amersfoort2008", "--from", "global-xyz", "--to", "global-llh",
                                 "--geoid", Egm96(), Point(p[0], p[1], p[2])});
        ASSERT_EQ(llh.status, 0) << llh.err;
        EXPECT_NEAR(Values(llh.out)[2], 3.0, 2e-6) << c.lat << " " << c.lon;
    }
}

// Through the datum and back, heights above the geoid at both global ends come back.
TEST(CliGeoid, RoundTripThroughTheLocalDatum) {
    if (!std::filesystem::exists(Egm96())) GTEST_SKIP() << "proj-data's egm96_15.gtx is not installed";
    const auto local = RunCli({"transform", "Amersfoort2008", "--from", "global-llh", "--to", "local-llh", "--geoid",
                               Egm96(), "52.1 5.2 7.25"});
    ASSERT_EQ(local.status, 0) << local.err;
    const auto v = Values(local.out);
    const auto back = RunCli({"transform", "Amersfoort2008", "--from", "local-llh", "--to", "global-llh", "--geoid",
                              Egm96(), Point(v[0], v[1], v[2])});
    ASSERT_EQ(back.status, 0) << back.err;
    const auto w = Values(back.out);
    EXPECT_NEAR(w[0], 52.1, 1e-9);
    EXPECT_NEAR(w[1], 5.2, 1e-9);
    EXPECT_NEAR(w[2], 7.25, 1e-6);
}

// A GeoTIFF geoid at a projected end of the global frame (ETRS89 / UTM 31N): N = 30 + row from
// the north + column / 2 of a 1° grid over 50..54° N, 3..8° E, taken at the base point. Easting
// and northing of 52.1° N, 5.3° E from PROJ: echo '5.3 52.1 0' | cct -d 6 +proj=utm +zone=31 +ellps=GRS80.
TEST(CliGeoid, GeoTiffGeoidAtAProjectedEnd) {
    test::TempDir dir;
    const test::TiffGridFile file = test::GeoidTiffFile({test::GeoidTiffGrid(
        3.0, 54.0, 1.0, 1.0, 6, 5, [](double lat, double lon) { return 30.0 + (54.0 - lat) + 0.5 * (lon - 3.0); })});
    const std::string tif = dir.WriteFile("geoid.tif", test::GeoTiffBytes(file)).string();
    const double n = 30.0 + (54.0 - 52.1) + 0.5 * (5.3 - 3.0);
    const auto with = RunCli({"transform", "Amersfoort2008", "--from", "EPSG:25831", "--to", "local-llh", "--geoid",
                              tif, "657533.832167 5774656.192542 7"});
    const auto without = RunCli({"transform", "Amersfoort2008", "--from", "global-llh", "--to", "local-llh",
                                 Point(52.1, 5.3, 7.0 + n)});
    ASSERT_EQ(with.status, 0) << with.err;
    ASSERT_EQ(without.status, 0) << without.err;
    const auto a = Values(with.out);
    const auto b = Values(without.out);
    EXPECT_NEAR(a[0], b[0], 1e-9);
    EXPECT_NEAR(a[1], b[1], 1e-9);
    EXPECT_NEAR(a[2], b[2], 1e-5);
    const auto back = RunCli({"transform", "Amersfoort2008", "--from", "local-llh", "--to", "EPSG:25831", "--geoid", tif,
                              Point(a[0], a[1], a[2])});
    ASSERT_EQ(back.status, 0) << back.err;
    const auto e = Values(back.out);
    EXPECT_NEAR(e[0], 657533.832167, 1e-3);
    EXPECT_NEAR(e[1], 5774656.192542, 1e-3);
    EXPECT_NEAR(e[2], 7.0, 1e-5);
    // A point north of the grid fails with the geoid's reason.
    const auto outside = RunCli({"transform", "Amersfoort2008", "--from", "EPSG:25831", "--to", "local-llh", "--geoid",
                                 tif, "657533.832167 6174656.192542 7"});
    EXPECT_EQ(outside.status, 1) << outside.err;
    EXPECT_NE((outside.err + outside.out).find("outside the geoid grid"), std::string::npos) << outside.err;
}

TEST(CliGeoid, Refusals) {
    test::TempDir dir;
    test::GtxGrid small;
    small.south = 50.0;
    small.west = 3.0;
    small.rows = 2;
    small.columns = 2;
    small.nodes = {1.0f, 2.0f, 3.0f, 4.0f};
    const std::string smallPath = dir.WriteFile("small.gtx", test::WriteGtx(small)).string();
    std::vector<unsigned char> damaged = test::WriteGtx(small);
    damaged.pop_back();
    const std::string damagedPath = dir.WriteFile("damaged.gtx", damaged).string();
    const struct {
        std::vector<std::string> args;
        int status;
        const char* text;  // in standard error or output
    } cases[] = {
        {{"--from", "local-llh", "--to", "local-xyz", "--geoid", smallPath, "52 5 0"}, 2, "global geodetic end"},
        {{"--from", "global-xyz", "--to", "local-llh", "--geoid", smallPath, "3900000 340000 5000000"}, 2,
         "global geodetic end"},
        {{"--from", "global-llh", "--to", "local-llh", "--geoid", damagedPath, "50.5 3.5 0"}, 2, "damaged"},
        {{"--from", "global-llh", "--to", "local-llh", "--geoid", dir.Path().string() + "/none.gtx", "50.5 3.5 0"}, 2,
         "cannot open"},
        {{"--from", "global-llh", "--to", "local-llh", "--geoid", smallPath, "52 5 0"}, 1, "outside the geoid grid"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"transform", "Amersfoort2008"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = RunCli(args);
        EXPECT_EQ(run.status, c.status) << c.text << "\n" << run.err;
        EXPECT_NE((run.err + run.out).find(c.text), std::string::npos) << run.err << run.out;
    }
}

}  // namespace
}  // namespace datumshift
