// Reading NTv2 files: the overview header, sub-grid headers, counts and sizes, truncation, and
// the nesting of sub-grids, on files written by the tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "formats/ntv2/ntv2_grid_file.h"
#include "os/strings.h"
#include "support/gsb_writer.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using test::GsbFile;
using test::GsbSubGrid;

// Pi / 180. GSB headers hold arc-seconds while the sub-grid accessors give radians, so an expected
// value is seconds / 3600 * kRadPerDeg: 7200" is 2 degrees, about 0.0349 rad.
constexpr double kRadPerDeg = 0.017453292519943295;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each side holds 12 spacings and so 13 nodes: 3600 / 300 + 1 rows and 7200 / 600 + 1 columns, 169
// nodes in all. NTv2 longitudes grow westward, which is why the west bound is the larger one.
GsbSubGrid Grid13x13() {
    GsbSubGrid g;
    g.sLat = 0.0;
    g.nLat = 3600.0;
    g.latInc = 300.0;
    g.eLong = 0.0;
    g.wLong = 7200.0;
    g.longInc = 600.0;
    return g;
}

// The latitude extent is one degree at 1800" spacing, so 3600 / 1800 + 1 = 3 rows; with 3 columns
// that makes 9 nodes of 16 bytes, and with the 176-byte header 320 bytes in the file. The south
// bound is passed in degrees but stored in arc-seconds: 5 becomes 18000.
GsbSubGrid SmallGrid(double sLatDeg, const std::string& name = "SUB",
                     const std::string& parent = "NONE") {
    GsbSubGrid g;
    g.name = name;
    g.parent = parent;
    g.sLat = sLatDeg * 3600.0;
    g.nLat = g.sLat + 3600.0;
    g.latInc = 1800.0;
    g.longInc = 1800.0;
    return g;
}

// Most tests describe a file as a GsbFile, spoil one thing in it or in its bytes, and pass it to
// Load, which takes it through a real file on disk into grid_. They then read the status, the text
// and the sub-grids from grid_, which each further Load resets and fills again.
class GridFileTest : public ::testing::Test {
protected:
    // Writes the bytes and loads them with 9 decimals.
    DatumStatus Load(const std::vector<unsigned char>& bytes, int precision = 9) {
        // The counter gives each load a file name of its own, so a test that loads in a loop does
        // not write over a file it loaded before.
        const auto path = dir_.WriteFile("grid" + std::to_string(++files_) + ".gsb", bytes);
        grid_.Reset();
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void. If the file does not open, the test is marked as failed and Load still
        // runs.
        EXPECT_EQ(grid_.Open(WidenUtf8(path.string())), DATUM_OK);
        return grid_.Load(precision);
    }
    DatumStatus Load(const GsbFile& file) { return Load(test::WriteGsb(file)); }

    // Members are destroyed in reverse order, so grid_ lets go of its file before the destructor
    // of dir_ runs. Keep grid_ declared after dir_.
    test::TempDir dir_;
    Ntv2GridFile grid_;
    int files_ = 0;
};

struct SideCase {
    std::string systemF;
    std::string systemT;
    Ntv2GlobalSide side;
    DatumStatus status;
};

// The target system is the one that counts when both names are ETRS89, so that pair gives To. A
// name matches only as a whole after trimming: "ETRS", "ETRS89X" and "ETRS 89" with its inner
// blank all fail.
TEST_F(GridFileTest, GlobalSideFollowsWhichSystemIsEtrs89) {
    // The NUL-padded name is built with an explicit length of 8, since a plain literal would end
    // at its first NUL and the padding would never reach the file.
    const std::vector<SideCase> cases = {
        {"DHDN90", "ETRS89", Ntv2GlobalSide::To, DATUM_OK},
        {"ETRS89", "DHDN90", Ntv2GlobalSide::From, DATUM_OK},
        {"ETRS89", "ETRS89", Ntv2GlobalSide::To, DATUM_OK},
        {"DHDN90", "  ETRS89", Ntv2GlobalSide::To, DATUM_OK},   // leading blanks trimmed
        {"DHDN90", "ETRS89  ", Ntv2GlobalSide::To, DATUM_OK},   // trailing blanks trimmed
        {"DHDN90", std::string("ETRS89\0\0", 8), Ntv2GlobalSide::To, DATUM_OK},
        {"NAD27", "NAD83", Ntv2GlobalSide::None, DATUM_W_NO_GLOBAL_FRAME},
        {"etrs89", "ETRS", Ntv2GlobalSide::From, DATUM_OK},  // any letter case
        {"DHDN90", "Etrs89", Ntv2GlobalSide::To, DATUM_OK},
        {"ETRS 89", "ETRS89X", Ntv2GlobalSide::None, DATUM_W_NO_GLOBAL_FRAME},  // the whole name
    };
    for (const SideCase& c : cases) {
        SCOPED_TRACE(c.systemF + " -> " + c.systemT);
        GsbFile file;
        file.systemF = c.systemF;
        file.systemT = c.systemT;
        // Three sub-grids show that the missing global frame is only a warning: all of them are
        // loaded under DATUM_W_NO_GLOBAL_FRAME as well.
        file.subGrids = {SmallGrid(0), SmallGrid(5), SmallGrid(10)};
        EXPECT_EQ(Load(file), c.status);
        EXPECT_EQ(grid_.GlobalSide(), c.side);
        EXPECT_EQ(grid_.SubGrids().size(), 3u);
    }
    // The names are kept trimmed, not as the padded eight-character field, also when neither of
    // them is ETRS89.
    GsbFile file;
    file.systemF = " NAD27 ";
    file.systemT = "NAD83";
    file.subGrids = {SmallGrid(0)};
    Load(file);
    EXPECT_EQ(grid_.SourceSystemName(), u"NAD27");
    EXPECT_EQ(grid_.TargetSystemName(), u"NAD83");
}

