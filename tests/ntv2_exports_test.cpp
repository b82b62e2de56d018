// NTv2 tables through the plugin's exported functions: the built-in DHDN90 on the real grid, user
// tables registered in any letter case, re-pointed built-in tables, repeated and missing files,
// per-call data files, and a grid that names no global frame.
//
// The plugin is loaded with dlopen once per process, after DATUMSHIFT_BASE_DIR points at a fixture
// folder, since its built-in datums open their files while it loads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "datumshift/datumshift.h"
#include "support/constant_gsb.h"
#include "support/gsb_writer.h"
#include "support/hand_geodesy.h"
#include "support/plugin.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace api = datumshift_api;
namespace test = datumshift::test;
using test::GsbFile;

constexpr double kRadPerDeg = 0.017453292519943295;
constexpr double kRadPerSec = 4.84813681109536e-6;


// The fixture folder and the loaded plugin, shared by the tests of one process.
class PluginEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<test::TempDir>();
        const fs::path data = dir_->MakeDir("datums");
        fs::copy_file(fs::path(DATUMSHIFT_PROJ_DATA_DIR) / "BETA2007.gsb", data / "DHDN90.gsb");
        dir_->WriteFile("datums/NTV2_USER.gsb", test::WriteGsb(test::ConstantShiftGsb(1.0f)));
        GsbFile sa = test::ConstantShiftGsb(3.0f);
        sa.systemF = "S42_83";
        dir_->WriteFile("datums/SA_S4283.gsb", test::WriteGsb(sa));
        dir_->WriteFile("datums/NEWTWO.gsb", test::WriteGsb(test::ConstantShiftGsb(1.0f)));
        dir_->WriteFile("EVIL.gsb", test::WriteGsb(test::ConstantShiftGsb(1.0f)));
        one_ = dir_->WriteFile("tables/one.gsb", test::WriteGsb(test::ConstantShiftGsb(1.0f)));
        two_ = dir_->WriteFile("tables/two.gsb", test::WriteGsb(test::ConstantShiftGsb(2.0f)));
        env_ = std::make_unique<test::ScopedEnv>("DATUMSHIFT_BASE_DIR", dir_->Path().string());
        plugin_ = std::make_unique<test::Plugin>();
        ASSERT_TRUE(plugin_->Loaded()) << plugin_->Error();
    }
    void TearDown() override {
        plugin_.reset();
        env_.reset();
        dir_.reset();
    }

    static const test::Plugin& Get() { return *plugin_; }
    static const fs::path& Base() { return dir_->Path(); }
    static std::string One() { return one_.string(); }
    static std::string Two() { return two_.string(); }

private:
    static inline std::unique_ptr<test::TempDir> dir_;
    static inline std::unique_ptr<test::ScopedEnv> env_;
    static inline std::unique_ptr<test::Plugin> plugin_;
    static inline fs::path one_;
    static inline fs::path two_;
};

[[maybe_unused]] auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new PluginEnvironment);

class Ntv2ExportsTest : public ::testing::Test {
protected:
    const test::Plugin& p = PluginEnvironment::Get();

    // The latitude shift (arc-seconds) that LocalToGlobalCartesian applies at 50° N 10° E, or
    // NaN when TransformDatum fails (which must leave the coordinates unchanged).
    double ShiftThrough(const char* name, const std::string& file) const { return ShiftThrough(name, file.c_str()); }
    double ShiftThrough(const char* name, const char* file) const {
        const test::LatLonH local{50 * kRadPerDeg, 10 * kRadPerDeg, 0.0};
        const auto xyz = test::HandToCartesian(test::kGrs1980, local);
        double x = xyz.x, y = xyz.y, z = xyz.z;
        std::int32_t reserved = 7;
        if (!p.TransformDatum(name, api::LocalToGlobalCartesian, &x, &y, &z, file, &reserved)) {
            EXPECT_EQ(reserved, 0);
            EXPECT_EQ(x, xyz.x);
            EXPECT_EQ(z, xyz.z);
            return std::nan("");
        }
        EXPECT_EQ(reserved, 0);
        const auto global = test::HandToGeodetic(test::kGrs1980, {x, y, z});
        return std::round((global.lat - local.lat) / kRadPerSec * 1e6) / 1e6;
    }
    std::int32_t Status(const char* name) const {
        std::int32_t status = 12345;
        p.IsValidDatum(name, nullptr, &status, nullptr);
        return status;
    }
    std::string File(const char* name) const {
        std::string path;
        p.GetDatumFile(name, path);
        return path;
    }
    std::string DataDir() const { return (PluginEnvironment::Base() / "datums").string(); }
};

