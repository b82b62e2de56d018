// The installed package: the fixture test package_install has put this build into
// DATUMSHIFT_PACKAGE_PREFIX with `cmake --install --prefix`. Checks where each file went, then
// builds and runs small hosts against it (tests/install/): of the plugin, one through find_package
// and the imported target, one through pkg-config and dlopen; of the batch library, one through
// find_package and datumshift::batch, one through pkg-config datumshift-batch; and runs the
// installed program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/amersfoort2008_reference.h"
#include "support/hand_geodesy.h"
#include "support/temp_dir.h"

namespace datumshift::test {
namespace {

namespace fs = std::filesystem;

const fs::path kPrefix = DATUMSHIFT_PACKAGE_PREFIX;
const fs::path kLibDir = kPrefix / DATUMSHIFT_INSTALL_LIBDIR;
const std::string kVersion = DATUMSHIFT_PROJECT_VERSION;
const std::string kSoname = std::string("libdatumshift.so.") + DATUMSHIFT_SOVERSION;
const std::string kBatchSoname = std::string("libdatumshift-batch.so.") + DATUMSHIFT_SOVERSION;

std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (const char c : arg) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    q += '\'';
    return q;
}

struct Output {
    int status = -1;
    std::string text;  // standard output and standard error
};

// Runs a shell command line with DATUMSHIFT_BASE_DIR and LD_LIBRARY_PATH unset, so that the
// installed files find each other on their own.
Output RunShell(const std::string& command) {
    std::string line = "unset DATUMSHIFT_BASE_DIR LD_LIBRARY_PATH; ";
    line += command;
    line += " 2>&1";
    Output out;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.text.append(buffer, n);
    }
    const int raw = ::pclose(pipe);
    out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The "key value" lines a host prints.
std::map<std::string, std::string> Fields(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        if (space != std::string::npos) {
            fields[line.substr(0, space)] = line.substr(space + 1);
        }
    }
    return fields;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The same file, with links and "." or ".." resolved (the file need not exist).
bool SamePath(const std::string& a, const fs::path& b) {
    return !a.empty() && fs::weakly_canonical(a) == fs::weakly_canonical(b);
}


// What both hosts print about the plugin they called.
void ExpectPluginAnswers(const std::map<std::string, std::string>& fields) {
    EXPECT_EQ(fields.count("header_version") ? fields.at("header_version") : "", kVersion);
    ASSERT_TRUE(fields.count("point"));
    Xyz got{};
    std::istringstream point(fields.at("point"));
    ASSERT_TRUE(point >> got.x >> got.y >> got.z) << fields.at("point");
    const Xyz want = ExpectedAmersfoort2008(kGlobalPoint);
    EXPECT_NEAR(got.x, want.x, 1e-6);
    EXPECT_NEAR(got.y, want.y, 1e-6);
    EXPECT_NEAR(got.z, want.z, 1e-6);
    // The installed plugin's base folder is its own folder, <libdir>.
    EXPECT_TRUE(
        SamePath(fields.count("datum_file") ? fields.at("datum_file") : "", kLibDir / "datums/EGSA87.dff"));
    EXPECT_TRUE(SamePath(fields.count("plugin_loaded") ? fields.at("plugin_loaded") : "", kLibDir / kSoname));
}

// What both batch hosts print: the point through the installed batch library, which finds its
// data in its own folder, <libdir>, and does not load the plugin.
void ExpectBatchAnswers(const std::map<std::string, std::string>& fields) {
    const auto field = [&](const char* key) { return fields.count(key) ? fields.at(key) : std::string(); };
    EXPECT_EQ(field("name"), "Amersfoort2008");
    EXPECT_EQ(field("steps"), "1");
    ASSERT_TRUE(fields.count("point"));
    Xyz got{};
    std::istringstream point(fields.at("point"));
    ASSERT_TRUE(point >> got.x >> got.y >> got.z) << fields.at("point");
    const Xyz want = ExpectedAmersfoort2008(kGlobalPoint);
    EXPECT_NEAR(got.x, want.x, 1e-6);
    EXPECT_NEAR(got.y, want.y, 1e-6);
    EXPECT_NEAR(got.z, want.z, 1e-6);
    EXPECT_EQ(field("ok"), "1 0");
    EXPECT_EQ(field("failed"), "1");
    EXPECT_EQ(field("failed_kept"), "1");
    EXPECT_EQ(field("endpoint"), "global-llh");
    EXPECT_TRUE(SamePath(field("datum_file"), kLibDir / "datums/EGSA87.dff")) << field("datum_file");
    EXPECT_TRUE(SamePath(field("library_loaded"), kLibDir / kBatchSoname)) << field("library_loaded");
    EXPECT_EQ(field("plugin_loaded"), "");
}

class InstalledPackage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::is_directory(kPrefix))
            << kPrefix << " is missing: run the tests through ctest, whose "
            << "fixture test package_install installs the package there";
    }
    TempDir scratch_;
};

