// `grid info` as a library call: a good and a damaged file of each format, with the status the
// library reports and why; and the progress line of long conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "grid/grid_inspect.h"
#include "grid/progress.h"
#include "support/dff_fixtures.h"
#include "support/geotiff_writer.h"
#include "support/gsb_writer.h"
#include "support/gtx_writer.h"
#include "support/nadcon_writer.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using Json = nlohmann::ordered_json;

// 3 rows × 4 columns of 1° over 50°..52° N, 5°..8° E; the latitude shift is 1 + row + column/4
// arc-seconds (1 .. 3.75), the longitude shift −(row + column)/2 (−2.5 .. 0).
test::GsbFile Ntv2Fixture() {
    test::GsbFile file;
    file.subGrids.push_back(test::SubGridOver("MAIN", 50.0, 52.0, 5.0, 8.0, 3600.0, 3600.0, [](int r, int c) {
        // These values are multiples of a quarter, which floats hold exactly, so the description
        // test can compare the reported minima and maxima with EXPECT_EQ instead of a tolerance.
        return std::pair<float, float>(1.0f + static_cast<float>(r) + 0.25f * static_cast<float>(c),
                                       -0.5f * static_cast<float>(r + c));
    }));
    return file;
}

// 24 columns × 3 rows of 0.5° from 100° W, 40° N.
test::NadconGrid NadconFixture(float base) {
    // Make takes the column count before the row count. The added term is zero along row 0 and
    // column 0 and peaks at the last node with 0.125 * 2 * 23 = 5.75, so the shifts run from base
    // to base + 5.75.
    return test::NadconGrid::Make(24, 3, -100.0f, 0.5f, 40.0f, 0.5f,
                                  [base](int r, int c) { return base + 0.125f * static_cast<float>(r * c); });
}

// A GTX geoid of 4 x 4 nodes of 0.5° from 50° N, 5° E; N = 40 + row + column / 4 metres.
test::GtxGrid GeoidFixture() {
    test::GtxGrid g;
    g.south = 50.0;
    g.west = 5.0;
    g.latitudeStep = 0.5;
    g.longitudeStep = 0.5;
    g.rows = 4;
    g.columns = 4;
    // Nodes are appended row by row, so node r * 4 + c belongs to row r and column c; the case
    // that blanks nodes[4] hits row 1, column 0.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) g.nodes.push_back(40.0f + static_cast<float>(r) + 0.25f * static_cast<float>(c));
    }
    return g;
}

// A GeoTIFF geoid of two grids: 1° over 40..44° N, 0..4° E (N = 30 + row from the north), and
// 0.5° over 41..42° N, 1..2° E (N = 35) inside it.
test::TiffGridFile GeoTiffGeoidFixture() {
    // Each grid is placed by its west and north edges, then its steps and node counts: 5 rows of
    // 1° from 44° N end at 40° N, and 3 rows of 0.5° from 42° N end at 41° N.
    test::TiffGridFile file = test::GeoidTiffFile(
        {test::GeoidTiffGrid(0.0, 44.0, 1.0, 1.0, 5, 5, [](double lat, double) { return 30.0 + (44.0 - lat); }),
         test::GeoidTiffGrid(1.0, 42.0, 0.5, 0.5, 3, 3, [](double, double) { return 35.0; })});
    // The description shows these two codes as the horizontal and vertical systems, EPSG:4258 and
    // EPSG:5783.
    file.sourceCode = 4258;
    file.targetCode = 5783;
    file.grids[0].name = "outer";
    file.grids[1].name = "inner";
    return file;
}