TEST_F(Ntv2ExportsTest, Dhdn90ReadsItsGridAtLoadAndTransformsAcrossGermany) {
    std::int32_t status = 12345;
    EXPECT_EQ(p.IsValidDatum("dhdn90", nullptr, &status, nullptr), 1);
    EXPECT_EQ(status, api::DATUM_OK);
    const std::string file = File("DHDN90");
    EXPECT_EQ(file, DataDir() + "/DHDN90.gsb");
    std::string s, t, l;
    ASSERT_EQ(p.GetDatumSourceTargetNames("DhDn90", file, s, t, l), 1);
    EXPECT_EQ(s, "DHDN90");
    EXPECT_EQ(t, "ETRS89");
    EXPECT_EQ(l, "DHDN90");
    double e[4] = {0, 0, 0, 0};
    ASSERT_EQ(p.GetDatumEllipsoids("DHDN90", file, &e[0], &e[1], &e[2], &e[3]), 1);
    EXPECT_EQ(e[0], 6377397.155);
    EXPECT_EQ(e[1], 6356078.963);
    EXPECT_EQ(e[2], 6378137.0);
    EXPECT_EQ(e[3], 6356752.314);

    for (double latDeg : {47.6, 49.0, 50.9, 52.5, 54.4}) {
        for (double lonDeg : {6.3, 8.7, 11.1, 13.5}) {
            const auto g = test::HandToCartesian(test::kGrs1980, {latDeg * kRadPerDeg,
                                                                       lonDeg * kRadPerDeg, 120.0});
            double x = g.x, y = g.y, z = g.z;
            ASSERT_EQ(p.TransformDatum("DHDN90", api::GlobalToLocalCartesian, &x, &y, &z, file.c_str(),
                                  nullptr), 1);
            EXPECT_GT(std::hypot(x - g.x, y - g.y, z - g.z), 1.0);
            ASSERT_EQ(p.TransformDatum("dhdn90", api::LocalToGlobalCartesian, &x, &y, &z, file.c_str(),
                                  nullptr), 1);
            const auto back = test::HandToGeodetic(test::kGrs1980, {x, y, z});
            EXPECT_NEAR(back.lat / kRadPerDeg, latDeg, 1e-9);
            EXPECT_NEAR(back.lon / kRadPerDeg, lonDeg, 1e-9);
        }
    }
}

TEST_F(Ntv2ExportsTest, UserTableIsRegisteredUnderItsUpperCasedNameAndFoundInAnyCase) {
    EXPECT_EQ(p.RegisterUserTableDatum("my_Table", PluginEnvironment::One()), 1);
    for (const char* name : {"MY_TABLE", "my_table", "My_TaBlE"}) {
        EXPECT_EQ(ShiftThrough(name, PluginEnvironment::One()), 1.0) << name;
        EXPECT_EQ(File(name), PluginEnvironment::One()) << name;
        EXPECT_EQ(Status(name), api::DATUM_OK) << name;
    }
    // The same name again, in another case, re-points the one datum.
    EXPECT_EQ(p.RegisterUserTableDatum("MY_TABLE", PluginEnvironment::Two()), 1);
    EXPECT_EQ(File("my_table"), PluginEnvironment::Two());
    EXPECT_EQ(ShiftThrough("my_table", PluginEnvironment::Two()), 2.0);
}

