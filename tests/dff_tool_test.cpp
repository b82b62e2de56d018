// `datumshift dff pack` and `datumshift dff dump`, run as a user runs them, and the containers
// they make loaded by each container family.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "datums/dff_grid/grid_correction_datum.h"
#include "datums/dff_grid/nzgd49_datum.h"
#include "datums/dff_grid/pl_etrf2000_datum.h"
#include "datums/dff_grid/rdnap2018_datum.h"
#include "dff/keyed_container_writer.h"
#include "formats/dff/keyed_container.h"
#include "os/mapped_file.h"
#include "os/strings.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

// One finished run of the command line tool: its exit code and everything it wrote to the two
// output streams.
struct Result {
    // Holds -1 when the shell did not exit normally, so such a run matches neither the expected 0
    // nor the expected 1.
    int status;
    std::string out;
    std::string err;
};

std::string ReadText(const std::filesystem::path& p) {
    // Binary mode keeps every byte, which matters because containers are read through here as well
    // as text. A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes one shell word of any text. Inside single quotes only the single quote itself is special,
// so each one closes the quotes, adds an escaped quote and opens them again: it's becomes
// 'it'\''s'. The tests need this for names with spaces and for a name with a byte that is not
// UTF-8.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (const char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// Drives the built tool through the shell against a data folder of the test's own. Pack turns a
// manifest into a container there, and the tests then load it with the datum classes or read it
// back with the tool.
class DffToolTest : public ::testing::Test {
protected:
    // The arguments reach the shell as they stand, so callers pass each path through Quote. Each
    // run overwrites the two capture files, which is why their text is read before returning. They
    // lie in the base folder because some tests count the entries of the data folder.
    Result Run(const std::string& arguments) {
        const auto out = data_.BaseDir() / "stdout.txt";
        const auto err = data_.BaseDir() / "stderr.txt";
        // Standard input comes from /dev/null so that a command that reads it meets the end of the
        // input instead of waiting for the terminal.
        const std::string command = Quote(DATUMSHIFT_CLI_PATH) + " " + arguments + " >" + Quote(out.string()) +
                                    " 2>" + Quote(err.string()) + " </dev/null";
        // std::system returns a wait status, not the exit code: on Linux an exit code of 1 arrives
        // as 256 and has to be unpacked. A tool killed by a signal shows up as -1, or as 128 plus
        // the signal number if the shell reports it, so a crash cannot pass for a refusal with
        // status 1.
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(out), ReadText(err)};
    }
    // Puts manifests and the grid files they name into one folder, since the manifests refer to
    // those files by bare name.
    std::filesystem::path Text(const std::string& name, const std::string& text) {
        return data_.Dir().WriteText("work/" + name, text);
    }
    // Packs a manifest into the data folder under `file`; expects success.
    void Pack(const std::string& manifest, const std::string& file) {
        // The same manifest name serves every call. Overwriting it is harmless because the
        // container of the previous call is already written.
        const auto m = Text("manifest.json", manifest);
        const Result r = Run("dff pack " + Quote(m.string()) + " " + Quote((data_.DataDir() / file).string()));
        // A failed ASSERT leaves only this helper; the calling test runs on and then fails at its
        // own status check.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("wrote"), std::string::npos);
    }
    nlohmann::json DumpJson(const std::string& file) {
        const Result r = Run("dff dump --json " + Quote((data_.DataDir() / file).string()));
        // EXPECT is used because ASSERT needs a function that returns void. If the output is not
        // JSON, the parser throws and GoogleTest records that as a failure.
        EXPECT_EQ(r.status, 0) << r.err;
        return nlohmann::json::parse(r.out);
    }
    test::DataFolderFixture data_;
};

