// A grid family's geodetic result is a position: a correction that carries a point beyond a pole
// is a failure, never a latitude of more than 90°. Each grid below lies next to the North Pole and
// shifts by less than a degree (a plausible size), so that it loads; direction 3 at 89.5° N would
// put the point at 90.3° N.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/local_datum.h"
#include "datums/dff_grid/grid_correction_datum.h"
#include "datums/dff_grid/nzgd49_datum.h"
#include "datums/dff_grid/pl_etrf2000_datum.h"
#include "datums/dff_grid/rdnap2018_datum.h"
#include "datums/nadcon/nadcon_datum.h"
#include "geodesy/shared_frames.h"
#include "support/dff_fixtures.h"
#include "support/hand_geodesy.h"
#include "support/nadcon_writer.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

constexpr double kRad = 0.017453292519943295;  // radians per degree
constexpr double kLatitude = 89.5;             // degrees
constexpr double kLongitude = 10.25;           // degrees
constexpr float kShift = 0.8f;                 // degrees

// 3 × 3 nodes over 89°..90° N, 10°..11° E.
const GridDefinition kPolarGrid{89.0, 90.0, 10.0, 11.0, 0.5, 0.5, 3, 3};
std::vector<float> Filled(float value, int valuesPerNode = 1) { return std::vector<float>(9 * valuesPerNode, value); }

struct Case {
    const char* name;
    // Writes the fixture into the data folder and builds the datum.
    std::function<std::unique_ptr<LocalDatum>(const std::filesystem::path& dataDir)> make;
};

// The datums' own sign rules: each shift below moves the point north in direction 3.
const Case kCases[] = {
    {"NZGD49 (corrections removed)",
     [](const std::filesystem::path& dir) -> std::unique_ptr<LocalDatum> {
         std::vector<float> data(18, 0.0f);
         for (std::size_t i = 0; i < data.size(); i += 2) data[i] = -kShift;
         test::WriteContainer(dir / "nzgd2kgrid9911.dff", test::Nzgd49Container(kPolarGrid, data));
         static const GeodeticDatum shift = MakeNzgd49ShiftDatum();  // the datum keeps a reference
         return std::make_unique<Nzgd49Datum>(u"NZGD49", shift);
     }},
    {"Germany MV RD_83 (corrections added)",
     [](const std::filesystem::path& dir) -> std::unique_ptr<LocalDatum> {
         test::WriteContainer(dir / "Germany MV RD_83.dff",
                              test::GridCorrectionContainer(kPolarGrid, Filled(kShift), Filled(0.0f)));
         return std::make_unique<GridCorrectionDatum>(u"Germany MV RD_83");
     }},
    {"PL_ETRF2000 (corrections added: no Direction key)",
     [](const std::filesystem::path& dir) -> std::unique_ptr<LocalDatum> {
         test::WriteContainer(dir / "PL_ETRF2000.dff",
                              test::GridCorrectionContainer(kPolarGrid, Filled(kShift), Filled(0.0f), {}, Filled(0.0f)));
         return std::make_unique<PlEtrf2000Datum>(u"PL_ETRF2000");
     }},
};

Vector3 GlobalCartesian(double latDeg, double lonDeg, double h) {
    const test::Xyz p = test::HandToCartesian(test::kGrs1980, {latDeg * kRad, lonDeg * kRad, h});
    return {p.x, p.y, p.z};
}

// Runs direction 3 at 89.5° N: it must fail and leave the values alone.
void ExpectRefusedBeyondThePole(LocalDatum& datum, double a, double b, double c) {
    double x = a, y = b, z = c;
    EXPECT_FALSE(datum.Transform(x, y, z, LocalCartesianToGeodetic, {}));
    EXPECT_EQ(x, a);
    EXPECT_EQ(y, b);
    EXPECT_EQ(z, c);
}

TEST(GeodeticResults, GridShiftsBeyondThePoleAreRefused) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        test::DataFolderFixture data;
        const std::unique_ptr<LocalDatum> datum = c.make(data.DataDir());
        ASSERT_EQ(datum->GetStatus(), DATUM_OK) << datum->StatusText();
        // The same grid with the point one degree further south gives a position: the check
        // refuses only what lies beyond the pole.
        const Vector3 south = GlobalCartesian(89.1, kLongitude, 0.0);
        double x = south.x, y = south.y, z = south.z;
        ASSERT_TRUE(datum->Transform(x, y, z, LocalCartesianToGeodetic, {}));
        EXPECT_NEAR(x / kRad, 89.9, 1e-6);
        const Vector3 p = GlobalCartesian(kLatitude, kLongitude, 0.0);
        ExpectRefusedBeyondThePole(*datum, p.x, p.y, p.z);
    }
}

// NADCON removes its latitude shift in direction 3: a shift of −0.8° (−2880″) next to the pole.
TEST(GeodeticResults, NadconShiftBeyondThePoleIsRefused) {
    test::DataFolderFixture data;
    const auto las = test::NadconGrid::Make(8, 6, 10.0f, 0.25f, 88.5f, 0.25f, [](int, int) { return -2880.0f; });
    const auto los = test::NadconGrid::Make(8, 6, 10.0f, 0.25f, 88.5f, 0.25f, [](int, int) { return 0.0f; });
    test::WriteNadconPair(data.DataDir(), "conus", las, los);
    NadconAreaTable areas;
    const GeodeticDatum unshifted(Grs1980Ellipsoid());
    NadconDatum datum(u"NAD27", areas, unshifted, unshifted, unshifted);
    ASSERT_EQ(datum.GetStatus(), DATUM_OK) << datum.StatusText();
    const Vector3 south = GlobalCartesian(88.75, kLongitude, 0.0);
    double x = south.x, y = south.y, z = south.z;
    ASSERT_TRUE(datum.Transform(x, y, z, LocalCartesianToGeodetic, {}));
    EXPECT_NEAR(x / kRad, 89.55, 1e-6);
    const Vector3 p = GlobalCartesian(kLatitude, kLongitude, 0.0);
    double a = p.x, b = p.y, c = p.z;
    EXPECT_FALSE(datum.Transform(a, b, c, LocalCartesianToGeodetic, {}));
}

}  // namespace
}  // namespace datumshift