TEST_F(Ntv2ExportsTest, RegisteringABuiltInNameRepointsOnlyConfigurableTables) {
    EXPECT_EQ(File("NAD27(CSRS)"), DataDir() + "/NAD27(CSRS).gsb");
    EXPECT_EQ(Status("NAD27(CSRS)"), api::DATUM_E_DATA_MISSING);
    EXPECT_EQ(p.RegisterUserTableDatum("nad27(csrs)", PluginEnvironment::One()), 1);
    EXPECT_EQ(File("NAD27(CSRS)"), PluginEnvironment::One());
    EXPECT_EQ(Status("NAD27(CSRS)"), api::DATUM_OK);
    EXPECT_EQ(ShiftThrough("NAD27(CSRS)", PluginEnvironment::One()), 1.0);

    // The NTv2 datums of a fixed file chose their grid at load time and refuse another file,
    // through every call that hands one over; they still name the file they use, and transform
    // with its grid. Their own file, by any path, is accepted with the datum's status.
    const std::string saOwn = DataDir() + "/SA_S4283.gsb";
    const double saShift = ShiftThrough("SA_S4283", nullptr);
    ASSERT_FALSE(std::isnan(saShift));
    for (const char* name : {"SA_S4283", "NTV2SPAIN", "TH_PD83", "NTV2D73", "GDA94(2020)_CON", "HS2TN15"}) {
        SCOPED_TRACE(name);
        const std::string own = File(name);
        const std::int32_t before = Status(name);
        EXPECT_EQ(p.RegisterUserTableDatum(name, PluginEnvironment::One()), 0);
        std::int32_t status = 0;
        EXPECT_EQ(p.IsValidDatum(name, PluginEnvironment::One().c_str(), &status, nullptr), 0);
        EXPECT_EQ(status, api::DATUM_E_FAIL);
        EXPECT_EQ(p.IsValidDatum(name, (DataDir() + "/nothing.gsb").c_str(), &status, nullptr), 0);
        EXPECT_EQ(status, api::DATUM_E_DATA_MISSING);
        std::string s, t, l;
        EXPECT_EQ(p.GetDatumSourceTargetNames(name, PluginEnvironment::One(), s, t, l), 0);
        EXPECT_TRUE(std::isnan(ShiftThrough(name, PluginEnvironment::One())));
        EXPECT_EQ(File(name), own);
        EXPECT_EQ(Status(name), before);
        EXPECT_EQ(p.RegisterUserTableDatum(name, own), before == api::DATUM_OK ? 1 : 0);
    }
    EXPECT_EQ(File("SA_S4283"), saOwn);
    EXPECT_EQ(Status("SA_S4283"), api::DATUM_OK);
    EXPECT_EQ(ShiftThrough("SA_S4283", saOwn), saShift);
    EXPECT_EQ(ShiftThrough("SA_S4283", (PluginEnvironment::Base() / "datums" / "." / "SA_S4283.gsb").string()), saShift);
    EXPECT_EQ(ShiftThrough("SA_S4283", ""), saShift);
}