// The blocks of docs/formats.md that follow a "<!-- dff example: NAME -->" line, by name.
std::map<std::string, std::string> FormatsDocExamples() {
    // A document that cannot be read gives an empty map, which the caller notices by counting the
    // names it needs.
    std::istringstream doc(
        ReadText(std::filesystem::path(DATUMSHIFT_SOURCE_DIR) / "docs" / "formats.md"));
    std::map<std::string, std::string> blocks;
    std::string line;
    const std::string marker = "<!-- dff example: ";
    while (std::getline(doc, line)) {
        // Searching backwards from position 0 can only match at the start of the line, so this is
        // a prefix test. Markers in the middle of a line are passed over.
        if (line.rfind(marker, 0) != 0) continue;
        // The name is what stands between the marker and the closing " -->". For dlat.txt the
        // marker takes 18 characters and the closing is found at 26, which leaves 8 characters.
        const std::string name = line.substr(marker.size(), line.find(" -->") - marker.size());
        // This line is skipped unread, so the fence must follow its marker directly. With a blank
        // line between them, the real opening fence would end the block at once and leave it
        // empty.
        std::getline(doc, line);  // opening fence
        // std::getline drops the line ends, so the loop puts them back. It also consumes the
        // closing fence, and the search for the next marker goes on after it.
        std::string body;
        while (std::getline(doc, line) && line.rfind("```", 0) != 0) body += line + "\n";
        // If a name occurs twice in the document, the later block wins.
        blocks[name] = body;
    }
    return blocks;
}

TEST_F(DffToolTest, FormatsDocExampleBuildsAWorkingDatum) {
    // The document's own text is the input here, so a change to the examples must agree with the
    // numbers expected below. Asserting both names first keeps at() from throwing.
    const auto blocks = FormatsDocExamples();
    ASSERT_EQ(blocks.count("germany-mv.json"), 1u);
    ASSERT_EQ(blocks.count("dlat.txt"), 1u);
    // The grid text has to be in place before the manifest is packed.
    Text("dlat.txt", blocks.at("dlat.txt"));
    Pack(blocks.at("germany-mv.json"), "Germany MV RD_83.dff");

    GridCorrectionDatum datum(u"Germany MV RD_83");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK);
    EXPECT_EQ(datum.LocalEllipsoid().A(), 6378245.0);
    double dLat = 0.0, dLon = 0.0;
    // The point is the middle of the single cell, where all four nodes weigh the same and the
    // interpolated value is their plain mean.
    ASSERT_TRUE(datum.InterpolateGridCorrection(53.5, 11.5, dLat, dLon));
    EXPECT_NEAR(dLat, 0.0004, 1e-10);  // (0.0001 + 0.0003 + 0.0005 + 0.0007) / 4
    EXPECT_NEAR(dLon, 0.0005, 1e-10);
    // A point on the north and east bounds still counts as inside. The expected 0.0003 is the
    // second of the four values in the mean above, which fits rows that run from north to south
    // and columns from west to east.
    ASSERT_TRUE(datum.InterpolateGridCorrection(54.0, 12.0, dLat, dLon));  // north-east node
    EXPECT_NEAR(dLat, 0.0003, 1e-10);

    const Result dump = Run("dff dump " + Quote((data_.DataDir() / "Germany MV RD_83.dff").string()));
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_NE(dump.out.find("DataDLat"), std::string::npos);
    EXPECT_NE(dump.out.find("f32 array"), std::string::npos);
    // The grid holds single-precision values, and the listing has to print them with the digits a
    // float needs. Widened to double, 0.0001 would read as about 0.0000999999975.
    EXPECT_NE(dump.out.find("min 0.0001, max 0.0007"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("NLat"), std::string::npos);
}

