// The built plugin, loaded as a host loads it, with an empty data folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "support/plugin.h"
#include "support/temp_dir.h"

namespace datumshift::test {
namespace {

// Examines the built library from two sides: its symbol table and list of needed libraries, read
// from the output of nm and objdump, and its behaviour once loaded through the Plugin helper. The
// fixture sets up the data folder first and loads the library second; the tests then call through
// the resolved function pointers and check the results, the status and which outputs stay
// untouched. The last test repeats loading and unloading within one process.
std::set<std::string> ExportedNames() {
    std::set<std::string> names;
    // The dynamic table (-D) is what a host can resolve, and --defined-only drops the symbols the
    // plugin imports. The quotes keep a path with spaces in one piece.
    const std::string cmd = std::string("nm -D --defined-only '") + DATUMSHIFT_PLUGIN_PATH + "'";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    // An empty set cannot equal the expected names, so a pipe that fails to open fails the test.
    if (pipe == nullptr) {
        return names;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        // "<address> <type> <name>": keep global text, data and weak symbols.
        const auto last = s.rfind(' ');
        // The type letter sits just before the last space: in "0000 T IsValidDatum" that space is
        // at 6 and the letter at 5. The bound keeps the index in range on short lines.
        if (last == std::string::npos || last < 2) continue;
        const char type = s[last - 1];
        // nm prints global symbols in capitals and local ones in lower case; 'u' (unique global)
        // and 'i' (indirect function) are the exceptions, so they are listed separately.
        if (type == 'T' || type == 'D' || type == 'B' || type == 'W' || type == 'V' || type == 'R' ||
            type == 'u' || type == 'i') {
            names.insert(s.substr(last + 1));
        }
    }
    ::pclose(pipe);
    return names;
}

TEST(Plugin, ExportsExactlyTheEightFunctions) {
    const std::set<std::string> expected = {
        "TransformDatum",     "IsValidDatum",       "GetDatumFile",           "GetDatumSourceTargetNames",
        "GetDatumEllipsoids", "SetDatumSourceName", "RegisterUserTableDatum", "IsDatumGeoidal"};
    // Comparing whole sets also catches an extra export, such as a C++ symbol that lost its hidden
    // visibility.
    EXPECT_EQ(ExportedNames(), expected);
}

// PROJ serves the program, the batch interface and the Python module; a host that loads the
// plugin gets GeographicLib and the C++ runtime, never PROJ.
TEST(Plugin, DoesNotLinkProj) {
    // The NEEDED entries name direct dependencies only, not what those libraries load in turn.
    const std::string cmd = std::string("objdump -p '") + DATUMSHIFT_PLUGIN_PATH + "'";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string needed;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (std::string(line).find("NEEDED") != std::string::npos) {
            needed += line;
        }
    }
    ::pclose(pipe);
    EXPECT_NE(needed.find("libGeographicLib"), std::string::npos) << needed;  // the listing was read
    EXPECT_EQ(needed.find("libproj"), std::string::npos) << needed;
}

class LoadedPlugin : public ::testing::Test {
protected:
    DataFolderFixture data;  // empty data folder, set before loading
    // Must stay after the data folder: members are built in this order and destroyed in reverse,
    // so the folder outlives the plugin.
    Plugin plugin;
};

TEST_F(LoadedPlugin, LoadsAndResolvesEveryFunction) {
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    EXPECT_NE(plugin.TransformDatum, nullptr);
    EXPECT_NE(plugin.IsValidDatum, nullptr);
    EXPECT_NE(plugin.GetDatumFile, nullptr);
    EXPECT_NE(plugin.GetDatumSourceTargetNames, nullptr);
    EXPECT_NE(plugin.GetDatumEllipsoids, nullptr);
    EXPECT_NE(plugin.SetDatumSourceName, nullptr);
    EXPECT_NE(plugin.RegisterUserTableDatum, nullptr);
    EXPECT_NE(plugin.IsDatumGeoidal, nullptr);
    EXPECT_EQ(plugin.IsDatumGeoidal(), 0);
    // Unloading by hand lets the test see the result. The function pointers must not be called
    // afterwards.
    EXPECT_EQ(plugin.Unload(), 0);
}

TEST_F(LoadedPlugin, UnknownNamesAreRefusedEverywhere) {
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    double a = 1.0, b = 2.0, c = 3.0;
    // Starts nonzero to show that the reserved output is cleared even when the call is refused,
    // while the coordinates keep their values.
    std::int32_t reserved = 5;
    EXPECT_EQ(plugin.TransformDatum("NoSuchDatum", 0, &a, &b, &c, nullptr, &reserved), 0);
    EXPECT_EQ(reserved, 0);
    EXPECT_EQ(a, 1.0);
    std::int32_t status = 0;
    EXPECT_EQ(plugin.IsValidDatum("NoSuchDatum", nullptr, &status, nullptr), 0);
    EXPECT_EQ(status, datumshift_api::DATUM_E_UNKNOWN_DATUM);
    // Recognisable starting values, so that a refused call that wrote to its outputs would show.
    std::string path = "keep", s = "s", t = "t", l = "l";
    EXPECT_EQ(plugin.GetDatumFile("NoSuchDatum", path), 0);
    EXPECT_EQ(path, "keep");
    EXPECT_EQ(plugin.GetDatumSourceTargetNames("NoSuchDatum", "", s, t, l), 0);
    EXPECT_EQ(s, "s");
    double v = 7.0;
    EXPECT_EQ(plugin.GetDatumEllipsoids("NoSuchDatum", "", &v, &v, &v, &v), 0);
    EXPECT_EQ(v, 7.0);
    EXPECT_EQ(plugin.SetDatumSourceName("NoSuchDatum", "x"), 0);
    EXPECT_EQ(plugin.IsValidDatum(nullptr, nullptr, &status, nullptr), 0);
    EXPECT_EQ(status, datumshift_api::DATUM_E_UNKNOWN_DATUM);
}

// Datums that need no data file work with an empty data folder.
TEST_F(LoadedPlugin, ClosedFormDatumsWorkWithoutData) {
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    std::int32_t status = 0;
    // Only an unknown name skips the test; a datum that is known but fails to load goes on and
    // fails below.
    if (plugin.IsValidDatum("Amersfoort2004", nullptr, &status, nullptr) == 0 &&
        status == datumshift_api::DATUM_E_UNKNOWN_DATUM) {
        GTEST_SKIP() << "closed-form datums not in this build";
    }
    // The mixed spellings show that the lookup ignores case.
    for (const char* name : {"amersfoort2004", "AMERSFOORT2008", "Soldner Netz88", "s_jtsk", "S_JTSK05",
                             "SJTSK_SK"}) {
        EXPECT_EQ(plugin.IsValidDatum(name, nullptr, &status, nullptr), 1) << name;
        EXPECT_EQ(status, datumshift_api::DATUM_OK) << name;
    }
    std::string s, t, l;
    EXPECT_EQ(plugin.GetDatumSourceTargetNames("amersfoort2004", "", s, t, l), 1);
    EXPECT_EQ(s, "WGS84");
    // The name comes back in its registered spelling, not as the caller typed it.
    EXPECT_EQ(t, "Amersfoort2004");
    EXPECT_EQ(l, "WGS84");
    double v = 7.0;
    // A valid datum may still have no ellipsoids to report: the result is 0 and the values stay.
    EXPECT_EQ(plugin.GetDatumEllipsoids("S_JTSK", "", &v, &v, &v, &v), 0);
    EXPECT_EQ(v, 7.0);
    std::string path = "x";
    // A known datum without a file also returns 0 but clears the path, whereas an unknown name
    // leaves it alone.
    EXPECT_EQ(plugin.GetDatumFile("S_JTSK", path), 0);
    EXPECT_EQ(path, "");

    // The pivot of Amersfoort moves by the translation alone (global pivot -> local pivot).
    double x = 3904046.178, y = 368161.317, z = 5013449.058;
    // The expected shifts are -593.030, -26.004 and -478.753 metres; for example 3904046.178 -
    // 593.030 = 3903453.148.
    EXPECT_EQ(plugin.TransformDatum("Amersfoort2004", 0, &x, &y, &z, nullptr, nullptr), 1);
    EXPECT_NEAR(x, 3903453.148, 2e-3);
    EXPECT_NEAR(y, 368135.313, 2e-3);
    EXPECT_NEAR(z, 5012970.305, 2e-3);
    // A direction outside the accepted values is refused before any coordinate changes.
    for (int dir : {4, -1, 7}) {
        double p = 1.0, q = 2.0, r = 3.0;
        EXPECT_EQ(plugin.TransformDatum("S_JTSK", dir, &p, &q, &r, nullptr, nullptr), 0);
        EXPECT_EQ(p, 1.0);
        EXPECT_EQ(q, 2.0);
        EXPECT_EQ(r, 3.0);
    }
}

// Loading twice in a row works: unloading destroyed everything in order and left nothing behind.
TEST(PluginReload, LoadUnloadLoad) {
    DataFolderFixture data;
    for (int i = 0; i < 3; ++i) {
        // Built anew in each round, while the data folder outside the loop serves all three.
        Plugin plugin;
        ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
        EXPECT_EQ(plugin.IsDatumGeoidal(), 0);
        EXPECT_EQ(plugin.Unload(), 0);
    }
}

}  // namespace
}  // namespace datumshift::test