// Only the two keywords differ here, at offsets 80 and 96. The names behind them must be used just
// as under SYSTEM_F and SYSTEM_T, so the side is still found.
TEST_F(GridFileTest, DatumKeywordsStandInForSystemKeywords) {
    GsbFile file;
    file.systemFKeyword = "DATUM_F";
    file.systemTKeyword = "DATUM_T";
    file.subGrids = {SmallGrid(0)};
    EXPECT_EQ(Load(file), DATUM_OK);
    EXPECT_EQ(grid_.GlobalSide(), Ntv2GlobalSide::To);
    EXPECT_EQ(grid_.SourceSystemName(), u"DHDN90");
}

TEST_F(GridFileTest, HeaderEllipsoidsAreTakenFromTheAxes) {
    GsbFile file;
    file.subGrids = {SmallGrid(0)};
    ASSERT_EQ(Load(file), DATUM_OK);
    // The axes are stored as doubles and must come through unchanged, hence the exact comparisons.
    // The inverse flattening is derived as a / (a - b) = 6377397.155 / 21318.192; an error of half
    // a millimetre in the minor axis moves it by about 7e-6, well inside the tolerance of 1e-4.
    EXPECT_EQ(grid_.SourceEllipsoid().A(), 6377397.155);
    EXPECT_EQ(grid_.SourceEllipsoid().SecondValue(), 6356078.963);
    EXPECT_NEAR(grid_.SourceEllipsoid().InverseFlattening(), 299.15281, 1e-4);
    EXPECT_EQ(grid_.TargetEllipsoid().A(), 6378137.0);
    EXPECT_EQ(grid_.TargetEllipsoid().SecondValue(), 6356752.314);
}

