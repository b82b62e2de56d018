// A transformation through the exported function allocates nothing, the name lookup included.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "datumshift/datumshift.h"
#include "support/allocation_counter.h"

namespace {

// Returns the allocation count of one call, or -1 when the transformation fails, so a failed call
// can't pass for one that allocated nothing. The coordinates are taken by value, so the result is
// dropped and the caller's numbers stay as they were.
long AllocationsDuring(const char* name, std::int32_t direction, double x, double y, double z,
                       const char* dataFile = nullptr) {
    datumshift::test::AllocationCounter allocations;
    const std::int32_t ok = TransformDatum(name, direction, &x, &y, &z, dataFile, nullptr);
    // Stopped right after the call, so only the transformation falls between the counter's
    // construction and this line.
    const long allocated = allocations.Stop();
    return ok ? allocated : -1;
}

TEST(TransformAllocations, ClosedFormAndPolynomialDatumsAllocateNothing) {
    struct Case { const char* name; std::int32_t direction; double x, y, z; };
    const Case cases[] = {
        {"S_JTSK", 0, 3970004.0, 1018342.0, 4870369.0},
        {"s_jtsk", 1, 3970004.0, 1018342.0, 4870369.0},
        {"Amersfoort2008", 0, 3904046.178, 368161.317, 5013449.058},
        {"Amersfoort2008", 1, 3903453.148, 368135.313, 5012970.305},
        {"Soldner Netz88", 0, 3785729.0, 902492.0, 5036322.0},
        {"Ireland1965", 3, 3790000.0, -500000.0, 5100000.0},
        {"GDM2009", 1, -1880000.0, 6120000.0, 441000.0},
    };
    int ran = 0;
    for (const auto& c : cases) {
        std::int32_t status = 0;
        // Runs before the counter exists, so whatever this check allocates is not held against the
        // transformation.
        if (!IsValidDatum(c.name, nullptr, &status, nullptr)) {
            continue;  // not in this build yet
        }
        ++ran;
        EXPECT_EQ(AllocationsDuring(c.name, c.direction, c.x, c.y, c.z), 0) << c.name << " " << c.direction;
    }
    // With every case skipped the loop would have checked nothing, so the test reports a skip
    // instead of a pass.
    if (ran == 0) {
        GTEST_SKIP() << "no closed-form datum in this build";
    }
}

// A configurable grid named per call: the first call loads it, later calls with the same file
// neither reload nor allocate.
TEST(TransformAllocations, PerCallGridFileAllocatesNothingOnceLoaded) {
    // Built ahead of the counted calls because joining the strings may allocate.
    const std::string grid = std::string(DATUMSHIFT_PROJ_DATA_DIR) + "/BETA2007.gsb";
    double x = 4000000.0, y = 700000.0, z = 4900000.0;
    if (!TransformDatum("DHDN90", 0, &x, &y, &z, grid.c_str(), nullptr)) {
        GTEST_SKIP() << "DHDN90 or the published grid is not available";
    }
    // Passes the starting point as literals, since x, y and z now hold the output of the loading
    // call. That output is the input for direction 1 below.
    EXPECT_EQ(AllocationsDuring("dhdn90", 0, 4000000.0, 700000.0, 4900000.0, grid.c_str()), 0);
    EXPECT_EQ(AllocationsDuring("DHDN90", 1, x, y, z, grid.c_str()), 0);
}

// Every name probed with a fallback stays as a user table for the rest of the process. One that
// was never given a grid keeps its name, a small view and the registry's entry, and allocates no
// grid and no reader gate: some 1.7 KB asked for a name (the registry's growing index included),
// where the table's object alone had 2,944 bytes (2,112 of them the gate) and its grid 576.
TEST(ProbeAllocations, AProbedNameAllocatesNoGridAndNoGate) {
    constexpr int kNames = 2000;
    std::vector<std::string> names;
    for (int i = 0; i < kNames; ++i) {
        names.push_back("PROBED_NAME_" + std::to_string(i));
    }
    std::int32_t status = 0;
    ASSERT_EQ(IsValidDatum("PROBED_WARM_UP", nullptr, &status, "NTV2_USER"), 0);
    datumshift::test::AllocationCounter allocations;
    for (const std::string& name : names) {
        IsValidDatum(name.c_str(), nullptr, &status, "NTV2_USER");
    }
    allocations.Stop();
    EXPECT_EQ(status, datumshift_api::DATUM_E_DATA_MISSING);
    const long perName = datumshift::test::allocatedBytes.load() / kNames;
    EXPECT_LT(perName, 2048) << "bytes allocated per probed name";
    std::printf("bytes allocated per probed name: %ld\n", perName);
    std::int32_t again = 0;
    EXPECT_EQ(IsValidDatum(names.back().c_str(), nullptr, &again, nullptr), 0);
    EXPECT_EQ(again, datumshift_api::DATUM_E_DATA_MISSING);
}

}  // namespace