TEST_F(DffToolTest, PackedContainersLoadInEveryFamily) {
    // Grid keys shared by the three manifests below: one degree between the bounds with a step of
    // one degree gives 1 / 1 + 1 = 2 rows, and likewise 2 columns. The text ends in a comma, so
    // array keys must follow it.
    const std::string grid = R"(
        {"name": "Bounds_LatS", "type": "f64", "value": 50.0},
        {"name": "Bounds_LatN", "type": "f64", "value": 51.0},
        {"name": "Bounds_LonW", "type": "f64", "value": 4.0},
        {"name": "Bounds_LonE", "type": "f64", "value": 5.0},
        {"name": "LatStep", "type": "f64", "value": 1.0},
        {"name": "LonStep", "type": "f64", "value": 1.0},
        {"name": "NLat", "type": "i32", "value": 2},
        {"name": "NLon", "type": "i32", "value": 2},)";
    const std::string seven = R"([1.0, 2.0, 3.0, 0.1, 0.2, 0.3, 1e-6])";
    // Raw little-endian values for one grid.
    const float raw[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // Four floats of 4 bytes make the 16 bytes that a 2 x 2 grid needs. They are copied as they
    // lie in memory, which gives the little-endian file only on a little-endian host.
    data_.Dir().WriteFile("work/dh.bin", std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(raw),
                                                                    reinterpret_cast<const unsigned char*>(raw) + 16));

    // With "keys" at the top level the manifest describes a single section. The three arrays come
    // from inline values and from a raw file, so both sources are loaded by one datum.
    Pack(R"({"keys": [{"name": "DatumParameters", "type": "f64", "values": )" + seven + "}," + grid + R"(
        {"name": "Direction", "type": "i32", "value": 0},
        {"name": "DataDLat", "type": "f32", "grid": {"values": [0.001, 0.001, 0.001, 0.001]}},
        {"name": "DataDLon", "type": "f32", "grid": {"values": [0.002, 0.002, 0.002, 0.002]}},
        {"name": "DataDH", "type": "f32", "grid": {"raw": "dh.bin"}}]})",
         "PL_ETRF2000.dff");
    PlEtrf2000Datum pl(u"PL_ETRF2000");
    ASSERT_EQ(pl.GetStatus(), DATUM_OK);
    EXPECT_FALSE(pl.DirectionFlag());
    // This call takes radians and changes its arguments in place, unlike the interpolation calls
    // in this test, which take degrees and fill separate results.
    double a = 50.0 * 0.017453292519943295, b = 4.0 * 0.017453292519943295, h = 10.0;
    ASSERT_TRUE(pl.ApplyGridCorrection(a, b, h));  // south-west node: row 1, column 0
    // Rows start in the north here, so row 1, column 0 is index 1 * 2 + 0 = 2 of the raw values:
    // 10 + 0.75 = 10.75.
    EXPECT_NEAR(h, 10.75, 1e-6);

    // This family keeps both shifts in one array, latitude then longitude for each node, so 4
    // nodes need 8 values.
    Pack(R"({"keys": [{"name": "DatumParameters", "type": "f64", "values": )" + seven + "}," + grid + R"(
        {"name": "Data", "type": "f32", "grid": {"values": [0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 0.1, 0.2]}}]})",
         "nzgd2kgrid9911.dff");
    const GeodeticDatum shift = MakeNzgd49ShiftDatum();
    Nzgd49Datum nz(u"NZGD49", shift);
    ASSERT_EQ(nz.GetStatus(), DATUM_OK);
    double dLat = 0.0, dLon = 0.0;
    ASSERT_TRUE(nz.InterpolateGridCorrection(50.5, 4.5, dLat, dLon));
    // The tolerance is wider than for the small shifts because 0.1 stored as a float is already
    // off by about 1.5e-9.
    EXPECT_NEAR(dLat, 0.1, 1e-7);
    EXPECT_NEAR(dLon, 0.2, 1e-7);

    // The grid is in the first section and the second holds only a text, which shows that a
    // further section does not disturb loading.
    Pack(R"({"sections": [{"name": "RD", "keys": [
        {"name": "DataVariant", "type": "i8", "value": 2},
        {"name": "DatumWGStoLocal", "type": "i8", "value": 1},
        {"name": "DatumParametersForward", "type": "f64", "values": )" + seven + R"(},
        {"name": "DatumParametersInverse", "type": "f64", "values": )" + seven + "}," + grid + R"(
        {"name": "DataDLat", "type": "f32", "grid": {"values": [0, 0, 0, 0.0004]}},
        {"name": "DataDLon", "type": "f32", "grid": {"values": [0, 0, 0, 0.0008]}}]},
        {"name": "notes", "keys": [{"name": "Title", "type": "string", "value": "RDNAP test"}]}]})",
         "RDNAP2018.dff");
    Rdnap2018Datum rd(u"RDNAP2018");
    ASSERT_EQ(rd.GetStatus(), DATUM_OK);
    EXPECT_EQ(rd.DataVariant(), 2);
    // Only the last of the four values is not zero, and it is found at the north-east node. So the
    // rows of this family run from south to north, the reverse of the PL_ETRF2000 grid above.
    ASSERT_TRUE(rd.InterpolateCorrection(51.0, 5.0, dLat, dLon));  // north-east node
    EXPECT_NEAR(dLat, 0.0004, 1e-10);
    EXPECT_NEAR(dLon, 0.0008, 1e-10);

    // dump --json shows what the families read.
    const nlohmann::json d = DumpJson("RDNAP2018.dff");
    EXPECT_EQ(d["status"], 0);
    ASSERT_EQ(d["sections"].size(), 2u);
    EXPECT_EQ(d["sections"][1]["keys"][0]["value"], "RDNAP test");
    const auto& keys = d["sections"][0]["keys"];
    // The dump lists keys in the order of the manifest, and the positions used below rely on that.
    EXPECT_EQ(keys[0]["name"], "DataVariant");
    EXPECT_EQ(keys[0]["type"], "i8");
    EXPECT_EQ(keys[0]["value"], 2);
    EXPECT_EQ(keys[2]["type"], "f64");
    EXPECT_EQ(keys[2]["count"], 7);
    // Exact comparison works because the value is stored as a double and printed with enough
    // digits to read back as the same one.
    EXPECT_EQ(keys[2]["values"][6], 1e-6);
    const auto& last = keys[keys.size() - 1];
    EXPECT_EQ(last["type"], "f32 array");
    // The whole grid is stored as one element: 4 values of 4 bytes are 16 bytes, while the summary
    // counts the values themselves.
    EXPECT_EQ(last["element_size"], 16);
    EXPECT_EQ(last["summary"]["elements"], 4);
    // This equals the decimal 0.0008 exactly only because the dump prints the float's short form;
    // the widened float would be a slightly different double.
    EXPECT_EQ(last["summary"]["max"], 0.0008);
    EXPECT_EQ(last["summary"]["min"], 0.0);
}

