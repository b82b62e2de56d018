// The datumshift command-line program: its point reader and conversion chains directly, and the
// built binary run as a user runs it, with an empty base folder.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../tools/coordinate_chain.h"
#include "../tools/point_text.h"
#include "datums/closed_form/amersfoort_datum.h"
#include "support/dff_fixtures.h"
#include "support/gsb_writer.h"
#include "support/hand_geodesy.h"
#include "support/temp_dir.h"

namespace datumshift::cli {
namespace {

// ---------------------------------------------------------------------------------------------
// Point lines

struct LineCase {
    const char* text;
    LineKind kind;
    std::array<double, 3> values;
    bool comma;
    const char* errorPart;  // part of the message, for errors
};

TEST(PointText, ReadsAndRefusesLines) {
    const LineCase cases[] = {
        {"", LineKind::kPassThrough, {}, false, ""},
        {" \t ", LineKind::kPassThrough, {}, false, ""},
        {"# 1 2 3", LineKind::kPassThrough, {}, false, ""},
        {"   # indented comment", LineKind::kPassThrough, {}, false, ""},
        {"1 2 3", LineKind::kPoint, {1, 2, 3}, false, ""},
        {"\t-1.5\t2e3\t+3\r", LineKind::kPoint, {-1.5, 2000, 3}, false, ""},
        {"52.1,5.3,40", LineKind::kPoint, {52.1, 5.3, 40}, true, ""},
        {" 52.1 , -5.3 ,  40 ", LineKind::kPoint, {52.1, -5.3, 40}, true, ""},
        {"1 2", LineKind::kError, {}, false, "expected 3 numbers, found 2"},
        {"1 2 3 4", LineKind::kError, {}, false, "expected 3 numbers, found 4"},
        {"1,,2,3", LineKind::kError, {}, false, "empty field"},
        {",1,2,3", LineKind::kError, {}, false, "starts with a comma"},
        {"1,2,3,", LineKind::kError, {}, false, "ends with a comma"},
        {"1 x 3", LineKind::kError, {}, false, "number 2: \"x\" is not a number"},
        {"1 2 3m", LineKind::kError, {}, false, "\"3m\" is not a number"},
        {"nan 2 3", LineKind::kError, {}, false, "not a finite number"},
        {"1 inf 3", LineKind::kError, {}, false, "not a finite number"},
        {"1 2 1e999", LineKind::kError, {}, false, "out of range"},
        {"1 2 ++3", LineKind::kError, {}, false, "not a number"},
        {"1 2 3\x01", LineKind::kError, {}, false, "\"3\\x01\" is not a number"},
        {"52,1 5", LineKind::kError, {}, false, "partly by commas, partly by blanks"},
        {"1 2, 3", LineKind::kError, {}, false, "read with --decimal-comma"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedLine parsed = ParsePointLine(c.text);
        ASSERT_EQ(parsed.kind, c.kind) << parsed.error;
        if (c.kind == LineKind::kPoint) {
            EXPECT_EQ(parsed.values, c.values);
            EXPECT_EQ(parsed.commaSeparated, c.comma);
        }
        if (c.kind == LineKind::kError) {
            EXPECT_NE(parsed.error.find(c.errorPart), std::string::npos) << parsed.error;
        }
    }
}

TEST(PointText, FormatsNumbersThatReadBackExactly) {
    for (const double v : {0.1, -0.0, 3903453.1479613483, 52.15616055555555, 1e-300, -1.7976931348623157e308,
                           0.017453292519943295}) {
        const std::string text = FormatNumber(v);
        const ParsedLine back = ParsePointLine(text + " 0 0");
        ASSERT_EQ(back.kind, LineKind::kPoint) << text;
        EXPECT_EQ(std::signbit(back.values[0]), std::signbit(v));
        EXPECT_EQ(back.values[0], v) << text;
    }
    EXPECT_EQ(FormatPoint({1.5, -2, 3}, false), "1.5 -2 3");
    EXPECT_EQ(FormatPoint({1.5, -2, 3}, true), "1.5, -2, 3");
}

// ---------------------------------------------------------------------------------------------
// Conversion chains

// The conversions of the two kinds of chain, and a table of expected chains.
const Step kToXyz{StepKind::kGlobalGeodeticToCartesian, 0};
const Step kToLlh{StepKind::kGlobalCartesianToGeodetic, 0};
const Step kD0{StepKind::kDatum, 0}, kD1{StepKind::kDatum, 1}, kD2{StepKind::kDatum, 2}, kD3{StepKind::kDatum, 3};

struct ChainCase {
    CoordinateKind from, to;
    std::vector<Step> steps;
};

void ExpectChains(const std::vector<ChainCase>& cases, GeodeticChain link) {
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(std::string(CoordinateKindName(c.from)) + " -> " + CoordinateKindName(c.to));
        const Chain chain = PlanChain(c.from, c.to, link);
        ASSERT_EQ(chain.count, c.steps.size());
        for (std::size_t i = 0; i < chain.count; ++i) {
            EXPECT_TRUE(chain.steps[i] == c.steps[i]) << i;
        }
    }
}

TEST(CoordinateChain, WalksFromEveryKindToEveryOther) {
    using K = CoordinateKind;
    ExpectChains({
                     {K::kGlobalLlh, K::kGlobalXyz, {kToXyz}},
                     {K::kGlobalLlh, K::kLocalXyz, {kToXyz, kD0}},
                     {K::kGlobalLlh, K::kLocalLlh, {kToXyz, kD0, kD3}},
                     {K::kGlobalXyz, K::kGlobalLlh, {kToLlh}},
                     {K::kGlobalXyz, K::kLocalXyz, {kD0}},
                     {K::kGlobalXyz, K::kLocalLlh, {kD0, kD3}},
                     {K::kLocalXyz, K::kGlobalXyz, {kD1}},
                     {K::kLocalXyz, K::kGlobalLlh, {kD1, kToLlh}},
                     {K::kLocalXyz, K::kLocalLlh, {kD3}},
                     {K::kLocalLlh, K::kLocalXyz, {kD2}},
                     {K::kLocalLlh, K::kGlobalXyz, {kD2, kD1}},
                     {K::kLocalLlh, K::kGlobalLlh, {kD2, kD1, kToLlh}},
                     {K::kLocalLlh, K::kLocalLlh, {}},
                 },
                 GeodeticChain::kThroughLocalCartesian);
    // A direction is the one-step chain between its two kinds.
    for (int d = 0; d < 4; ++d) {
        const auto [from, to] = DirectionKinds(d);
        const Chain chain = PlanChain(from, to);
        ASSERT_EQ(chain.count, 1u);
        EXPECT_TRUE(chain.steps[0] == (Step{StepKind::kDatum, d}));
    }
}

TEST(CoordinateChain, ParsesDirectionsAndKinds) {
    EXPECT_EQ(ParseDirection("global-to-local"), 0);
    EXPECT_EQ(ParseDirection("local-to-global"), 1);
    EXPECT_EQ(ParseDirection("local-geodetic-to-cartesian"), 2);
    EXPECT_EQ(ParseDirection("local-cartesian-to-geodetic"), 3);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(ParseDirection(std::to_string(d)), d);
    }
    for (const char* bad : {"4", "-1", "7", "", "00", "Global-To-Local"}) {
        EXPECT_FALSE(ParseDirection(bad).has_value()) << bad;
    }
    for (const CoordinateKind kind : kAllCoordinateKinds) {
        EXPECT_EQ(ParseCoordinateKind(CoordinateKindName(kind)), kind);
    }
    EXPECT_FALSE(ParseCoordinateKind("llh").has_value());
}

// ---------------------------------------------------------------------------------------------
// The program

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;

    std::vector<std::string> OutLines() const {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
};

std::string ShellQuote(const std::string& arg) {
    std::string q = "'";
    for (const char c : arg) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CliTest : public ::testing::Test {
protected:
    RunResult Run(const std::vector<std::string>& args, const std::string& input = "") const {
        const auto in = scratch_.WriteText("in.txt", input);
        const auto out = scratch_.Path() / "out.txt";
        const auto err = scratch_.Path() / "err.txt";
        std::string command = ShellQuote(DATUMSHIFT_CLI_PATH);
        for (const std::string& arg : args) {
            command += ' ';
            command += ShellQuote(arg);
        }
        command += " <" + ShellQuote(in.string()) + " >" + ShellQuote(out.string()) + " 2>" +
                   ShellQuote(err.string());
        const int raw = std::system(command.c_str());
        RunResult result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = ReadFile(out);
        result.err = ReadFile(err);
        return result;
    }

    // Registered names, from `datumshift list --json`.
    std::vector<std::string> RegisteredNames() const {
        const RunResult r = Run({"list", "--json"});
        std::vector<std::string> names;
        for (const auto& item : nlohmann::json::parse(r.out)) {
            names.push_back(item.at("name").get<std::string>());
        }
        return names;
    }

    bool IsRegistered(const std::string& name) const {
        const std::vector<std::string> names = RegisteredNames();
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    // The three numbers of an output line.
    static std::array<double, 3> Numbers(const std::string& line) {
        const ParsedLine parsed = ParsePointLine(line);
        EXPECT_EQ(parsed.kind, LineKind::kPoint) << line;
        return parsed.values;
    }

    test::DataFolderFixture base_;
    test::TempDir scratch_;
};

TEST_F(CliTest, CommandLineHabits) {
    const RunResult help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("transform"), std::string::npos);
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);

    const RunResult version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("datumshift ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("\nvector kernels: "), std::string::npos) << version.out;

    const std::vector<std::string> usageErrors[] = {
        {},
        {"nosuchcommand"},
        {"transform"},
        {"transform", "Amersfoort2008", "--direction", "7"},
        {"transform", "Amersfoort2008", "--direction", "-1"},
        {"transform", "Amersfoort2008", "--from", "global-llh"},
        {"transform", "Amersfoort2008", "--from", "global-llh", "--to", "wgs"},
        {"transform", "Amersfoort2008", "--direction", "0", "--from", "global-xyz", "--to", "local-xyz"},
    };
    for (const auto& args : usageErrors) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err.rfind("datumshift: ", 0), 0u) << r.err;
    }
}

TEST_F(CliTest, UnknownDatumIsNamedAndExitsWithTwo) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", "NoSuchDatum"},
          std::vector<std::string>{"transform", "NoSuchDatum", "--direction", "0", "1", "2", "3"}}) {
        const RunResult r = Run(args, "1 2 3\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find("unknown datum \"NoSuchDatum\""), std::string::npos) << r.err;
    }
}

