// `datumshift check` and the `grid` commands, run as a user runs them: exit statuses, what check
// says about each datum, and the files grid convert makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/dff_fixtures.h"
#include "support/constant_gsb.h"
#include "support/geotiff_writer.h"
#include "support/gsb_writer.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using test::RunCli;
using Json = nlohmann::json;

// One sub-grid over 47°..49° N, 7°..10° E (DHDN90 to ETRS89).
std::vector<unsigned char> Ntv2Bytes() {
    test::GsbFile file;
    // With 1800 arc-second steps, 47°..49° by 7°..10° gives 5 rows and 7 columns. The first shift
    // runs from 2.0 to 2.4 with the row and the second from -1.0 to -0.7 with the column, so the
    // nodes differ from one another.
    file.subGrids.push_back(test::SubGridOver("FIXTURE", 47.0, 49.0, 7.0, 10.0, 1800.0, 1800.0, [](int r, int c) {
        return std::pair<float, float>(2.0f + 0.1f * r, -1.0f + 0.05f * c);
    }));
    return test::WriteGsb(file);
}

// Finds a datum by its exact name and returns a reference into the report, so the report must
// outlive the result. A missing name records a test failure and gives a null value, on which a
// later at() throws and ends the test.
const Json& Entry(const Json& report, const std::string& name) {
    for (const Json& d : report.at("datums")) {
        if (d.at("name") == name) {
            return d;
        }
    }
    // Static because the function returns a reference, which would dangle if this were an ordinary
    // local.
    static const Json none;
    ADD_FAILURE() << name << " is not in the report";
    return none;
}

// GoogleTest builds a new fixture for each test, so each starts with its own base folder and no
// files from another test.
class CheckCommandTest : public ::testing::Test {
protected:
    std::string Base() const { return base_.Path().string(); }
    // Only names the folder. A test has to create it, or write a file below it, before check can
    // find it present.
    std::filesystem::path Data() const { return base_.Path() / "datums"; }
    test::TempDir base_;
};

TEST_F(CheckCommandTest, EmptyBaseFailsAndSaysWhatToDo) {
    // The folder exists but holds nothing, so check reports it as present while the files in it
    // are missing.
    base_.MakeDir("datums");
    const auto run = RunCli({"check", Base(), "--json"});
    EXPECT_EQ(run.status, 1) << run.err;
    const Json report = Json::parse(run.out);
    // The program started again with DATUMSHIFT_BASE_DIR set to BASE.
    EXPECT_EQ(report.at("base"), Base());
    // Which folder it read, and where that came from.
    EXPECT_EQ(report.at("base_source"), "DATUMSHIFT_BASE_DIR");
    EXPECT_EQ(report.at("data_folder"), Data().string());
    EXPECT_EQ(report.at("data_folder_state"), "present");
    // rfind with position 0 can match only at the start of the text, so a result of 0 means that
    // the output begins with these two lines.
    const auto text = RunCli({"check", Base(), "--datum", "EGSA87"});
    EXPECT_EQ(text.out.rfind("Base folder: " + Base() + " (from DATUMSHIFT_BASE_DIR)\nData folder: " + Data().string() +
                             " (present;", 0), 0u) << text.out;
    EXPECT_FALSE(report.at("ok").get<bool>());
    // The whole catalogue is reported when no --datum is given. Of these 40 datums 28 need a file,
    // as the text output below says, which leaves 12 that need none; adding a datum changes these
    // numbers.
    EXPECT_EQ(report.at("datums").size(), 40u);

    // A datum that needs no file stays usable with an empty data folder, though the report as a
    // whole is not ok.
    const Json& closed = Entry(report, "Amersfoort2004");
    EXPECT_FALSE(closed.at("needs_file").get<bool>());
    EXPECT_TRUE(closed.at("usable").get<bool>());
    struct Expect {
        const char* datum;
        const char* file;  // below the data folder
        const char* hint;
        const char* status;  // a container datum reports its container's status
    };
    // The .gsb datums report a DATUM_E status and the .dff ones a CONTAINER_E status for the same
    // missing file. The hint is matched as a part of the text. For NZGD49 it names the public grid
    // to convert, not the file the datum reads.
    const Expect expected[] = {
        {"DHDN90", "DHDN90.gsb", "BETA2007.gsb", "DATUM_E_DATA_MISSING"},
        {"NZGD49", "nzgd2kgrid9911.dff", "nzgd2kgrid0005.gsb converted: datumshift grid convert",
         "CONTAINER_E_FILE_NOT_FOUND"},
        {"NTV2_USER", "NTV2_USER.gsb", "any NTv2 file", "DATUM_E_DATA_MISSING"},
        {"EGSA87", "EGSA87.dff", "no public grid known; build one with dff pack", "CONTAINER_E_FILE_NOT_FOUND"},
        {"PL_ETRF2000", "PL_ETRF2000.dff", "--to pl-etrf2000", "CONTAINER_E_FILE_NOT_FOUND"},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.datum);
        const Json& d = Entry(report, e.datum);
        EXPECT_TRUE(d.at("needs_file").get<bool>());
        EXPECT_FALSE(d.at("usable").get<bool>());
        EXPECT_EQ(d.at("status"), e.status);
        // ASSERT stops here because the lines below index files[0], and indexing past the end of a
        // const JSON array is undefined.
        ASSERT_EQ(d.at("files").size(), 1u);
        EXPECT_EQ(d.at("files")[0].at("path"), (Data() / e.file).string());
        EXPECT_FALSE(d.at("files")[0].at("present").get<bool>());
        EXPECT_NE(d.at("hint").get<std::string>().find(e.hint), std::string::npos) << d.at("hint");
    }
    EXPECT_NE(RunCli({"check", Base()}).out.find("0 of 28 that need one have a usable file"), std::string::npos);
}