// A manifest with "sample": true makes a container that every front end names as a synthetic
// sample, while it loads and transforms as any other (DATUM_OK, exit 0); without it, nothing is said.
TEST_F(DffToolTest, SampleManifestsMakeContainersThatEveryUseNamesAsSamples) {
    const std::string manifest = ReadText(std::filesystem::path(DATUMSHIFT_SOURCE_DIR) / "data/samples/rdnap2018.sample.json");
    const std::string file = (data_.DataDir() / "RDNAP2018.dff").string();
    for (const bool sample : {true, false}) {
        SCOPED_TRACE(sample ? "sample" : "not a sample");
        nlohmann::json m = nlohmann::json::parse(manifest);
        // Makes sure the manifest starts out as a sample; otherwise the second round would not
        // show what switching the flag off does.
        ASSERT_EQ(m.value("sample", false), true);
        m["sample"] = sample;
        Pack(m.dump(), "RDNAP2018.dff");
        // Comparing "was it found" with the flag checks both directions in one line: the mark must
        // be there in the first round and absent in the second. The checks below use the same
        // pattern.
        EXPECT_EQ(Run("dff dump " + Quote(file)).out.find("SyntheticSample") != std::string::npos, sample);

        const Result info = Run("info RDNAP2018 --json");
        ASSERT_EQ(info.status, 0) << info.err;
        const nlohmann::json i = nlohmann::json::parse(info.out);
        EXPECT_EQ(i["status"], "DATUM_OK");
        EXPECT_EQ(i["sample"], sample);
        // The type is tested first because reading a JSON null as a string would throw.
        EXPECT_EQ(i["reason"].is_string() && i["reason"].get<std::string>().find("SYNTHETIC SAMPLE") != std::string::npos,
                  sample) << i["reason"];
        EXPECT_EQ(Run("info RDNAP2018").out.find("Sample:") != std::string::npos, sample);

        const Result check = Run("check --datum RDNAP2018 --json");
        const nlohmann::json c = nlohmann::json::parse(check.out);
        EXPECT_EQ(check.status, 0) << check.err;
        EXPECT_EQ(c["datums"][0]["sample"], sample);
        EXPECT_EQ(Run("check --datum RDNAP2018").out.find("SYNTHETIC SAMPLE") != std::string::npos, sample);

        const Result grid = Run("grid info --json " + Quote(file));
        EXPECT_EQ(grid.status, 0) << grid.err;
        EXPECT_EQ(nlohmann::json::parse(grid.out)["sample"], sample) << grid.out;
        EXPECT_EQ(Run("grid info " + Quote(file)).out.find("Sample:") != std::string::npos, sample);

        // Two points, one warning; the numbers are the container's: 0.001° and 0.0005° taken off.
        const Result t = Run("transform RDNAP2018 --from global-llh --to local-llh 52.1552,5.3872,43 52.5,5.5,0");
        EXPECT_EQ(t.status, 0) << t.err;
        // The float nearest to 0.001 is about 0.0010000000475, so 52.1552 less that falls just
        // under 52.1542 and prints as 52.1541999 and more digits. Both rounds expect the same
        // number, since the flag must not change the computation.
        EXPECT_EQ(t.out.rfind("52.1541999", 0), 0u) << t.out;
        const std::string warning = "warning: datum \"RDNAP2018\" computes with a SYNTHETIC SAMPLE (" + file + ")";
        const std::size_t first = t.err.find(warning);
        EXPECT_EQ(first != std::string::npos, sample) << t.err;
        if (sample) {
            // Searching again from just after the first hit proves that the second point did not
            // repeat the warning.
            EXPECT_EQ(t.err.find(warning, first + 1), std::string::npos) << t.err;
        } else {
            // The whole stream must be empty, so no other message may appear either.
            EXPECT_EQ(t.err, "");
        }
    }
    // The flag is true or false, and the key it writes cannot be given twice.
    const struct {
        const char* manifest;
        const char* error;
    } refused[] = {
        {R"({"sample": "yes", "keys": [{"name": "NLat", "type": "i32", "value": 2}]})", "\"sample\" is true or false"},
        {R"({"sample": true, "keys": [{"name": "SyntheticSample", "type": "flag", "value": 0}]})",
         "the key appears more than once"},
        {R"({"sample": true, "sections": []})", "\"sample\" needs a data section"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.manifest);
        const Result r = Run("dff pack " + Quote(Text("refused.json", c.manifest).string()) + " " +
                             Quote((data_.DataDir() / "refused.dff").string()));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

TEST_F(DffToolTest, ManifestErrorsNameTheirKeysAndWriteNothing) {
    Text("grid.txt", "0.5 0.25\n0.125 oops\n");
    // Nearly every key has one mistake of its own, and one run must report them all instead of
    // stopping at the first. The first NLon is correct and only its repetition is refused;
    // none.txt is never written.
    const auto manifest = Text("bad.json", R"({"sections": [{"name": "data", "keys": [
        {"name": "NLat", "type": "i8", "value": 300},
        {"name": "NLon", "type": "i32", "value": 2},
        {"name": "NLon", "type": "i32", "value": 3},
        {"name": "Grid", "type": "f32", "grid": {"text": "grid.txt"}},
        {"name": "Missing", "type": "f32", "grid": {"text": "none.txt"}},
        {"name": "Wide", "type": "f64", "grid": {"values": [1, 2]}},
        {"name": "Counted", "type": "f32", "grid": {"values": [1, 2], "count": 3}},
        {"name": "Typo", "type": "i32", "vale": 1},
        {"name": "Flag", "type": "flag", "value": "yes"}]}]})");
    const auto output = data_.DataDir() / "out.dff";
    // An older file stands at the output path, so the test can tell a refused manifest from one
    // that has already emptied or replaced its target.
    data_.Dir().WriteText("datums/out.dff", "previous content");
    const Result r = Run("dff pack " + Quote(manifest.string()) + " " + Quote(output.string()));
    EXPECT_EQ(r.status, 1);
    for (const char* expected : {"key \"NLat\": 300 is outside -128 to 127", "key \"NLon\": the key appears more than once",
                                 "key \"Grid\": grid.txt line 2: \"oops\"", "key \"Missing\": cannot open",
                                 "key \"Wide\": a grid array holds single-precision values",
                                 "key \"Counted\": the grid has 2 values, \"count\" says 3",
                                 "key \"Typo\": unknown member \"vale\"", "key \"Flag\": \"yes\" is not an integer or a boolean"}) {
        EXPECT_NE(r.err.find(expected), std::string::npos) << expected << "\n" << r.err;
    }
    EXPECT_EQ(ReadText(output), "previous content");
    // Only the older file may be in the folder: a temporary file left behind would make the count
    // 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data_.DataDir()), {}), 1);

    const auto broken = Text("broken.json", "{\"keys\": [");
    const Result j = Run("dff pack " + Quote(broken.string()) + " " + Quote(output.string()));
    EXPECT_EQ(j.status, 1);
    EXPECT_NE(j.err.find("not valid JSON"), std::string::npos);
}