TEST_F(CliTest, ListShowsEveryDatumWithStatusAndFile) {
    const RunResult table = Run({"list"});
    ASSERT_EQ(table.status, 0) << table.err;
    const std::vector<std::string> lines = table.OutLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().rfind("NAME", 0), 0u);
    EXPECT_NE(lines.front().find("STATUS"), std::string::npos);
    EXPECT_NE(lines.front().find("DATA FILE"), std::string::npos);

    const RunResult json = Run({"list", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json items = nlohmann::json::parse(json.out);
    ASSERT_TRUE(items.is_array());
    // Header, one row per datum, the count.
    EXPECT_EQ(lines.size(), items.size() + 2);
    EXPECT_EQ(lines.back(), std::to_string(items.size()) + (items.size() == 1 ? " datum" : " datums"));
    const std::string dataFolder = (base_.BaseDir() / "datums").string() + "/";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        const std::string name = item.at("name");
        const std::string status = item.at("status");
        SCOPED_TRACE(name);
        // Every row of the table names the datum and its status.
        EXPECT_EQ(lines[i + 1].rfind(name, 0), 0u) << lines[i + 1];
        EXPECT_NE(lines[i + 1].find(" " + status + " "), std::string::npos) << lines[i + 1];
        // Container datums report their container's status when it cannot be opened.
        EXPECT_TRUE(status.rfind("DATUM_", 0) == 0 || status.rfind("CONTAINER_", 0) == 0 ||
                    status.rfind("0x", 0) == 0)
            << status;
        // With an empty base folder, a datum that reads a file looks for it in the data folder.
        if (!item.at("data_file").is_null()) {
            EXPECT_EQ(item.at("data_file").get<std::string>().rfind(dataFolder, 0), 0u);
        }
    }
    // The datums that need no data are ready and read no file.
    for (const std::string name : {"Amersfoort2004", "Amersfoort2008", "Soldner Netz88", "S_JTSK", "S_JTSK05",
                                   "SJTSK_SK", "Ireland1965", "BT68(SABAH)", "BT68(SARAWAK)", "MRT48",
                                   "GDM2009", "GDM2006"}) {
        SCOPED_TRACE(name);
        const auto it = std::find_if(items.begin(), items.end(),
                                     [&name](const nlohmann::json& item) { return item.at("name") == name; });
        ASSERT_NE(it, items.end());
        EXPECT_EQ(it->at("status"), "DATUM_OK");
        EXPECT_TRUE(it->at("data_file").is_null());
    }
}

// A datum that needs no data.
constexpr const char* kClosedForm = "Amersfoort2008";

TEST_F(CliTest, PassesCommentsThroughAndReportsBadLinesByNumber) {
    ASSERT_TRUE(IsRegistered(kClosedForm));
    const std::string input =
        "# header\n"
        "3904046.173 368161.312 5013449.051\n"
        "\n"
        "1 2\n"
        "   \n"
        "3904046.173,368161.312,5013449.051\n"
        "abc 1 2";  // no final newline
    const RunResult r = Run({"transform", "amersfoort2008", "--direction", "global-to-local"}, input);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = r.OutLines();
    ASSERT_EQ(lines.size(), 7u) << r.out;
    EXPECT_EQ(lines[0], "# header");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "# error: line 4: expected 3 numbers, found 2");
    EXPECT_EQ(lines[4], "   ");
    EXPECT_EQ(lines[6].rfind("# error: line 7: ", 0), 0u) << lines[6];
    // The good lines were transformed, the comma-separated one answered with commas: the global
    // pivot lands on the local pivot (3903453.148, 368135.313, 5012970.305).
    EXPECT_NE(lines[5].find(','), std::string::npos);
    for (const std::string& line : {lines[1], lines[5]}) {
        const auto v = Numbers(line);
        EXPECT_NEAR(v[0], 3903453.148, 0.002);
        EXPECT_NEAR(v[1], 368135.313, 0.002);
        EXPECT_NEAR(v[2], 5012970.305, 0.002);
    }
    EXPECT_NE(r.err.find("line 4: expected 3 numbers"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("line 7: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 of 4 points failed"), std::string::npos) << r.err;

    // All good: status 0, nothing on standard error.
    const RunResult good = Run({"transform", kClosedForm, "-d", "0"}, "# only\n1 2 3\n");
    EXPECT_EQ(good.status, 0);
    EXPECT_TRUE(good.err.empty()) << good.err;
    EXPECT_EQ(good.OutLines().size(), 2u);
}

