// A transformation allocates nothing: counted by replacing the global allocation functions in this
// test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "datums/ntv2/configurable_ntv2_datum.h"
#include "os/strings.h"
#include "support/allocation_counter.h"
#include "support/gsb_writer.h"
#include "support/hand_geodesy.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

constexpr double kRadPerDeg = 0.017453292519943295;

TEST(Ntv2AllocationTest, TransformAllocatesNothing) {
    test::DataFolderFixture fixture;
    std::filesystem::copy_file(std::filesystem::path(DATUMSHIFT_PROJ_DATA_DIR) / "BETA2007.gsb",
                               fixture.DataDir() / "DHDN90.gsb");
    // A second, nested file so that the sub-grid search walks children too.
    test::GsbFile nested;
    test::GsbSubGrid root;
    root.name = "ROOT";
    root.sLat = 40 * 3600.0;
    root.nLat = 60 * 3600.0;
    root.eLong = -20 * 3600.0;
    root.wLong = 0.0;
    root.latInc = root.longInc = 3600.0;
    test::GsbSubGrid child = root;
    child.name = "CHILD";
    child.parent = "ROOT";
    child.sLat = 49 * 3600.0;
    child.nLat = 51 * 3600.0;
    child.eLong = -11 * 3600.0;
    child.wLong = -9 * 3600.0;
    child.latInc = child.longInc = 600.0;
    nested.subGrids = {root, child};
    const auto nestedPath = fixture.Dir().WriteFile("nested.gsb", test::WriteGsb(nested));

    ConfigurableNtv2Datum datum(u"DHDN90", false);
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    const std::u16string beta = datum.GetDataFile();
    ConfigurableNtv2Datum other(u"NESTED", false);
    const std::u16string nestedFile = WidenUtf8(nestedPath.string());
    ASSERT_EQ(other.SetDataFile(nestedFile), DATUM_OK);

    const auto start = test::HandToCartesian(test::kGrs1980, {50.1 * kRadPerDeg, 10.2 * kRadPerDeg, 100.0});
    test::AllocationCounter allocations;
    for (int i = 0; i < 100; ++i) {
        for (ConfigurableNtv2Datum* d : {&datum, &other}) {
            const std::u16string& file = d == &datum ? beta : nestedFile;
            double x = start.x, y = start.y, z = start.z;
            ASSERT_TRUE(d->Transform(x, y, z, GlobalToLocalCartesian, file));
            ASSERT_TRUE(d->Transform(x, y, z, LocalToGlobalCartesian, file));
            ASSERT_TRUE(d->Transform(x, y, z, LocalCartesianToGeodetic, file));
            ASSERT_TRUE(d->Transform(x, y, z, LocalGeodeticToCartesian, file));
        }
    }
    EXPECT_EQ(allocations.Stop(), 0);
}

// The bytes of the current path come with every view the datum shows: after it switched grids
// and then changed its side (a view published from what it holds, not read from a file), the
// current file handed over as UTF-8 bytes is still taken as the same without decoding it.
TEST(Ntv2AllocationTest, CurrentFileAsBytesAllocatesNothingAfterASwitchAndASideChange) {
    test::DataFolderFixture fixture;
    const auto beta = fixture.DataDir() / "DHDN90.gsb";
    std::filesystem::copy_file(std::filesystem::path(DATUMSHIFT_PROJ_DATA_DIR) / "BETA2007.gsb", beta);
    const auto copy = fixture.Dir().Path() / "gr\xC3\xBCn.gsb";
    std::filesystem::copy_file(beta, copy);
    ConfigurableNtv2Datum datum(u"DHDN90", false);
    const std::string copyBytes = copy.string();
    ASSERT_EQ(datum.SetDataFile(WidenUtf8(copyBytes)), DATUM_OK);
    ASSERT_EQ(datum.SetDataFile(WidenUtf8(beta.string())), DATUM_OK);
    ASSERT_EQ(datum.SetDataFile(WidenUtf8(copyBytes)), DATUM_OK);  // a held grid shown again
    ASSERT_TRUE(datum.SetSourceName(u"DHDN90"));

    const auto start = test::HandToCartesian(test::kGrs1980, {50.1 * kRadPerDeg, 10.2 * kRadPerDeg, 100.0});
    test::AllocationCounter allocations;
    double x = start.x, y = start.y, z = start.z;
    ASSERT_TRUE(datum.Transform(x, y, z, GlobalToLocalCartesian, DataFileView::FromUtf8(copyBytes)));
    ASSERT_TRUE(datum.Transform(x, y, z, LocalToGlobalCartesian, DataFileView::FromUtf8(copyBytes)));
    EXPECT_EQ(allocations.Stop(), 0);
}

}  // namespace
}  // namespace datumshift
