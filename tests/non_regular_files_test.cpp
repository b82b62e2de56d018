// Data paths that name something other than a regular file (a FIFO here) count as missing files
// and are never waited on. CTest runs this program with a time limit: a blocking open would hang
// until it is killed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "os/files.h"
#include "os/mapped_file.h"
#include "os/strings.h"
#include "support/cli_run.h"
#include "support/plugin.h"
#include "support/temp_dir.h"

namespace datumshift::test {
namespace {

void MakeFifo(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

TEST(NonRegularFiles, FifoIsNotOpenedAndDoesNotExist) {
    TempDir dir;
    const auto fifo = dir.Path() / "grid.gsb";
    MakeFifo(fifo);
    const std::u16string wide = WidenUtf8(fifo.string());
    MappedFile f(wide);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.Data(), nullptr);
    EXPECT_FALSE(FileExists(wide));
}

// The statuses of the datums that read the given files, from a freshly loaded plugin.
std::map<std::string, std::int32_t> StatusesAfterLoad() {
    Plugin plugin;
    EXPECT_TRUE(plugin.Loaded()) << plugin.Error();
    std::map<std::string, std::int32_t> statuses;
    for (const char* name : {"DHDN90", "RDNAP2018", "NAD27"}) {
        std::int32_t status = 0;
        plugin.IsValidDatum(name, nullptr, &status, nullptr);
        statuses[name] = status;
    }
    return statuses;
}

TEST(NonRegularFiles, FifosAtDerivedPathsLoadAsMissingFiles) {
    DataFolderFixture data;
    const auto missing = StatusesAfterLoad();
    for (const char* relative : {"DHDN90.gsb", "RDNAP2018.dff", "NADCONdata/conus.las", "NADCONdata/conus.los"}) {
        MakeFifo(data.DataDir() / relative);
    }
    const auto withFifos = StatusesAfterLoad();
    EXPECT_EQ(withFifos, missing);
    for (const auto& [name, status] : withFifos) {
        EXPECT_NE(status, datumshift_api::DATUM_OK) << name;
    }
}

TEST(NonRegularFiles, FifoGivenAsUserTableIsRefusedAsMissing) {
    DataFolderFixture data;
    const auto fifo = data.Dir().Path() / "user.gsb";
    MakeFifo(fifo);
    Plugin plugin;
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    std::int32_t viaFifo = 0;
    std::int32_t viaNothing = 0;
    EXPECT_EQ(plugin.IsValidDatum("NTV2_USER", fifo.c_str(), &viaFifo, nullptr), 0);
    EXPECT_EQ(plugin.IsValidDatum("NTV2_USER", (data.Dir().Path() / "absent.gsb").c_str(), &viaNothing, nullptr), 0);
    EXPECT_EQ(viaFifo, viaNothing);
}

// `dff pack` reads its manifest and the grid files it names as regular files only, opened
// without blocking and no larger than a grid array can hold: a FIFO would wait for a writer,
// /dev/zero would be read until memory runs out.
struct PackInput {
    const char* label;
    const char* member;     // "text" or "raw"; "manifest" for the manifest itself
    const char* special;    // a path that is not a regular file, or "" for the test's own FIFO
    const char* expected;   // in the error
};

void PrintTo(const PackInput& input, std::ostream* os) { *os << input.label; }

class PackRefusesInputs : public ::testing::TestWithParam<PackInput> {};

TEST_P(PackRefusesInputs, WithAnErrorNamingTheFile) {
    const PackInput& input = GetParam();
    TempDir dir;
    std::filesystem::path special = input.special;
    if (special.empty()) {
        special = dir.Path() / "grid.fifo";
        MakeFifo(special);
    }
    std::filesystem::path manifest = dir.Path() / "manifest.json";
    if (std::string(input.member) == "manifest") {
        manifest = special;
    } else {
        dir.WriteText("manifest.json", std::string(R"({"keys": [{"name": "Grid", "type": "f32", "grid": {")") +
                                           input.member + R"(": ")" + special.string() + R"("}}]})");
    }
    const auto output = dir.Path() / "out.dff";
    const CliRun run = RunCli({"dff", "pack", manifest.string(), output.string()});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(special.string() + " " + input.expected), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(output));
}

INSTANTIATE_TEST_SUITE_P(
    DffPack, PackRefusesInputs,
    ::testing::Values(PackInput{"TextFifo", "text", "", "is a FIFO, not a regular file"},
                      PackInput{"RawFifo", "raw", "", "is a FIFO, not a regular file"},
                      PackInput{"RawDevZero", "raw", "/dev/zero", "is a character device, not a regular file"},
                      PackInput{"ManifestFifo", "manifest", "", "is a FIFO, not a regular file"},
                      PackInput{"ManifestDevZero", "manifest", "/dev/zero", "is a character device"}),
    [](const ::testing::TestParamInfo<PackInput>& info) { return info.param.label; });

// A raw grid larger than a container's grid array can hold is refused from its size, unread (the
// file here is sparse: it takes no room).
TEST(NonRegularFiles, PackRefusesAGridFileLargerThanAGridArray) {
    TempDir dir;
    const auto raw = dir.WriteText("huge.raw", "");
    ASSERT_EQ(::truncate(raw.c_str(), (off_t{1} << 32) + 4), 0);
    const auto manifest =
        dir.WriteText("m.json", R"({"keys": [{"name": "Grid", "type": "f32", "grid": {"raw": "huge.raw"}}]})");
    const CliRun run = RunCli({"dff", "pack", manifest.string(), (dir.Path() / "out.dff").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("huge.raw has 4294967300 bytes, more than the 4294967295 a grid array can hold"),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace datumshift::test
