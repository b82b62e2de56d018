// The exports' lookup of built-in datums and of user tables registered at run time, and the
// closed-form datums called from many threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/datum_registry.h"
#include "datumshift/datumshift.h"
#include "os/strings.h"
#include "support/constant_gsb.h"
#include "support/gsb_writer.h"
#include "support/temp_dir.h"

namespace {

using datumshift::GetRegistry;
using datumshift::WidenUtf8;

// The lookup by bytes and the general path agree on the names of the catalogue in several
// spellings and on names nobody registered.
TEST(ExportsLookup, CatalogueNamesByBytesAndByTheGeneralPath) {
    // Near misses and awkward bytes: an empty name, a name cut short, one with an extra character,
    // a byte that is never valid in UTF-8, and a lone non-ASCII letter.
    std::vector<std::string> queries = {"", "amersfoort", "Amersfoort20080", "ntv2_user\xff",
                                        "\xc3\x9f", "gda94(2020)_con_dist", "GDA94(2020)_CON_DIS"};
    // The names are only collected here and looked up after the walk, so no lookup runs while the
    // registry is being iterated.
    GetRegistry().ForEach([&queries](const std::u16string& key, datumshift::LocalDatum&) {
        std::string upper;
        // A failed ASSERT returns from this lambda only, so that key is left out and the walk goes
        // on to the next.
        ASSERT_TRUE(datumshift::NarrowUtf8(key, upper));
        std::string lower = upper;
        for (char& c : lower) {
            // Changes ASCII letters alone, 'A' (65) becoming 'a' (97). Bytes of non-ASCII
            // characters pass through unchanged.
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        }
        queries.push_back(upper);
        queries.push_back(lower);
    });
    for (const auto& q : queries) {
        EXPECT_EQ(GetRegistry().FindUtf8(q), GetRegistry().FindByName(WidenUtf8(q))) << q;
    }
    // Two null pointers also compare equal in the loop above, so this makes sure that a name known
    // to exist is really found.
    EXPECT_NE(GetRegistry().FindUtf8("s_jtsk05"), nullptr);
    EXPECT_EQ(GetRegistry().FindUtf8("s_jtsk05"), GetRegistry().Find(u"S_JTSK05"));
}

// User tables registered under non-ASCII and invalid UTF-8 names are found in any ASCII letter
// case, and only so; IsValidDatum with a fallback name still creates one for an unknown name.
TEST(ExportsLookup, UserTablesRegisteredLaterAreFoundLikeBuiltIns) {
    datumshift::test::TempDir dir;
    const auto gsb = datumshift::test::WriteGsb(datumshift::test::ConstantShiftGsb(1.0f));
    const std::string grid = dir.WriteFile("grid.gsb", gsb).string();
    // The first name ends in a valid two-byte character. The second holds FF, which never occurs
    // in UTF-8, and C3 followed by a parenthesis where a continuation byte belongs.
    const char* names[] = {"Threads Grid \xc3\xbc", "threads bad\xff\xc3(", "Threads Plain"};
    for (const char* name : names) {
        ASSERT_EQ(RegisterUserTableDatum(name, grid), 1) << name;
    }
    struct Case { const char* query; bool found; };
    // Only ASCII letters fold: C3 9C is the capital of C3 BC, yet it must not match. Names one
    // character short must miss as well.
    const Case cases[] = {
        {"THREADS GRID \xc3\xbc", true}, {"threads grid \xc3\xbc", true},
        {"THREADS GRID \xc3\x9c", false}, {"THREADS BAD\xff\xc3(", true},
        {"threads bad\xff\xc3", false}, {"tHREADS pLAIN", true}, {"Threads Plai", false},
    };
    for (const Case& c : cases) {
        double x = 4000000.0, y = 500000.0, z = 4900000.0;
        // A miss has to stay a miss although a usable grid is passed. The GetDatumFile check that
        // follows would return 1 if this call had registered the unknown name.
        EXPECT_EQ(TransformDatum(c.query, 0, &x, &y, &z, grid.c_str(), nullptr), c.found ? 1 : 0) << c.query;
        std::string path;
        EXPECT_EQ(GetDatumFile(c.query, path), c.found ? 1 : 0) << c.query;
        EXPECT_EQ(GetRegistry().FindUtf8(c.query), GetRegistry().FindByName(WidenUtf8(c.query))) << c.query;
    }

    std::int32_t status = 0;
    EXPECT_EQ(IsValidDatum("Threads New \xc3\xa9", nullptr, &status, "fallback"), 0);
    EXPECT_EQ(status, datumshift_api::DATUM_E_DATA_MISSING);
    // No fallback is given this time, so a name still unknown would yield DATUM_E_UNKNOWN_DATUM.
    // DATUM_E_DATA_MISSING shows that the entry exists, and the changed letter case shows that it
    // is found like any other.
    EXPECT_EQ(IsValidDatum("THREADS NEW \xc3\xa9", nullptr, &status, nullptr), 0);
    EXPECT_EQ(status, datumshift_api::DATUM_E_DATA_MISSING) << "created by the call before";
    EXPECT_EQ(IsValidDatum("", nullptr, &status, "amersfoort2008"), 1);
    EXPECT_EQ(status, datumshift_api::DATUM_OK);
}

// One planned transformation. The input is never modified after planning, so every thread and
// round starts from the same numbers.
struct Call {
    const char* name;
    std::int32_t direction;
    std::array<double, 3> in;
};

// Compares the 24 bytes rather than the values. With == a 0.0 would match -0.0, and a NaN would
// not match even an identical NaN.
bool SameBits(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::memcmp(a.data(), b.data(), sizeof(a)) == 0;
}

// Every closed-form datum in every direction from eight threads at once, each thread in its own
// order and letter case: each result is the bits one thread alone gets.
TEST(ExportsThreads, ClosedFormDatumsGiveTheOneThreadResults) {
    const char* names[] = {"Amersfoort2004", "amersfoort2008", "SOLDNER NETZ88", "S_JTSK", "s_jtsk05",
                           "SJTSK_SK", "bt68(sabah)", "BT68(SARAWAK)", "Mrt48"};
    const std::array<double, 3> globals[] = {
        {3904046.178, 368161.317, 5013449.058}, {3785729.0, 902492.0, 5036322.0},
        {3970004.0, 1018342.0, 4870369.0}, {-2963000.0, 5696000.0, 654000.0},
        {-1270000.0, 6230000.0, 337000.0}};
    const std::array<double, 3> geodetic = {0.91, 0.09, 120.0};
    std::vector<Call> calls;
    for (const char* name : names) {
        for (const auto& g : globals) {
            calls.push_back({name, 0, g});
            std::array<double, 3> local = g;
            // Directions 1 and 3 are fed the output of direction 0, so they are planned only where
            // that succeeded. Each name thus adds at most 5 + 10 + 1 = 16 calls, or 144 for the
            // nine names.
            if (TransformDatum(name, 0, &local[0], &local[1], &local[2], nullptr, nullptr)) {
                calls.push_back({name, 1, local});
                calls.push_back({name, 3, local});
            }
        }
        calls.push_back({name, 2, geodetic});
    }
    std::vector<std::array<double, 3>> expected(calls.size());
    std::vector<int> expectedOk(calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        expected[i] = calls[i].in;
        // Runs before any thread starts. Failures are recorded too, so the threads must reproduce
        // the same return value and the same coordinates for those calls.
        expectedOk[i] = TransformDatum(calls[i].name, calls[i].direction, &expected[i][0], &expected[i][1],
                                       &expected[i][2], nullptr, nullptr);
    }
    // Guards against a run in which most calls fail and the comparison proves little: more than
    // 100 of the at most 144 must succeed.
    ASSERT_GT(std::count(expectedOk.begin(), expectedOk.end(), 1), 100);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while threads are running. The rest
        // is captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (std::size_t k = 0; k < calls.size(); ++k) {
                    // Each thread steps through the calls with its own odd stride, from 1 to 15,
                    // shifted by the round: t = 1, round = 2, k = 5 gives 5 * 3 + 2 = 17. A stride
                    // sharing a factor with the number of calls skips some in one round, but that
                    // factor is at most 15, so the 20 shifts reach them all.
                    const std::size_t i = (k * (2 * t + 1) + static_cast<std::size_t>(round)) % calls.size();
                    std::array<double, 3> v = calls[i].in;
                    std::int32_t reserved = -1;
                    const int ok = TransformDatum(calls[i].name, calls[i].direction, &v[0], &v[1], &v[2],
                                                  nullptr, &reserved);
                    std::int32_t status = 0;
                    // Mixes status lookups with the transformations of other threads. The status
                    // must be DATUM_OK even for a call whose transformation is expected to fail.
                    IsValidDatum(calls[i].name, nullptr, &status, nullptr);
                    if (ok != expectedOk[i] || !SameBits(v, expected[i]) || reserved != 0 ||
                        status != datumshift_api::DATUM_OK) {
                        // Counted atomically and checked once after the joins, so the threads make
                        // no test assertions themselves.
                        ++mismatches;
                    }
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