TEST_F(CheckCommandTest, ExitsWithZeroWhenTheDatumsAskedForHaveUsableFiles) {
    base_.WriteFile("datums/DHDN90.gsb", Ntv2Bytes());
    // One-degree steps over 2° by 2° make 3 by 3 nodes. The 18 floats below are two values for
    // each of these 9 nodes.
    const GridDefinition nz{-36.0, -34.0, 172.0, 174.0, 1.0, 1.0, 3, 3};
    base_.WriteFile("datums/nzgd2kgrid9911.dff", test::Nzgd49Container(nz, std::vector<float>(18, 1e-3f)).Build());
    // A file that is there but refused.
    base_.WriteText("datums/NTV2SPAIN.gsb", "not a grid");

    // The lower-case dhdn90 has to find DHDN90, the name the report uses. Only the datums asked
    // for count towards the exit status, so the refused NTV2SPAIN file and the other missing files
    // do not matter here.
    const auto good = RunCli({"check", Base(), "--datum", "dhdn90", "--datum", "NZGD49", "--json"});
    EXPECT_EQ(good.status, 0) << good.out << good.err;
    const Json report = Json::parse(good.out);
    EXPECT_TRUE(report.at("ok").get<bool>());
    for (const char* name : {"DHDN90", "NZGD49"}) {
        const Json& d = Entry(report, name);
        EXPECT_EQ(d.at("status"), "DATUM_OK") << name;
        EXPECT_TRUE(d.at("files")[0].at("present").get<bool>()) << name;
        EXPECT_TRUE(d.at("hint").is_null()) << name;
    }

    // Being present is not enough: the file is listed as present, yet the status is 1 because its
    // content is refused.
    const auto refused = RunCli({"check", Base(), "--datum", "NTV2SPAIN"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("(present)"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("the file is there but refused"), std::string::npos) << refused.out;
    // The whole catalogue still misses files.
    EXPECT_EQ(RunCli({"check", Base()}).status, 1);
}

// Every hint check prints for an empty data folder, and for one whose files are refused, works
// when followed: each command is run as written, with a proj-data grid where it says GRID.gsb and
// the built program for "datumshift", and check then finds the datum usable. Hints that point to
// dff pack alone name no grid to build from and are only checked to say where the keys are told.
TEST_F(CheckCommandTest, EveryHintWorksWhenFollowed) {
    const std::string grid = std::string(DATUMSHIFT_PROJ_DATA_DIR) + "/BETA2007.gsb";
    if (!std::filesystem::exists(grid) ||
        !std::filesystem::exists(std::string(DATUMSHIFT_PROJ_DATA_DIR) + "/nzgd2kgrid0005.gsb")) {
        GTEST_SKIP() << "proj-data's grids are not installed";
    }
    base_.MakeDir("datums");
    // Refused files: a damaged grid, and a grid naming no global frame for a user table.
    base_.WriteText("datums/DHDN90.gsb", "not a grid");
    std::filesystem::copy_file(std::string(DATUMSHIFT_PROJ_DATA_DIR) + "/ntf_r93.gsb", Data() / "NTV2_USER.gsb");
    // The hints come from one report taken before any command runs, so following one hint cannot
    // change the others.
    const Json before = Json::parse(RunCli({"check", Base(), "--json"}).out);
    std::vector<std::string> followed;
    for (const Json& d : before.at("datums")) {
        if (d.at("hint").is_null()) {
            continue;
        }
        const std::string name = d.at("name");
        const std::string hint = d.at("hint");
        SCOPED_TRACE(name + ": " + hint);
        // npos is the largest size_t, so min keeps the earliest command start found, and at stays
        // npos when the hint holds none of them.
        std::size_t at = std::string::npos;
        for (const char* start : {"cp ", "mkdir -p ", "datumshift grid convert "}) {
            at = std::min(at, hint.find(start));
        }
        if (at == std::string::npos) {
            EXPECT_NE(hint.find("dff pack MANIFEST.json"), std::string::npos);
            EXPECT_NE(hint.find("Formats section"), std::string::npos);
            EXPECT_NE(hint.find("docs/formats.md"), std::string::npos);
            continue;
        }
        // The first command, up to the closing parenthesis or comma a sentence may put after it.
        std::string command = hint.substr(at);
        // Cuts at the first of each ending. When an ending does not occur, find gives npos and
        // substr keeps the whole command.
        for (const char* end : {"), ", "; "}) {
            command = command.substr(0, command.find(end));
        }
        // 8 is the length of GRID.gsb. The search restarts from the beginning each time, so the
        // loop ends only because the path put in does not contain that text itself.
        for (std::size_t p; (p = command.find("GRID.gsb")) != std::string::npos;) {
            command.replace(p, 8, grid);
        }
        // Replaces the 10 letters of datumshift and leaves " grid" in place. Moving p past the
        // inserted path matters: a program path that ends in datumshift would match again before "
        // grid", and the loop would never end.
        for (std::size_t p = 0; (p = command.find("datumshift grid", p)) != std::string::npos;) {
            command.replace(p, 10, DATUMSHIFT_CLI_PATH);
            p += std::string(DATUMSHIFT_CLI_PATH).size();
        }
        // The parentheses run the command in a subshell, so the redirection covers all of it, even
        // when it joins several commands with &&.
        const std::string shell = "(" + command + ") >/dev/null 2>&1";
        EXPECT_EQ(std::system(shell.c_str()), 0) << command;
        followed.push_back(name);
    }
    // Every datum whose file is public or convertible, and the refused ones.
    for (const char* name : {"DHDN90", "NTV2_USER", "NZGD49", "NAD27", "SA_S4283", "RDNAP2018", "TH_PD83", "HS2TN15"}) {
        // Guards against hints that are no longer recognised as commands: the loop would then
        // follow fewer of them and still pass.
        EXPECT_NE(std::find(followed.begin(), followed.end(), name), followed.end()) << name;
    }
    // Checked once after all commands have run, so a command that spoils the file of an earlier
    // datum shows up too.
    const Json after = Json::parse(RunCli({"check", Base(), "--json"}).out);
    for (const std::string& name : followed) {
        const Json& d = Entry(after, name);
        EXPECT_TRUE(d.at("usable").get<bool>()) << name << ": " << d.at("status") << " " << d.at("reason");
    }
}

// A GeoTIFF grid beside a datum's missing NTv2 file is listed, and the hint puts it under the name
// the datum reads; a GeoTIFF grid under that name is checked as an NTv2 one.
TEST_F(CheckCommandTest, GeoTiffGridBesideTheFileIsListedAndItsHintWorks) {
    base_.MakeDir("datums");
    // Written beside the data folder, not in it, so that check sees only the GeoTIFF made from it.
    const std::string gsb = base_.WriteFile("grid.gsb", test::WriteGsb(test::ConstantShiftGsb(1.0f))).string();
    bool ok = false;
    const test::TiffGridFile tiff = test::GeoTiffFromGsb(gsb, 4230, 4258, ok);
    ASSERT_TRUE(ok);
    const std::string tif = (Data() / "NTV2_USER.tif").string();
    ASSERT_EQ(test::WriteGeoTiff(tif, tiff), "");
    const std::string gsbName = (Data() / "NTV2_USER.gsb").string();

    // Entry returns a reference into a temporary report. Storing it as a Json value copies the
    // entry before the temporary is destroyed at the end of the statement.
    const Json before = Entry(Json::parse(RunCli({"check", Base(), "--datum", "NTV2_USER", "--json"}).out), "NTV2_USER");
    EXPECT_FALSE(before.at("usable").get<bool>());
    // The file the datum reads comes first and is missing; the GeoTIFF beside it comes second and
    // is present.
    ASSERT_EQ(before.at("files").size(), 2u) << before.dump();
    EXPECT_EQ(before.at("files")[0].at("path"), gsbName);
    EXPECT_FALSE(before.at("files")[0].at("present").get<bool>());
    EXPECT_EQ(before.at("files")[1].at("path"), tif);
    EXPECT_TRUE(before.at("files")[1].at("present").get<bool>());
    const std::string hint = before.at("hint");
    const std::size_t at = hint.find("cp ");
    ASSERT_NE(at, std::string::npos) << hint;
    const std::string command = hint.substr(at, hint.find("; ", at) - at);
    // The paths are quoted so that a folder name with blanks stays one argument in the shell.
    EXPECT_EQ(command, "cp '" + tif + "' '" + gsbName + "'");
    ASSERT_EQ(std::system(("(" + command + ") >/dev/null 2>&1").c_str()), 0) << command;

    const Json after = Entry(Json::parse(RunCli({"check", Base(), "--datum", "NTV2_USER", "--json"}).out), "NTV2_USER");
    EXPECT_TRUE(after.at("usable").get<bool>()) << after.dump();
    EXPECT_EQ(after.at("status"), "DATUM_OK");
    // The .tif is still in the folder, but once the file the datum reads is there, only that one
    // is listed.
    ASSERT_EQ(after.at("files").size(), 1u);
    EXPECT_TRUE(after.at("files")[0].at("present").get<bool>());
    EXPECT_TRUE(after.at("hint").is_null()) << after.dump();
}

TEST_F(CheckCommandTest, RefusesABaseThatIsNoFolderAndAnUnknownDatum) {
    // A base that is no folder gives status 1, while a datum name the program does not know gives
    // 2, the status of the wrong arguments tested below.
    const auto missing = RunCli({"check", Base() + "/nowhere"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("is not a folder"), std::string::npos) << missing.err;
    EXPECT_EQ(RunCli({"check", Base(), "--datum", "No Such Datum"}).status, 2);
}

TEST_F(CheckCommandTest, GridCommandsAsAUserRunsThem) {
    const std::string source = base_.WriteFile("work/grid.gsb", Ntv2Bytes()).string();
    // The output takes the name that NZGD49 reads in the data folder, so the check further down
    // tests the converted file itself.
    const std::string out = (Data() / "nzgd2kgrid9911.dff").string();
    std::filesystem::create_directories(Data());

    // nzgd49 is given seven comma-separated parameters here; the table below expects a list of
    // three to be refused with status 2.
    const auto converted = RunCli({"grid", "convert", source, out, "--to", "nzgd49", "--parameters",
                                   "59.47,-5.04,187.44,-0.47,0.1,-1.024,-4.5993e-06"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("wrote " + out), std::string::npos) << converted.out;
    EXPECT_TRUE(converted.err.empty()) << "a pipe is no terminal: no progress; " << converted.err;

    const auto info = RunCli({"grid", "info", out, "--json"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(Json::parse(info.out).at("status"), "DATUM_OK");
    EXPECT_EQ(RunCli({"check", Base(), "--datum", "NZGD49"}).status, 0);

    struct Usage {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    // Status 2 goes with arguments that are refused, and 1 with well-formed commands that fail on
    // their input. The conversions expected to fail with 1 write to a new name, because out
    // already exists from the conversion above.
    const Usage usage[] = {
        {{"grid", "convert", source, out, "--to", "nope"}, 2, "--to"},
        {{"grid", "convert", source, out, "--to", "ntv2", "--global", "source"}, 2, "does not apply to ntv2"},
        {{"grid", "convert", source, out, "--to", "nzgd49", "--parameters", "1,2,3"}, 2, "--parameters"},
        {{"grid", "convert", source + ".missing", out + ".new", "--to", "nzgd49"}, 1, "nothing written"},
        {{"grid", "convert", std::string(DATUMSHIFT_PROJ_DATA_DIR) + "/ntf_r93.gsb", out + ".new", "--to",
          "grid-correction"}, 1, "choose with --global source (NTF) or --global target (RGF93)"},
        {{"grid", "info", source + ".missing"}, 1, ""},
        {{"grid"}, 2, ""},
    };
    for (const Usage& u : usage) {
        SCOPED_TRACE(::testing::PrintToString(u.args));
        const auto r = RunCli(u.args);
        EXPECT_EQ(r.status, u.status) << r.err;
        EXPECT_NE(r.err.find(u.err), std::string::npos) << r.err;
    }
    // Neither failed conversion may leave a file behind, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(out + ".new"));

    const auto help = RunCli({"grid", "convert", "--help"});
    EXPECT_EQ(help.status, 0);
    // Each family name that --to can take in these tests must be in the help, as must the section
    // on exit statuses.
    for (const char* family : {"grid-correction", "nzgd49", "pl-etrf2000", "rdnap2018", "container-ntv2", "ntv2",
                               "nadcon", "Exit status"}) {
        EXPECT_NE(help.out.find(family), std::string::npos) << family;
    }
    const auto gridHelp = RunCli({"grid", "--help"});
    EXPECT_NE(gridHelp.out.find("info"), std::string::npos);
    EXPECT_NE(gridHelp.out.find("convert"), std::string::npos);
}

}  // namespace
}  // namespace datumshift