// Status and text must match within one entry of the problem list. A right status in one entry and
// the right words in another do not count.
bool AnyProblem(const Json& d, const std::string& status, const std::string& part) {
    for (const Json& p : d["problems"]) {
        if (p["status"] == status && p["why"].get<std::string>().find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class GridInfoTest : public ::testing::Test {
public:
    // Public because the case lambdas call it through a GridInfoTest reference, which protected
    // access from the derived test class would not allow. The name may contain a folder, as in
    // "NADCONdata/conus.las", and the returned path is what DescribeGrid takes.
    std::string Write(const std::string& name, const std::vector<unsigned char>& bytes) {
        return dir_.WriteFile(name, bytes).string();
    }
    test::TempDir dir_;
};

TEST_F(GridInfoTest, DescribesAGoodNtv2FileInDegreesAndArcSeconds) {
    test::GsbFile file = Ntv2Fixture();
    // Latitude accuracies 0.02 + 0.01 row; the longitude one unknown (-1) at the first node, else 0.05.
    file.subGrids[0].accuracy = [](int r, int c) {
        return std::pair<float, float>(0.02f + 0.01f * static_cast<float>(r), r + c == 0 ? -1.0f : 0.05f);
    };
    const Json d = DescribeGrid(Write("good.gsb", test::WriteGsb(file)));
    EXPECT_EQ(d["format"], "ntv2");
    EXPECT_EQ(d["status"], "DATUM_OK");
    EXPECT_TRUE(d["usable"].get<bool>());
    EXPECT_TRUE(d["problems"].empty()) << d.dump(2);
    // The fixture sets neither system names nor ellipsoids, so this and the next two expectations
    // rest on the defaults of test::GsbFile.
    EXPECT_EQ(d["systems"]["source"], "DHDN90");
    EXPECT_EQ(d["systems"]["global"], "target");
    EXPECT_EQ(d["ellipsoids"]["source"]["a"], 6377397.155);
    // ASSERT rather than EXPECT, because the reference taken on the next line needs a first grid
    // to exist.
    ASSERT_EQ(d["grids"].size(), 1u);
    const Json& g = d["grids"][0];
    EXPECT_EQ(g["rows"], 3);
    EXPECT_EQ(g["columns"], 4);
    EXPECT_EQ(g["nodes"], 12);
    EXPECT_EQ(g["extent"]["south"], 50.0);
    EXPECT_EQ(g["extent"]["north"], 52.0);
    EXPECT_EQ(g["extent"]["west"], 5.0);
    EXPECT_EQ(g["extent"]["east"], 8.0);
    EXPECT_EQ(g["spacing"]["latitude"], 1.0);
    EXPECT_EQ(g["shifts"]["latitude"]["min"], 1.0);
    EXPECT_EQ(g["shifts"]["latitude"]["max"], 3.75);
    EXPECT_EQ(g["shifts"]["longitude"]["min"], -2.5);
    EXPECT_EQ(g["shifts"]["longitude"]["max"], 0.0);
    const Json& latitude = g["accuracies"]["latitude"];
    EXPECT_EQ(latitude["unit"], "arc-seconds");
    // Widening 0.02f to double gives about 0.01999999955, which would not equal 0.02.
    EXPECT_EQ(latitude["min"], 0.02);  // the shortest decimals of the stored floats
    EXPECT_EQ(latitude["max"], 0.04);
    EXPECT_EQ(latitude["none"], 0);
    // The -1 at the first node is left out of the range, or the minimum would be -1; it is counted
    // under "none" instead.
    EXPECT_EQ(g["accuracies"]["longitude"]["min"], 0.05);
    EXPECT_EQ(g["accuracies"]["longitude"]["none"], 1);
    const std::string text = FormatGridDescription(d);
    EXPECT_NE(text.find("3 rows x 4 columns = 12"), std::string::npos);
    EXPECT_NE(text.find("longitude accuracy 0.05 .. 0.05 (arc-seconds), none at 1 nodes"), std::string::npos) << text;
}

// Each damaged file: the status the library reports and the part of its sentence that says why.
TEST_F(GridInfoTest, ReportsWhatIsWrongWithDamagedFiles) {
    // A problem does not always make a file unusable: the rows with DATUM_OK still expect an entry
    // in the problem list, but with usable true. In the rows with another status, usable is false.
    struct Case {
        const char* what;
        // Being a function, it runs only when the loop reaches its case, so building the table
        // writes no files.
        std::function<std::string(GridInfoTest&)> make;  // writes the file, returns its path
        const char* status;
        const char* why;
        bool usable;
    };
    const Case cases[] = {
        {"NTv2 count that does not match",
         [](GridInfoTest& t) {
             test::GsbFile f = Ntv2Fixture();
             // The grid itself keeps its 3 x 4 = 12 nodes; just the count is set one too low.
             f.subGrids[0].gsCount = 11;
             return t.Write("count.gsb", test::WriteGsb(f));
         },
         "DATUM_E_DATA_INVALID", "GS_COUNT 11 does not match 3 rows x 4 columns", false},
        {"NTv2 node that is not finite",
         [](GridInfoTest& t) {
             test::GsbFile f = Ntv2Fixture();
             // Node numbers in the message count from 0 along the rows: row 1, column 2 of a grid
             // 4 columns wide is 1 * 4 + 2 = 6.
             f.subGrids[0].shift = [](int r, int c) {
                 return std::pair<float, float>(r == 1 && c == 2 ? std::numeric_limits<float>::quiet_NaN() : 1.0f,
                                                0.0f);
             };
             return t.Write("nan.gsb", test::WriteGsb(f));
         },
         "DATUM_E_DATA_INVALID", "the latitude shift of node 6 (row 1, column 2) is nan arc-seconds, not finite",
         false},
        {"NTv2 child whose parent is absent",
         [](GridInfoTest& t) {
             test::GsbFile f = Ntv2Fixture();
             f.subGrids[0].parent = "GHOST";
             return t.Write("orphan.gsb", test::WriteGsb(f));
         },
         "DATUM_OK", "its parent \"GHOST\" is no sub-grid read before it", true},
        {"NADCON pair without its .los",
         [](GridInfoTest& t) {
             return t.Write("NADCONdata/conus.las", test::NadconFileBytes(NadconFixture(1.0f)));
         },
         "DATUM_E_DATA_MISSING", "conus.los is missing", false},
        {"NADCON header with no columns",
         [](GridInfoTest& t) {
             std::vector<unsigned char> bytes = test::NadconFileBytes(NadconFixture(1.0f));
             // No prvi.los is written either, so this case also requires the header problem to be
             // listed when the other half of the pair is absent.
             test::PatchInt32(bytes, test::kNadconNcOffset, 0);
             return t.Write("NADCONdata/prvi.las", bytes);
         },
         "DATUM_E_DATA_MISSING", "NC at offset 64 is 0", false},
        {"NADCON pair under a name no datum reads",
         [](GridInfoTest& t) {
             // Both halves are written and intact, which leaves the base name "mine" as the one
             // thing to report.
             t.Write("NADCONdata/mine.los", test::NadconFileBytes(NadconFixture(2.0f)));
             return t.Write("NADCONdata/mine.las", test::NadconFileBytes(NadconFixture(1.0f)));
         },
         "DATUM_OK", "\"mine\" is none of them", true},
        {"container without its latitude grid",
         [](GridInfoTest& t) {
             // One degree each way in steps of 1° gives 2 x 2 nodes, hence the four values in the
             // vector below, which serves for both shifts.
             const GridDefinition g{53.0, 54.0, 11.0, 12.0, 1.0, 1.0, 2, 2};
             const std::vector<float> v(4, 1e-4f);
             KeyedContainerWriter w = test::GridCorrectionContainer(g, v, v);
             // The key is removed before Build, so the container is complete in itself and the
             // datum's need for the key is what fails. The next case cuts the built bytes instead
             // and gets a container status.
             test::RemoveKey(w, "DataDLat");
             return t.Write("Germany MV RD_83.dff", w.Build());
         },
         "DATUM_E_DATA_MISSING", "DataDLat is missing", false},
        {"container cut short",
         [](GridInfoTest& t) {
             const GridDefinition g{53.0, 54.0, 11.0, 12.0, 1.0, 1.0, 2, 2};
             const std::vector<float> v(4, 1e-4f);
             std::vector<unsigned char> bytes = test::GridCorrectionContainer(g, v, v).Build();
             bytes.resize(bytes.size() - 8);
             return t.Write("cut.dff", bytes);
         },
         "CONTAINER_E_DAMAGED", "length", false},
        {"GTX geoid cut short",
         [](GridInfoTest& t) {
             std::vector<unsigned char> bytes = test::WriteGtx(GeoidFixture());
             // A GTX file has a 40-byte header and 4 bytes per node: 40 + 16 * 4 = 104. Dropping
             // one node leaves 100 bytes.
             bytes.resize(bytes.size() - 4);
             return t.Write("cut.gtx", bytes);
         },
         "DATUM_E_DATA_INVALID", "need 104", false},
        {"GTX geoid with a node without data",
         [](GridInfoTest& t) {
             test::GtxGrid g = GeoidFixture();
             g.nodes[4] = -88.8888f;
             return t.Write("hole.gtx", test::WriteGtx(g));
         },
         "DATUM_OK", "1 of 16 nodes hold no data", true},
        {"GeoTIFF geoid with a tile past its end",
         [](GridInfoTest& t) {
             test::TiffGridFile f = GeoTiffGeoidFixture();
             f.layout.compression = 1;
             std::vector<unsigned char> bytes = test::GeoTiffBytes(f);
             // Tag 324 is TIFF's TileOffsets. Moving the tile to 10 bytes before the end leaves
             // too little room for its data. The check on PatchTag makes sure the tag was found,
             // since otherwise the file would stay undamaged.
             EXPECT_TRUE(test::PatchTag(bytes, 324, static_cast<std::uint32_t>(bytes.size() - 10)));
             return t.Write("past.tif", bytes);
         },
         "DATUM_E_DATA_INVALID", "runs past the end of the file", false},
        {"GeoTIFF geoid without a TYPE, in feet",
         [](GridInfoTest& t) {
             test::TiffGridFile f = GeoTiffGeoidFixture();
             f.type.clear();
             // With the type cleared, the unit of the band is what the expected message has to
             // name.
             f.grids[0].bands[0].unit = "foot";
             return t.Write("feet.tif", test::GeoTiffBytes(f));
         },
         "DATUM_E_DATA_INVALID", "UNITTYPE of its geoid band is \"foot\"", false},
        {"GeoTIFF offset grid of another type",
         [](GridInfoTest& t) {
             test::TiffGridFile f;
             f.type = "VELOCITY";
             f.grids = {test::GeoidTiffGrid(0.0, 44.0, 1.0, 1.0, 3, 3, [](double, double) { return 1.0; })};
             return t.Write("velocity.tif", test::GeoTiffBytes(f));
         },
         "DATUM_E_DATA_INVALID", "VELOCITY", false},
        {"file of no grid format", [](GridInfoTest& t) { return t.Write("notes.txt", {'h', 'i'}); },
         "DATUM_E_DATA_MISSING", "neither an NTv2 file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Json d = DescribeGrid(c.make(*this));
        EXPECT_EQ(d["status"], c.status) << d.dump(2);
        EXPECT_EQ(d["usable"].get<bool>(), c.usable);
        // The problem must carry the same status as the whole file, so a reason filed under a
        // different status fails the case.
        EXPECT_TRUE(AnyProblem(d, c.status, c.why)) << d.dump(2);
        const std::string text = FormatGridDescription(d);
        // The sentence must also survive into the readable text, not just the JSON.
        EXPECT_NE(text.find(c.why), std::string::npos) << text;
        // Whatever ellipsoid is shown, b is a semi-minor axis (not an inverse flattening).
        for (const char* side : {"source", "target"}) {
            // Not every description has ellipsoids, so the check applies just where they are
            // given.
            if (d.contains("ellipsoids")) {
                const double a = d["ellipsoids"][side]["a"].get<double>();
                const double b = d["ellipsoids"][side]["b"].get<double>();
                // An earth ellipsoid has b / a near 0.9966, while an inverse flattening near 300
                // put in place of b falls far below 0.99 * a.
                EXPECT_TRUE(b <= a && b > 0.99 * a) << side << " " << d.dump(2);
            }
        }
    }
}

TEST_F(GridInfoTest, DescribesGeoidGridsWithTheirSubGridsAndHeights) {
    const Json gtx = DescribeGrid(Write("geoid.gtx", test::WriteGtx(GeoidFixture())));
    EXPECT_EQ(gtx["format"], "gtx");
    EXPECT_EQ(gtx["status"], "DATUM_OK");
    ASSERT_EQ(gtx["grids"].size(), 1u) << gtx.dump(2);
    const Json& g = gtx["grids"][0];
    // Four rows make three steps: 50 + 3 * 0.5 = 51.5. The greatest height below is at the last
    // node, 40 + 3 + 3 / 4 = 43.75.
    EXPECT_EQ(g["extent"]["north"], 51.5);
    EXPECT_EQ(g["extent"]["east"], 6.5);
    EXPECT_EQ(g["rows"], 4);
    EXPECT_EQ(g["heights"]["geoid_undulation"]["min"], 40.0);
    EXPECT_EQ(g["heights"]["geoid_undulation"]["max"], 43.75);
    EXPECT_TRUE(gtx["problems"].empty()) << gtx.dump(2);

    const Json tif = DescribeGrid(Write("geoid.tif", test::GeoTiffBytes(GeoTiffGeoidFixture())));
    EXPECT_EQ(tif["format"], "geotiff_geoid");
    EXPECT_EQ(tif["status"], "DATUM_OK");
    EXPECT_EQ(tif["systems"]["horizontal"], "EPSG:4258");
    EXPECT_EQ(tif["systems"]["vertical"], "EPSG:5783");
    ASSERT_EQ(tif["grids"].size(), 2u) << tif.dump(2);
    EXPECT_EQ(tif["grids"][0]["extent"]["south"], 40.0);
    // The southernmost row lies at 40° N, where the fixture's formula gives 30 + (44 - 40) = 34.
    EXPECT_EQ(tif["grids"][0]["heights"]["geoid_undulation"]["max"], 34.0);
    EXPECT_EQ(tif["grids"][1]["name"], "inner");
    // The fixture names the grids but assigns no parent.
    EXPECT_EQ(tif["grids"][1]["parent"], "outer");
    EXPECT_EQ(tif["grids"][1]["spacing"]["latitude"], 0.5);
    const std::string text = FormatGridDescription(tif);
    EXPECT_NE(text.find("GeoTIFF geoid grid"), std::string::npos) << text;
    EXPECT_NE(text.find("horizontal EPSG:4258"), std::string::npos) << text;
}

TEST_F(GridInfoTest, GoodNadconPairShowsBothShifts) {
    // The two bases differ in sign, so swapped latitude and longitude files would show up in the
    // ranges below.
    test::WriteNadconPair(dir_.Path(), "hawaii", NadconFixture(1.0f), NadconFixture(-2.0f));
    // The .los is passed here, where the damaged cases pass the .las: either half must lead to the
    // whole pair.
    const Json d = DescribeGrid((dir_.Path() / "NADCONdata" / "hawaii.los").string());
    EXPECT_EQ(d["status"], "DATUM_OK");
    EXPECT_TRUE(d["problems"].empty()) << d.dump(2);
    const Json& g = d["grids"][0];
    EXPECT_EQ(g["extent"]["west"], -100.0);
    // 24 columns span 23 steps, which puts the east edge at -88.5.
    EXPECT_EQ(g["extent"]["east"], -100.0 + 23 * 0.5);
    EXPECT_EQ(g["shifts"]["latitude"]["max"], 1.0 + 0.125 * 2 * 23);
    EXPECT_EQ(g["shifts"]["longitude"]["min"], -2.0);
}

// Every family's example container, under the name its datum reads and under another name (then
// recognised by its keys), loads through that family with DATUM_OK.
TEST_F(GridInfoTest, LoadsEachContainerThroughItsFamily) {
    // The file name serves twice: to find the example's bytes and as the first of the two names
    // they are written under.
    struct Family {
        const char* file;
        const char* family;
    };
    const Family families[] = {
        {"Germany MV S42_83 (3).dff", "grid-correction"}, {"EGSA87.dff", "egsa87"},
        {"nzgd2kgrid9911.dff", "nzgd49"},                 {"PL_ETRF2000.dff", "pl-etrf2000"},
        {"NTFgrille.dff", "ntf-grille"},                  {"RDNAP2018.dff", "rdnap2018"},
        {"TH_PD83.dff", "container-ntv2"},                {"SA_S4283.dff", "container-ntv2"},
    };
    const auto examples = test::ExampleContainers();
    for (const Family& f : families) {
        SCOPED_TRACE(f.file);
        const auto it = std::find_if(examples.begin(), examples.end(), [&f](const auto& e) { return e.first == f.file; });
        // Stops the test before it->second is read from an end iterator.
        ASSERT_NE(it, examples.end());
        for (const std::string& name : {std::string(f.file), std::string("renamed.dff")}) {
            const Json d = DescribeGrid(Write("containers/" + name, it->second));
            EXPECT_EQ(d["family"], f.family) << name;
            EXPECT_EQ(d["status"], "DATUM_OK") << d.dump(2);
            // More than one node shows that a real grid was read, not just a family recognised.
            EXPECT_GT(d["grids"][0]["nodes"].get<std::int64_t>(), 1) << name;
        }
    }
    // The refusal names the user's file, not the temporary link the datum opened.
    KeyedContainerWriter w = test::ContainerNtv2Container({0.8, 0.01, -0.2, 0.01, 0.005, 0.005}, 3, 3, 2,
                                                          std::vector<float>(36, 1.0f));
    test::RemoveKey(w, "Region");
    // The known file name is kept, so the refusal comes from the family that reads TH_PD83.dff.
    const std::string bad = Write("containers/TH_PD83.dff", w.Build());
    const Json d = DescribeGrid(bad);
    EXPECT_EQ(d["status"], "DATUM_E_DATA_MISSING");
    // The whole string is compared, so any other path in front of the reason fails the test.
    EXPECT_EQ(d["reason"], bad + ": Region is missing or is not six f64 values");
}

TEST(ProgressLineTest, WritesOnlyWhenEnabledAndOncePerPercent) {
    for (const bool enabled : {false, true}) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        {
            // The inner scope destroys the line before the file is rewound, so whatever its
            // destructor writes is part of the text compared below.
            ProgressLine line(out, enabled, "convert", std::chrono::milliseconds(0));
            line.Update("reading", 50, 100);
            // An exact repeat of the call before it, which must add nothing to the output.
            line.Update("reading", 50, 100);
            line.Update("writing", 100, 100);
        }
        std::rewind(out);
        std::string text;
        // c is an int so that EOF stays distinct from every byte value.
        for (int c; (c = std::fgetc(out)) != EOF;) {
            text += static_cast<char>(c);
        }
        std::fclose(out);
        // Percentages are padded to three places, so a later line fully covers an earlier one
        // after the carriage return. When disabled, not even the closing newline may appear.
        EXPECT_EQ(text, enabled ? "\rconvert: reading  50%\rconvert: writing 100%\n" : "");
    }
}

}  // namespace
}  // namespace datumshift