// Header ellipsoids that are no ellipsoid make the file invalid, with a sentence naming the
// record and value; nothing of the refused ellipsoid is kept.
TEST_F(GridFileTest, HeaderAxesThatAreNoEllipsoidMakeTheFileInvalid) {
    struct Case {
        const char* what;
        // A pointer to member lets one loop spoil a different axis in each case. Each offset in
        // the texts is that of the value, 8 bytes after its keyword: the MAJOR_F record starts at
        // 112 and its value at 120.
        double GsbFile::*field;
        double value;
        std::string text;
    };
    // The values cover both ways an axis can fail: on its own, by being NaN, infinite, zero or
    // negative, and against its partner, by a minor axis longer than the major one. The source
    // case exceeds its major axis by just one millimetre, 6377397.156 against 6377397.155.
    const std::vector<Case> cases = {
        {"NaN source major", &GsbFile::majorF, kNan, "MAJOR_F at offset 120 is nan"},
        {"infinite source minor", &GsbFile::minorF, kInf, "MINOR_F at offset 136 is inf"},
        {"zero target major", &GsbFile::majorT, 0.0, "MAJOR_T at offset 152 is 0"},
        {"negative target minor", &GsbFile::minorT, -6356752.314, "MINOR_T at offset 168 is -6356752.314"},
        {"negative infinite source major", &GsbFile::majorF, -kInf, "MAJOR_F at offset 120 is -inf"},
        {"source minor above its major", &GsbFile::minorF, 6377397.156,
         "MINOR_F at offset 136 is 6377397.156, longer than the semi-major axis 6377397.155"},
        {"target minor above its major", &GsbFile::minorT, 1e7, "MINOR_T at offset 168 is 1e+07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GsbFile file;
        file.subGrids = {SmallGrid(0)};
        file.*c.field = c.value;
        grid_.Reset();
        EXPECT_EQ(Load(file), DATUM_E_DATA_INVALID);
        EXPECT_NE(grid_.StatusText().find(c.text), std::string::npos) << grid_.StatusText();
        EXPECT_TRUE(grid_.SubGrids().empty());
        // Reset keeps the ellipsoids, so the one found here may stem from an earlier pass of the
        // loop. The checks therefore ask only for a valid ellipsoid, not for particular axes.
        EXPECT_TRUE(std::isfinite(grid_.TargetEllipsoid().A()) && grid_.TargetEllipsoid().A() > 0.0);
        EXPECT_LE(grid_.TargetEllipsoid().SecondValue(), grid_.TargetEllipsoid().A());
    }
    // A sphere (equal axes) is an ellipsoid.
    GsbFile sphere;
    sphere.subGrids = {SmallGrid(0)};
    // Equal axes are the limit that must still load, so the check on the minor axis has to be
    // "longer than", not "at least as long as".
    sphere.minorT = sphere.majorT;
    EXPECT_EQ(Load(sphere), DATUM_OK);
}

// Node shifts that are not finite or beyond 10 degrees (36000") are damage: the sub-grid and the
// file are refused when read, naming the node; accuracies are not read and may hold anything.
TEST_F(GridFileTest, NodeShiftsThatAreNoDatumShiftMakeTheFileInvalid) {
    constexpr float kFNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kFInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float latitude;
        float longitude;
        DatumStatus status;
        std::string text;
    };
    // The spoiled node is row 1, column 1 of a 3 x 3 sub-grid, and nodes are numbered row by row
    // from 0: 1 * 3 + 1 = 4. The last case puts both shifts on the bound, one with each sign,
    // which must be accepted.
    const std::vector<Case> cases = {
        {"NaN latitude", kFNan, 0.0f, DATUM_E_DATA_INVALID,
         "sub-grid 2 of 2 (SUB): the latitude shift of node 4 (row 1, column 1) is nan arc-seconds, not finite"},
        {"infinite longitude", 0.0f, -kFInf, DATUM_E_DATA_INVALID,
         "the longitude shift of node 4 (row 1, column 1) is -inf arc-seconds, not finite"},
        {"latitude beyond 10 degrees", 36000.5f, 0.0f, DATUM_E_DATA_INVALID,
         "is 36000.5 arc-seconds, beyond the 36000 (10 degrees)"},
        {"huge longitude", 0.0f, 3.3e32f, DATUM_E_DATA_INVALID, "the longitude shift of node 4"},
        {"10 degrees exactly", -36000.0f, 36000.0f, DATUM_OK, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GsbFile file;
        file.subGrids = {SmallGrid(0), SmallGrid(5)};
        // The lambda holds c by reference, which is fine because file is written and dropped
        // within the same pass of the loop.
        file.subGrids[1].shift = [&c](int row, int column) {
            return row == 1 && column == 1 ? std::pair<float, float>(c.latitude, c.longitude)
                                           : std::pair<float, float>(1.0f, 2.0f);
        };
        EXPECT_EQ(Load(file), c.status);
        // A refusal of the second sub-grid leaves the first one, already read, in the list.
        EXPECT_EQ(grid_.SubGrids().size(), c.status == DATUM_OK ? 2u : 1u);
        // The accepted case has an empty text, which find locates at position 0 in whatever
        // StatusText returns, so this line tests only the refused cases.
        EXPECT_NE(grid_.StatusText().find(c.text), std::string::npos) << grid_.StatusText();
    }
    // A large sub-grid is tested block by block: a refused node past the first blocks, also a NaN
    // with its sign bit set, is found and named; the bound itself loads.
    const float negativeNan = -std::numeric_limits<float>::quiet_NaN();
    for (const float bad : {negativeNan, -36000.5f, 36000.0f}) {
        SCOPED_TRACE(bad);
        GsbFile large;
        large.subGrids = {SmallGrid(0)};
        // 3600 / 36 + 1 = 101 nodes a side, 10201 in all. The spoiled node at row 97, column 3 is
        // number 97 * 101 + 3 = 9800, close to the end.
        large.subGrids[0].latInc = large.subGrids[0].longInc = 36.0;  // 101 x 101 nodes
        large.subGrids[0].shift = [bad](int row, int column) {
            return row == 97 && column == 3 ? std::pair<float, float>(1.0f, bad) : std::pair<float, float>(1.0f, 2.0f);
        };
        // Written as a negated "within the bound" because every ordered comparison with NaN is
        // false: fabs(bad) > 36000 would count the NaN as acceptable.
        const bool refused = !(std::fabs(bad) <= 36000.0f);
        EXPECT_EQ(Load(large), refused ? DATUM_E_DATA_INVALID : DATUM_OK);
        if (refused) {
            EXPECT_NE(grid_.StatusText().find("the longitude shift of node 9800 (row 97, column 3)"), std::string::npos)
                << grid_.StatusText();
        }
    }
    // Accuracies of -1 (unknown), NaN or beyond the bound are not refused.
    GsbFile file;
    file.subGrids = {SmallGrid(0)};
    std::vector<unsigned char> bytes = test::WriteGsb(file);
    // The first node record follows the 176-byte sub-grid header. It holds four floats: the
    // latitude and longitude shifts at 0 and 4, then their accuracies at 8 and 12, which are
    // overwritten below.
    const std::size_t node = test::GsbSubGridOffset(file, 0) + 176;
    for (const float accuracy : {-1.0f, kFNan, 1e30f}) {
        std::memcpy(&bytes[node + 8], &accuracy, 4);
        std::memcpy(&bytes[node + 12], &accuracy, 4);
        EXPECT_EQ(Load(bytes), DATUM_OK);
    }
}

// A grid parsed from memory reads as the same bytes read from a file: status, text, sub-grids,
// and nodes that point into the caller's bytes.
TEST_F(GridFileTest, GridInMemoryReadsAsTheSameFile) {
    GsbFile file;
    file.systemF = "NAD27";
    file.systemT = "NAD83";
    // "B" names "A" as its parent so that the comparison covers a link between sub-grids and not
    // just roots.
    file.subGrids = {SmallGrid(0, "A"), SmallGrid(0, "B", "A")};
    file.subGrids[1].shift = [](int row, int column) {
        return std::pair<float, float>(static_cast<float>(row), static_cast<float>(column));
    };
    std::vector<std::vector<unsigned char>> images = {test::WriteGsb(file)};
    images.push_back(images[0]);
    // The closing record takes 16 of the 20 bytes, so the cut also removes the last 4 bytes of the
    // last node of "B". This image compares the two ways of reading on a damaged file.
    images.back().resize(images.back().size() - 20);  // into the last nodes
    for (const auto& bytes : images) {
        const DatumStatus fromFile = Load(bytes);
        Ntv2GridFile memory;
        EXPECT_EQ(memory.Parse(bytes, 9), fromFile);
        EXPECT_EQ(memory.StatusText(), grid_.StatusText());
        EXPECT_FALSE(memory.HasFileObject());
        // Fatal on a mismatch, because the loop below indexes both lists with the same i.
        ASSERT_EQ(memory.SubGrids().size(), grid_.SubGrids().size());
        for (std::size_t i = 0; i < memory.SubGrids().size(); ++i) {
            const Ntv2SubGrid& m = memory.SubGrids()[i];
            EXPECT_EQ(m.South(), grid_.SubGrids()[i].South());
            EXPECT_EQ(m.rows, grid_.SubGrids()[i].rows);
            EXPECT_EQ(m.parent, grid_.SubGrids()[i].parent);
            // The sub-grid points into the bytes it was parsed from instead of owning a copy, so
            // they must outlive every use of its nodes. Here bytes belongs to images, which lives
            // longer than memory.
            EXPECT_EQ(m.nodes, bytes.data() + test::GsbSubGridOffset(file, i) + 176);
        }
    }
    Ntv2GridFile memory;
    ASSERT_EQ(memory.Parse(images[0], 9), DATUM_W_NO_GLOBAL_FRAME);
    // Node 5 is 1 * 3 + 2 in a grid of three columns. The shifts were written as the row and
    // column numbers, so swapped shifts or a wrong node order would show up as other values.
    EXPECT_EQ(ReadNtv2Node(memory.SubGrids()[1], 5).latitudeShift, 1.0f);   // row 1, column 2
    EXPECT_EQ(ReadNtv2Node(memory.SubGrids()[1], 5).longitudeShift, 2.0f);
    EXPECT_EQ(memory.Parse({}, 9), DATUM_E_DATA_MISSING);
}

// The grid type is compared with its letter case, so "seconds" is refused, unlike the system
// names, where "etrs89" is accepted.
TEST_F(GridFileTest, GridTypeOtherThanSecondsIsRefused) {
    for (const char* type : {"MINUTES", "DEGREES", "seconds", ""}) {
        GsbFile file;
        file.gsType = type;
        file.subGrids = {SmallGrid(0)};
        EXPECT_EQ(Load(file), DATUM_E_DATA_MISSING) << type;
        EXPECT_TRUE(grid_.SubGrids().empty());
    }
}

TEST_F(GridFileTest, EveryCheckedKeywordMustMatchExactly) {
    GsbFile file;
    file.subGrids = {SmallGrid(0)};
    const std::vector<unsigned char> good = test::WriteGsb(file);
    const std::size_t sub = test::GsbSubGridOffset(file, 0);
    // Overview keywords, then the sub-grid's; the records at 64 (version) and the sub-grid's first
    // four (names and dates) are not checked.
    const std::vector<std::size_t> checked = {0, 16, 32, 48, 80, 96, 112, 128, 144, 160,
                                              sub + 64, sub + 80, sub + 96, sub + 112,
                                              sub + 128, sub + 144, sub + 160};
    for (std::size_t offset : checked) {
        auto bytes = good;
        // In ASCII, upper and lower case of a letter differ only in bit 0x20, so the XOR turns
        // "NUM_OREC" into "nUM_OREC" and changes nothing else.
        bytes[offset] ^= 0x20;  // letter case of the first character
        EXPECT_EQ(Load(bytes), DATUM_E_DATA_MISSING) << "keyword at " << offset;
        EXPECT_TRUE(grid_.SubGrids().empty());
    }
    auto nulPadded = good;
    // Offset 64 is the S_LAT record of the sub-grid header and 7 the last byte of its eight-byte
    // keyword. Keywords are padded with blanks only, whereas a system name may end in NULs.
    nulPadded[sub + 64 + 7] = 0;  // "S_LAT  " followed by NUL instead of a blank
    EXPECT_EQ(Load(nulPadded), DATUM_E_DATA_MISSING);
    for (std::size_t offset : {std::size_t{64}, sub, sub + 16, sub + 32, sub + 48}) {
        auto bytes = good;
        test::PutText(bytes, offset, "XXXXXXXX");
        EXPECT_EQ(Load(bytes), DATUM_OK) << "record at " << offset;
    }
}

// Bounds and spacings are turned into degrees, rounded to the number of decimals given to Load,
// and then into radians.
TEST_F(GridFileTest, SubGridGeometryComesFromTheRoundedHeader) {
    GsbFile file;
    file.subGrids = {Grid13x13()};
    ASSERT_EQ(Load(file), DATUM_OK);
    ASSERT_EQ(grid_.SubGrids().size(), 1u);
    const Ntv2SubGrid& g = grid_.SubGrids()[0];
    EXPECT_EQ(g.rows, 13);
    EXPECT_EQ(g.columns, 13);
    EXPECT_EQ(g.nodeCount, 169);
    EXPECT_DOUBLE_EQ(g.South(), 0.0);
    EXPECT_DOUBLE_EQ(g.LatitudeExtent(), 1.0 * kRadPerDeg);
    EXPECT_DOUBLE_EQ(g.East(), 0.0);
    EXPECT_DOUBLE_EQ(g.LongitudeExtent(), 2.0 * kRadPerDeg);
    // 300" is 0.08333... degrees and is kept as 0.083333333; 600" is kept as 0.166666667. Twelve
    // rounded latitude steps thus span 0.999999996 degrees, not quite the extent of 1, so the step
    // and the extent must not be assumed to divide evenly.
    EXPECT_DOUBLE_EQ(g.latitudeStep, std::round(300.0 / 3600.0 * 1e9) / 1e9 * kRadPerDeg);
    EXPECT_DOUBLE_EQ(g.longitudeStep, std::round(600.0 / 3600.0 * 1e9) / 1e9 * kRadPerDeg);
    // The nodes are read in place: the pointer is into the mapped file, after both headers.
    EXPECT_EQ(g.nodes, grid_.File()->Data() + 176 + 176);

    // The header count has to equal rows * columns = 169 exactly. One node too few or too many is
    // refused, and so are zero and the right number with the wrong sign.
    for (std::int32_t count : {168, 170, 0, -169}) {
        file.subGrids[0].gsCount = count;
        EXPECT_EQ(Load(file), DATUM_E_DATA_INVALID) << count;
        EXPECT_TRUE(grid_.SubGrids().empty());
    }
}

// Without the closing record the file ends right at the end of the last node, and that sub-grid is
// refused although its nodes are complete. Something must follow the nodes of each sub-grid: the
// next header or the closing record.
TEST_F(GridFileTest, FileEndingAfterTheLastNodesIsInvalidAndKeepsEarlierSubGrids) {
    GsbFile file;
    file.subGrids = {SmallGrid(0), SmallGrid(5)};
    file.closingRecord = false;
    EXPECT_EQ(Load(file), DATUM_E_DATA_INVALID);
    EXPECT_EQ(grid_.SubGrids().size(), 1u);
    file.closingRecord = true;
    EXPECT_EQ(Load(file), DATUM_OK);
    EXPECT_EQ(grid_.SubGrids().size(), 2u);
}

TEST_F(GridFileTest, DeclaredCountDecidesHowManySubGridsAreRead) {
    GsbFile file;
    file.subGrids = {SmallGrid(0), SmallGrid(5)};
    // Zero and negative counts are no error: the loader reads no sub-grid and reports success,
    // even though two are present.
    file.numFile = 0;
    EXPECT_EQ(Load(file), DATUM_OK);
    EXPECT_TRUE(grid_.SubGrids().empty());
    file.numFile = -3;
    EXPECT_EQ(Load(file), DATUM_OK);
    EXPECT_TRUE(grid_.SubGrids().empty());
    // With one declared, reading stops after the first sub-grid. What follows it is not reported,
    // and the status stays DATUM_OK.
    file.numFile = 1;
    EXPECT_EQ(Load(file), DATUM_OK);
    EXPECT_EQ(grid_.SubGrids().size(), 1u);
    EXPECT_EQ(grid_.DeclaredSubGridCount(), 1);
    // More declared than present: the closing record is where the next header should start.
    for (std::int32_t declared : {3, std::numeric_limits<std::int32_t>::max()}) {
        file.numFile = declared;
        EXPECT_EQ(Load(file), DATUM_S_FALSE) << declared;
        EXPECT_EQ(grid_.SubGrids().size(), 2u);
    }
}

TEST_F(GridFileTest, BytesLeftWhereASubGridShouldStartDecideTheStatus) {
    GsbFile file;
    file.subGrids = {SmallGrid(0)};
    const auto full = test::WriteGsb(file);
    // Overview header plus n bytes.
    const std::vector<std::pair<std::size_t, DatumStatus>> cases = {
        {0, DATUM_E_DATA_MISSING}, {1, DATUM_E_DATA_MISSING}, {2, DATUM_S_FALSE},
        {177, DATUM_S_FALSE}, {178, DATUM_E_DATA_INVALID}};
    for (const auto& [extra, status] : cases) {
        const std::vector<unsigned char> bytes(full.begin(), full.begin() + 176 + extra);
        EXPECT_EQ(Load(bytes), status) << extra << " bytes after the header";
        EXPECT_TRUE(grid_.SubGrids().empty());
    }
}

TEST_F(GridFileTest, TruncatedOverviewHeaderIsMissingDataAndKeepsWhatWasRead) {
    GsbFile file;
    file.subGrids = {SmallGrid(0)};
    const auto full = test::WriteGsb(file);
    // The lengths fall at different points of the 176-byte header. NUM_FILE has its four-byte
    // value at 40 to 43, so 43 cuts off its last byte and 44 leaves it whole; 95 is one byte short
    // of the end of the SYSTEM_F record, and 175 one byte short of the whole header.
    for (std::size_t length : {0, 8, 20, 43, 44, 60, 95, 100, 150, 175}) {
        // A new object for each length, because Reset keeps names and ellipsoids: with grid_, the
        // values checked below could be left over from an earlier pass. It is also gone before the
        // next pass writes short.gsb again.
        Ntv2GridFile fresh;
        const auto path = dir_.WriteFile("short.gsb",
                                         std::vector<unsigned char>(full.begin(), full.begin() + length));
        // Opening succeeds even for the empty file; it is Load that finds the data missing.
        ASSERT_EQ(fresh.Open(WidenUtf8(path.string())), DATUM_OK);
        EXPECT_EQ(fresh.Load(9), DATUM_E_DATA_MISSING) << length;
        EXPECT_TRUE(fresh.SubGrids().empty());
        if (length == 150) {
            // Names, side and source ellipsoid were read before the target ellipsoid ran short.
            EXPECT_EQ(fresh.SourceSystemName(), u"DHDN90");
            EXPECT_EQ(fresh.GlobalSide(), Ntv2GlobalSide::To);
            EXPECT_EQ(fresh.SourceEllipsoid().A(), 6377397.155);
            // At 150 bytes the file ends inside the keyword at 144, so no target axis was read and
            // the ellipsoid must still equal a default-constructed one.
            EXPECT_EQ(fresh.TargetEllipsoid().A(), Ellipsoid().A());
            EXPECT_EQ(fresh.TargetEllipsoid().SecondValue(), Ellipsoid().SecondValue());
        }
    }
}

TEST_F(GridFileTest, MissingOrUnopenedFileIsMissingData) {
    Ntv2GridFile none;
    EXPECT_EQ(none.Load(9), DATUM_E_DATA_MISSING);
    EXPECT_EQ(none.Open(WidenUtf8((dir_.Path() / "absent.gsb").string())), DATUM_E_DATA_MISSING);
    // A failed Open still leaves a file object behind, so HasFileObject does not tell whether a
    // file is open. Load has to report the missing data itself.
    EXPECT_TRUE(none.HasFileObject());
    EXPECT_EQ(none.Load(9), DATUM_E_DATA_MISSING);
}

// Header values that would make node indices meaningless make the file invalid.
TEST_F(GridFileTest, UnusableSubGridHeaderValuesMakeTheFileInvalid) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing and
        // convert to one.
        void (*apply)(GsbSubGrid&);
    };
    // Some cases have finite header values and fail only in the arithmetic: 1e300 / 1e-300 exceeds
    // the range of a double, and so does the extent 1.7e308 + 1.7e308. North below south gives (0
    // - 3600) / 1800 + 1 = -1 rows.
    const std::vector<Case> cases = {
        {"NaN south", [](GsbSubGrid& g) { g.sLat = kNan; }},
        {"infinite north", [](GsbSubGrid& g) { g.nLat = kInf; }},
        {"NaN east", [](GsbSubGrid& g) { g.eLong = kNan; }},
        {"infinite west", [](GsbSubGrid& g) { g.wLong = -kInf; }},
        {"NaN latitude spacing", [](GsbSubGrid& g) { g.latInc = kNan; }},
        {"infinite longitude spacing", [](GsbSubGrid& g) { g.longInc = kInf; }},
        {"zero latitude spacing", [](GsbSubGrid& g) { g.latInc = 0.0; }},
        {"zero longitude spacing", [](GsbSubGrid& g) { g.longInc = 0.0; }},
        {"latitude spacing rounding to zero", [](GsbSubGrid& g) { g.latInc = 1e-12; }},
        {"rows overflowing", [](GsbSubGrid& g) { g.nLat = 1e12; g.latInc = 1e-3; }},
        {"columns overflowing", [](GsbSubGrid& g) { g.wLong = 1e300; g.longInc = 1e-300; }},
        {"extent overflowing", [](GsbSubGrid& g) { g.sLat = -1.7e308; g.nLat = 1.7e308; }},
        {"north below south", [](GsbSubGrid& g) { g.sLat = 3600.0; g.nLat = 0.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GsbFile file;
        file.subGrids = {SmallGrid(0), SmallGrid(5)};
        c.apply(file.subGrids[1]);
        // Fixing the count and the nodes at 9 leaves the spoiled bound or spacing as the only
        // damage. The file keeps its normal length as well, so the refusal cannot come from
        // missing nodes.
        file.subGrids[1].gsCount = 9;  // the count and nodes the intact header would have
        file.subGrids[1].nodesWritten = 9;
        EXPECT_EQ(Load(file), DATUM_E_DATA_INVALID);
        EXPECT_EQ(grid_.SubGrids().size(), 1u);
    }
    // Negative rows and columns whose product matches the count still do not fit the data.
    GsbFile file;
    GsbSubGrid g = SmallGrid(0);
    g.nLat = g.sLat - 3600.0 * 3;  // rows -2
    g.wLong = -3600.0 * 3;         // columns -2
    g.gsCount = 9;
    g.nodesWritten = 4;
    file.subGrids = {g};
    EXPECT_EQ(Load(file), DATUM_E_DATA_INVALID);
}

TEST_F(GridFileTest, ParentRecordsLinkChildrenReadAfterTheirParent) {
    GsbFile file;
    // By position in the file: ROOT 0, KID1 1, EARLY 2, KID2 3, GRAND 4, LATE 5, ORPHAN 6. Links
    // are these positions, and -1 means none.
    file.subGrids = {SmallGrid(0, "ROOT"),          SmallGrid(0, "KID1", "ROOT"),
                     SmallGrid(0, "EARLY", "LATE"), SmallGrid(0, "KID2", "ROOT"),
                     SmallGrid(0, "GRAND", "KID2"), SmallGrid(0, "LATE"),
                     SmallGrid(0, "ORPHAN", "NOBODY")};
    ASSERT_EQ(Load(file), DATUM_OK);
    const auto& list = grid_.SubGrids();
    ASSERT_EQ(list.size(), 7u);
    // The list stays in file order.
    EXPECT_EQ(list[0].name, u"ROOT");
    EXPECT_EQ(list[6].name, u"ORPHAN");
    // A parent is looked up among the sub-grids already read, so its index is lower than that of
    // its child.
    EXPECT_EQ(list[1].parent, 0);
    EXPECT_EQ(list[3].parent, 0);
    EXPECT_EQ(list[4].parent, 3);
    EXPECT_EQ(list[4].depth, 2);
    EXPECT_EQ(list[0].firstChild, 1);
    // Siblings are chained by parent and not by position: KID1 leads to KID2 at 3, past EARLY,
    // which belongs to another chain.
    EXPECT_EQ(list[1].nextSibling, 3);
    EXPECT_EQ(list[3].firstChild, 4);
    // A parent read later, or unknown, leaves the sub-grid a root.
    EXPECT_EQ(list[2].parent, -1);
    EXPECT_EQ(list[6].parent, -1);
    // The roots are chained in file order.
    std::vector<std::int32_t> roots;
    // The roots use the same nextSibling field as children do. FirstRoot gives the head of their
    // chain and a negative index ends it.
    for (std::int32_t r = grid_.FirstRoot(); r >= 0; r = list[static_cast<std::size_t>(r)].nextSibling) {
        roots.push_back(r);
    }
    EXPECT_EQ(roots, (std::vector<std::int32_t>{0, 2, 5, 6}));
}

// Every refusal says which record, offset and value was refused; a usable file's remarks say what
// it lacks. Sub-grids are numbered from 1 and named by SUB_NAME. The intact file is an overview
// header (176 bytes) and two 3 × 3 sub-grids "A" and "B" (320 bytes each, "B" at 496), then the
// closing record at 816.
TEST_F(GridFileTest, StatusTextSaysWhichRecordOffsetAndValue) {
    using FileEdit = std::function<void(GsbFile&)>;
    using ByteEdit = std::function<void(std::vector<unsigned char>&)>;
    struct Case {
        const char* what;
        FileEdit file;
        ByteEdit bytes;
        DatumStatus status;
        std::string text;
    };
    const FileEdit same = [](GsbFile&) {};
    const ByteEdit intact = [](std::vector<unsigned char>&) {};
    // The length is captured by value, because the returned function runs long after cut has
    // returned.
    const auto cut = [](std::size_t length) {
        return ByteEdit([length](std::vector<unsigned char>& b) { b.resize(length); });
    };
    // An edit of sub-grid "B" that keeps its four node records written.
    const auto second = [](std::function<void(GsbSubGrid&)> edit) {
        return FileEdit([edit](GsbFile& f) {
            f.subGrids[1].nodesWritten = 9;
            edit(f.subGrids[1]);
        });
    };
    // Cut at 600, 104 bytes remain after "A" ends at 496, too few for another sub-grid, so the
    // status is DATUM_S_FALSE and not an error. In the rows case "B" starts at 18000", which gives
    // (1e12 - 18000) / 0.001 + 1 = 999999982000001 rows. In the last case the SUB_NAME keyword is
    // overwritten, and the message then leaves out the name.
    const std::vector<Case> cases = {
        {"intact", same, intact, DATUM_OK, ""},
        {"keyword", same, [](auto& b) { b[32] = 'n'; }, DATUM_E_DATA_MISSING,
         "expected NUM_FILE at offset 32, found \"nUM_FILE\""},
        {"unprintable keyword", same, [](auto& b) { b[0] = 0; b[1] = 0xFF; }, DATUM_E_DATA_MISSING,
         "expected NUM_OREC at offset 0, found \"\\x00\\xFFM_OREC\""},
        {"neither keyword", same, [](auto& b) { test::PutText(b, 96, "SYSTEM"); }, DATUM_E_DATA_MISSING,
         "expected SYSTEM_T or DATUM_T at offset 96, found \"SYSTEM  \""},
        {"cut in a keyword", same, cut(20), DATUM_E_DATA_MISSING,
         "the file is 20 bytes long, too short for NUM_SREC at offset 16"},
        {"cut in a value", same, cut(155), DATUM_E_DATA_MISSING,
         "the file is 155 bytes long, too short for the value of MAJOR_T at offset 152"},
        {"grid type", [](GsbFile& f) { f.gsType = "MINUTES"; }, intact, DATUM_E_DATA_MISSING,
         "GS_TYPE at offset 56 is \"MINUTES \"; only SECONDS grids are read"},
        {"no global frame", [](GsbFile& f) { f.systemF = "NAD27"; f.systemT = "NAD83"; }, intact,
         DATUM_W_NO_GLOBAL_FRAME, "neither the source system \"NAD27\" nor the target system \"NAD83\" is ETRS89"},
        {"no sub-grids declared", [](GsbFile& f) { f.numFile = 0; }, intact, DATUM_OK,
         "NUM_FILE at offset 40 is 0: the file declares no sub-grids"},
        {"more declared", [](GsbFile& f) { f.numFile = 3; }, intact, DATUM_S_FALSE,
         "NUM_FILE declares 3 sub-grids, but the file holds 2: the 16 bytes at offset 816 are too few for another"},
        {"header cut", same, cut(600), DATUM_S_FALSE,
         "NUM_FILE declares 2 sub-grids, but the file holds 1: the 104 bytes at offset 496 are too few for another"},
        {"no sub-grid after the header", same, cut(177), DATUM_E_DATA_MISSING,
         "NUM_FILE declares 2 sub-grids, but the file (177 bytes) holds only 1 byte after offset 176, where "
         "sub-grid 1 should start"},
        {"no closing record", same, cut(816), DATUM_E_DATA_INVALID,
         "sub-grid 2 of 2 (B): its 9 node records run to offset 816, but the file (816 bytes) holds only 0 bytes "
         "after offset 816; a further record must follow them"},
        {"nodes cut", same, cut(800), DATUM_E_DATA_INVALID,
         "sub-grid 2 of 2 (B): its 9 node records run to offset 816, past the end of the file (800 bytes)"},
        {"count", second([](GsbSubGrid& g) { g.gsCount = 3; }), intact, DATUM_E_DATA_INVALID,
         "sub-grid 2 of 2 (B): GS_COUNT 3 does not match 3 rows x 3 columns (9 nodes)"},
        {"zero count", second([](GsbSubGrid& g) { g.gsCount = 0; }), intact, DATUM_E_DATA_INVALID,
         "sub-grid 2 of 2 (B): GS_COUNT at offset 664 is 0"},
        {"not finite", second([](GsbSubGrid& g) { g.wLong = kInf; g.gsCount = 9; }), intact, DATUM_E_DATA_INVALID,
         "sub-grid 2 of 2 (B): W_LONG at offset 616 is inf"},
        {"spacing", second([](GsbSubGrid& g) { g.latInc = 1e-12; g.gsCount = 9; }), intact, DATUM_E_DATA_INVALID,
         "sub-grid 2 of 2 (B): LAT_INC 1e-12 is 0 at 9 decimals"},
        {"rows", second([](GsbSubGrid& g) { g.nLat = 1e12; g.latInc = 1e-3; g.gsCount = 9; }), intact,
         DATUM_E_DATA_INVALID,
         "sub-grid 2 of 2 (B): the bounds and spacings give 999999982000001 rows and 3 columns, beyond a 32-bit "
         "count"},
        {"unnamed", second([](GsbSubGrid& g) { g.gsCount = 5; }), [](auto& b) { test::PutText(b, 496, "XXXXXXXX"); },
         DATUM_E_DATA_INVALID, "sub-grid 2 of 2: GS_COUNT 5 does not match 3 rows x 3 columns (9 nodes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GsbFile file;
        file.subGrids = {SmallGrid(0, "A"), SmallGrid(5, "B")};
        // The order matters: file edits change the description before it is written, byte edits
        // change the finished image. One edit of each pair usually does nothing.
        c.file(file);
        std::vector<unsigned char> bytes = test::WriteGsb(file);
        c.bytes(bytes);
        EXPECT_EQ(Load(bytes), c.status);
        // The whole text is compared, so a change of wording in the reader has to be made here
        // too. The intact file must leave the text empty.
        EXPECT_EQ(grid_.StatusText(), c.text);
    }

    // One object goes through every state: never opened, a path that does not exist, a folder, and
    // reset. Each text must replace the one before it.
    Ntv2GridFile none;
    EXPECT_EQ(none.Load(9), DATUM_E_DATA_MISSING);
    EXPECT_EQ(none.StatusText(), "no grid file has been opened");
    const std::string absent = (dir_.Path() / "absent.gsb").string();
    EXPECT_EQ(none.Open(WidenUtf8(absent)), DATUM_E_DATA_MISSING);
    EXPECT_EQ(none.Load(9), DATUM_E_DATA_MISSING);
    EXPECT_EQ(none.StatusText(), "cannot open " + absent + " (no such file or directory)");
    // A folder at the path is named as such, not as a file that is missing.
    const std::string folder = dir_.Path().string();
    EXPECT_EQ(none.Open(WidenUtf8(folder)), DATUM_E_DATA_MISSING);
    // The text is already set by Open, without a call to Load.
    EXPECT_EQ(none.StatusText(), "cannot open " + folder + " (a folder, not a file)");
    none.Reset();
    EXPECT_EQ(none.StatusText(), "");
}

// Callers may still read the names and ellipsoids of the last file after Reset, but the side falls
// back to None and the declared count to 0. Code that reuses one object must not take a name found
// there as proof that a grid is loaded.
TEST_F(GridFileTest, ResetForgetsTheGridButKeepsNamesAndEllipsoids) {
    GsbFile file;
    file.subGrids = {SmallGrid(0)};
    ASSERT_EQ(Load(file), DATUM_OK);
    grid_.Reset();
    EXPECT_FALSE(grid_.HasFileObject());
    EXPECT_TRUE(grid_.SubGrids().empty());
    EXPECT_EQ(grid_.GlobalSide(), Ntv2GlobalSide::None);
    EXPECT_EQ(grid_.DeclaredSubGridCount(), 0);
    EXPECT_EQ(grid_.SourceSystemName(), u"DHDN90");
    EXPECT_EQ(grid_.SourceEllipsoid().A(), 6377397.155);
}

}  // namespace
}  // namespace datumshift