// The output replaces the file by a rename, never by writing into it: a host that has the old
// container mapped keeps reading the old bytes (a file truncated under a mapping would raise SIGBUS).
TEST_F(DffToolTest, PackReplacesAMappedFileWithoutTouchingIt) {
    const std::string old(4096, 'o');
    const auto path = data_.Dir().WriteText("datums/replaced.dff", old);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // The mapping has to exist before packing, as it stands for the host that is still reading the
    // old container.
    const MappedFile mapped(WidenUtf8(path.string()));
    ASSERT_TRUE(mapped.IsOpen());

    Pack(R"({"keys": [{"name": "A", "type": "i32", "value": 1}]})", "replaced.dff");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // A new inode number shows that another file took over the name. The old number cannot have
    // been reused, because the mapping keeps the old file alive.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.Data()), mapped.Length()), old);
    EXPECT_NE(ReadText(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data_.DataDir()), {}), 1);
}

// A manifest nested far deeper than its format needs is refused before it is parsed (copying or
// printing such a tree recursively would overflow the stack); brackets inside strings do not count.
TEST_F(DffToolTest, DeeplyNestedManifestsAreRefusedWithoutCrashing) {
    const std::size_t levels = 200000;
    const auto deep = Text("deep.json", R"({"keys": [{"name": "A", "type": "f64", "values": )" + std::string(levels, '[') +
                                            "1" + std::string(levels, ']') + "}]}");
    const auto output = data_.DataDir() / "deep.dff";
    const Result r = Run("dff pack " + Quote(deep.string()) + " " + Quote(output.string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("manifest: nested deeper than 16 levels (line 1)"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(output));

    // These 40 brackets are more than the 16 levels allowed, but they stand in a string that
    // begins with an escaped quote. A scan that took that quote for the end of the string would
    // count them and refuse the manifest for the wrong reason.
    const std::string brackets(40, '[');
    const auto quoted = Text("quoted.json", R"({"keys": [{"name": "Label", "type": "string", "value": "\")" + brackets +
                                                R"("}, {"name": "B", "type": "f64", "values": [[[1]]]}]})");
    const Result q = Run("dff pack " + Quote(quoted.string()) + " " + Quote(output.string()));
    EXPECT_EQ(q.status, 1);
    EXPECT_EQ(q.err.find("nested deeper"), std::string::npos) << q.err;
    // The real nesting is only 6 levels deep, so the manifest gets past the depth check and is
    // refused by the ordinary check of its values.
    EXPECT_NE(q.err.find("key \"B\": element 0: [[1]] is not a number"), std::string::npos) << q.err;
}