// The identity columns and --at; facts checked against proj.db in datum_identity_test.
TEST_F(CliTest, ListAndInfoShowTheIdentityAndListAtKeepsTheDatumsAtThePoint) {
    const RunResult at = Run({"list", "--at", "52.1, 5.3", "--json"});
    ASSERT_EQ(at.status, 0) << at.err;
    std::vector<std::string> names;
    for (const auto& item : nlohmann::json::parse(at.out)) {
        names.push_back(item.at("name"));
        EXPECT_EQ(item.at("epsg"), 4289);
        EXPECT_EQ(item.at("country"), "Netherlands");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Amersfoort2004", "Amersfoort2008", "RDCON2018", "RDNAP2018"}));
    // Attu, west of the antimeridian, is in Alaska's area; nothing is at the South Pole.
    const RunResult attu = Run({"list", "--at", "52.9,173.2"});
    EXPECT_NE(attu.out.find("AK27 "), std::string::npos) << attu.out;
    EXPECT_EQ(Run({"list", "--at", "-90,0"}).OutLines().back(), "0 datums");
    for (const std::string bad : {"52.1", "91,5", "a,b", "52.1,5.3,1"}) {
        EXPECT_EQ(Run({"list", "--at", bad}).status, 2) << bad;
    }
    const RunResult table = Run({"list"});
    EXPECT_NE(table.OutLines().front().find("EPSG"), std::string::npos);
    EXPECT_NE(table.OutLines().front().find("COUNTRY"), std::string::npos);

    const nlohmann::json dhdn = nlohmann::json::parse(Run({"info", "dhdn90", "--json"}).out);
    EXPECT_EQ(dhdn.at("epsg"), 4314);
    EXPECT_EQ(dhdn.at("transformations"), nlohmann::json::array({15948}));
    EXPECT_EQ(dhdn.at("area").at("east"), 15.04);
    const nlohmann::json user = nlohmann::json::parse(Run({"info", "NTV2_USER", "--json"}).out);
    EXPECT_TRUE(user.at("epsg").is_null());
    EXPECT_TRUE(user.at("area").is_null());
    EXPECT_EQ(dhdn.at("global_epsg"), 4258);
    EXPECT_EQ(nlohmann::json::parse(Run({"info", "NZGD49", "--json"}).out).at("global_epsg"), 4167);
    const RunResult text = Run({"info", "S_JTSK"});
    EXPECT_NE(text.out.find("EPSG:4156 (S-JTSK"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Global CRS:        EPSG:4258 (ETRS89, geographic 2D; WGS 84 as well)"), std::string::npos);
    EXPECT_NE(Run({"info", "NAD27"}).out.find("Global CRS:        EPSG:4269 (NAD83, geographic 2D; not WGS 84)"),
              std::string::npos);
    EXPECT_NE(text.out.find("Czechia: south 48.58, north 51.06, west 12.09, east 18.86"), std::string::npos);
}

// Points outside the area of use are transformed with one warning per run that counts them, at
// the geodetic end of the run.
TEST_F(CliTest, PointsOutsideTheAreaOfUseAreCountedInOneWarning) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string warning;  // empty: none
    } cases[] = {
        {{"--from", "global-llh", "--to", "local-llh"}, "52.1 5.3 0\n", ""},
        {{"--from", "global-llh", "--to", "local-llh"}, "-52.1 5.3 0\n52.1 5.3 0\n-52.1 5.3 0\n",
         "2 of 3 points lie outside the area of use of datum \"Amersfoort2008\""},
        {{"--from", "local-llh", "--to", "global-xyz", "--order", "lon-lat"}, "52.1 5.3 0\n",
         "1 of 1 point lies outside"},
        {{"--from", "global-llh", "--to", "local-llh", "--radians"}, "0.9093 0.0925 0\n", ""},
        // Cartesian in, geodetic out: counted on the results.
        {{"--from", "global-xyz", "--to", "local-llh"}, "3904046.178 368161.317 5013449.058\n1 2 3\n",
         "1 of 2 points lies outside"},
        {{"--from", "global-xyz", "--to", "local-xyz"}, "1 2 3\n", ""},
        // A projected end is not latitude/longitude: the other end is checked.
        {{"--from", "EPSG:28992", "--to", "global-llh"}, "155000 -463000 0\n", "1 of 1 point lies outside"},
        {{"--from", "EPSG:28992", "--to", "global-llh"}, "155000 463000 0\n", ""},
        {{"--from", "global-llh", "--to", "EPSG:28992"}, "-52.1 5.3 0\n", "1 of 1 point lies outside"},
        // Not between the two sides: the datum's transformation is not used.
        {{"--from", "global-xyz", "--to", "global-llh"}, "1 2 6378137\n", ""},
        {{"-d", "3"}, "1 2 6378137\n", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"transform", kClosedForm};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = Run(args, c.input);
        SCOPED_TRACE(c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.OutLines().size(), static_cast<std::size_t>(std::count(c.input.begin(), c.input.end(), '\n')));
        if (c.warning.empty()) {
            EXPECT_EQ(r.err.find("area of use"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("area of use"), r.err.rfind("area of use")) << "one warning: " << r.err;
        }
    }
}

TEST_F(CliTest, ChainsTheGlobalFrameAndTheDatumDirections) {
    ASSERT_TRUE(IsRegistered(kClosedForm));
    const double latDeg = 52.0, lonDeg = 5.0, h = 43.0;
    const double phi = 52.0 * 0.017453292519943295, lam = 5.0 * 0.017453292519943295;
    const test::Xyz hand = test::HandGeodeticToCartesian(test::kGrs1980.a, test::kGrs1980.E2(), phi, lam, h);
    const test::Xyz handWest =
        test::HandGeodeticToCartesian(test::kGrs1980.a, test::kGrs1980.E2(), -phi, -lam, -h);

    const RunResult xyz = Run({"transform", kClosedForm, "--from", "global-llh", "--to", "global-xyz",
                               "52", "5", "43"});
    ASSERT_EQ(xyz.status, 0) << xyz.err;
    const auto g = Numbers(xyz.out);
    EXPECT_NEAR(g[0], hand.x, 1e-6);
    EXPECT_NEAR(g[1], hand.y, 1e-6);
    EXPECT_NEAR(g[2], hand.z, 1e-6);

    // The same in radians.
    const RunResult rad = Run({"transform", kClosedForm, "--radians", "--from", "global-llh", "--to",
                               "global-xyz", FormatNumber(phi) + "," + FormatNumber(lam) + ",43"});
    ASSERT_EQ(rad.status, 0) << rad.err;
    const auto gr = Numbers(rad.out);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(gr[i], g[i], 1e-6);
    }

    // global-llh -> local-llh is GRS 1980, direction 0, direction 3; the steps run one by one
    // through the program give the same numbers, since every output is written in full.
    const RunResult chained = Run({"transform", kClosedForm, "--from", "global-llh", "--to", "local-llh"},
                                  "52 5 43\n");
    ASSERT_EQ(chained.status, 0) << chained.err;
    const RunResult local = Run({"transform", kClosedForm, "--direction", "0"}, xyz.out);
    const RunResult geodetic = Run({"transform", kClosedForm, "--direction", "3"}, local.out);
    ASSERT_EQ(geodetic.status, 0) << geodetic.err;
    EXPECT_EQ(Numbers(chained.out), Numbers(geodetic.out));
    // Bessel latitudes differ from GRS 1980 ones by seconds, not degrees.
    const auto l = Numbers(chained.out);
    EXPECT_NEAR(l[0], latDeg, 0.01);
    EXPECT_NEAR(l[1], lonDeg, 0.01);

    // Negative numbers as arguments are values, not options.
    const RunResult west = Run({"transform", kClosedForm, "--from", "global-llh", "--to", "global-xyz",
                                "-52", "-5", "-43"});
    ASSERT_EQ(west.status, 0) << west.err;
    const auto gw = Numbers(west.out);
    EXPECT_NEAR(gw[0], handWest.x, 1e-6);
    EXPECT_NEAR(gw[1], handWest.y, 1e-6);
    EXPECT_NEAR(gw[2], handWest.z, 1e-6);
}

TEST_F(CliTest, ChainsLocalGeodeticToGlobalThroughAPolynomialDatum) {
    // Ireland1965 keeps its Cartesian coordinates in the global frame and corrects latitude and
    // longitude in directions 2 and 3. At 53.5 N, 7.7 W both polynomials reduce to their constant
    // terms: +0.763" in latitude and -2.81" in longitude; the height passes through.
    const RunResult r = Run({"transform", "ireland1965", "--from", "local-llh", "--to", "global-llh"},
                            "53.5 -7.7 100\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto v = Numbers(r.out);
    EXPECT_NEAR(v[0], 53.5 + 0.763 / 3600.0, 1e-9);
    EXPECT_NEAR(v[1], -7.7 - 2.81 / 3600.0, 1e-9);
    EXPECT_NEAR(v[2], 100.0, 1e-6);

    // And back again, through direction 3's iteration.
    const RunResult back = Run({"transform", "Ireland1965", "--from", "global-llh", "--to", "local-llh"}, r.out);
    ASSERT_EQ(back.status, 0) << back.err;
    const auto b = Numbers(back.out);
    EXPECT_NEAR(b[0], 53.5, 1e-9);
    EXPECT_NEAR(b[1], -7.7, 1e-9);
    EXPECT_NEAR(b[2], 100.0, 1e-6);
}

// A datum that refused its file says why, as a line of its own and as the JSON field "reason";
// one that needs no data has nothing to add to its status.
TEST_F(CliTest, InfoShowsWhyADatumRefusedItsFile) {
    test::GsbSubGrid g;  // 2 rows x 2 columns
    g.gsCount = 5;
    g.nodesWritten = 4;
    test::GsbFile file;
    file.systemF = "ED50";
    file.subGrids = {g};
    base_.Dir().WriteFile("datums/NTV2SPAIN.gsb", test::WriteGsb(file));
    const std::string why = "sub-grid 1 of 1 (SUB): GS_COUNT 5 does not match 2 rows x 2 columns (4 nodes)";

    const RunResult text = Run({"info", "ntv2spain"});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> lines = text.OutLines();
    const auto status = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& line) { return line.rfind("Status:", 0) == 0; });
    ASSERT_NE(status, lines.end()) << text.out;
    EXPECT_NE(status->find("DATUM_E_DATA_INVALID (not usable)"), std::string::npos) << *status;
    ASSERT_NE(status + 1, lines.end());
    EXPECT_EQ(*(status + 1), "Reason:            " + why);

    const RunResult json = Run({"info", "NTV2SPAIN", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json item = nlohmann::json::parse(json.out);
    EXPECT_EQ(item.at("status"), "DATUM_E_DATA_INVALID");
    EXPECT_EQ(item.at("reason"), why);

    EXPECT_TRUE(nlohmann::json::parse(Run({"info", kClosedForm, "--json"}).out).at("reason").is_null());
    EXPECT_EQ(Run({"info", kClosedForm}).out.find("Reason:"), std::string::npos);

    // A data file the datum refuses, or that does not load: its status and why, and that file.
    const std::string missing = (base_.Dir().Path() / "missing.gsb").string();
    const std::string other = base_.Dir().WriteFile("other.gsb", test::WriteGsb(file)).string();
    struct Case { const char* datum; std::string file; const char* status; std::string reason; };
    const Case cases[] = {
        {"NTV2_USER", missing, "DATUM_E_DATA_MISSING", "cannot open " + missing + " (no such file or directory)"},
        {"NTV2SPAIN", other, "DATUM_E_FAIL",
         other + " is refused: datum \"NTV2SPAIN\" reads only its own file, " +
             (base_.Dir().Path() / "datums" / "NTV2SPAIN.gsb").string()},
    };
    for (const Case& c : cases) {
        const nlohmann::json given = nlohmann::json::parse(Run({"info", c.datum, "--data-file", c.file, "--json"}).out);
        EXPECT_EQ(given.at("status"), c.status) << c.datum;
        EXPECT_EQ(given.at("reason"), c.reason) << c.datum;
        EXPECT_EQ(given.at("data_file"), c.file) << c.datum;
    }
}

// An unknown name is answered with the registered names closest to it, nearest first, and with
// none when nothing is close.
TEST_F(CliTest, UnknownDatumSuggestsTheClosestNames) {
    struct SuggestionCase {
        const char* typed;
        const char* suggestions;  // the expected text between "unknown datum ..." and ";", or ""
    };
    const SuggestionCase cases[] = {
        {"amersfort2008", " (did you mean \"Amersfoort2008\" or \"Amersfoort2004\"?)"},
        {"S-JTSK", " (did you mean \"S_JTSK\"?)"},
        {"gda94", " (did you mean \"GDA94(2020)_CON\", \"GDA94(2020)_CON_CHRI\" or \"GDA94(2020)_CON_COCO\"?)"},
        {"ntv2user", " (did you mean \"NTV2_USER\"?)"},
        {"dhdn", " (did you mean \"DHDN90\"?)"},
        {"rd", " (did you mean \"RDCON2018\" or \"RDNAP2018\"?)"},
        {"NoSuchDatum", ""},
        {"foo", ""},
    };
    for (const SuggestionCase& c : cases) {
        SCOPED_TRACE(c.typed);
        const RunResult r = Run({"info", c.typed});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty());
        const std::string expected = std::string("datumshift: unknown datum \"") + c.typed + "\"" + c.suggestions +
                                     "; run 'datumshift list' to see the registered datums\n";
        EXPECT_EQ(r.err, expected);
    }
    // transform says the same.
    const RunResult t = Run({"transform", "Amersfoort2O08", "-d", "0", "1", "2", "3"});
    EXPECT_EQ(t.status, 2);
    EXPECT_NE(t.err.find("(did you mean \"Amersfoort2008\" or \"Amersfoort2004\"?)"), std::string::npos) << t.err;
}

// info names the ellipsoid a datum computes on from its defining values, for built-in datums of
// every family: S-JTSK, Amersfoort and Soldner are Bessel 1841 datums, the Malaysian sets
// Everest 1830 ones, NTF is on Clarke 1880 (IGN), NAD 27 on Clarke 1866, NZGD49 on
// International 1924.
TEST_F(CliTest, InfoNamesTheEllipsoidsADatumComputesOn) {
    struct EllipsoidCase {
        const char* datum;
        const char* local;
        const char* height;  // null: no height ellipsoid of its own
    };
    const EllipsoidCase cases[] = {
        {"Amersfoort2008", "Bessel 1841", nullptr},
        {"S_JTSK", "Bessel 1841", nullptr},
        {"Soldner Netz88", "Bessel 1841", nullptr},
        {"MRT48", "Everest 1830 (modified)", nullptr},
        {"BT68(SABAH)", "Everest 1830 (1967 definition)", nullptr},
        {"Ireland1965", "GRS 1980", nullptr},
        {"GDM2009", "GRS 1980", nullptr},
        {"NTFgrille", "Clarke 1880 (IGN)", nullptr},
        {"NAD27", "GRS 1980", "Clarke 1866"},
        {"NZGD49", "WGS 84", "International 1924"},
        {"DHDN90", "GRS 1980", nullptr},
    };
    for (const EllipsoidCase& c : cases) {
        SCOPED_TRACE(c.datum);
        const RunResult r = Run({"info", c.datum, "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json used = nlohmann::json::parse(r.out).at("ellipsoids_used");
        ASSERT_EQ(used.size(), c.height != nullptr ? 2u : 1u) << used.dump();
        EXPECT_EQ(used[0].at("role"), "local");
        EXPECT_EQ(used[0].at("name"), c.local);
        if (c.height != nullptr) {
            EXPECT_EQ(used[1].at("role"), "height");
            EXPECT_EQ(used[1].at("name"), c.height);
        }
    }

    // The text form, and the Amersfoort pivot as published (52.156160556 N, 5.387638889 E).
    const RunResult text = Run({"info", "Amersfoort2008"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\nLocal ellipsoid:   Bessel 1841, a = 6377397.155 m, 1/f = 299.1528128\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\nParameters:\n  pivot latitude, longitude: 52.15616"), std::string::npos) << text.out;
    const nlohmann::json json = nlohmann::json::parse(Run({"info", "Amersfoort2008", "--json"}).out);
    const nlohmann::json& pivot = json.at("parameters").at(0);
    EXPECT_EQ(pivot.at("unit"), "degrees");
    EXPECT_NEAR(pivot.at("values").at(0).get<double>(), 52.156160556, 1e-9);
    EXPECT_NEAR(pivot.at("values").at(1).get<double>(), 5.387638889, 1e-9);
}

// A grid datum shows the area of the grid it loaded (longitudes east positive, whatever the file
// stores), its parameters from the file and the ellipsoid the file names; without its file it
// shows only what is built in.
TEST_F(CliTest, InfoShowsTheAreaAndParametersOfTheLoadedGrid) {
    const auto find = [](const nlohmann::json& parameters, const std::string& label) {
        for (const auto& p : parameters) {
            if (p.at("label") == label) return p;
        }
        ADD_FAILURE() << "no parameter " << label << " in " << parameters.dump();
        return nlohmann::json();
    };

    // Missing files: no area, and nothing read from a file.
    const nlohmann::json missing = nlohmann::json::parse(Run({"info", "NTV2SPAIN", "--json"}).out);
    EXPECT_EQ(missing.at("family"), "NTv2 grid");
    EXPECT_TRUE(missing.at("areas").empty());
    const nlohmann::json nz = nlohmann::json::parse(Run({"info", "NZGD49", "--json"}).out);
    EXPECT_TRUE(nz.at("areas").empty());
    EXPECT_EQ(find(nz.at("parameters"), "height shift (local to global) translation").at("values"),
              nlohmann::json::parse("[59.47, -5.04, 187.44]"));

    // An NTv2 grid over 50-51 N, 9-10 E: E_LONG is -36000" and W_LONG -32400" (positive west).
    test::GsbSubGrid g;
    g.sLat = 180000.0;
    g.nLat = 183600.0;
    g.eLong = -36000.0;
    g.wLong = -32400.0;
    g.latInc = 1800.0;
    g.longInc = 1800.0;
    test::GsbFile file;
    file.systemF = "ED50";
    file.subGrids = {g};
    base_.Dir().WriteFile("datums/NTV2SPAIN.gsb", test::WriteGsb(file));
    const nlohmann::json spain = nlohmann::json::parse(Run({"info", "NTV2SPAIN", "--json"}).out);
    ASSERT_EQ(spain.at("status"), "DATUM_OK") << spain.dump();
    ASSERT_EQ(spain.at("areas").size(), 1u);
    const nlohmann::json& area = spain.at("areas")[0];
    EXPECT_NEAR(area.at("south").get<double>(), 50.0, 1e-12);
    EXPECT_NEAR(area.at("north").get<double>(), 51.0, 1e-12);
    EXPECT_NEAR(area.at("west").get<double>(), 9.0, 1e-12);
    EXPECT_NEAR(area.at("east").get<double>(), 10.0, 1e-12);
    EXPECT_EQ(find(spain.at("parameters"), "sub-grids, of which roots").at("values"), nlohmann::json::parse("[1, 1]"));
    EXPECT_EQ(find(spain.at("parameters"), "sides").at("text"), "the target system is global, the source system local");
    EXPECT_EQ(spain.at("ellipsoids_used")[0].at("name"), "International 1924");
    const RunResult text = Run({"info", "NTV2SPAIN"});
    EXPECT_NE(text.out.find("\nArea:              grid (root sub-grids): south 50, north 51, west 9, east 10 (degrees)\n"),
              std::string::npos)
        << text.out;

    // A Germany MV container over 53-54 N, 11-12 E on the Krassowsky ellipsoid.
    const auto manifest = scratch_.WriteText("mv.json", R"({"keys": [
        {"name": "DatumParameters", "type": "f64", "values": [24.9, -126.4, -93.2, -0.063, -0.247, -0.041, 1.01e-6]},
        {"name": "Ellipsoid_A", "type": "f64", "value": 6378245.0},
        {"name": "Ellipsoid_F", "type": "f64", "value": 298.3},
        {"name": "Bounds_LatS", "type": "f64", "value": 53.0}, {"name": "Bounds_LatN", "type": "f64", "value": 54.0},
        {"name": "Bounds_LonW", "type": "f64", "value": 11.0}, {"name": "Bounds_LonE", "type": "f64", "value": 12.0},
        {"name": "LatStep", "type": "f64", "value": 0.5}, {"name": "LonStep", "type": "f64", "value": 1.0},
        {"name": "NLat", "type": "i32", "value": 3}, {"name": "NLon", "type": "i32", "value": 2},
        {"name": "DataDLat", "type": "f32", "grid": {"values": [0, 0, 0, 0, 0, 0]}},
        {"name": "DataDLon", "type": "f32", "grid": {"values": [0, 0, 0, 0, 0, 0]}}]})");
    ASSERT_EQ(Run({"dff", "pack", manifest.string(), (base_.DataDir() / "Germany MV RD_83.dff").string()}).status, 0);
    const nlohmann::json mv = nlohmann::json::parse(Run({"info", "Germany MV RD_83", "--json"}).out);
    ASSERT_EQ(mv.at("status"), "DATUM_OK") << mv.dump();
    EXPECT_EQ(mv.at("areas"), nlohmann::json::parse(
                                  R"([{"label": "grid", "south": 53.0, "north": 54.0, "west": 11.0, "east": 12.0,
                                       "unit": "degrees"}])"));
    EXPECT_EQ(find(mv.at("parameters"), "grid rows, columns").at("values"), nlohmann::json::parse("[3, 2]"));
    EXPECT_EQ(find(mv.at("parameters"), "height shift (local to global) translation").at("values"),
              nlohmann::json::parse("[24.9, -126.4, -93.2]"));
    EXPECT_EQ(find(mv.at("parameters"), "height shift (local to global) scale difference").at("values"),
              nlohmann::json::parse("[1.01e-6]"));
    EXPECT_EQ(mv.at("ellipsoids_used")[1].at("name"), "Krassowsky 1940");
}

}  // namespace
}  // namespace datumshift::cli

