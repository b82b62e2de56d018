// The batch library libdatumshift-batch.so as built: what it exports and links, and a host linked
// with it in the build folder (install/batch_host.cpp), which finds its data in the library's
// folder as the plugin does.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "support/amersfoort2008_reference.h"

namespace datumshift::test {
namespace {

namespace fs = std::filesystem;

// Standard output and standard error of a shell command line; its exit status in `status`.
std::string RunCommand(const std::string& command, int* status = nullptr) {
    std::string text;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return text;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        text.append(buffer, n);
    }
    const int raw = ::pclose(pipe);
    if (status != nullptr) {
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    return text;
}

// The demangled names of the global symbols the library defines in its dynamic symbol table.
std::set<std::string> ExportedNames(const std::string& library) {
    std::set<std::string> names;
    std::istringstream lines(RunCommand("nm -D --defined-only -C '" + library + "'"));
    for (std::string line; std::getline(lines, line);) {
        // "<address> <type> <name>", the name with blanks of its own.
        const auto first = line.find(' ');
        if (first == std::string::npos || first + 3 > line.size()) continue;
        const char type = line[first + 1];
        if (type == 'T' || type == 'D' || type == 'B' || type == 'W' || type == 'V' || type == 'R' ||
            type == 'u' || type == 'i') {
            names.insert(line.substr(first + 3));
        }
    }
    return names;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(BatchLibrary, ExportsTheBatchInterfaceAndNothingElse) {
    const std::set<std::string> names = ExportedNames(DATUMSHIFT_BATCH_LIBRARY_PATH);
    for (const char* required :
         {"datumshift::FindDatum(", "datumshift::Plan::Between(", "datumshift::Plan::Direction(",
          "datumshift::Transform(", "datumshift::ExplainFailure", "datumshift::FailingStep(",
          "datumshift::Endpoint::Parse(", "datumshift::Datum::DataFile", "datumshift::UsableProcessors(",
          "datumshift::BatchWorkerThreads("}) {
        bool found = false;
        for (const std::string& name : names) {
            found = found || name.rfind(required, 0) == 0;
        }
        EXPECT_TRUE(found) << required;
    }
    // Every name is one the header declares: datumshift::<Name> or datumshift::<Class>::<member>,
    // <Name> or <Class> written in batch.hpp. Not the plugin's eight functions, not the library's
    // internals, GeographicLib's or the C++ runtime's.
    const std::string header = ReadText(fs::path(DATUMSHIFT_SOURCE_DIR) / "include/datumshift/batch.hpp");
    ASSERT_FALSE(header.empty());
    for (const std::string& name : names) {
        ASSERT_EQ(name.rfind("datumshift::", 0), 0u) << name;
        const std::string rest = name.substr(12);
        const std::string first = rest.substr(0, rest.find_first_of(":([<"));
        EXPECT_TRUE(!first.empty() && (header.find(" " + first + "(") != std::string::npos ||
                                       header.find(" " + first + " {") != std::string::npos))
            << name;
        EXPECT_NE(first, "LocalDatum") << name;
    }
}

TEST(BatchLibrary, HasItsSonameAndLinksProjButNotThePlugin) {
    const std::string dynamic = RunCommand(std::string("readelf -d '") + DATUMSHIFT_BATCH_LIBRARY_PATH + "'");
    EXPECT_NE(dynamic.find(std::string("Library soname: [libdatumshift-batch.so.") + DATUMSHIFT_SOVERSION + "]"),
              std::string::npos)
        << dynamic;
    EXPECT_NE(dynamic.find("[libproj"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("[libGeographicLib"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("Shared library: [libdatumshift"), std::string::npos) << dynamic;
    // Nor does the plugin link the batch library.
    const std::string plugin = RunCommand(std::string("readelf -d '") + DATUMSHIFT_PLUGIN_PATH + "'");
    EXPECT_NE(plugin.find("(NEEDED)"), std::string::npos) << plugin;
    EXPECT_EQ(plugin.find("libdatumshift-batch"), std::string::npos) << plugin;
}

TEST(BatchLibrary, HostInTheBuildFolderReadsTheLibrarysFolder) {
    int status = -1;
    const std::string text =
        RunCommand(std::string("unset DATUMSHIFT_BASE_DIR LD_LIBRARY_PATH; '") + DATUMSHIFT_BATCH_HOST_PATH + "'", &status);
    ASSERT_EQ(status, 0) << text;
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto space = line.find(' ');
        if (space != std::string::npos) {
            fields[line.substr(0, space)] = line.substr(space + 1);
        }
    }
    ASSERT_TRUE(fields.count("point")) << text;
    Xyz got{};
    std::istringstream point(fields.at("point"));
    ASSERT_TRUE(point >> got.x >> got.y >> got.z) << text;
    const Xyz want = ExpectedAmersfoort2008(kGlobalPoint);
    EXPECT_NEAR(got.x, want.x, 1e-6);
    EXPECT_NEAR(got.y, want.y, 1e-6);
    EXPECT_NEAR(got.z, want.z, 1e-6);
    EXPECT_EQ(fields["ok"], "1 0");
    EXPECT_EQ(fields["failed_kept"], "1");
    // The library's folder is the build folder, which holds the plugin too.
    const fs::path folder = fs::path(DATUMSHIFT_BATCH_LIBRARY_PATH).parent_path();
    EXPECT_EQ(fs::weakly_canonical(folder), fs::weakly_canonical(fs::path(DATUMSHIFT_PLUGIN_PATH).parent_path()));
    EXPECT_EQ(fs::weakly_canonical(fields["library_loaded"]).parent_path(), fs::weakly_canonical(folder)) << text;
    EXPECT_EQ(fs::weakly_canonical(fields["datum_file"]), fs::weakly_canonical(folder / "datums/EGSA87.dff"))
        << text;
    EXPECT_EQ(fields["plugin_loaded"], "") << text;
}

}  // namespace
}  // namespace datumshift::test
