// `datumshift transform --accuracy`: the grid's accuracy in metres as one more column, on an NTv2
// file the test writes with the same accuracies at every node (metres by GeographicLib's radii of
// curvature on the file's source ellipsoid), with --accuracy-unit metres, rows, failures and a
// datum without a grid.

#include <gtest/gtest.h>

#include <GeographicLib/Ellipsoid.hpp>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/constant_gsb.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using test::RunCli;

constexpr double kLatSeconds = 0.03;
constexpr double kLonSeconds = 0.04;

// The last field of a line (blank- or comma-separated).
std::string LastField(const std::string& line) {
    const std::size_t end = line.find_last_not_of("\r\n");
    const std::size_t start = line.find_last_of(" ,;\t", end);
    return line.substr(start + 1, end - start);
}

TEST(CliAccuracy, OneMoreColumn) {
    test::TempDir dir;
    test::GsbFile file = test::ConstantShiftGsb(1.0f);
    file.subGrids[0].accuracy = [](int, int) {
        return std::pair<float, float>(static_cast<float>(kLatSeconds), static_cast<float>(kLonSeconds));
    };
    const std::string grid = dir.WriteFile("acc.gsb", test::WriteGsb(file)).string();
    // The file's source ellipsoid (its SYSTEM_F axes).
    const GeographicLib::Ellipsoid source(file.majorF, 1.0 - file.minorF / file.majorF);
    const double lat = 52.3;
    const double perSecond = 3.14159265358979323846 / (180.0 * 3600.0);
    const double north = kLatSeconds * perSecond * source.MeridionalCurvatureRadius(lat);
    const double east = kLonSeconds * perSecond * source.CircleRadius(lat);
    const std::vector<std::string> base = {"transform", "NTV2_USER", "--data-file", grid, "--from", "local-llh",
                                           "--to", "global-llh", "--accuracy"};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        return RunCli(args);
    };

    const auto plain = with({"52.3 5.2 10"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::istringstream fields(plain.out);
    double v[4] = {};
    fields >> v[0] >> v[1] >> v[2] >> v[3];
    ASSERT_FALSE(fields.fail()) << plain.out;
    EXPECT_NEAR(v[0], lat + 1.0 / 3600.0, 1e-9);
    EXPECT_NEAR(v[3], std::hypot(north, east), 0.5e-4) << plain.out;  // written to 0.1 mm

    // As metres: sqrt(0.03² + 0.04²) = 0.05.
    const auto metres = with({"--accuracy-unit", "metres", "52.3 5.2 10"});
    ASSERT_EQ(metres.status, 0) << metres.err;
    EXPECT_EQ(LastField(metres.out), "0.0500") << metres.out;

    // A row gets the accuracy as its last field; a point outside the grid gets its error.
    const auto row = with({"--columns", "2,3,4", "--delimiter", ",", "P1,52.3,5.2,10,kept"});
    ASSERT_EQ(row.status, 0) << row.err;
    EXPECT_EQ(row.out.rfind("P1,", 0), 0u) << row.out;
    EXPECT_NE(row.out.find(",kept,"), std::string::npos) << row.out;
    EXPECT_NEAR(std::stod(LastField(row.out)), std::hypot(north, east), 0.5e-4) << row.out;
    const auto outside = with({"30 5.2 10"});
    EXPECT_NE(outside.status, 0);
    EXPECT_NE(outside.out.find("# error"), std::string::npos) << outside.out;

    // No grid, no accuracy; the unit alone is refused.
    const auto closed = RunCli({"transform", "Amersfoort2008", "--from", "local-llh", "--to", "global-llh",
                                "--accuracy", "52 5 0"});
    ASSERT_EQ(closed.status, 0) << closed.err;
    EXPECT_EQ(LastField(closed.out), "nan") << closed.out;
    const auto alone = RunCli({"transform", "Amersfoort2008", "--from", "local-llh", "--to", "global-llh",
                               "--accuracy-unit", "metres", "52 5 0"});
    EXPECT_EQ(alone.status, 2) << alone.err;
}

}  // namespace
}  // namespace datumshift