// ---------------------------------------------------------------------------------------------
// Where the program finds its data

namespace datumshift::cli {
namespace {

class CliDataFolderTest : public CliTest {
protected:
    // Runs `command` through the shell in `folder`, DATUMSHIFT_BASE_DIR unset and `bin` first on
    // PATH.
    RunResult RunIn(const std::filesystem::path& folder, const std::filesystem::path& bin,
                    const std::string& command) const {
        const auto out = scratch_.Path() / "out.txt";
        const auto err = scratch_.Path() / "err.txt";
        std::string line = "cd ";
        line += ShellQuote(folder.string());
        line += " && env -u DATUMSHIFT_BASE_DIR PATH=";
        line += ShellQuote(bin.string()) + ":\"$PATH\" ";
        line += command + " </dev/null >" + ShellQuote(out.string()) + " 2>" + ShellQuote(err.string());
        const int raw = std::system(line.c_str());
        RunResult result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = ReadFile(out);
        result.err = ReadFile(err);
        return result;
    }
};

TEST_F(CliDataFolderTest, FollowsTheRealProgramNeverTheCurrentFolder) {
    // A link to the program on PATH, and a current folder that has a "datums" folder of its own.
    const auto bin = scratch_.MakeDir("bin");
    std::filesystem::create_symlink(DATUMSHIFT_CLI_PATH, bin / "datumshift");
    const auto work = scratch_.MakeDir("work");
    scratch_.WriteText("work/datums/EGSA87.dff", "not a container");
    // The base folder is the parent of the folder that really holds the program.
    const std::string expected =
        std::filesystem::canonical(DATUMSHIFT_CLI_PATH).parent_path().parent_path().string() + "/datums/";

    const std::string invocations[] = {
        "datumshift list --json",                 // a bare name found through PATH
        "../bin/datumshift list --json",          // a relative path to the link
        ShellQuote((bin / "datumshift").string()) + " list --json",  // an absolute path to the link
        // argv[0] says something else entirely
        "bash -c 'exec -a /nowhere/datumshift datumshift list --json'",
    };
    for (const std::string& command : invocations) {
        SCOPED_TRACE(command);
        const RunResult r = RunIn(work, bin, command);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        std::size_t files = 0;
        for (const auto& item : nlohmann::json::parse(r.out)) {
            if (item.at("data_file").is_null()) {
                continue;
            }
            ++files;
            const std::string file = item.at("data_file");
            EXPECT_EQ(file.rfind(expected, 0), 0u) << file;
            if (item.at("name") == "EGSA87") {
                EXPECT_EQ(item.at("status"), "CONTAINER_E_FILE_NOT_FOUND") << "read ./datums";
            }
        }
        EXPECT_GT(files, 20u);
    }
}

TEST_F(CliDataFolderTest, SaysOnceWhenTheBaseFolderHasNoData) {
    const auto plainFile = scratch_.WriteText("a-file", "");
    const auto noData = scratch_.MakeDir("no-data");
    struct Case {
        std::string base;
        const char* problem;
    };
    const Case cases[] = {
        {(scratch_.Path() / "missing").string(), "which does not exist"},
        {plainFile.string(), "which is not a folder"},
        {noData.string(), "which has no \"datums\" folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        const test::ScopedEnv env("DATUMSHIFT_BASE_DIR", c.base);
        const RunResult r = Run({"transform", kClosedForm, "-d", "0"}, "1 2 3\n4 5 6\n7 8 9\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.OutLines().size(), 3u);
        std::string expected = "datumshift: DATUMSHIFT_BASE_DIR names \"";
        expected += c.base + "\", " + c.problem + ": the datums that read data files find none\n";
        EXPECT_EQ(r.err, expected);
    }
}


// ---------------------------------------------------------------------------------------------
// Every datum's chain between global and local geodetic coordinates, both ways, against hand
// arithmetic with the published parameters

using test::ClosedFromXyz;
using test::ClosedToXyz;
using test::EllipsoidParams;
using test::Llh;
using test::Xyz;

// A seven-parameter set in the coordinate frame convention, rotations in arc-seconds.
struct Seven {
    Xyz t, r;
    double s;
};
Xyz Shift(const Seven& p, const Xyz& in) { return test::HandCoordinateFrameShift(p.t, p.r, p.s, in); }
Xyz Minus(const Xyz& p, const Xyz& q) { return {p.x - q.x, p.y - q.y, p.z - q.z}; }

constexpr double kArcSecondsPerRadian = 206264.80624709636;
constexpr EllipsoidParams kBessel{6377397.155, 299.1528128};
constexpr EllipsoidParams kEverestBorneo{6377298.556, 300.8017};
constexpr EllipsoidParams kEverestPeninsular{6377304.063, 300.8017};
// S-JTSK's published e² = 0.00667437223062 on the Bessel axis, as an inverse flattening.
const EllipsoidParams kSjtskBessel{6377397.155, 1.0 / (1.0 - std::sqrt(1.0 - 0.00667437223062))};

// How far (m) the program's answer `out` for the input `in` lies from what hand arithmetic says.
using Residual = std::function<double(const Llh& in, const Llh& out)>;

// out = f(in), on the two ellipsoids.
Residual Gives(EllipsoidParams from, EllipsoidParams to, std::function<Xyz(const Xyz&)> f) {
    return [=](const Llh& in, const Llh& out) { return test::Distance(ClosedToXyz(to, out), f(ClosedToXyz(from, in))); };
}
// f(out) = g(in): the program undoes f (g the identity unless given).
Residual Undoes(EllipsoidParams from, EllipsoidParams to, std::function<Xyz(const Xyz&)> f,
                std::function<Xyz(const Xyz&)> g = [](const Xyz& v) { return v; }) {
    return [=](const Llh& in, const Llh& out) { return test::Distance(f(ClosedToXyz(to, out)), g(ClosedToXyz(from, in))); };
}
// Latitude and longitude moved on GRS 1980: out = in + f(in), or in = out + f(out) when undone.
Residual Moves(std::function<Llh(const Llh&)> f, bool undone) {
    return [=](const Llh& in, const Llh& out) {
        const Llh& base = undone ? out : in;
        const Llh d = f(base);
        const Llh moved{base.latDeg + d.latDeg, base.lonDeg + d.lonDeg, base.h + d.h};
        return test::Distance(ClosedToXyz(test::kGrs1980, moved), ClosedToXyz(test::kGrs1980, undone ? in : out));
    };
}

// Amersfoort: X_L = P_L + (1 + s) R(r) (X_G - P_G), back with -r and -s about P_L.
std::pair<Residual, Residual> AmersfoortChecks(const AmersfoortParameters& p) {
    const Xyz local = ClosedToXyz(kBessel, {p.pivotLatitude, p.pivotLongitude, p.pivotHeight});
    const Xyz global = Minus(local, {p.tx, p.ty, p.tz});
    const Xyz r{p.rx * kArcSecondsPerRadian, p.ry * kArcSecondsPerRadian, p.rz * kArcSecondsPerRadian};
    const Seven forward{local, r, p.s};
    const Seven back{global, {-r.x, -r.y, -r.z}, -p.s};
    return {Gives(test::kGrs1980, kBessel, [=](const Xyz& g) { return Shift(forward, Minus(g, global)); }),
            Gives(kBessel, test::kGrs1980, [=](const Xyz& l) { return Shift(back, Minus(l, local)); })};
}

// Rows of P = c0 + c1 lat + c2 lon + c3 lat lon (degrees): latitude and longitude in 1/30
// arc-second, height in metres, evaluated at the global point.
struct PolynomialRows {
    std::array<double, 4> lat, lon, h;
};
Llh GdmCorrection(const PolynomialRows& rows, const Llh& p) {
    const auto at = [&p](const std::array<double, 4>& c) {
        return c[0] + c[1] * p.latDeg + c[2] * p.lonDeg + c[3] * p.latDeg * p.lonDeg;
    };
    return {at(rows.lat) / 30.0 / 3600.0, at(rows.lon) / 30.0 / 3600.0, at(rows.h)};
}

// 9 rows x 11 columns over 50..54 N, 3..8 E with the same correction at every node, so that the
// correction and its removal are exact: 2^-10 and 2^-9 degrees, short enough decimals to come
// through the 10-decimal rounding unchanged.
constexpr double kRdLat = 0.0009765625;
constexpr double kRdLon = 0.001953125;
void WriteRdContainer(const std::filesystem::path& path, std::int8_t variant) {
    const GridDefinition grid{50.0, 54.0, 3.0, 8.0, 0.5, 0.5, 11, 9};
    const std::vector<float> dLat(99, static_cast<float>(kRdLat));
    const std::vector<float> dLon(99, static_cast<float>(kRdLon));
    KeyedContainerWriter w = test::Rdnap2018Container(variant, grid, dLat, dLon, {-565.4, -50.3, -465.6, 0, 0, 0, 0},
                                                      {565.4, 50.3, 465.6, 0, 0, 0, 0});
    if (variant == 1) {
        w.AddDouble(0, "Ellipsoid_A", kBessel.a);
        w.AddDouble(0, "Ellipsoid_F", kBessel.inverseFlattening);
    }
    test::WriteContainer(path, w);
}

TEST_F(CliTest, EveryDatumChainsGeodeticCoordinatesBothWays) {
    const Llh grid{kRdLat, kRdLon, 0.0};
    const auto [a2004to, a2004back] = AmersfoortChecks(Amersfoort2004Parameters());
    const auto [a2008to, a2008back] = AmersfoortChecks(Amersfoort2008Parameters());

    // Soldner: the Netz88 frame shift, then a shift about P0; back about P1, then the frame shift undone.
    const Seven netz88{{30.438, 11.245, -21.716}, {-0.44478, 1.18644, 0.00213}, -4.1260000000000003e-07};
    const Xyz p0{3785729.42993, 902492.042699, 5036322.13903};
    const Xyz p1{3785095.0961, 902462.635023, 5035871.56228};
    const auto rad = [](double x, double y, double z) {
        return Xyz{x * kArcSecondsPerRadian, y * kArcSecondsPerRadian, z * kArcSecondsPerRadian};
    };
    const Seven soldnerTo{{3785095.09562, 902462.635353, 5035871.56263}, rad(-3.484454149e-06, -8.562188915e-06,
                          -3.492203893e-06), 2.439e-07};
    const Seven soldnerBack{{3785729.43041, 902492.042368, 5036322.13869}, rad(3.4844203131e-06, 8.5621982245e-06,
                            3.4921775414e-06), -2.43895e-07};

    // S-JTSK: direction 0 undoes the local set, direction 1 the reverse set.
    const Seven sjtskLocal{{570.83789, 85.682641, 462.84673}, {-4.9984501, -1.5867074, -5.2611106}, 3.5610256e-06};
    const Seven sjtskReverse{{-570.8285, -85.676889, -462.84202}, {4.9984037, 1.5867164, 5.2610779}, -3.5623099e-06};
    const Seven sjtsk05Local{{572.213, 85.334, 461.94}, {-4.97316164, -1.52899176, -5.24836073}, 3.5378e-06};
    const Seven sjtsk05Reverse{{-572.203, -85.328, -461.934}, {4.97311727, 1.52900087, 5.24832714}, -3.5393e-06};
    const Seven skLocal{{485.021, 169.465, 483.839}, {-7.786342, -4.397554, -4.102655}, 0.0};
    const Seven skReverse{{-485.014055, -169.473618, -483.842943}, {7.78625433, 4.39770887, 4.10248899}, 0.0};

    // The Malaysian sets, each applied as published: to local, to global.
    const Seven mrtTo{{381.46888, -777.31353, 88.68038}, {2.63189, 2.07355, -12.11994}, 2.4859000000000003e-07};
    const Seven mrtBack{{-381.42407, 777.33682, -88.66677}, {-2.63177, -2.0737, 12.11991}, -2.4859000000000003e-07};
    const Seven sabahTo{{596.08297, -624.51105, 2.77458}, {-1.44639, -0.88308, 1.82849}, -1.045511e-05};
    const Seven sabahBack{{-596.09491, 624.51262, -2.7815}, {1.4464, 0.88308, -1.82849}, 1.045516e-05};
    const Seven sarawakTo{{519.24719, -676.1241, 83.69672}, {1.2844, -0.51514, 4.79005}, -9.394500000000001e-06};
    const Seven sarawakBack{{-519.26763, 676.11908, -83.69458}, {-1.28439, 0.51517, -4.79004}, 9.39456e-06};
    const PolynomialRows gdm2009{{-0.283779333, -0.277188297, 0.003178903, 0.002601797},
                                 {-1.010584241, -0.56136927, 0.009333696, 0.005304495},
                                 {0.477911537, 0.16133548, -0.004183096, -0.001619512}};
    const PolynomialRows gdm2006{{-0.020042098, -0.336984026, 0.000748813, 0.003186699},
                                 {-1.406289892, -0.486408852, 0.013425156, 0.004604573},
                                 {0.509956178, -0.015410494, -0.004768636, 0.000142321}};
    const auto grs = test::kGrs1980;
    const auto shiftBy = [](const Seven& p) { return [p](const Xyz& v) { return Shift(p, v); }; };

    struct Case {
        std::string datum;
        Llh start;  // global
        Residual toLocal, toGlobal;
    };
    const Case cases[] = {
        {"Amersfoort2004", {52.1, 5.3, 43.0}, a2004to, a2004back},
        {"Amersfoort2008", {52.1, 5.3, 43.0}, a2008to, a2008back},
        {"Soldner Netz88", {52.5, 13.4, 40.0},
         Gives(grs, kBessel, [&](const Xyz& g) { return Shift(soldnerTo, Minus(Shift(netz88, g), p0)); }),
         Undoes(kBessel, grs, shiftBy(netz88), [&](const Xyz& l) { return Shift(soldnerBack, Minus(l, p1)); })},
        {"S_JTSK", {50.08, 14.42, 250.0}, Undoes(grs, kSjtskBessel, shiftBy(sjtskLocal)),
         Undoes(kSjtskBessel, grs, shiftBy(sjtskReverse))},
        {"S_JTSK05", {49.2, 16.6, 300.0}, Undoes(grs, kSjtskBessel, shiftBy(sjtsk05Local)),
         Undoes(kSjtskBessel, grs, shiftBy(sjtsk05Reverse))},
        {"SJTSK_SK", {48.15, 17.11, 140.0}, Undoes(grs, kSjtskBessel, shiftBy(skLocal)),
         Undoes(kSjtskBessel, grs, shiftBy(skReverse))},
        {"MRT48", {3.1, 101.7, 60.0}, Gives(grs, kEverestPeninsular, shiftBy(mrtTo)),
         Gives(kEverestPeninsular, grs, shiftBy(mrtBack))},
        {"BT68(SABAH)", {5.9, 116.1, 25.0}, Gives(grs, kEverestBorneo, shiftBy(sabahTo)),
         Gives(kEverestBorneo, grs, shiftBy(sabahBack))},
        {"BT68(SARAWAK)", {1.55, 110.35, 15.0}, Gives(grs, kEverestBorneo, shiftBy(sarawakTo)),
         Gives(kEverestBorneo, grs, shiftBy(sarawakBack))},
        {"GDM2009", {4.0, 110.0, 35.0}, Moves([&](const Llh& p) { return GdmCorrection(gdm2009, p); }, false),
         Moves([&](const Llh& p) { return GdmCorrection(gdm2009, p); }, true)},
        {"GDM2006", {6.1, 116.4, 1200.0}, Moves([&](const Llh& p) { return GdmCorrection(gdm2006, p); }, false),
         Moves([&](const Llh& p) { return GdmCorrection(gdm2006, p); }, true)},
        // At the polynomials' origin, 53.5 N 7.7 W, only their constant terms remain: +0.763" and
        // -2.81" from Irish 1965 to the global frame; heights pass through.
        {"Ireland1965", {53.5 + 0.763 / 3600.0, -7.7 - 2.81 / 3600.0, 100.0},
         Moves([](const Llh&) { return Llh{0.763 / 3600.0, -2.81 / 3600.0, 0.0}; }, true),
         Moves([](const Llh&) { return Llh{0.763 / 3600.0, -2.81 / 3600.0, 0.0}; }, false)},
        // The RD family's directions 2 and 3 hold its shifts: variant 1 is the shift and the grid,
        // variant 2 the grid alone on GRS 1980.
        {"RDNAP2018", {52.1, 5.3, 43.0},
         [&](const Llh& in, const Llh& out) {
             const Xyz shifted = test::HandCoordinateFrameShift({-565.4, -50.3, -465.6}, {0, 0, 0}, 0.0,
                                                                 ClosedToXyz(grs, in));
             const Llh bessel = ClosedFromXyz(kBessel, shifted);
             return test::Distance(ClosedToXyz(kBessel, out),
                                   ClosedToXyz(kBessel, {bessel.latDeg - kRdLat, bessel.lonDeg - kRdLon, bessel.h}));
         },
         Gives(kBessel, grs,
               [](const Xyz& l) {
                   const Llh p = ClosedFromXyz(kBessel, l);
                   const Xyz corrected = ClosedToXyz(kBessel, {p.latDeg + kRdLat, p.lonDeg + kRdLon, p.h});
                   return test::HandCoordinateFrameShift({565.4, 50.3, 465.6}, {0, 0, 0}, 0.0, corrected);
               })},
        {"RDCON2018", {52.1, 5.3, 43.0}, Moves([&](const Llh&) { return grid; }, true),
         Moves([&](const Llh&) { return grid; }, false)},
    };
    WriteRdContainer(base_.DataDir() / "RDNAP2018.dff", 1);
    WriteRdContainer(base_.DataDir() / "RDCON2018.dff", 2);

    const auto run = [this](const std::string& datum, const char* from, const char* to, const Llh& p) {
        const std::string point = FormatNumber(p.latDeg) + " " + FormatNumber(p.lonDeg) + " " + FormatNumber(p.h);
        const RunResult r = Run({"transform", datum, "--from", from, "--to", to}, point + "\n");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const auto v = Numbers(r.out);
        return Llh{v[0], v[1], v[2]};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datum);
        const Llh local = run(c.datum, "global-llh", "local-llh", c.start);
        EXPECT_LT(c.toLocal(c.start, local), 0.001);
        const Llh global = run(c.datum, "local-llh", "global-llh", local);
        EXPECT_LT(c.toGlobal(local, global), 0.001);
    }
}

// --direction is one conversion of the datum, as TransformDatum does it, also for the RD family,
// whose directions 2 and 3 take and give global Cartesian coordinates: direction 2 of variant 1
// corrects the Bessel position and applies the shift, and nothing more.
TEST_F(CliTest, DirectionIsOneConversionOfTheDatumForEveryLink) {
    WriteRdContainer(base_.DataDir() / "RDNAP2018.dff", 1);
    const Llh local{52.1, 5.3, 43.0};
    const Xyz corrected = ClosedToXyz(kBessel, {local.latDeg + kRdLat, local.lonDeg + kRdLon, local.h});
    const Xyz expected = test::HandCoordinateFrameShift({565.4, 50.3, 465.6}, {0, 0, 0}, 0.0, corrected);
    const RunResult r = Run({"transform", "RDNAP2018", "--direction", "2"},
                            FormatNumber(local.latDeg) + " " + FormatNumber(local.lonDeg) + " " +
                                FormatNumber(local.h) + "\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto v = Numbers(r.out);
    EXPECT_LT(test::Distance({v[0], v[1], v[2]}, expected), 0.001) << r.out;
}

// ---------------------------------------------------------------------------------------------
// Surveyors' files

// GRS 1980 Cartesian coordinates of a point in degrees, by the textbook formula.
Xyz Grs(double latDeg, double lonDeg, double h) { return ClosedToXyz(test::kGrs1980, {latDeg, lonDeg, h}); }

TEST_F(CliTest, ChosenColumnsKeepNamesCodesAndTheHeader) {
    // global-llh to global-xyz is GRS 1980 alone, so the numbers are the textbook formula's.
    const std::string input =
        "id,lon,lat,h,code\n"
        "P1,5.3,52.1,43,kerb\n"
        "# surveyed 2024\n"
        "P2 ,5.4, 52.2 ,-1.5,\n"
        "P3,5.4,north,1,x\n";
    const RunResult r = Run({"transform", kClosedForm, "--from", "global-llh", "--to", "global-xyz", "--columns",
                             "2,3,4", "--order", "lon-lat", "--header", "--decimals", "4"},
                            input);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = r.OutLines();
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0], "id,lon,lat,h,code");
    EXPECT_EQ(lines[2], "# surveyed 2024");
    // The failed row keeps its name and code; the reason is its last field.
    EXPECT_EQ(lines[4], "P3,,,,x,\"column 3: \"\"north\"\" is not a number\"");
    const auto fixed = [](double v, int decimals = 4) {
        std::string text;
        AppendNumber(text, v, decimals);
        return text;
    };
    const Xyz p1 = Grs(52.1, 5.3, 43.0);
    const Xyz p2 = Grs(52.2, 5.4, -1.5);
    EXPECT_EQ(lines[1], "P1," + fixed(p1.x) + "," + fixed(p1.y) + "," + fixed(p1.z) + ",kerb");
    EXPECT_EQ(lines[3], "P2 ," + fixed(p2.x) + ", " + fixed(p2.y) + " ," + fixed(p2.z) + ",");
    EXPECT_NE(r.err.find("line 5: column 3"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 of 3 points failed"), std::string::npos) << r.err;
    // --error-lines answers it as lines of numbers alone are answered.
    const RunResult errorLines = Run({"transform", kClosedForm, "--from", "global-llh", "--to", "global-xyz",
                                      "--columns", "2,3,4", "--error-lines"},
                                     "P3,5.4,north,1,x\n");
    EXPECT_EQ(errorLines.out, "# error: line 1: column 3: \"north\" is not a number\n");

    // Tab-separated 2-D points: the height is given, and the Cartesian Z follows the second column.
    const RunResult flat = Run({"transform", kClosedForm, "--from", "global-llh", "--to", "global-xyz", "--columns",
                                "2,3", "--height", "100"},
                               "A 1\t52.1\t5.3\tnote\n");
    ASSERT_EQ(flat.status, 0) << flat.err;
    const Xyz a = Grs(52.1, 5.3, 100.0);
    const std::string flatLine = flat.OutLines().at(0);
    EXPECT_EQ(flatLine.rfind("A 1\t", 0), 0u) << flatLine;
    EXPECT_EQ(flatLine.substr(flatLine.size() - 5), "\tnote") << flatLine;
    std::string error;
    const ColumnLine xyz = ParseColumnLine(flatLine, *ParseColumns("2,3,4", error), 0.0);
    ASSERT_EQ(xyz.kind, LineKind::kPoint) << flatLine;
    EXPECT_NEAR(xyz.values[0], a.x, 1e-6);
    EXPECT_NEAR(xyz.values[1], a.y, 1e-6);
    EXPECT_NEAR(xyz.values[2], a.z, 1e-6);
    // ... and back to latitude and longitude, 2-D in and out: the height is not written.
    const RunResult back = Run({"transform", kClosedForm, "--from", "global-xyz", "--to", "global-llh", "--columns",
                                "1,2", "--height", "0", "--decimals", "6"},
                               FormatNumber(a.x) + " " + FormatNumber(a.y) + " B\n");
    ASSERT_EQ(back.status, 0) << back.err;
    const Llh b = ClosedFromXyz(test::kGrs1980, {a.x, a.y, 0.0});
    EXPECT_EQ(back.out, fixed(b.latDeg, 6) + " " + fixed(b.lonDeg, 6) + " B\n");

    // Options that make no sense together, or that name no columns, are command-line errors.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--columns", "2,3,4", "--height", "5"}, {"--height", "5"}, {"--columns", "0,1"},
          {"--columns", "1,1,2"}, {"--order", "north-first"}, {"--decimals", "-1"}}) {
        std::vector<std::string> full = {"transform", kClosedForm, "-d", "0"};
        full.insert(full.end(), args.begin(), args.end());
        const RunResult bad = Run(full, "1 2 3\n");
        EXPECT_EQ(bad.status, 2) << ::testing::PrintToString(args) << bad.err;
        EXPECT_TRUE(bad.out.empty());
    }
}

// Neither --decimals nor --direction can be abbreviated, and -d is --direction.
TEST_F(CliTest, DecimalsAndDirectionAreSpelledOut) {
    for (const char* abbreviated : {"--dec", "--dir", "--deci", "--direc"}) {
        const RunResult r = Run({"transform", kClosedForm, abbreviated, "0"}, "1 2 3\n");
        EXPECT_EQ(r.status, 2) << abbreviated;
        EXPECT_NE(r.err.find(abbreviated), std::string::npos) << r.err;
    }
    const RunResult shortDirection = Run({"transform", kClosedForm, "-d", "0", "--decimals", "1"},
                                         "3904046.173 368161.312 5013449.051\n");
    ASSERT_EQ(shortDirection.status, 0) << shortDirection.err;
    EXPECT_EQ(shortDirection.out, "3903453.1 368135.3 5012970.3\n");
    const RunResult help = Run({"transform", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("-d is --direction"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--decimals"), std::string::npos);
}

// A test NTv2 file over 50..51 N, 8..9 E whose every node shifts by +1" in latitude and +2"
// west in longitude, from `source` to `target`.
std::vector<unsigned char> ShiftGrid(const std::string& source, const std::string& target) {
    test::GsbSubGrid g;
    g.sLat = 50 * 3600.0;
    g.nLat = 51 * 3600.0;
    g.eLong = -9 * 3600.0;
    g.wLong = -8 * 3600.0;
    g.shift = [](int, int) { return std::pair<float, float>(1.0f, 2.0f); };
    test::GsbFile file;
    file.systemF = source;
    file.systemT = target;
    file.majorF = file.majorT = 6378137.0;
    file.minorF = file.minorT = 6356752.314;
    file.subGrids = {g};
    return test::WriteGsb(file);
}

TEST_F(CliTest, FailedPointsSayWhy) {
    const auto grid = scratch_.Path() / "grid.gsb";
    scratch_.WriteFile("grid.gsb", ShiftGrid("DHDN90", "ETRS89"));
    const RunResult r = Run({"transform", "DHDN90", "--data-file", grid.string(), "--from", "local-llh", "--to",
                             "global-llh"},
                            "50.5 8.5 10\n45 8.5 10\n95 8.5 10\n");
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = r.OutLines();
    ASSERT_EQ(lines.size(), 3u) << r.out;
    const auto v = Numbers(lines[0]);
    EXPECT_NEAR(v[0], 50.5 + 1.0 / 3600.0, 1e-9);
    EXPECT_NEAR(v[1], 8.5 - 2.0 / 3600.0, 1e-9);
    EXPECT_EQ(lines[1], "# error: line 2: outside the grid of " + grid.string() +
                            " (latitude 50° to 51°, longitude 8° to 9°)");
    EXPECT_EQ(lines[2], "# error: line 3: latitude 95° is beyond 90°");

    // A file that cannot be used is named, with the datum's status and why.
    const std::string missing = (scratch_.Path() / "missing.gsb").string();
    const RunResult none = Run({"transform", "DHDN90", "--data-file", missing, "-d", "0"}, "1 2 3\n");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out.rfind("# error: line 1: datum \"DHDN90\" has no usable data (DATUM_E_DATA_MISSING", 0), 0u)
        << none.out;
    EXPECT_NE(none.out.find("data file " + missing + ")"), std::string::npos) << none.out;
    EXPECT_NE(none.err.find("warning: datum \"DHDN90\" cannot use the data file " + missing +
                            " (DATUM_E_DATA_MISSING: cannot open " + missing + " (no such file or directory))"),
              std::string::npos)
        << none.err;

    // A datum without its container says so for every point.
    const RunResult rd = Run({"transform", "RDNAP2018", "--from", "global-llh", "--to", "local-llh"}, "52 5 0\n");
    EXPECT_EQ(rd.status, 1);
    EXPECT_NE(rd.out.find("has no usable data (CONTAINER_E_FILE_NOT_FOUND"), std::string::npos) << rd.out;
    EXPECT_NE(rd.out.find("RDNAP2018.dff)"), std::string::npos) << rd.out;
}

// Spreadsheets' CSV

// `v` with `decimals` decimals, as the program writes it, with a decimal comma when asked.
std::string Fixed(double v, int decimals, bool decimalComma = false) {
    std::string text;
    AppendNumber(text, v, decimals);
    if (decimalComma) {
        std::replace(text.begin(), text.end(), '.', ',');
    }
    return text;
}

// The three dialects spreadsheets write: every field other than the coordinates, the quotes, the
// line ends and the byte-order mark come back as they came; a failed row keeps its name.
TEST_F(CliTest, SpreadsheetDialectsComeBackFieldForField) {
    // German Excel: ';', decimal commas, quoted names holding ';', CRLF, a byte-order mark. The test
    // grid shifts every point by +1" in latitude and -2" in longitude.
    const auto grid = scratch_.Path() / "grid.gsb";
    scratch_.WriteFile("grid.gsb", ShiftGrid("DHDN90", "ETRS89"));
    const std::string bom = "\xEF\xBB\xBF";
    const RunResult excel =
        Run({"transform", "DHDN90", "--data-file", grid.string(), "--from", "local-llh", "--to", "global-llh",
             "--columns", "2,3", "--header", "--delimiter", ";", "--decimal-comma", "--decimals", "9"},
            bom + "Punkt;Breite;L\xC3\xA4nge;Bemerkung\r\n"
                  "\"Kirche; Turm\";50,5;8,5;\"sagt \"\"hallo\"\"\"\r\n"
                  ";;;\r\n"
                  "P2;50,75;8,25;\r\n"
                  "P3;45;8,5;au\xC3\x9F" "en\r\n"
                  "P4;50.5;8,5;x");
    EXPECT_EQ(excel.status, 1) << excel.err;
    EXPECT_EQ(excel.out,
              bom + "Punkt;Breite;L\xC3\xA4nge;Bemerkung\r\n" +
                  "\"Kirche; Turm\";" + Fixed(50.5 + 1 / 3600.0, 9, true) + ";" + Fixed(8.5 - 2 / 3600.0, 9, true) +
                  ";\"sagt \"\"hallo\"\"\"\r\n" +
                  ";;;\r\n" +
                  "P2;" + Fixed(50.75 + 1 / 3600.0, 9, true) + ";" + Fixed(8.25 - 2 / 3600.0, 9, true) + ";\r\n" +
                  "P3;;;au\xC3\x9F" "en;outside the grid of " + grid.string() +
                  " (latitude 50° to 51°, longitude 8° to 9°)\r\n"
                  "P4;;;x;\"column 2: \"\"50.5\"\" holds a point: with --decimal-comma a number is written as "
                  "52,1, and a point (a thousands separator?) is not read\"\r\n");
    EXPECT_NE(excel.err.find("2 of 4 points failed"), std::string::npos) << excel.err;

    // LibreOffice and US Excel: ',' with quotes, LF; a quoted coordinate is written back quoted.
    const Xyz p1 = Grs(52.1, 5.3, 43.0);
    const Xyz p3 = Grs(52.3, 5.5, 0.0);
    const RunResult us = Run({"transform", kClosedForm, "--from", "global-llh", "--to", "global-xyz", "--columns",
                              "2,3,4", "--header", "--delimiter", ",", "--decimals", "4"},
                             "name,lat,lon,h,note\n"
                             "\"Smith, J.\",52.1,5.3,43,\"a \"\"quoted\"\", note\"\n"
                             "\"P 3\",\"52.3\",\"5.5\",\"0\",\n");
    ASSERT_EQ(us.status, 0) << us.err;
    EXPECT_EQ(us.out, "name,lat,lon,h,note\n\"Smith, J.\"," + Fixed(p1.x, 4) + "," + Fixed(p1.y, 4) + "," +
                          Fixed(p1.z, 4) + ",\"a \"\"quoted\"\", note\"\n\"P 3\",\"" + Fixed(p3.x, 4) + "\",\"" +
                          Fixed(p3.y, 4) + "\",\"" + Fixed(p3.z, 4) + "\",\n");

    // Three arguments with decimal commas are one point.
    const RunResult arguments = Run({"transform", kClosedForm, "--from", "global-llh", "--to", "global-xyz",
                                     "--decimal-comma", "--decimals", "4", "52,1", "5,3", "43"});
    ASSERT_EQ(arguments.status, 0) << arguments.err;
    EXPECT_EQ(arguments.out, Fixed(p1.x, 4, true) + " " + Fixed(p1.y, 4, true) + " " + Fixed(p1.z, 4, true) + "\n");

    // Tab-separated, the delimiter found by the program; a note holding a line break is one row.
    const RunResult tab = Run({"transform", kClosedForm, "--from", "global-llh", "--to", "global-xyz", "--columns",
                               "2,3,4", "--decimals", "4"},
                              "P1\t52.1\t5.3\t43\t\"line one\nline two\"\nP2\t\t5.3\t43\tx\n");
    EXPECT_EQ(tab.status, 1);
    EXPECT_EQ(tab.out, "P1\t" + Fixed(p1.x, 4) + "\t" + Fixed(p1.y, 4) + "\t" + Fixed(p1.z, 4) +
                           "\t\"line one\nline two\"\nP2\t\t\t\tx\tcolumn 2: the field is empty\n");
    EXPECT_NE(tab.err.find("line 3: column 2: the field is empty"), std::string::npos) << tab.err;
    EXPECT_NE(tab.err.find("1 row holds quoted fields with line breaks"), std::string::npos) << tab.err;

    // Lines of numbers alone keep their CRLF too, and a last line without a line end gets the one before.
    const RunResult plain = Run({"transform", kClosedForm, "-d", "0", "--decimals", "1"},
                                "3904046.173 368161.312 5013449.051\r\n3904046.173 368161.312 5013449.051");
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "3903453.1 368135.3 5012970.3\r\n3903453.1 368135.3 5012970.3\r\n");

    // A UTF-16 file (Excel's "Unicode text") is refused whole, not line by line.
    const RunResult utf16 = Run({"transform", kClosedForm, "-d", "0"}, std::string("\xFF\xFE" "1\0 \0" "2\0", 8));
    EXPECT_EQ(utf16.status, 1);
    EXPECT_TRUE(utf16.out.empty());
    EXPECT_NE(utf16.err.find("UTF-16"), std::string::npos) << utf16.err;

    // Options that name no delimiter are command-line errors.
    const RunResult bad = Run({"transform", kClosedForm, "-d", "0", "--delimiter", "|"}, "1|2|3\n");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("unknown delimiter"), std::string::npos) << bad.err;
}

// A datum without usable data fails every point the same way: the run stops at the first, with one
// message that says where the data goes and what to run; the row keeps its name.
TEST_F(CliTest, ADatumWithoutDataStopsAtTheFirstPoint) {
    const std::string rows = "# points\nP1,52,5,0\nP2,52.1,5,0\nP3,52.2,5,0\n";
    for (const bool columns : {true, false}) {
        SCOPED_TRACE(columns);
        std::vector<std::string> args = {"transform", "RDNAP2018", "--from", "global-llh", "--to", "local-llh"};
        if (columns) {
            args.insert(args.end(), {"--columns", "2,3,4"});
        }
        const RunResult r = Run(args, columns ? rows : "52 5 0\n52.1 5 0\n52.2 5 0\n");
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> lines = r.OutLines();
        ASSERT_EQ(lines.size(), columns ? 2u : 1u) << r.out;
        EXPECT_EQ(lines.back().rfind(columns ? "P1,,,,\"datum \"\"RDNAP2018\"\" has no usable data (CONTAINER_E_FILE_NOT_FOUND"
                                             : "# error: line 1: datum \"RDNAP2018\" has no usable data",
                                     0),
                  0u)
            << lines.back();
        // One message, naming the data folder, the variable and the command to run.
        std::size_t count = 0;
        for (std::size_t at = r.err.find("has no usable data"); at != std::string::npos;
             at = r.err.find("has no usable data", at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, 1u) << r.err;
        EXPECT_NE(r.err.find("data folder " + (base_.BaseDir() / "datums").string()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("DATUMSHIFT_BASE_DIR"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("'datumshift check --datum RDNAP2018'"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("points failed"), std::string::npos) << r.err;
    }
}

// -o writes the whole file or leaves the path as it was; -i reads a file; a file name given as a
// point is answered with the option that reads it.
TEST_F(CliTest, InputAndOutputFiles) {
    const std::string rows = "P1,3904046.173,368161.312,5013449.051\r\nP2,x,1,2\r\n";
    const auto in = scratch_.WriteText("rows.csv", rows);
    const auto folder = scratch_.Path() / "results";
    std::filesystem::create_directory(folder);
    const auto out = folder / "rows-out.csv";
    const auto listing = [&folder] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> base = {"transform", kClosedForm, "-d", "0", "--columns", "2,3,4",
                                           "--decimals", "1"};
    auto with = [&base](std::initializer_list<std::string> more) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more);
        return args;
    };

    // A run whose rows partly fail still writes its whole answer, with the mode a new file gets.
    const RunResult written = Run(with({"-i", in.string(), "-o", out.string()}));
    EXPECT_EQ(written.status, 1) << written.err;
    EXPECT_TRUE(written.out.empty());
    EXPECT_EQ(ReadFile(out), "P1,3903453.1,368135.3,5012970.3\r\nP2,,,,\"column 2: \"\"x\"\" is not a number\"\r\n");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(static_cast<mode_t>(std::filesystem::status(out).permissions()), 0666 & ~mask);
    EXPECT_EQ(listing(), std::vector<std::string>{"rows-out.csv"});
    // Standard input gives the same.
    EXPECT_EQ(Run(base, rows).out, ReadFile(out));

    // A run that stops leaves the old file as it was, and no file beside it.
    scratch_.WriteText("results/rows-out.csv", "old\n");
    const RunResult stopped =
        Run({"transform", "RDNAP2018", "-d", "0", "--columns", "2,3,4", "-i", in.string(), "-o", out.string()});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(ReadFile(out), "old\n");
    EXPECT_EQ(listing(), std::vector<std::string>{"rows-out.csv"});
    EXPECT_NE(stopped.err.find(out.string() + " was not written"), std::string::npos) << stopped.err;

    // Paths that cannot be used are refused before anything is read or written.
    struct Refused {
        std::vector<std::string> args;
        std::string errorPart;
    };
    const Refused refused[] = {
        {with({"-i", in.string(), "-o", folder.string()}), folder.string() + " is a folder"},
        {with({"-i", in.string(), "-o", (folder / "none" / "x.csv").string()}), "cannot create a file next to"},
        {with({"-i", (folder / "none.csv").string()}), "cannot read the input file"},
        {with({"-i", folder.string()}), "a folder, not a file"},
        {with({in.string()}), "\"" + in.string() + "\" is a file, not a point: read it with -i " + in.string()},
        {with({"-i", in.string(), "1,2,3,4"}), "excludes"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(::testing::PrintToString(r.args));
        const RunResult result = Run(r.args, rows);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.out.empty());
        EXPECT_NE(result.err.find(r.errorPart), std::string::npos) << result.err;
        EXPECT_EQ(listing(), std::vector<std::string>{"rows-out.csv"});
        EXPECT_EQ(ReadFile(out), "old\n");
    }
}

// A grid that names no global frame: the program never takes the library's guess of its sides.
// Without --local-system it refuses before reading a point, naming both systems and the option;
// --local-system (in any letter case) chooses either side.
TEST_F(CliTest, LocalSystemChoosesTheSideAndAGuessIsRefused) {
    const auto grid = scratch_.Path() / "grid.gsb";
    scratch_.WriteFile("grid.gsb", ShiftGrid("AAA", "BBB"));
    const std::vector<std::string> base = {"transform", "DHDN90", "--data-file", grid.string(), "--from",
                                           "global-llh", "--to",   "local-llh"};
    const auto run = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args, "50.5 8.5 0\n50.6 8.6 0\n");
    };
    const RunResult guessed = run({});
    EXPECT_EQ(guessed.status, 2) << guessed.err;
    EXPECT_TRUE(guessed.out.empty()) << guessed.out;
    EXPECT_NE(guessed.err.find("leads from \"AAA\" to \"BBB\" and names neither ETRS89"), std::string::npos)
        << guessed.err;
    EXPECT_NE(guessed.err.find("--local-system AAA or --local-system BBB"), std::string::npos) << guessed.err;
    // By direction number too; directions 2 and 3 stay on the local side and need no choice.
    const RunResult direction = Run({"transform", "DHDN90", "--data-file", grid.string(), "-d", "1"}, "1 2 3\n");
    EXPECT_EQ(direction.status, 2) << direction.err;
    const RunResult local = Run({"transform", "DHDN90", "--data-file", grid.string(), "--from", "local-llh",
                                 "--to", "local-xyz"}, "50.5 8.5 0\n");
    EXPECT_EQ(local.status, 0) << local.err;

    const RunResult target = run({"--local-system", "bbb"});
    ASSERT_EQ(target.status, 0) << target.err;
    EXPECT_TRUE(target.err.empty()) << target.err;
    // Source AAA global: from global to local the shift (1", 2") is added.
    EXPECT_NEAR(Numbers(target.OutLines()[0])[0], 50.5 + 1.0 / 3600.0, 1e-9);

    const RunResult source = run({"--local-system", "AAA"});
    ASSERT_EQ(source.status, 0) << source.err;
    EXPECT_TRUE(source.err.empty()) << source.err;
    const auto v = Numbers(source.OutLines()[0]);
    EXPECT_NEAR(v[0], 50.5 - 1.0 / 3600.0, 1e-9);
    EXPECT_NEAR(v[1], 8.5 + 2.0 / 3600.0, 1e-9);

    // A datum without a choice says that it ignores the option.
    const RunResult fixed = Run({"transform", kClosedForm, "-d", "0", "--local-system", "AAA"}, "1 2 3\n");
    EXPECT_EQ(fixed.status, 0);
    EXPECT_NE(fixed.err.find("has no choice of local system; --local-system is ignored"), std::string::npos)
        << fixed.err;

    const RunResult unknown = run({"--local-system", "CCC"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.out.empty());
    EXPECT_NE(unknown.err.find("has no system \"CCC\" (its grid names \"AAA\" and \"BBB\")"), std::string::npos)
        << unknown.err;

    // A data file that cannot be opened is named with the reason, not as a missing system.
    struct MissingCase {
        std::string file;
        const char* why;
    };
    const MissingCase missing[] = {{(scratch_.Path() / "absent.gsb").string(), "No such file or directory"},
                                   {scratch_.Path().string(), "a folder, not a file"}};
    for (const MissingCase& m : missing) {
        SCOPED_TRACE(m.file);
        const RunResult r = Run({"transform", "NTV2_USER", "--data-file", m.file, "--local-system", "NTF",
                                 "--from", "global-llh", "--to", "local-llh"}, "48.8 2.3 0\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find("cannot open the data file " + m.file + " of datum \"NTV2_USER\": " + m.why),
                  std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("has no system"), std::string::npos) << r.err;
    }
}

// proj-data's French and New Zealand grids name neither system ETRS89: refused without a choice,
// and with one the results are PROJ's (cct +proj=hgridshift, forward and +inv, PROJ 9.1).
TEST_F(CliTest, RealGridsWithoutAGlobalFrameNeedTheLocalSystemChosen) {
    const std::string dir = DATUMSHIFT_PROJ_DATA_DIR;
    struct GridCase {
        const char* file;
        const char* source;
        const char* target;
        const char* local;  // as typed, any letter case
        const char* point;  // latitude, longitude
        double globalLat, globalLon;  // the point read as local, shifted to global: cct forward
        double localLat, localLon;    // the point read as global, shifted to local: cct +inv
    };
    const GridCase cases[] = {
        {"ntf_r93.gsb", "NTF", "RGF93", "ntf", "48.8 2.3 0", 48.7999337375, 2.299293635814, 48.800066262973,
         2.300706330211},
        {"nzgd2kgrid0005.gsb", "NZGD49", "NZGD2000", "NZGD49", "-41.3 174.8 0", -41.298276073219, 174.800190491119,
         -41.301723863255, 174.799809553374},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = dir + "/" + c.file;
        const RunResult refused = Run({"transform", "NTV2_USER", "--data-file", file, "--from", "global-llh", "--to",
                                       "local-llh"}, std::string(c.point) + "\n");
        EXPECT_EQ(refused.status, 2);
        EXPECT_TRUE(refused.out.empty()) << refused.out;
        EXPECT_NE(refused.err.find("--local-system " + std::string(c.source) + " or --local-system " + c.target),
                  std::string::npos) << refused.err;

        const RunResult toLocal = Run({"transform", "NTV2_USER", "--data-file", file, "--local-system", c.local,
                                       "--from", "global-llh", "--to", "local-llh"}, std::string(c.point) + "\n");
        ASSERT_EQ(toLocal.status, 0) << toLocal.err;
        const auto l = Numbers(toLocal.OutLines()[0]);
        EXPECT_NEAR(l[0], c.localLat, 1e-9);
        EXPECT_NEAR(l[1], c.localLon, 1e-9);
        const RunResult toGlobal = Run({"transform", "NTV2_USER", "--data-file", file, "--local-system", c.local,
                                        "--from", "local-llh", "--to", "global-llh"}, std::string(c.point) + "\n");
        ASSERT_EQ(toGlobal.status, 0) << toGlobal.err;
        const auto g = Numbers(toGlobal.OutLines()[0]);
        EXPECT_NEAR(g[0], c.globalLat, 1e-9);
        EXPECT_NEAR(g[1], c.globalLon, 1e-9);
    }
}

// Standard input is read in chunks: a stream far larger than the program's memory passes through,
// a line over 1 MiB is reported by its number and skipped, and the peak memory stays small.
TEST_F(CliTest, LongStreamsKeepMemoryFlat) {
    const std::string comment = "#" + std::string(999, 'c');
    const auto out = scratch_.Path() / "count.txt";
    const auto err = scratch_.Path() / "err.txt";
    // The program's own footprint first, on one point: under the sanitizers it is most of the
    // limit below, so the stream is measured against it rather than against zero.
    const std::string one = "printf '3904046.173 368161.312 5013449.051\\n' | " + ShellQuote(DATUMSHIFT_CLI_PATH) +
                            " transform " + kClosedForm + " -d 0 >/dev/null";
    ASSERT_EQ(std::system(one.c_str()), 0);
    rusage before{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &before), 0);
    // 200 000 lines of 1000 bytes (200 MB), then a line of 3 MiB, then a point.
    const std::string command = "{ yes " + ShellQuote(comment) + " | head -n 200000; head -c 3145728 /dev/zero | tr " +
                                "'\\0' x; printf '\\n3904046.173 368161.312 5013449.051\\n'; } | " +
                                ShellQuote(DATUMSHIFT_CLI_PATH) + " transform " + kClosedForm + " -d 0 2>" +
                                ShellQuote(err.string()) + " | tail -n 3 >" + ShellQuote(out.string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<std::string> tail = [&] {
        RunResult r;
        r.out = ReadFile(out);
        return r.OutLines();
    }();
    ASSERT_EQ(tail.size(), 3u);
    EXPECT_EQ(tail[0], comment);
    EXPECT_EQ(tail[1], "# error: line 200001: longer than 1 MiB, not read");
    EXPECT_NEAR(Numbers(tail[2])[0], 3903453.148, 0.002);
    EXPECT_NE(ReadFile(err).find("line 200001: longer than 1 MiB"), std::string::npos);
    // The largest child of this test (the program; the shell tools are smaller) grew far less
    // than the 200 MB that went through it beyond what one point needs.
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, before.ru_maxrss + 64 * 1024)
        << "peak resident set in KiB, against " << before.ru_maxrss << " KiB for one point";
}

// ---------------------------------------------------------------------------------------------
// Chains of a datum whose directions 2 and 3 take global Cartesian coordinates

// A datum whose directions 2 and 3 take global Cartesian coordinates: they are never chained
// after directions 0 and 1, which stand apart between global and local Cartesian coordinates.
TEST(CoordinateChain, DirectionsTwoAndThreeFromGlobalCartesianAreNotChainedAfterTheShift) {
    using K = CoordinateKind;
    ExpectChains({
                     {K::kGlobalLlh, K::kLocalLlh, {kToXyz, kD3}},
                     {K::kLocalLlh, K::kGlobalLlh, {kD2, kToLlh}},
                     {K::kGlobalXyz, K::kLocalLlh, {kD3}},
                     {K::kLocalLlh, K::kGlobalXyz, {kD2}},
                     {K::kLocalXyz, K::kLocalLlh, {kD1, kD3}},
                     {K::kLocalLlh, K::kLocalXyz, {kD2, kD0}},
                     {K::kGlobalLlh, K::kLocalXyz, {kToXyz, kD0}},
                     {K::kLocalXyz, K::kGlobalLlh, {kD1, kToLlh}},
                     {K::kGlobalXyz, K::kLocalXyz, {kD0}},
                     {K::kLocalLlh, K::kLocalLlh, {}},
                 },
                 GeodeticChain::kFromGlobalCartesian);
}

// EPSG codes at either end: projected coordinates are read and written easting, northing whatever
// axis order the CRS declares (checked at the projections' published origins), --order applies to
// geographic ends only, and a CRS the datum does not lead to is refused before any point is read.
TEST_F(CliTest, EpsgEndsReadAndWriteEastingNorthing) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::array<double, 3> expected;
        double tolerance;
    };
    const double rdLat = 52.0 + 9.0 / 60 + 22.178 / 3600;
    const double rdLon = 5.0 + 23.0 / 60 + 15.5 / 3600;
    const Case cases[] = {
        // RD New's false origin is its projection centre, 52°09'22.178" N 5°23'15.500" E.
        {{"Amersfoort2008", "--from", "EPSG:28992", "--to", "epsg:4289"}, "155000 463000 7\n", {rdLat, rdLon, 7.0}, 1e-8},
        {{"Amersfoort2008", "--from", "EPSG:28992", "--to", "EPSG:4289", "--order", "lon-lat"}, "155000 463000 7\n",
         {rdLon, rdLat, 7.0}, 1e-8},
        {{"Amersfoort2008", "--from", "EPSG:4289", "--to", "EPSG:28992", "--order", "lon-lat"},
         "5.387638888888889,52.15616055555556,7\n", {155000.0, 463000.0, 7.0}, 1e-3},
        // Gauss-Krüger zone 3 declares northing first: still easting, northing. Its central
        // meridian is 9° E, with a false easting of 3500 km.
        {{"DHDN90", "--from", "EPSG:4314", "--to", "EPSG:31467"}, "0 9 1\n", {3500000.0, 0.0, 1.0}, 1e-6},
        {{"DHDN90", "--from", "EPSG:31467", "--to", "EPSG:4314"}, "3500000 0 1\n", {0.0, 9.0, 1.0}, 1e-9},
        // Krovák East North: both negative in Czechia, Prague some 742 km west and 1043 km south
        // of the projection's origin.
        {{"S_JTSK", "--from", "EPSG:4156", "--to", "EPSG:5514"}, "50.0870 14.4208 300\n", {-742500, -1043000, 300}, 3000},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"transform"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args[1] + " " + args[3] + " " + args[5]);
        const RunResult r = Run(args, c.input);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string line = r.out;
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream values(line);
        std::array<double, 3> got{};
        values >> got[0] >> got[1] >> got[2];
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(got[i], c.expected[i], c.tolerance) << r.out;
        }
    }

    // 2-D projected points in columns: easting and northing written back in their fields.
    const RunResult columns = Run({"transform", "DHDN90", "--from", "EPSG:4314", "--to", "EPSG:31467", "--columns",
                                   "2,3", "--order", "lon-lat"},
                                  "P1,9,0,x\n");
    ASSERT_EQ(columns.status, 0) << columns.err;
    EXPECT_EQ(columns.out, "P1,3500000,0,x\n");

    // A point whose map projection fails fails alone, with PROJ's reason.
    const RunResult outside = Run({"transform", "Amersfoort2008", "--from", "EPSG:4258", "--to", "EPSG:25832"},
                                  "0 100 0\n52 9 0\n");
    EXPECT_EQ(outside.status, 1);
    ASSERT_EQ(outside.OutLines().size(), 2u) << outside.out;
    EXPECT_EQ(outside.OutLines()[0].rfind("# error: line 1: the map projection to EPSG:25832 (ETRS89 / UTM zone 32N) "
                                          "failed for latitude 0°, longitude 100° (PROJ: ",
                                          0),
              0u)
        << outside.out;
    EXPECT_EQ(outside.OutLines()[1].rfind("5e+05 ", 0), 0u) << outside.out;  // 9° E is zone 32's central meridian

    struct Refused {
        std::vector<std::string> args;
        const char* part;
    };
    const Refused refused[] = {
        {{"Amersfoort2008", "--from", "global-llh", "--to", "EPSG:31467"}, "is on the datum Deutsches Hauptdreiecksnetz"},
        {{"Amersfoort2008", "--from", "EPSG:99999", "--to", "local-llh"}, "EPSG:99999 is not a CRS in PROJ's database"},
        {{"Amersfoort2008", "--from", "EPSG:4289", "--to", "local-llh"}, "are the same coordinates"},
        {{"Amersfoort2008", "--from", "EPSG:28x", "--to", "local-llh"}, "or EPSG:CODE"},
        // NADCON leads to NAD83: WGS 84 is not NAD27's global side.
        {{"NAD27", "--from", "local-llh", "--to", "EPSG:4326"},
         "(not NAD83), but datum \"NAD27\" leads between its global side NAD83 (EPSG:4269"},
    };
    for (const Refused& c : refused) {
        std::vector<std::string> args{"transform"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args[3] + " " + args[5]);
        const RunResult r = Run(args, "52.2 5.4 0\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.part), std::string::npos) << r.err;
    }
}

