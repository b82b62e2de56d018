// The container datums as the host sees them: the plugin loaded with a data folder that holds
// one example container per family, or nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "datumshift/datumshift.h"
#include "support/dff_fixtures.h"
#include "support/plugin.h"
#include "support/temp_dir.h"

namespace {

// Drives the loaded plugin through its host interface, once with example containers in the data
// folder and once with none. One table ties a datum name to the file it reads and to its status
// without that file; both tests walk it, the first for validity and paths, the second for failure
// statuses. The first test also takes points to the other coordinate form and back. In both tests
// the data folder is prepared before the plugin is loaded.
struct Expectation {
    const char* name;     // any letter case finds the datum
    const char* file;     // the data file it reads
    std::int32_t missing;  // its status when the folder is empty
};
// Several names differ from their files in letter case, and nzgd49 reads nzgd2kgrid9911.dff, so a
// path cannot be made by adding .dff to the name. The casts bring the unsigned literals into the
// signed 32-bit type of the status.
const Expectation kDatums[] = {
    {"germany mv s42_83 (3)", "Germany MV S42_83 (3).dff", static_cast<std::int32_t>(0x80030002u)},
    {"GERMANY MV RD_83", "Germany MV RD_83.dff", static_cast<std::int32_t>(0x80030002u)},
    {"egsa87", "EGSA87.dff", static_cast<std::int32_t>(0x80030002u)},
    {"nzgd49", "nzgd2kgrid9911.dff", static_cast<std::int32_t>(0x80030002u)},
    {"PL_ETRF2000", "PL_ETRF2000.dff", static_cast<std::int32_t>(0x80030002u)},
    {"NTFGRILLE", "NTFgrille.dff", static_cast<std::int32_t>(0x80030002u)},
    {"RDNAP2018", "RDNAP2018.dff", static_cast<std::int32_t>(0x80030002u)},
    {"rdcon2018", "RDCON2018.dff", static_cast<std::int32_t>(0x80030002u)},
};

TEST(GridCatalogueTest, ExampleContainersLoadAndTransform) {
    datumshift::test::DataFolderFixture data;
    for (const auto& [name, bytes] : datumshift::test::ExampleContainers()) {
        data.Dir().WriteFile("datums/" + name, bytes);
    }
    datumshift::test::Plugin plugin;
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    for (const Expectation& e : kDatums) {
        SCOPED_TRACE(e.name);
        std::int32_t status = 1;
        EXPECT_EQ(plugin.IsValidDatum(e.name, nullptr, &status, nullptr), 1);
        EXPECT_EQ(status, datumshift_api::DATUM_OK);
        std::string path;
        EXPECT_EQ(plugin.GetDatumFile(e.name, path), 1);
        EXPECT_EQ(path, (data.DataDir() / e.file).string());
    }
    // One point inside each example grid goes to Cartesian and back.
    const struct {
        const char* name;
        double lat, lon;
    } points[] = {{"Germany MV RD_83", 54.2, 11.7}, {"EGSA87", 37.975, 23.735}, {"NZGD49", -35.2, 172.9},
                  {"PL_ETRF2000", 50.4, 20.1},      {"RDNAP2018", 50.6, 4.1},   {"RDCON2018", 50.6, 4.1}};
    const double rad = 0.017453292519943295;
    for (const auto& p : points) {
        SCOPED_TRACE(p.name);
        double a = p.lat * rad, b = p.lon * rad, c = 30.0;
        // Starts at 7 so that the check for 0 below proves the call wrote it.
        std::int32_t reserved = 7;
        ASSERT_EQ(plugin.TransformDatum(p.name, datumshift_api::LocalGeodeticToCartesian, &a, &b, &c, nullptr, &reserved), 1);
        EXPECT_EQ(reserved, 0);
        // A point near the ground lies more than 6.35e6 m from the Earth's centre. Untouched input
        // would give about 30, the height, because the two angles are below 4 radians.
        EXPECT_GT(std::sqrt(a * a + b * b + c * c), 6.3e6);
        ASSERT_EQ(plugin.TransformDatum(p.name, datumshift_api::LocalCartesianToGeodetic, &a, &b, &c, nullptr, nullptr), 1);
        // 1e-7 degrees is about 1 cm on the ground.
        EXPECT_NEAR(a / rad, p.lat, 1e-7);
        EXPECT_NEAR(b / rad, p.lon, 1e-7);
    }
    // The NTF grille applies its grid between Cartesian coordinates: to NTF and back.
    const double start[3] = {4329435.083, 181457.093, 4664446.924};  // 47.3° N, 2.4° E
    double x = start[0], y = start[1], z = start[2];
    ASSERT_EQ(plugin.TransformDatum("NTFgrille", datumshift_api::GlobalToLocalCartesian, &x, &y, &z, nullptr, nullptr), 1);
    // Without this check a datum that changed nothing in either direction would pass the round
    // trip below.
    EXPECT_GT(std::fabs(z - start[2]), 300.0);
    ASSERT_EQ(plugin.TransformDatum("NTFgrille", datumshift_api::LocalToGlobalCartesian, &x, &y, &z, nullptr, nullptr), 1);
    EXPECT_NEAR(std::hypot(x - start[0], y - start[1], z - start[2]), 0.0, 1e-3);
}

TEST(GridCatalogueTest, MissingFilesLeaveTheDatumsRegisteredWithTheirStatus) {
    datumshift::test::DataFolderFixture data;
    datumshift::test::Plugin plugin;
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    for (const Expectation& e : kDatums) {
        SCOPED_TRACE(e.name);
        // Starts at 0, which no row expects, so a match shows that the call stored the status.
        std::int32_t status = 0;
        EXPECT_EQ(plugin.IsValidDatum(e.name, nullptr, &status, nullptr), 0);
        EXPECT_EQ(status, e.missing);
    }
    double lat = 54.0 * 0.017453292519943295, lon = 11.0 * 0.017453292519943295, h = 0.0;
    EXPECT_EQ(plugin.TransformDatum("Germany MV RD_83", datumshift_api::LocalGeodeticToCartesian, &lat, &lon, &h, nullptr, nullptr), 0);
    // The refused call must leave the height as it was.
    EXPECT_EQ(h, 0.0);
    // The grid-correction datums still convert Cartesian coordinates with the global frame.
    double x = 3900000.0, y = 700000.0, z = 5000000.0;
    EXPECT_EQ(plugin.TransformDatum("Germany MV RD_83", datumshift_api::GlobalToLocalCartesian, &x, &y, &z, nullptr, nullptr), 1);
    // The same direction fails here for lack of the file, so success without data is not common to
    // the container datums.
    EXPECT_EQ(plugin.TransformDatum("RDNAP2018", datumshift_api::GlobalToLocalCartesian, &x, &y, &z, nullptr, nullptr), 0);
}

}  // namespace