TEST_F(InstalledPackage, PutsEachFileInItsPlace) {
    // The plugin, its SONAME link and the link for linking by name; no static library.
    const fs::path real = kLibDir / (kSoname + ".0");
    EXPECT_EQ(kSoname + ".0", "libdatumshift.so." + kVersion);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(real)));
    EXPECT_EQ(fs::read_symlink(kLibDir / kSoname), real.filename());
    EXPECT_EQ(fs::read_symlink(kLibDir / "libdatumshift.so"), fs::path(kSoname));
    const Output dynamic = RunShell("readelf -d " + Quote(real.string()));
    EXPECT_NE(dynamic.text.find("Library soname: [" + kSoname + "]"), std::string::npos) << dynamic.text;
    for (const auto& entry : fs::recursive_directory_iterator(kPrefix)) {
        EXPECT_NE(entry.path().extension(), ".a") << entry.path();
    }
    // The batch library beside it, named the same way.
    const fs::path batch = kLibDir / (kBatchSoname + ".0");
    EXPECT_EQ(kBatchSoname + ".0", "libdatumshift-batch.so." + kVersion);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(batch)));
    EXPECT_EQ(fs::read_symlink(kLibDir / kBatchSoname), batch.filename());
    EXPECT_EQ(fs::read_symlink(kLibDir / "libdatumshift-batch.so"), fs::path(kBatchSoname));
    const Output batchDynamic = RunShell("readelf -d " + Quote(batch.string()));
    EXPECT_NE(batchDynamic.text.find("Library soname: [" + kBatchSoname + "]"), std::string::npos)
        << batchDynamic.text;

    // The headers: the public one as written, and the generated version header.
    const fs::path include = kPrefix / DATUMSHIFT_INSTALL_INCLUDEDIR / "datumshift";
    EXPECT_EQ(ReadText(include / "datumshift.h"),
              ReadText(fs::path(DATUMSHIFT_SOURCE_DIR) / "include/datumshift/datumshift.h"));
    for (const char* header : {"batch.hpp", "coordinate_chain.hpp"}) {
        EXPECT_EQ(ReadText(include / header),
                  ReadText(fs::path(DATUMSHIFT_SOURCE_DIR) / "include/datumshift" / header))
            << header;
    }
    const std::string version = ReadText(include / "version.h");
    EXPECT_NE(version.find("#define DATUMSHIFT_VERSION_STRING \"" + kVersion + "\""), std::string::npos)
        << version;

    // The package files.
    EXPECT_TRUE(fs::is_regular_file(kLibDir / "cmake/datumshift/datumshiftConfig.cmake"));
    EXPECT_TRUE(fs::is_regular_file(kLibDir / "cmake/datumshift/datumshiftConfigVersion.cmake"));
    EXPECT_TRUE(fs::is_regular_file(kLibDir / "pkgconfig/datumshift.pc"));
    EXPECT_TRUE(fs::is_regular_file(kLibDir / "pkgconfig/datumshift-batch.pc"));

    // The program lives in <libdir>/datumshift/, reached through a relative link in <bindir>.
    const fs::path link = kPrefix / DATUMSHIFT_INSTALL_BINDIR / "datumshift";
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::read_symlink(link).is_relative());
    EXPECT_EQ(fs::canonical(link), fs::canonical(kLibDir / "datumshift/datumshift"));

    // The documentation the help texts point to, as in the source tree.
    const fs::path doc = kPrefix / DATUMSHIFT_INSTALL_DOCDIR;
    EXPECT_EQ(ReadText(doc / "README.md"), ReadText(fs::path(DATUMSHIFT_SOURCE_DIR) / "README.md"));
    for (const char* file : {"command-line.md", "datums.md", "development.md", "dff-format.md", "formats.md",
                             "host-guide.md", "python.md"}) {
        EXPECT_EQ(ReadText(doc / "docs" / file), ReadText(fs::path(DATUMSHIFT_SOURCE_DIR) / "docs" / file))
            << file;
    }

    const fs::path man = kPrefix / DATUMSHIFT_INSTALL_MANDIR / "man1/datumshift.1";
    if (DATUMSHIFT_MAN_PAGE) {
        const std::string page = ReadText(man);
        EXPECT_NE(page.find(".TH DATUMSHIFT \"1\""), std::string::npos);
        // Every command's own help is in it.
        for (const char* command :
             {"datumshift list", "datumshift info", "datumshift transform", "datumshift dff pack"}) {
            EXPECT_NE(page.find(std::string(".SS \"") + command + "\""), std::string::npos) << command;
        }
    } else {
        EXPECT_FALSE(fs::exists(man));
    }
}

