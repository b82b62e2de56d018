// Data paths that name something other than a regular file (a FIFO here) count as missing files
// and are never waited on. CTest runs this program with a time limit: a blocking open would hang
// until it is killed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "os/files.h"
#include "os/mapped_file.h"
#include "os/strings.h"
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

}  // namespace
}  // namespace datumshift::test
