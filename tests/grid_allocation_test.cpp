// A transformation of the container datums allocates nothing: counted by replacing the global
// allocation functions in this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/shared_frames.h"
#include "datums/grid/grid_correction_datum.h"
#include "datums/grid/nzgd49_datum.h"
#include "datums/grid/pl_etrf2000_datum.h"
#include "datums/national/rdnap2018_datum.h"
#include "support/dff_fixtures.h"
#include "support/temp_dir.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// The replacements pair malloc with free themselves; the compiler cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace datumshift {
namespace {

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
    const struct {
        LocalDatum* datum;
        double lat, lon;
    } cases[] = {{&mv, 54.2, 11.7}, {&nz, -35.2, 172.9}, {&pl, 50.4, 20.1}, {&rd, 50.6, 4.1},
                 {&rc, 50.6, 4.1},  {&rd, 40.0, 4.1}};
    for (const auto& c : cases) {
        ASSERT_EQ(c.datum->GetStatus(), DATUM_OK);
        double a = c.lat * kRad, b = c.lon * kRad, h = 20.0;
        const long before = allocations.load();
        ASSERT_TRUE(c.datum->Transform(a, b, h, LocalGeodeticToCartesian, {}));
        ASSERT_TRUE(c.datum->Transform(a, b, h, LocalCartesianToGeodetic, {}));
        ASSERT_TRUE(c.datum->Transform(a, b, h, GlobalToLocalCartesian, {}));
        ASSERT_TRUE(c.datum->Transform(a, b, h, LocalToGlobalCartesian, {}));
        EXPECT_EQ(allocations.load() - before, 0);
    }
}

}  // namespace
}  // namespace datumshift
