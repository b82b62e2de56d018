// A transformation of the container datums allocates nothing: counted by replacing the global
// allocation functions in this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "datums/dff_grid/grid_correction_datum.h"
#include "datums/dff_grid/nzgd49_datum.h"
#include "datums/dff_grid/pl_etrf2000_datum.h"
#include "datums/dff_grid/rdnap2018_datum.h"
#include "geodesy/shared_frames.h"
#include "support/allocation_counter.h"
#include "support/dff_fixtures.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

// Checks that transforming coordinates with container datums takes no heap memory. Example
// containers are written to a data folder, five datums are built from them and the two shared
// frames are requested, so file reading and first-use set-up are done before counting starts. Each
// case then runs the four directions in place while an allocation counter is active.
constexpr double kRad = 0.017453292519943295;

TEST(GridAllocationTest, TransformAllocatesNothing) {
    test::DataFolderFixture fixture;
    for (const auto& [name, bytes] : test::ExampleContainers()) {
        fixture.Dir().WriteFile("datums/" + name, bytes);
    }
    GridCorrectionDatum mv(u"Germany MV RD_83");
    const GeodeticDatum shift = MakeNzgd49ShiftDatum();
    Nzgd49Datum nz(u"NZGD49", shift);
    PlEtrf2000Datum pl(u"PL_ETRF2000");
    Rdnap2018Datum rd(u"RDNAP2018");
    Rdnap2018Datum rc(u"RDCON2018");
    (void)GlobalFrameDatum();
    (void)Wgs84Datum();
    // The last case takes rd to 40° N, more than ten degrees south of its first point, and must
    // still succeed without allocating.
    const struct {
        LocalDatum* datum;
        double lat, lon;
    } cases[] = {{&mv, 54.2, 11.7}, {&nz, -35.2, 172.9}, {&pl, 50.4, 20.1}, {&rd, 50.6, 4.1},
                 {&rc, 50.6, 4.1},  {&rd, 40.0, 4.1}};
    for (const auto& c : cases) {
        ASSERT_EQ(c.datum->GetStatus(), DATUM_OK);
        double a = c.lat * kRad, b = c.lon * kRad, h = 20.0;
        // Declared after the status check and the inputs, so that the count covers the four
        // transformations alone.
        test::AllocationCounter allocations;
        ASSERT_TRUE(c.datum->Transform(a, b, h, LocalGeodeticToCartesian, {}));
        ASSERT_TRUE(c.datum->Transform(a, b, h, LocalCartesianToGeodetic, {}));
        ASSERT_TRUE(c.datum->Transform(a, b, h, GlobalToLocalCartesian, {}));
        ASSERT_TRUE(c.datum->Transform(a, b, h, LocalToGlobalCartesian, {}));
        EXPECT_EQ(allocations.Stop(), 0);
    }
}

}  // namespace
}  // namespace datumshift