// Configures the find_package host of tests/install/`host` in `build`; the output of the
// configure step.
Output ConfigureCmakeHost(const fs::path& build, const std::string& requestedVersion,
                          const std::string& host = "cmake_host") {
    std::string command = Quote(DATUMSHIFT_CMAKE);
    command +=
        " -S " + Quote(std::string(DATUMSHIFT_HOSTS_DIR) + "/" + host) + " -B " + Quote(build.string());
    if (std::string(DATUMSHIFT_NINJA).empty()) {
        command += " -G 'Unix Makefiles'";
    } else {
        command += " -G Ninja -DCMAKE_MAKE_PROGRAM=" + Quote(DATUMSHIFT_NINJA);
    }
    command += " -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=" + Quote(DATUMSHIFT_CXX);
    command += " -DCMAKE_CXX_FLAGS=" + Quote(DATUMSHIFT_HOST_FLAGS);
    command += " -DCMAKE_EXE_LINKER_FLAGS=" + Quote(DATUMSHIFT_HOST_LINK_FLAGS);
    command += " -DCMAKE_PREFIX_PATH=" + Quote(kPrefix.string());
    command += " -DDATUMSHIFT_REQUESTED_VERSION=" + Quote(requestedVersion);
    return RunShell(command);
}

TEST_F(InstalledPackage, CmakeHostLinksThePluginThroughFindPackage) {
    const fs::path build = scratch_.Path() / "cmake_host";
    const Output configure = ConfigureCmakeHost(build, kVersion.substr(0, kVersion.rfind('.')));
    ASSERT_EQ(configure.status, 0) << configure.text;
    const Output compile = RunShell(Quote(DATUMSHIFT_CMAKE) + " --build " + Quote(build.string()));
    ASSERT_EQ(compile.status, 0) << compile.text;
    const Output host = RunShell(Quote((build / "cmake_host").string()));
    ASSERT_EQ(host.status, 0) << host.text;

    const auto fields = Fields(host.text);
    ExpectPluginAnswers(fields);
    EXPECT_EQ(fields.at("header_version_numbers"), kVersion);
    EXPECT_EQ(fields.at("package_version"), kVersion);
    EXPECT_TRUE(SamePath(fields.at("plugin_variable"), kLibDir / kSoname)) << fields.at("plugin_variable");
    EXPECT_TRUE(SamePath(fields.at("plugin_dir_variable"), kLibDir)) << fields.at("plugin_dir_variable");

    // The next minor version is not there (before 1.0 it would also be another interface).
    const auto dot = kVersion.find('.');
    std::string nextMinor = kVersion.substr(0, dot + 1);
    nextMinor += std::to_string(std::stoi(kVersion.substr(dot + 1)) + 1);
    const Output refused = ConfigureCmakeHost(scratch_.Path() / "refused", nextMinor);
    EXPECT_NE(refused.status, 0) << refused.text;
    EXPECT_NE(refused.text.find("datumshift"), std::string::npos) << refused.text;
}

