// Data read from memory instead of files (as the fuzz targets read it): a container family loaded
// through a container source, and a NADCON datum whose grid files are served from memory, give
// what the same bytes give as files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datums/dff_grid/grid_correction_datum.h"
#include "datums/nadcon/nadcon_datum.h"
#include "formats/dff/grid_definition.h"
#include "formats/dff/keyed_container.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"
#include "os/strings.h"
#include "support/dff_fixtures.h"
#include "support/nadcon_writer.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

constexpr double kRad = 0.017453292519943295;

// What a datum gives for a few points in and around its area, in directions 2 and 3.
struct Results {
    std::vector<bool> ok;
    std::vector<double> values;
    bool operator==(const Results&) const = default;
};
Results Transformations(LocalDatum& datum, double south, double west, double north, double east) {
    Results r;
    const double points[][2] = {{south, west}, {(south + north) / 2, (west + east) / 2}, {north + 1.0, east + 1.0}};
    for (const auto& p : points) {
        double a = p[0] * kRad;
        double b = p[1] * kRad;
        double c = 10.0;
        r.ok.push_back(datum.Transform(a, b, c, LocalGeodeticToCartesian, u""));
        r.values.insert(r.values.end(), {a, b, c});
        r.ok.push_back(datum.Transform(a, b, c, LocalCartesianToGeodetic, u""));
        r.values.insert(r.values.end(), {a, b, c});
    }
    return r;
}

// The bytes every container of the data folder is served from, while a test runs.
std::vector<unsigned char> g_served;
std::unique_ptr<KeyedContainer> ServeBytes(const std::u16string&) {
    return std::make_unique<KeyedContainer>(g_served.data(), g_served.size());
}

class ContainerSourceTest : public ::testing::Test {
protected:
    ~ContainerSourceTest() override { SetDatumContainerSource(nullptr); }
    test::DataFolderFixture data_;
};

TEST_F(ContainerSourceTest, AFamilyLoadsFromMemoryAsFromItsFile) {
    const GridDefinition grid{53.0, 54.0, 11.0, 12.0, 1.0, 1.0, 2, 2};
    const std::vector<float> dLat{1e-4f, 2e-4f, 3e-4f, 4e-4f};
    const std::vector<float> dLon{-2e-4f, 1e-4f, 0.0f, 5e-4f};
    std::vector<unsigned char> good = test::GridCorrectionContainer(grid, dLat, dLon).Build();
    std::vector<unsigned char> damaged = good;
    damaged.push_back(0);  // longer than its length field says
    for (const std::vector<unsigned char>* bytes : {&good, &damaged}) {
        data_.Dir().WriteFile("datums/Germany MV RD_83.dff", *bytes);
        GridCorrectionDatum fromFile(u"Germany MV RD_83");

        std::filesystem::remove(data_.DataDir() / "Germany MV RD_83.dff");
        g_served = *bytes;
        SetDatumContainerSource(ServeBytes);
        GridCorrectionDatum fromMemory(u"Germany MV RD_83");
        SetDatumContainerSource(nullptr);

        EXPECT_EQ(fromMemory.GetStatus(), fromFile.GetStatus());
        EXPECT_EQ(fromMemory.StatusText(), fromFile.StatusText());
        EXPECT_EQ(fromMemory.GetDataFile(), fromFile.GetDataFile());
        EXPECT_EQ(Transformations(fromMemory, 53.0, 11.0, 54.0, 12.0),
                  Transformations(fromFile, 53.0, 11.0, 54.0, 12.0));
    }
    // Without the source, the missing file is missing again.
    EXPECT_EQ(GridCorrectionDatum(u"Germany MV RD_83").GetStatus(), CONTAINER_E_FILE_NOT_FOUND);
}

// Grid files held in memory under their paths.
class MemoryGridFiles : public NadconGridFiles {
public:
    MappedFile Open(const std::u16string& path) const override {
        const auto it = files.find(path);
        return it == files.end() ? MappedFile() : MappedFile(it->second.data(), it->second.size());
    }
    bool Exists(const std::u16string& path) const override { return files.count(path) != 0; }
    std::map<std::u16string, std::vector<unsigned char>> files;
};

TEST(NadconMemoryFilesTest, ADatumReadsItsGridsFromMemoryAsFromFiles) {
    test::DataFolderFixture data;
    const auto las = test::NadconGrid::Make(4, 3, -100.0f, 0.25f, 35.0f, 0.25f,
                                            [](int r, int c) { return static_cast<float>(1.0 + 0.5 * r - 0.25 * c); });
    const auto los = test::NadconGrid::Make(4, 3, -100.0f, 0.25f, 35.0f, 0.25f,
                                            [](int r, int c) { return static_cast<float>(2.0 + 0.125 * r * c); });
    std::vector<unsigned char> refused = test::NadconFileBytes(las);
    test::PatchInt32(refused, test::kNadconNrOffset, 0);
    test::WriteNadconPair(data.DataDir(), "conus", las, los);
    test::WriteNadconPairBytes(data.DataDir(), "hawaii", refused, refused);

    MemoryGridFiles memory;
    const std::u16string folder = WidenUtf8(data.DataDir().string()) + u"/NADCONdata/";
    memory.files[folder + u"conus.las"] = test::NadconFileBytes(las);
    memory.files[folder + u"conus.los"] = test::NadconFileBytes(los);
    memory.files[folder + u"hawaii.las"] = refused;
    memory.files[folder + u"hawaii.los"] = refused;

    const Ellipsoid clarke(6378206.4, 294.9786982, 0, Ellipsoid::kInverseFlattening);
    const GeodeticDatum shift(clarke, -8.0, 160.0, 176.0, 0.0, 0.0, 0.0, 0.0);
    NadconAreaTable fileAreas;
    NadconDatum fromFiles(u"NAD27", fileAreas, shift, shift, shift);
    // The files are gone: only memory serves the second datum.
    std::filesystem::remove_all(data.DataDir() / "NADCONdata");
    NadconAreaTable memoryAreas;
    NadconDatum fromMemory(u"NAD27", memoryAreas, shift, shift, shift, memory);

    ASSERT_EQ(fromFiles.GetStatus(), DATUM_OK);
    EXPECT_EQ(fromMemory.GetStatus(), fromFiles.GetStatus());
    EXPECT_EQ(fromMemory.StatusText(), fromFiles.StatusText());
    EXPECT_NE(fromMemory.StatusText().find("hawaii.las"), std::string::npos) << fromMemory.StatusText();
    ASSERT_EQ(fromMemory.AreaCount(), 1u);
    EXPECT_EQ(memoryAreas[0].basePath, fileAreas[0].basePath);
    EXPECT_EQ(memoryAreas[0].rectangle[0], fileAreas[0].rectangle[0]);
    EXPECT_EQ(memoryAreas[0].rectangle[3], fileAreas[0].rectangle[3]);

    // The file datum maps its grids at its first point in the area: written back for it.
    test::WriteNadconPair(data.DataDir(), "conus", las, los);
    EXPECT_EQ(Transformations(fromMemory, 35.0, -100.0, 35.5, -99.25),
              Transformations(fromFiles, 35.0, -100.0, 35.5, -99.25));
    EXPECT_TRUE(Transformations(fromMemory, 35.0, -100.0, 35.5, -99.25).ok[0]);
}

}  // namespace
}  // namespace datumshift