// A section that is itself wrong still counts: the errors of the sections after it carry their
// own place in the manifest.
TEST_F(DffToolTest, ManifestErrorsNameTheSectionTheyAreIn) {
    // Section 0 is not an object, and section 1 has a number for a name and a fraction for an
    // integer. Section 2 repeats a key, and its error must still say 2 although both sections
    // before it are wrong.
    const auto manifest = Text("sections.json", R"({"sections": [
        7,
        {"name": 5, "keys": [{"name": "A", "type": "i32", "value": 1.5}]},
        {"name": "third", "keys": [{"name": "X", "type": "i32", "value": 1},
                                   {"name": "X", "type": "i32", "value": 2}]}]})");
    const Result r = Run("dff pack " + Quote(manifest.string()) + " " + Quote((data_.DataDir() / "s.dff").string()));
    EXPECT_EQ(r.status, 1);
    // A section whose name is unusable is shown with an empty name, but its keys are still
    // checked.
    for (const char* expected : {"section 0: not an object", "section 1: \"name\" is not a text",
                                 "section 1 \"\", key \"A\": 1.5 is not an integer",
                                 "section 2 \"third\", key \"X\": the key appears more than once"}) {
        EXPECT_NE(r.err.find(expected), std::string::npos) << expected << "\n" << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(data_.DataDir() / "s.dff"));
}