TEST_F(InstalledPackage, PkgConfigHostLoadsThePluginWithDlopen) {
    const std::string pkgConfig = DATUMSHIFT_PKG_CONFIG;
    if (pkgConfig.empty()) {
        GTEST_SKIP() << "pkg-config is not installed (scripts/setup.sh installs it)";
    }
    // Only the installed package's folder, so that no other datumshift.pc is found.
    std::string env = "PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR= PKG_CONFIG_LIBDIR=";
    env += Quote((kLibDir / "pkgconfig").string()) + " ";
    const std::string query = env + Quote(pkgConfig) + " ";
    EXPECT_EQ(Trimmed(RunShell(query + "--modversion datumshift").text), kVersion);
    EXPECT_TRUE(SamePath(Trimmed(RunShell(query + "--variable=libdir datumshift").text), kLibDir));
    EXPECT_TRUE(SamePath(Trimmed(RunShell(query + "--variable=plugindir datumshift").text), kLibDir));
    const std::string plugin = Trimmed(RunShell(query + "--variable=plugin datumshift").text);
    EXPECT_TRUE(SamePath(plugin, kLibDir / kSoname)) << plugin;

    const fs::path program = scratch_.Path() / "pkgconfig_host";
    std::string command =
        "export " + env + "; " + Quote(DATUMSHIFT_CXX) + " -std=c++20 " + DATUMSHIFT_HOST_FLAGS + " " +
        DATUMSHIFT_HOST_LINK_FLAGS + " ";
    command +=
        Quote(std::string(DATUMSHIFT_HOSTS_DIR) + "/pkgconfig_host.cpp") + " -o " + Quote(program.string());
    command += " -DDATUMSHIFT_PLUGIN_FILE=" + Quote("\"" + plugin + "\"");
    command += " -Wl,--as-needed $(" + Quote(pkgConfig) + " --cflags --libs datumshift) -ldl";
    const Output compile = RunShell(command);
    ASSERT_EQ(compile.status, 0) << command << "\n" << compile.text;
    EXPECT_EQ(RunShell("readelf -d " + Quote(program.string())).text.find("libdatumshift"),
              std::string::npos);

    const Output host = RunShell(Quote(program.string()));
    ASSERT_EQ(host.status, 0) << host.text;
    ExpectPluginAnswers(Fields(host.text));
}