// A user table's EPSG ends come from its grid: WGS 84 beside a grid to ETRS89, none where the grid
// names its global side otherwise (NTF to RGF93: RGF93 coordinates are not labelled WGS 84).
TEST_F(CliTest, UserTableEpsgEndsFollowTheGrid) {
    const std::string etrs89 = scratch_.WriteFile("etrs89.gsb", ShiftGrid("DHDN90", "ETRS89")).string();
    const std::string ntf = scratch_.WriteFile("ntf.gsb", ShiftGrid("NTF", "RGF93")).string();
    const RunResult wgs84 = Run({"transform", "NTV2_USER", "--data-file", etrs89, "--from", "EPSG:4326", "--to", "local-llh"},
                                "50.5 8.5 0\n");
    EXPECT_EQ(wgs84.status, 0) << wgs84.err;
    const RunResult refused = Run({"transform", "NTV2_USER", "--data-file", ntf, "--local-system", "NTF", "--from",
                                   "EPSG:4326", "--to", "local-llh"},
                                  "50.5 8.5 0\n");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    for (const char* part : {"from \"NTF\" to \"RGF93\"", "named neither ETRS89 nor EPSG:<code>", "global-llh or global-xyz",
                             "nothing was transformed"}) {
        EXPECT_NE(refused.err.find(part), std::string::npos) << refused.err;
    }
}

}  // namespace
}  // namespace datumshift::cli