TEST_F(DffToolTest, DumpReportsDamagedFilesWithTheirStatus) {
    Pack(R"({"keys": [{"name": "NLat", "type": "i32", "value": 3}]})", "good.dff");
    std::string bytes = ReadText(data_.DataDir() / "good.dff");
    // Cutting two bytes leaves the length field as it was, so it still says 108 while the file has
    // 106.
    bytes.resize(bytes.size() - 2);
    data_.Dir().WriteText("datums/cut.dff", bytes);
    const std::string cut = Quote((data_.DataDir() / "cut.dff").string());

    const Result text = Run("dff dump " + cut);
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.err.find("CONTAINER_E_DAMAGED (0x80030109)"), std::string::npos) << text.err;
    EXPECT_NE(text.err.find("the length field says 108 bytes but the file has 106"), std::string::npos) << text.err;

    const Result json = Run("dff dump --json " + cut);
    // The failure shows in the exit code, yet standard output still carries complete JSON with the
    // status and the error text.
    EXPECT_EQ(json.status, 1);
    const nlohmann::json d = nlohmann::json::parse(json.out);
    EXPECT_EQ(d["status_hex"], "0x80030109");
    EXPECT_EQ(d["status_name"], "CONTAINER_E_DAMAGED");
    EXPECT_FALSE(d["error"].get<std::string>().empty());

    const Result missing = Run("dff dump " + Quote((data_.DataDir() / "none.dff").string()));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("CONTAINER_E_FILE_NOT_FOUND"), std::string::npos);
}

// A well-formed container is listed whatever its file name and its strings hold: a name that is
// not UTF-8 still opens, and text that has no UTF-8 form (lone surrogates) shows as U+FFFD, in
// the text listing and in valid JSON alike.
TEST_F(DffToolTest, DumpListsAnyWellFormedContainerWhateverItsNameAndText) {
    // The container is built with the writer directly because the JSON library refuses lone
    // surrogates, so no manifest could carry these strings.
    KeyedContainerWriter w;
    const auto s = w.AddSection("data");
    // A low surrogate without a high one before it; the next string has the opposite case, a high
    // surrogate followed by an ordinary letter.
    w.AddString(s, "Escaped", std::u16string{u'A', char16_t{0xDC80}, u'B'});
    w.AddString(s, "Lone", std::u16string{char16_t{0xD800}, u'C'});
    w.AddInt32(s, "NLat", 3);
    // The byte 0xFF never occurs in valid UTF-8, so this name cannot be converted without a
    // replacement character.
    const std::string file = (data_.DataDir() / "odd\xFF.dff").string();
    std::string error;
    ASSERT_TRUE(w.WriteFile(file, error)) << error;

    const Result text = Run("dff dump " + Quote(file));
    ASSERT_EQ(text.status, 0) << text.err;
    // The literal is split before the B because B is a hex digit and would otherwise be read as
    // part of the escape. The same holds for the B and the C in the JSON checks below.
    EXPECT_NE(text.out.find("\"A\xEF\xBF\xBD" "B\""), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("NLat"), std::string::npos) << text.out;

    const Result json = Run("dff dump --json " + Quote(file));
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json d = nlohmann::json::parse(json.out);
    EXPECT_TRUE(d["file"].get<std::string>().ends_with("/odd\xEF\xBF\xBD.dff")) << d["file"];
    EXPECT_EQ(d["sections"][0]["keys"][0]["value"], "A\xEF\xBF\xBD" "B");
    EXPECT_EQ(d["sections"][0]["keys"][1]["value"], "\xEF\xBF\xBD" "C");
    EXPECT_EQ(d["sections"][0]["keys"][2]["value"], 3);
}

}  // namespace
}  // namespace datumshift