TEST_F(InstalledPackage, CmakeHostLinksTheBatchLibraryThroughFindPackage) {
    const fs::path build = scratch_.Path() / "batch_cmake_host";
    const Output configure =
        ConfigureCmakeHost(build, kVersion.substr(0, kVersion.rfind('.')), "batch_cmake_host");
    ASSERT_EQ(configure.status, 0) << configure.text;
    const Output compile = RunShell(Quote(DATUMSHIFT_CMAKE) + " --build " + Quote(build.string()));
    ASSERT_EQ(compile.status, 0) << compile.text;
    const fs::path program = build / "batch_cmake_host";
    const std::string needed = RunShell("readelf -d " + Quote(program.string())).text;
    EXPECT_NE(needed.find("[" + kBatchSoname + "]"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("[" + kSoname + "]"), std::string::npos) << needed;
    const Output host = RunShell(Quote(program.string()));
    ASSERT_EQ(host.status, 0) << host.text;
    ExpectBatchAnswers(Fields(host.text));
}

TEST_F(InstalledPackage, PkgConfigHostLinksTheBatchLibrary) {
    const std::string pkgConfig = DATUMSHIFT_PKG_CONFIG;
    if (pkgConfig.empty()) {
        GTEST_SKIP() << "pkg-config is not installed (scripts/setup.sh installs it)";
    }
    std::string env = "PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR= PKG_CONFIG_LIBDIR=";
    env += Quote((kLibDir / "pkgconfig").string()) + " ";
    const std::string query = env + Quote(pkgConfig) + " ";
    EXPECT_EQ(Trimmed(RunShell(query + "--modversion datumshift-batch").text), kVersion);
    const std::string libdir = Trimmed(RunShell(query + "--variable=libdir datumshift-batch").text);
    EXPECT_TRUE(SamePath(libdir, kLibDir)) << libdir;
    EXPECT_TRUE(SamePath(Trimmed(RunShell(query + "--variable=basedir datumshift-batch").text), kLibDir));

    // As a host outside the prefixes the loader searches links it: with an rpath to <libdir>.
    const fs::path program = scratch_.Path() / "batch_pkgconfig_host";
    std::string command = "export " + env + "; " + Quote(DATUMSHIFT_CXX) + " -std=c++20 " +
                          DATUMSHIFT_HOST_FLAGS + " " + DATUMSHIFT_HOST_LINK_FLAGS + " ";
    command += Quote(std::string(DATUMSHIFT_HOSTS_DIR) + "/batch_host.cpp") + " -o " + Quote(program.string());
    command += " $(" + Quote(pkgConfig) + " --cflags --libs datumshift-batch) -Wl,-rpath," + Quote(libdir);
    const Output compile = RunShell(command);
    ASSERT_EQ(compile.status, 0) << command << "\n" << compile.text;
    const std::string needed = RunShell("readelf -d " + Quote(program.string())).text;
    EXPECT_NE(needed.find("[" + kBatchSoname + "]"), std::string::npos) << needed;

    const Output host = RunShell(Quote(program.string()));
    ASSERT_EQ(host.status, 0) << host.text;
    ExpectBatchAnswers(Fields(host.text));
}

TEST_F(InstalledPackage, ProgramReadsThePluginsDataFolder) {
    // Started through its link from a folder that has a "datums" folder of its own.
    scratch_.WriteText("datums/EGSA87.dff", "not a container");
    const std::string program = Quote((kPrefix / DATUMSHIFT_INSTALL_BINDIR / "datumshift").string());
    const std::string here = "cd " + Quote(scratch_.Path().string()) + " && ";
    const Output version = RunShell(here + program + " --version");
    // The version line, then the instruction set of the vector kernels on this processor.
    EXPECT_EQ(version.text.rfind("datumshift " + kVersion + "\nvector kernels: ", 0), 0u) << version.text;
    const Output info = RunShell(here + program + " info EGSA87 --json");
    ASSERT_EQ(info.status, 0) << info.text;
    // The same file as the installed plugin reads (ExpectPluginAnswers).
    const std::string want = "\"" + (fs::weakly_canonical(kLibDir) / "datums/EGSA87.dff").string() + "\"";
    EXPECT_NE(info.text.find(want), std::string::npos) << info.text;
    EXPECT_NE(info.text.find("CONTAINER_E_FILE_NOT_FOUND"), std::string::npos) << info.text;
}

// One data folder for the plugin, the program and the Python package: <libdir>/datums, which the
// install creates; `check` names the folder it read.
TEST_F(InstalledPackage, PluginProgramAndPythonShareOneDataFolderThatInstallCreates) {
    EXPECT_TRUE(fs::is_directory(kLibDir / "datums"));
    const std::string here = "cd " + Quote(scratch_.Path().string()) + " && ";
    const std::string program = Quote((kPrefix / DATUMSHIFT_INSTALL_BINDIR / "datumshift").string());
    const Output check = RunShell(here + program + " check --datum EGSA87");
    const std::string libdir = fs::weakly_canonical(kLibDir).string();
    EXPECT_NE(check.text.find("Base folder: " + libdir + " (the program's own"), std::string::npos) << check.text;
    EXPECT_NE(check.text.find("Data folder: " + libdir + "/datums (present;"), std::string::npos) << check.text;

    if (std::string(DATUMSHIFT_PYTHON).empty()) {
        GTEST_SKIP() << "the Python module is not built";
    }
    // The package folder, wherever the interpreter's layout put it under the prefix.
    fs::path package;
    for (const auto& entry : fs::recursive_directory_iterator(kPrefix)) {
        if (entry.path().filename() == "__init__.py" && entry.path().parent_path().filename() == "datumshift") {
            package = entry.path().parent_path().parent_path();
        }
    }
    ASSERT_FALSE(package.empty()) << "no datumshift package under " << kPrefix;
    const Output python = RunShell(here + "PYTHONPATH=" + Quote(package.string()) + " " + Quote(DATUMSHIFT_PYTHON) +
                                   " -c 'import datumshift; print(datumshift.base_folder());"
                                   " print(datumshift.Datum(\"EGSA87\").data_file)'");
    ASSERT_EQ(python.status, 0) << python.text;
    std::istringstream lines(python.text);
    std::string base, egsa;
    std::getline(lines, base);
    std::getline(lines, egsa);
    EXPECT_TRUE(SamePath(base, kLibDir)) << python.text;
    EXPECT_TRUE(SamePath(egsa, kLibDir / "datums/EGSA87.dff")) << python.text;
}

}  // namespace
}  // namespace datumshift::test