// A file whose header ellipsoid is no ellipsoid, or whose nodes hold no datum shift, is refused
// as invalid: the host gets no ellipsoids and no transformation from it.
TEST_F(Ntv2ExportsTest, FileWithDamagedEllipsoidsOrShiftsIsInvalid) {
    GsbFile noAxis = test::ConstantShiftGsb(1.0f);
    noAxis.minorF = std::nan("");
    GsbFile flipped = test::ConstantShiftGsb(1.0f);
    flipped.minorT = flipped.majorT + 1.0;
    const std::vector<std::pair<std::string, GsbFile>> files = {
        {"noaxis.gsb", noAxis}, {"flipped.gsb", flipped}, {"huge.gsb", test::ConstantShiftGsb(1e9f)}};
    for (const auto& [name, gsb] : files) {
        SCOPED_TRACE(name);
        const std::string path = (PluginEnvironment::Base() / "tables" / name).string();
        {
            std::ofstream out(path, std::ios::binary);
            const std::vector<unsigned char> bytes = test::WriteGsb(gsb);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        EXPECT_EQ(p.RegisterUserTableDatum("DAMAGED", path), 0);
        EXPECT_EQ(Status("DAMAGED"), api::DATUM_E_DATA_INVALID);
        double e[4] = {1, 2, 3, 4};
        EXPECT_EQ(p.GetDatumEllipsoids("DAMAGED", path, &e[0], &e[1], &e[2], &e[3]), 0);
        EXPECT_TRUE(std::isnan(ShiftThrough("DAMAGED", path)));
    }
    double e[4] = {};
    EXPECT_EQ(p.GetDatumEllipsoids("DAMAGED", PluginEnvironment::One(), &e[0], &e[1], &e[2], &e[3]), 1);
    EXPECT_EQ(e[0], 6377397.155);
}

// The same file again is not read again, also once it is gone (the mapped grid stays in use); the
// same path after the file was replaced by rename is (the host asked for it).
TEST_F(Ntv2ExportsTest, SameFileTwiceIsNotReadAgainButAReplacedOneIs) {
    const fs::path copy = PluginEnvironment::Base() / "tables" / "twice.gsb";
    fs::copy_file(PluginEnvironment::One(), copy);
    EXPECT_EQ(p.RegisterUserTableDatum("twice", copy.string()), 1);
    EXPECT_EQ(p.RegisterUserTableDatum("TWICE", copy.string()), 1);
    EXPECT_EQ(ShiftThrough("TWICE", copy.string()), 1.0);
    const fs::path staged = PluginEnvironment::Base() / "tables" / "twice.gsb.new";
    fs::copy_file(PluginEnvironment::Two(), staged);
    fs::rename(staged, copy);
    EXPECT_EQ(ShiftThrough("TWICE", copy.string()), 1.0) << "a transformation does not look at the disk";
    EXPECT_EQ(p.RegisterUserTableDatum("TWICE", copy.string()), 1);
    EXPECT_EQ(ShiftThrough("TWICE", copy.string()), 2.0);
    fs::remove(copy);
    EXPECT_EQ(p.RegisterUserTableDatum("TWICE", copy.string()), 1);
    EXPECT_EQ(ShiftThrough("TWICE", copy.string()), 2.0);
    EXPECT_EQ(ShiftThrough("TWICE", nullptr), 2.0);
    EXPECT_EQ(Status("twice"), api::DATUM_OK);
}

TEST_F(Ntv2ExportsTest, MissingFileFailsUntilItAppears) {
    const fs::path later = PluginEnvironment::Base() / "tables" / "later.gsb";
    EXPECT_EQ(p.RegisterUserTableDatum("lost", later.string()), 0);
    EXPECT_EQ(Status("LOST"), api::DATUM_E_DATA_MISSING);
    EXPECT_EQ(File("LOST"), later.string());
    EXPECT_EQ(p.IsValidDatum("lost", nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(std::isnan(ShiftThrough("lost", later.string())));
    fs::copy_file(PluginEnvironment::One(), later);
    EXPECT_EQ(p.RegisterUserTableDatum("lost", later.string()), 1);
    EXPECT_EQ(ShiftThrough("lost", later.string()), 1.0);
}

// One bad file does not poison a datum: a call naming a file that cannot be loaded fails alone,
// with that file's status, and the datum goes on with the grid it held, for calls without a file
// (null or empty) and for other threads.
TEST_F(Ntv2ExportsTest, FileThatCannotBeLoadedFailsAloneAndTheDatumKeepsItsGrid) {
    const std::string typo = (PluginEnvironment::Base() / "tables" / "tow.gsb").string();
    const std::string cut = (PluginEnvironment::Base() / "tables" / "cut.gsb").string();
    {
        GsbFile file = test::ConstantShiftGsb(1.0f);
        file.closingRecord = false;
        std::ofstream out(cut, std::ios::binary);
        const std::vector<unsigned char> bytes = test::WriteGsb(file);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const double beta = ShiftThrough("DHDN90", nullptr);
    ASSERT_FALSE(std::isnan(beta));
    ASSERT_EQ(p.RegisterUserTableDatum("KEEPER", PluginEnvironment::Two()), 1);
    struct Case { const char* name; double shift; std::string file; };
    const Case cases[] = {{"DHDN90", beta, DataDir() + "/DHDN90.gsb"}, {"KEEPER", 2.0, PluginEnvironment::Two()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& bad : {typo, cut}) {
            const std::int32_t expected = bad == typo ? api::DATUM_E_DATA_MISSING : api::DATUM_E_DATA_INVALID;
            EXPECT_TRUE(std::isnan(ShiftThrough(c.name, bad)));
            EXPECT_EQ(ShiftThrough(c.name, nullptr), c.shift);
            EXPECT_EQ(ShiftThrough(c.name, ""), c.shift);
            std::int32_t status = 0;
            EXPECT_EQ(p.IsValidDatum(c.name, bad.c_str(), &status, nullptr), 0);
            EXPECT_EQ(status, expected);
            EXPECT_EQ(p.IsValidDatum(c.name, nullptr, &status, nullptr), 1);
            EXPECT_EQ(status, api::DATUM_OK);
            EXPECT_EQ(p.RegisterUserTableDatum(c.name, bad), 0);
            std::string s, t, l;
            EXPECT_EQ(p.GetDatumSourceTargetNames(c.name, bad, s, t, l), 0);
            EXPECT_EQ(p.GetDatumSourceTargetNames(c.name, "", s, t, l), 1);
            EXPECT_EQ(File(c.name), c.file);
            EXPECT_EQ(ShiftThrough(c.name, c.file), c.shift);
        }
    }
}

TEST_F(Ntv2ExportsTest, PerCallDataFileReplacesTheGridAndAlternatingFilesReloadEachTime) {
    ASSERT_EQ(p.RegisterUserTableDatum("PERCALL", PluginEnvironment::One()), 1);
    EXPECT_EQ(ShiftThrough("percall", PluginEnvironment::Two()), 2.0);
    EXPECT_EQ(File("PERCALL"), PluginEnvironment::Two());
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(ShiftThrough("percall", PluginEnvironment::One()), 1.0);
        EXPECT_EQ(File("PERCALL"), PluginEnvironment::One());
        EXPECT_EQ(ShiftThrough("percall", PluginEnvironment::Two()), 2.0);
        EXPECT_EQ(File("PERCALL"), PluginEnvironment::Two());
    }
    // Without a file the configurable datum keeps the one it holds.
    EXPECT_EQ(ShiftThrough("PERCALL", nullptr), 2.0);
    EXPECT_EQ(ShiftThrough("PERCALL", ""), 2.0);
    EXPECT_EQ(Status("PERCALL"), api::DATUM_OK);
    EXPECT_EQ(File("PERCALL"), PluginEnvironment::Two());
}

// A null or empty file means the file the datum holds, for the configurable and user tables and
// for SA_S4283's queries: each call answers as with that file, and the datum keeps its grid.
TEST_F(Ntv2ExportsTest, NullOrEmptyFileMeansTheFileTheDatumHolds) {
    const auto g = test::HandToCartesian(test::kGrs1980, {50 * kRadPerDeg, 10 * kRadPerDeg, 100.0});
    for (const char* name : {"DHDN90", "NTV2_USER", "SA_S4283"}) {
        SCOPED_TRACE(name);
        const std::string file = File(name);
        ASSERT_EQ(Status(name), api::DATUM_OK);
        std::string s, t, l;
        ASSERT_EQ(p.GetDatumSourceTargetNames(name, file, s, t, l), 1);
        double e[4] = {0, 0, 0, 0};
        ASSERT_EQ(p.GetDatumEllipsoids(name, file, &e[0], &e[1], &e[2], &e[3]), 1);
        double want[3] = {g.x, g.y, g.z};
        ASSERT_EQ(p.TransformDatum(name, api::GlobalToLocalCartesian, &want[0], &want[1], &want[2],
                                   file.c_str(), nullptr), 1);

        for (const char* none : {static_cast<const char*>(nullptr), ""}) {
            double x = g.x, y = g.y, z = g.z;
            EXPECT_EQ(p.TransformDatum(name, api::GlobalToLocalCartesian, &x, &y, &z, none, nullptr), 1);
            EXPECT_EQ(x, want[0]);
            EXPECT_EQ(y, want[1]);
            EXPECT_EQ(z, want[2]);
        }
        std::string s2 = "unchanged", t2 = "unchanged", l2 = "unchanged";
        EXPECT_EQ(p.GetDatumSourceTargetNames(name, "", s2, t2, l2), 1);
        EXPECT_EQ(s2, s);
        EXPECT_EQ(t2, t);
        EXPECT_EQ(l2, l);
        double e2[4] = {0, 0, 0, 0};
        EXPECT_EQ(p.GetDatumEllipsoids(name, "", &e2[0], &e2[1], &e2[2], &e2[3]), 1);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(e2[i], e[i]) << i;
        }
        EXPECT_EQ(Status(name), api::DATUM_OK);
        EXPECT_EQ(File(name), file);
    }
    std::string s, t, l;
    ASSERT_EQ(p.GetDatumSourceTargetNames("SA_S4283", "", s, t, l), 1);
    EXPECT_EQ(s, "S42_83");
    EXPECT_EQ(l, "S42_83");
}

TEST_F(Ntv2ExportsTest, NtfGridAsUserTableHasNoGlobalFrameAndItsLocalSideCanBeChosen) {
    const std::string ntf = (fs::path(DATUMSHIFT_PROJ_DATA_DIR) / "ntf_r93.gsb").string();
    ASSERT_EQ(p.RegisterUserTableDatum("ntf_user", ntf), 1);
    std::int32_t status = 0;
    EXPECT_EQ(p.IsValidDatum("NTF_USER", nullptr, &status, nullptr), 1);
    EXPECT_EQ(status, api::DATUM_W_NO_GLOBAL_FRAME);
    std::string s, t, l = "unchanged";
    ASSERT_EQ(p.GetDatumSourceTargetNames("NTF_USER", ntf, s, t, l), 1);
    EXPECT_EQ(s, "NTF");
    EXPECT_EQ(t, "RGF93");
    EXPECT_EQ(l, "");  // emptied whenever the grid names no global frame

    // Node (row 50, column 80) of the only sub-grid: 41° + 50 × 0.1° N, 10° − 80 × 0.1° W.
    std::ifstream in(ntf, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
    float node[2];
    std::memcpy(node, bytes.data() + 176 + 176 + 16 * (50 * 156 + 80), sizeof node);
    const test::LatLonH at{46.0 * kRadPerDeg, 2.0 * kRadPerDeg, 50.0};
    const test::LatLonH shifted{at.lat + node[0] * kRadPerSec,
                                                at.lon - node[1] * kRadPerSec, at.h};
    const auto atXyz = test::HandToCartesian(test::kGrs1980, at);
    const auto shiftedXyz = test::HandToCartesian(test::kGrs1980, shifted);
    const auto expectShifted = [&](std::int32_t direction) {
        double x = atXyz.x, y = atXyz.y, z = atXyz.z;
        ASSERT_EQ(p.TransformDatum("ntf_user", direction, &x, &y, &z, ntf.c_str(), nullptr), 1);
        EXPECT_NEAR(x, shiftedXyz.x, 1e-5);
        EXPECT_NEAR(y, shiftedXyz.y, 1e-5);
        EXPECT_NEAR(z, shiftedXyz.z, 1e-5);
    };
    // "NTF" local: going to the global side (RGF93) adds the shift.
    EXPECT_EQ(p.SetDatumSourceName("ntf_user", "NTF"), 1);
    expectShifted(api::LocalToGlobalCartesian);
    // "RGF93" local: NTF is the global side, so coming from it adds the shift.
    EXPECT_EQ(p.SetDatumSourceName("NTF_USER", "RGF93"), 1);
    expectShifted(api::GlobalToLocalCartesian);
    EXPECT_EQ(p.SetDatumSourceName("NTF_USER", "WGS84"), 0);
    expectShifted(api::GlobalToLocalCartesian);
    // System names in any letter case: "ntf" is the grid's "NTF".
    EXPECT_EQ(p.SetDatumSourceName("NTF_USER", "ntf"), 1);
    expectShifted(api::LocalToGlobalCartesian);
}

// A header that spells the global frame "etrs89" (or "Etrs89") names it all the same: the other
// system is local and the datum is DATUM_OK, not a grid without a global frame.
TEST_F(Ntv2ExportsTest, TheGlobalFrameIsNamedInAnyLetterCase) {
    struct Case {
        const char* from;
        const char* to;
        const char* local;
        double shift;  // LocalToGlobalCartesian: + when the target is global
    };
    const Case cases[] = {{"LOCAL", "etrs89", "LOCAL", 4.0}, {"Etrs89", "LOCAL", "LOCAL", -4.0}};
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        const std::string file =
            dir.WriteFile(std::string(c.from) + ".gsb", test::WriteGsb(test::ConstantShiftGsb(4.0f, c.from, c.to)))
                .string();
        ASSERT_EQ(p.RegisterUserTableDatum("etrs89_case", file), 1);
        EXPECT_EQ(Status("etrs89_case"), api::DATUM_OK);
        std::string s, t, l;
        ASSERT_EQ(p.GetDatumSourceTargetNames("etrs89_case", file, s, t, l), 1);
        EXPECT_EQ(l, c.local);
        EXPECT_EQ(ShiftThrough("etrs89_case", file), c.shift);
    }
}

TEST_F(Ntv2ExportsTest, IsValidDatumWithAFallbackCreatesAUserTableWithoutAFile) {
    std::int32_t status = 0;
    EXPECT_EQ(p.IsValidDatum("newone", nullptr, &status, "x"), 0);
    EXPECT_EQ(status, api::DATUM_E_DATA_MISSING);
    EXPECT_EQ(Status("NEWONE"), api::DATUM_E_DATA_MISSING);  // it now exists
    EXPECT_EQ(p.RegisterUserTableDatum("NEWONE", PluginEnvironment::One()), 1);
    EXPECT_EQ(p.IsValidDatum("newone", nullptr, &status, nullptr), 1);

    // Even with a file of its name in the data folder the new table starts without a file.
    EXPECT_EQ(p.IsValidDatum("newtwo", nullptr, &status, ""), 0);
    EXPECT_EQ(status, api::DATUM_E_DATA_MISSING);
    std::string path = "unchanged";
    EXPECT_EQ(p.GetDatumFile("NEWTWO", path), 0);
    EXPECT_EQ(path, "");
    // A data file given with the call is set after the creation.
    EXPECT_EQ(p.IsValidDatum("newthree", PluginEnvironment::One().c_str(), &status, ""), 1);
    EXPECT_EQ(status, api::DATUM_OK);
    // An empty name validates the fallback name instead.
    EXPECT_EQ(p.IsValidDatum("", nullptr, &status, "ntv2_user"), 1);
    EXPECT_EQ(status, api::DATUM_OK);
    EXPECT_EQ(File("NTV2_USER"), DataDir() + "/NTV2_USER.gsb");
}

// IsValidDatum with an empty file, as with none, asks about the file the table holds: the grid
// stays loaded and later calls without a file still transform. Another file re-points the table.
TEST_F(Ntv2ExportsTest, IsValidDatumWithAnEmptyFileKeepsTheGrid) {
    ASSERT_EQ(p.RegisterUserTableDatum("KEEPS_ITS_GRID", PluginEnvironment::Two()), 1);
    for (const char* name : {"KEEPS_ITS_GRID", "DHDN90"}) {
        SCOPED_TRACE(name);
        const std::string file = File(name);
        ASSERT_FALSE(file.empty());
        for (const char* fallback : {static_cast<const char*>(nullptr), "x"}) {
            std::int32_t status = 12345;
            EXPECT_EQ(p.IsValidDatum(name, "", &status, fallback), 1);
            EXPECT_EQ(status, api::DATUM_OK);
            EXPECT_EQ(File(name), file);
            EXPECT_FALSE(std::isnan(ShiftThrough(name, nullptr)));
        }
    }
    EXPECT_EQ(ShiftThrough("KEEPS_ITS_GRID", nullptr), 2.0);
    std::int32_t status = 12345;
    EXPECT_EQ(p.IsValidDatum("keeps_its_grid", PluginEnvironment::One().c_str(), &status, nullptr), 1);
    EXPECT_EQ(File("KEEPS_ITS_GRID"), PluginEnvironment::One());
    EXPECT_EQ(ShiftThrough("KEEPS_ITS_GRID", nullptr), 1.0);
}

// A user table's name has 1 to 255 bytes (UTF-8). A longer or empty one, given to
// RegisterUserTableDatum or probed by IsValidDatum with a fallback, is an unknown datum and
// registers nothing; so the empty name, which a null name is looked up as, never finds a datum.
TEST_F(Ntv2ExportsTest, UserTableNamesHaveOneTo255Bytes) {
    std::string e127;  // 127 two-byte letters: 254 bytes
    for (int i = 0; i < 127; ++i) {
        e127 += "\xc3\xa9";
    }
    const std::string registered[] = {std::string(255, 'L'), e127 + "A"};
    const std::string probed[] = {std::string(254, 'M') + "N", "N" + e127};
    const std::string refused[] = {std::string(256, 'L'), e127 + "\xc3\xa9", std::string(65536, 'Q'), ""};
    for (const std::string& name : registered) {
        EXPECT_EQ(p.RegisterUserTableDatum(name.c_str(), PluginEnvironment::One()), 1) << name.size();
        EXPECT_EQ(Status(name.c_str()), api::DATUM_OK) << name.size();
        EXPECT_EQ(ShiftThrough(name.c_str(), nullptr), 1.0) << name.size();
    }
    for (const std::string& name : probed) {
        std::int32_t status = 0;
        EXPECT_EQ(p.IsValidDatum(name.c_str(), nullptr, &status, "x"), 0) << name.size();
        EXPECT_EQ(status, api::DATUM_E_DATA_MISSING) << "created without a file, " << name.size();
        EXPECT_EQ(Status(name.c_str()), api::DATUM_E_DATA_MISSING) << name.size();
    }
    for (const std::string& name : refused) {
        SCOPED_TRACE(name.size());
        EXPECT_EQ(p.RegisterUserTableDatum(name.c_str(), PluginEnvironment::One()), 0);
        std::int32_t status = 0;
        EXPECT_EQ(p.IsValidDatum(name.c_str(), nullptr, &status, "x"), 0);
        EXPECT_EQ(status, api::DATUM_E_UNKNOWN_DATUM);
        EXPECT_EQ(Status(name.c_str()), api::DATUM_E_UNKNOWN_DATUM);
        EXPECT_TRUE(std::isnan(ShiftThrough(name.c_str(), PluginEnvironment::One())));
    }
    // After the attempts with the empty name, a null name finds nothing either.
    std::int32_t status = 0;
    EXPECT_EQ(p.IsValidDatum(nullptr, nullptr, &status, nullptr), 0);
    EXPECT_EQ(status, api::DATUM_E_UNKNOWN_DATUM);
    EXPECT_EQ(p.IsValidDatum("", nullptr, &status, ""), 0);
    EXPECT_EQ(status, api::DATUM_E_UNKNOWN_DATUM);
    EXPECT_TRUE(std::isnan(ShiftThrough(nullptr, PluginEnvironment::One())));
    std::string path = "unchanged";
    EXPECT_EQ(p.GetDatumFile(nullptr, path), 0);
}

TEST_F(Ntv2ExportsTest, UserTableNameWithPathCharactersOpensNoFileNamedAfterIt) {
    // EVIL.gsb lies in the base folder, where "<data folder>/../EVIL.gsb" would lead.
    EXPECT_EQ(p.IsValidDatum("../evil", nullptr, nullptr, ""), 0);
    EXPECT_EQ(Status("../EVIL"), api::DATUM_E_DATA_MISSING);
    EXPECT_EQ(File("../EVIL"), "");
    EXPECT_EQ(p.RegisterUserTableDatum("../evil", ""), 0);
    EXPECT_EQ(p.RegisterUserTableDatum("../evil", (PluginEnvironment::Base() / "EVIL.gsb").string()), 1);
}

}  // namespace
