// GeoTIFF horizontal offset grids: the layouts the reader takes (written here with libtiff), the
// nesting of several grids, nodata, the files it refuses with a sentence, recognition by content,
// and proj-data's real NTv2 grids converted here and checked against PROJ on the same files.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <tiffio.h>

#include "datums/ntv2/configurable_ntv2_datum.h"
#include "formats/geotiff/geotiff_grid_file.h"
#include "grid/grid_inspect.h"
#include "os/strings.h"
#include "support/cli_run.h"
#include "support/cct_run.h"
#include "support/geotiff_writer.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using test::PatchTag;

using test::TiffBand;
using test::TiffGrid;
using test::TiffGridFile;
using test::TiffLayout;
using test::TiffSample;

constexpr double kRadPerDeg = 0.017453292519943295;
constexpr double kRadPerSec = 4.84813681109536e-6;
constexpr double kSecPerRad = 206264.80624709636;

// A shift linear in latitude and longitude (degrees in, arc-seconds out): bilinear interpolation
// reproduces it exactly, so every point inside the grid has an independent expected value.
double LatShift(double lat, double lon) { return 1.5 + 0.2 * (lat - 50.0) - 0.3 * (lon - 5.0); }
double LonShiftEast(double lat, double lon) { return -2.0 + 0.4 * (lat - 50.0) + 0.1 * (lon - 5.0); }

// 13 × 9 nodes from 5°E to 8°E and 50°N to 51°N, bands latitude_offset and longitude_offset (in
// that order, unless `swapped`), each value divided by `perArcSecond` (the unit), the longitude
// one positive west when `west`.
TiffGrid LinearGrid(const std::string& unit, double perArcSecond, bool west, bool swapped) {
    TiffGrid grid;
    grid.width = 13;
    grid.height = 9;
    grid.west = 5.0;
    grid.north = 51.0;
    grid.dLon = 0.25;
    grid.dLat = 0.125;
    TiffBand lat{"latitude_offset", unit, "", 1.0, 0.0, {}};
    TiffBand lon{"longitude_offset", unit, west ? "west" : "", 1.0, 0.0, {}};
    for (std::uint32_t r = 0; r < grid.height; ++r) {
        for (std::uint32_t c = 0; c < grid.width; ++c) {
            const double la = grid.north - r * grid.dLat;
            const double lo = grid.west + c * grid.dLon;
            lat.values.push_back(LatShift(la, lo) / perArcSecond);
            lon.values.push_back((west ? -1.0 : 1.0) * LonShiftEast(la, lo) / perArcSecond);
        }
    }
    grid.bands = swapped ? std::vector<TiffBand>{lon, lat} : std::vector<TiffBand>{lat, lon};
    return grid;
}

// The systems of a grid written from EPSG:4289 to EPSG:4258, as the datum names them.
void ExpectSystemsOf4289ToEtrs89(ConfigurableNtv2Datum& datum) {
    std::u16string source, target, local;
    ASSERT_TRUE(datum.GetNames(source, target, local));
    EXPECT_EQ(source, u"EPSG:4289");
    EXPECT_EQ(target, u"ETRS89");
    EXPECT_EQ(local, u"EPSG:4289");
}

struct LayoutCase {
    const char* name;
    std::function<void(TiffLayout&)> layout;
    const char* unit = "";          // UNITTYPE written ("" writes none: arc-seconds)
    double perArcSecond = 1.0;      // what one arc-second is in that unit
    bool west = false;              // positive_value west
    bool swapped = false;           // longitude band first
    double tolerance = 2e-6;        // arc-seconds
    const char* accuracyUnit = "";  // non-empty: two accuracy bands in that unit after the shifts
};

std::ostream& operator<<(std::ostream& out, const LayoutCase& c) { return out << c.name; }

const LayoutCase kLayouts[] = {
    {"TiledSeparateDeflate", [](TiffLayout&) {}},
    {"TiledContiguousLzwPredictor3", [](TiffLayout& l) { l.separate = false; l.compression = 5; l.predictor = 3; }},
    {"StripsSeparateNone", [](TiffLayout& l) { l.tiled = false; l.compression = 1; }},
    {"StripsContiguousDeflatePredictor3", [](TiffLayout& l) { l.tiled = false; l.separate = false; l.predictor = 3; }},
    {"Float64Lzw", [](TiffLayout& l) { l.sample = TiffSample::Float64; l.compression = 5; }},
    {"Int16ScaledDeflatePredictor2", [](TiffLayout& l) { l.sample = TiffSample::Int16; l.predictor = 2; },
     "", 1.0, false, false, 1.5e-4},
    {"PixelIsArea", [](TiffLayout& l) { l.pixelIsPoint = false; }},
    {"Degrees", [](TiffLayout&) {}, "degree", 3600.0},
    {"Radians", [](TiffLayout& l) { l.sample = TiffSample::Float64; }, "radian", kSecPerRad},
    {"ArcSecondsNamed", [](TiffLayout&) {}, "arc-second"},
    {"LongitudePositiveWest", [](TiffLayout&) {}, "", 1.0, true},
    {"LongitudeBandFirst", [](TiffLayout& l) { l.separate = false; }, "", 1.0, false, true},
    {"BigTiffBigEndian", [](TiffLayout& l) { l.bigTiff = true; l.bigEndian = true; }},
    {"AccuracyBandsInMetres", [](TiffLayout& l) { l.separate = false; }, "", 1.0, false, false, 2e-6, "metre"},
    {"AccuracyBandsInArcSeconds", [](TiffLayout&) {}, "", 1.0, false, false, 2e-6, "arc-second"},
};

class GeoTiffLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Shifts interpolated anywhere in the grid are those of the linear field the file was written from.
TEST_P(GeoTiffLayoutTest, ShiftsAreTheWrittenField) {
    const LayoutCase& c = GetParam();
    TiffGridFile file;
    file.grids = {LinearGrid(c.unit, c.perArcSecond, c.west, c.swapped)};
    c.layout(file.layout);
    if (c.accuracyUnit[0] != '\0') {
        TiffGrid& g = file.grids[0];
        for (const char* name : {"latitude_offset_accuracy", "longitude_offset_accuracy"}) {
            g.bands.push_back({name, c.accuracyUnit, "", 1.0, 0.0, std::vector<double>(g.width * g.height, 0.04)});
        }
    }
    if (file.layout.sample == TiffSample::Int16) {
        for (TiffBand& band : file.grids[0].bands) {
            band.scale = 1e-4;
            band.offset = 0.5;
        }
    }
    file.sourceCode = 4289;
    file.targetCode = 4258;
    const test::TempDir dir;
    const auto path = dir.Path() / "grid.tif";
    ASSERT_EQ(test::WriteGeoTiff(path.string(), file), "");

    const test::DataFolderFixture fixture;
    ConfigurableNtv2Datum datum(u"TIF", false);
    ASSERT_EQ(datum.SetDataFile(WidenUtf8(path.string())), DATUM_OK) << datum.StatusText();
    ExpectSystemsOf4289ToEtrs89(datum);
    if (c.accuracyUnit[0] != '\0') {
        // Accuracies are kept as written, in arc-seconds or in metres as the sub-grid notes.
        const Ntv2SubGrid& sub = datum.Grid().SubGrids()[0];
        const Ntv2Node node = ReadNtv2Node(sub, 5);
        EXPECT_FLOAT_EQ(node.longitudeAccuracy, 0.04f);
        EXPECT_EQ(sub.longitudeAccuracyUnit, std::string(c.accuracyUnit) == "metre" ? Ntv2AccuracyUnit::kMetres
                                                                                     : Ntv2AccuracyUnit::kArcSeconds);
    }
    const std::array<std::array<double, 2>, 6> points = {
        {{50.0, 5.0}, {51.0, 8.0}, {50.3, 5.1}, {50.999, 7.9}, {50.5625, 6.375}, {50.01, 7.99}}};
    for (const auto& [lat, lon] : points) {
        double dLat = 0.0;
        double dLon = 0.0;
        ASSERT_TRUE(datum.InterpolateGridShift(lat * kRadPerDeg, lon * kRadPerDeg, dLat, dLon)) << lat << " " << lon;
        EXPECT_NEAR(dLat / kRadPerSec, LatShift(lat, lon), c.tolerance) << lat << " " << lon;
        EXPECT_NEAR(dLon / kRadPerSec, LonShiftEast(lat, lon), c.tolerance) << lat << " " << lon;
    }
    double dLat = 0.0;
    double dLon = 0.0;
    EXPECT_FALSE(datum.InterpolateGridShift(49.99 * kRadPerDeg, 6.0 * kRadPerDeg, dLat, dLon));
    EXPECT_FALSE(datum.InterpolateGridShift(50.5 * kRadPerDeg, 8.01 * kRadPerDeg, dLat, dLon));
}

INSTANTIATE_TEST_SUITE_P(Layouts, GeoTiffLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// A grid of constant shift `latSeconds` over [south, north] × [west, east] at `step` degrees.
TiffGrid ConstantGrid(double south, double north, double west, double east, double step, double latSeconds,
                      const std::string& name = "", const std::string& parent = "") {
    TiffGrid grid;
    grid.width = static_cast<std::uint32_t>(std::lround((east - west) / step)) + 1;
    grid.height = static_cast<std::uint32_t>(std::lround((north - south) / step)) + 1;
    grid.west = west;
    grid.north = north;
    grid.dLon = grid.dLat = step;
    grid.bands = {{"latitude_offset", "", "", 1.0, 0.0, std::vector<double>(grid.width * grid.height, latSeconds)},
                  {"longitude_offset", "", "", 1.0, 0.0, std::vector<double>(grid.width * grid.height, 0.25)}};
    grid.name = name;
    grid.parent = parent;
    return grid;
}

// The finest grid holding a point gives its shift, nested by grid_name/parent_grid_name or, without
// them, by extent; a point in no grid has none.
TEST(GeoTiffNestingTest, FinestGridHoldingThePointGivesTheShift) {
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "named" : "by extent");
        TiffGridFile file;
        file.targetCode = 4258;
        file.sourceCode = 4314;
        file.grids = {ConstantGrid(40, 50, 0, 10, 1.0, 1.0, named ? "ROOT" : ""),
                      ConstantGrid(42, 44, 2, 4, 0.5, 2.0, named ? "CHILD" : "", named ? "ROOT" : ""),
                      ConstantGrid(42.5, 43, 2.5, 3, 0.25, 3.0, named ? "GRAND" : "", named ? "CHILD" : ""),
                      ConstantGrid(45, 47, 6, 8, 0.5, 4.0, named ? "OTHER" : "", named ? "ROOT" : ""),
                      ConstantGrid(30, 32, 0, 2, 1.0, 5.0, named ? "SOUTH" : "")};
        const test::TempDir dir;
        const auto path = dir.Path() / "nested.tif";
        ASSERT_EQ(test::WriteGeoTiff(path.string(), file), "");
        const test::DataFolderFixture fixture;
        ConfigurableNtv2Datum datum(u"TIF", false);
        ASSERT_EQ(datum.SetDataFile(WidenUtf8(path.string())), DATUM_OK) << datum.StatusText();
        ASSERT_EQ(datum.Grid().SubGrids().size(), 5u);
        EXPECT_EQ(datum.Grid().SubGrids()[2].depth, 2);
        const std::array<std::array<double, 3>, 7> cases = {{{41, 1, 1.0},
                                                             {43.5, 3.5, 2.0},
                                                             {42.75, 2.75, 3.0},
                                                             {46, 7, 4.0},
                                                             {31, 1, 5.0},
                                                             {49.5, 9.5, 1.0},
                                                             {44, 4, 2.0}}};
        for (const auto& [lat, lon, expected] : cases) {
            double dLat = 0.0;
            double dLon = 0.0;
            ASSERT_TRUE(datum.InterpolateGridShift(lat * kRadPerDeg, lon * kRadPerDeg, dLat, dLon)) << lat << " " << lon;
            EXPECT_NEAR(dLat / kRadPerSec, expected, 1e-9) << lat << " " << lon;
            EXPECT_NEAR(dLon / kRadPerSec, 0.25, 1e-9);
        }
        double dLat = 0.0;
        double dLon = 0.0;
        EXPECT_FALSE(datum.InterpolateGridShift(35 * kRadPerDeg, 1 * kRadPerDeg, dLat, dLon));
    }
}

// A node the file marks as nodata gives no shift in the four cells around it; the rest of the grid
// works. Float samples with a NaN nodata value and integers with a raw one alike.
TEST(GeoTiffNodataTest, CellsAroundANodataNodeGiveNoShift) {
    for (const bool integer : {false, true}) {
        SCOPED_TRACE(integer ? "int16" : "float32");
        TiffGridFile file;
        file.sourceCode = 4289;
        file.targetCode = 4258;
        file.grids = {LinearGrid("", 1.0, false, false)};
        file.layout.nodata = integer ? "-32768" : "nan";
        if (integer) {
            file.layout.sample = TiffSample::Int16;
            for (TiffBand& band : file.grids[0].bands) band.scale = 1e-4;
        }
        // Node at row 4 (50.5°N), column 6 (6.5°E).
        file.grids[0].bands[0].values[4 * 13 + 6] = std::nan("");
        file.grids[0].bands[1].values[4 * 13 + 6] = std::nan("");
        const test::TempDir dir;
        const auto path = dir.Path() / "holes.tif";
        ASSERT_EQ(test::WriteGeoTiff(path.string(), file), "");
        const test::DataFolderFixture fixture;
        ConfigurableNtv2Datum datum(u"TIF", false);
        ASSERT_EQ(datum.SetDataFile(WidenUtf8(path.string())), DATUM_OK) << datum.StatusText();
        double dLat = 0.0;
        double dLon = 0.0;
        for (const auto& [lat, lon] : {std::array<double, 2>{50.55, 6.6}, {50.45, 6.4}, {50.5, 6.5}, {50.4, 6.6}}) {
            EXPECT_FALSE(datum.InterpolateGridShift(lat * kRadPerDeg, lon * kRadPerDeg, dLat, dLon)) << lat << " " << lon;
        }
        ASSERT_TRUE(datum.InterpolateGridShift(50.2 * kRadPerDeg, 6.1 * kRadPerDeg, dLat, dLon));
        EXPECT_NEAR(dLat / kRadPerSec, LatShift(50.2, 6.1), 1.5e-4);
        // Cartesian in, the datum's transformation fails there too.
        double x = 4.0e6;
        double y = 0.46e6;
        double z = 4.9e6;
        const double lat = 50.5 * kRadPerDeg;
        const double lon = 6.5 * kRadPerDeg;
        const double a = 6378137.0;
        const double e2 = 0.00669438002290;
        const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
        x = n * std::cos(lat) * std::cos(lon);
        y = n * std::cos(lat) * std::sin(lon);
        z = n * (1 - e2) * std::sin(lat);
        EXPECT_FALSE(datum.Transform(x, y, z, TransformDirection(1), DataFileView()));
        // The command line names the reason of the point that fails, and transforms the other.
        const test::CliRun run = test::RunCli({"transform", "NTV2_USER", "--data-file", path.string(), "--from",
                                               "local-llh", "--to", "global-llh", "50.5,6.5,0", "50.2,6.1,0"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("no data (nodata) at a node next to the point"), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("# error: point 1"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\n50.2"), std::string::npos) << run.out;
    }
}

// Defines the GeoTIFF and GDAL tags for every libtiff handle opened while it lives, as GDAL and
// libgeotiff do for themselves once they are loaded in the same process (Python programs that
// import GDAL, for one): the arrays with 16-bit counts, the texts with no count at all.
class TagsDefinedByAnotherLibrary {
public:
    TagsDefinedByAnotherLibrary() { previous_ = TIFFSetTagExtender(&Extend); }
    ~TagsDefinedByAnotherLibrary() { TIFFSetTagExtender(previous_); }
    TagsDefinedByAnotherLibrary(const TagsDefinedByAnotherLibrary&) = delete;
    TagsDefinedByAnotherLibrary& operator=(const TagsDefinedByAnotherLibrary&) = delete;

private:
    static void Extend(TIFF* tif) {
        static const TIFFFieldInfo kFields[] = {
            {33550, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelPixelScale")},
            {33922, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelTiepoint")},
            {34264, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelTransformation")},
            {34735, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoKeyDirectory")},
            {42112, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALMetadata")},
            {42113, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")},
        };
        TIFFMergeFieldInfo(tif, kFields, sizeof kFields / sizeof kFields[0]);
        if (previous_ != nullptr) previous_(tif);
    }
    static inline TIFFExtendProc previous_ = nullptr;
};

// With the tags so defined the file reads as it does on its own: its items (bands, systems,
// names), the PixelIsPoint GeoKey, the pixel scale and tie point, and its nodata value.
TEST(GeoTiffTagDefinitionsTest, TagsDefinedByAnotherLibraryReadAlike) {
    TiffGridFile file;
    file.sourceCode = 4289;
    file.sourceAsItem = true;
    file.targetCode = 4258;
    file.grids = {LinearGrid("", 1.0, true, true)};
    file.grids[0].name = "ONLY";
    file.layout.nodata = "nan";
    file.grids[0].bands[0].values[4 * 13 + 6] = std::nan("");  // 50.5°N, 6.5°E
    file.grids[0].bands[1].values[4 * 13 + 6] = std::nan("");
    const test::TempDir dir;
    const auto path = dir.Path() / "defined.tif";
    ASSERT_EQ(test::WriteGeoTiff(path.string(), file), "");
    const TagsDefinedByAnotherLibrary defined;
    const test::DataFolderFixture fixture;
    ConfigurableNtv2Datum datum(u"TIF", false);
    ASSERT_EQ(datum.SetDataFile(WidenUtf8(path.string())), DATUM_OK) << datum.StatusText();
    ExpectSystemsOf4289ToEtrs89(datum);
    EXPECT_EQ(datum.Grid().SubGrids()[0].name, u"ONLY");
    double dLat = 0.0;
    double dLon = 0.0;
    for (const auto& [lat, lon] : {std::array<double, 2>{50.0, 5.0}, {50.8125, 7.6}, {50.1, 5.05}}) {
        ASSERT_TRUE(datum.InterpolateGridShift(lat * kRadPerDeg, lon * kRadPerDeg, dLat, dLon)) << lat << " " << lon;
        EXPECT_NEAR(dLat / kRadPerSec, LatShift(lat, lon), 2e-6) << lat << " " << lon;
        EXPECT_NEAR(dLon / kRadPerSec, LonShiftEast(lat, lon), 2e-6) << lat << " " << lon;
    }
    EXPECT_FALSE(datum.InterpolateGridShift(50.45 * kRadPerDeg, 6.4 * kRadPerDeg, dLat, dLon));
}

std::vector<unsigned char> ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RefusalCase {
    const char* name;
    std::function<void(TiffGridFile&)> file;
    std::function<bool(std::vector<unsigned char>&)> bytes;  // may change the written bytes
    DatumStatus status;
    const char* sentence;  // a part of the sentence that names what is wrong
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.name; }

const RefusalCase kRefusals[] = {
    {"GeoidGrid", [](TiffGridFile& f) { f.type = "VERTICAL_OFFSET_GEOGRAPHIC_TO_VERTICAL"; }, nullptr,
     DATUM_E_DATA_INVALID, "only HORIZONTAL_OFFSET grids"},
    {"NoLatitudeBand", [](TiffGridFile& f) { f.grids[0].bands[0].description = "northing_offset"; }, nullptr,
     DATUM_E_DATA_INVALID, "no band is described as latitude_offset"},
    {"TwoLongitudeBands", [](TiffGridFile& f) { f.grids[0].bands[0].description = "longitude_offset"; }, nullptr,
     DATUM_E_DATA_INVALID, "longitude_offset"},
    {"MetreUnits", [](TiffGridFile& f) { f.grids[0].bands[1].unit = "metre"; }, nullptr, DATUM_E_DATA_INVALID,
     "UNITTYPE of band longitude_offset is \"metre\""},
    {"NorthPositive", [](TiffGridFile& f) { f.grids[0].bands[1].positiveValue = "north"; }, nullptr,
     DATUM_E_DATA_INVALID, "positive_value"},
    {"OneColumn", [](TiffGridFile& f) {
         TiffGrid& g = f.grids[0];
         g.width = 1;
         for (TiffBand& b : g.bands) b.values.resize(g.height);
     }, nullptr, DATUM_E_DATA_INVALID, "at least 2 x 2"},
    {"HugeShift", [](TiffGridFile& f) { f.grids[0].bands[0].values[7] = 4e4; }, nullptr, DATUM_E_DATA_INVALID,
     "beyond the 36000"},
    {"NeitherSystemEtrs89", [](TiffGridFile& f) { f.sourceCode = 4267; f.targetCode = 4269; }, nullptr,
     DATUM_W_NO_GLOBAL_FRAME, "\"EPSG:4267\""},
    {"Truncated", nullptr, [](std::vector<unsigned char>& b) { b.resize(40); return true; }, DATUM_E_DATA_INVALID,
     "libtiff"},
    {"TilePastTheEnd", [](TiffGridFile& f) { f.layout.compression = 1; f.layout.separate = false; },
     [](std::vector<unsigned char>& b) { return PatchTag(b, 324, static_cast<std::uint32_t>(b.size() - 10)); },
     DATUM_E_DATA_INVALID, "runs past the end of the file"},
    {"AbsurdDimensions", nullptr,
     [](std::vector<unsigned char>& b) {
         return PatchTag(b, 256, 40000) && PatchTag(b, 257, 40000) && PatchTag(b, 322, 40000) && PatchTag(b, 323, 40000);
     },
     DATUM_E_DATA_INVALID, "beyond the reader's limit"},
    {"DecompressionBomb", nullptr,
     [](std::vector<unsigned char>& b) {
         return PatchTag(b, 256, 3000) && PatchTag(b, 257, 3000) && PatchTag(b, 322, 3008) && PatchTag(b, 323, 3008);
     },
     DATUM_E_DATA_INVALID, "times the file's"},
};

class GeoTiffRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(GeoTiffRefusalTest, IsRefusedWithASentence) {
    const RefusalCase& c = GetParam();
    TiffGridFile file;
    file.sourceCode = 4289;
    file.targetCode = 4258;
    file.grids = {LinearGrid("", 1.0, false, false)};
    if (c.file) c.file(file);
    std::vector<unsigned char> bytes = test::GeoTiffBytes(file);
    ASSERT_FALSE(bytes.empty());
    if (c.bytes) {
        ASSERT_TRUE(c.bytes(bytes));
    }
    Ntv2GridFile grid;
    EXPECT_EQ(ReadGeoTiffGrid(bytes, grid), c.status);
    EXPECT_NE(grid.StatusText().find(c.sentence), std::string::npos) << grid.StatusText();
    // Through a datum from a file, as users give it: the same status and sentence.
    const test::TempDir dir;
    const auto path = dir.WriteFile("bad.tif", bytes);
    const test::DataFolderFixture fixture;
    ConfigurableNtv2Datum datum(u"TIF", false);
    EXPECT_EQ(datum.SetDataFile(WidenUtf8(path.string())), c.status);
    EXPECT_NE(datum.StatusText().find(c.sentence), std::string::npos) << datum.StatusText();
}

INSTANTIATE_TEST_SUITE_P(Files, GeoTiffRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A file is read by its content, whatever its name says: a GeoTIFF grid named .gsb, an NTv2 grid
// named .tif.
TEST(GeoTiffRecognitionTest, TheContentNotTheNameChoosesTheReader) {
    TiffGridFile file;
    file.sourceCode = 4289;
    file.targetCode = 4258;
    file.grids = {LinearGrid("", 1.0, false, false)};
    const test::TempDir dir;
    const auto tif = dir.WriteFile("looks-like.gsb", test::GeoTiffBytes(file));
    const auto gsb = dir.WriteFile("looks-like.tif", ReadAll(std::filesystem::path(DATUMSHIFT_PROJ_DATA_DIR) / "BETA2007.gsb"));
    const test::DataFolderFixture fixture;
    ConfigurableNtv2Datum datum(u"TIF", false);
    ASSERT_EQ(datum.SetDataFile(WidenUtf8(tif.string())), DATUM_OK) << datum.StatusText();
    double dLat = 0.0;
    double dLon = 0.0;
    ASSERT_TRUE(datum.InterpolateGridShift(50.3 * kRadPerDeg, 5.1 * kRadPerDeg, dLat, dLon));
    EXPECT_NEAR(dLat / kRadPerSec, LatShift(50.3, 5.1), 2e-6);
    ASSERT_EQ(datum.SetDataFile(WidenUtf8(gsb.string())), DATUM_OK) << datum.StatusText();
    EXPECT_TRUE(datum.InterpolateGridShift(50.3 * kRadPerDeg, 10.1 * kRadPerDeg, dLat, dLon));
}

// `grid info` describes a GeoTIFF grid as it does an NTv2 one: each grid, the systems, and its
// nodata nodes as a problem; `grid convert` reads it as a source.
TEST(GeoTiffGridToolTest, InfoAndConvertReadTheGrid) {
    TiffGridFile file;
    file.sourceCode = 4289;
    file.targetCode = 4258;
    file.layout.nodata = "nan";
    file.grids = {LinearGrid("", 1.0, false, false), ConstantGrid(50.25, 50.75, 5.5, 6.5, 0.125, 2.0, "FINE")};
    file.grids[0].bands[0].values[3] = std::nan("");
    const test::TempDir dir;
    const auto path = dir.Path() / "info.tif";
    ASSERT_EQ(test::WriteGeoTiff(path.string(), file), "");
    const auto info = DescribeGrid(path.string());
    EXPECT_EQ(info["format"], "geotiff");
    EXPECT_EQ(info["systems"]["source"], "EPSG:4289");
    EXPECT_EQ(info["systems"]["global"], "target");
    // The file names no ellipsoid: GRS 1980's axes are given for both systems.
    EXPECT_NEAR(info["ellipsoids"]["source"]["b"].get<double>(), 6356752.314140, 1e-6);
    ASSERT_EQ(info["grids"].size(), 2u);
    EXPECT_EQ(info["grids"][0]["rows"], 9);
    EXPECT_EQ(info["grids"][0]["columns"], 13);
    EXPECT_DOUBLE_EQ(info["grids"][1]["extent"]["west"].get<double>(), 5.5);
    ASSERT_EQ(info["problems"].size(), 1u) << info.dump();
    EXPECT_NE(info["problems"][0].dump().find("not finite"), std::string::npos);
    EXPECT_NE(FormatGridDescription(info).find("GeoTIFF offset grid"), std::string::npos);

    // To an NTv2 file, whose shifts are those the GeoTIFF grid was written from; but not with a
    // system name cut to NTv2's 8 characters.
    EXPECT_NE(test::RunCli({"grid", "convert", path.string(), (dir.Path() / "cut.gsb").string(), "--to", "ntv2"})
                  .err.find("\"EPSG:4289\" of " + path.string() + " is longer than the 8 characters"),
              std::string::npos);
    file.sourceCode = 4258;
    file.targetCode = 0;
    file.layout.nodata.clear();
    file.grids[0].bands[0].values[3] = LatShift(51.0, 5.75);
    file.grids.resize(1);
    ASSERT_EQ(test::WriteGeoTiff(path.string(), file), "");
    const auto gsb = dir.Path() / "out.gsb";
    const test::CliRun run = test::RunCli({"grid", "convert", path.string(), gsb.string(), "--to", "ntv2"});
    ASSERT_EQ(run.status, 0) << run.err;
    const test::DataFolderFixture fixture;
    ConfigurableNtv2Datum datum(u"GSB", false);
    ASSERT_TRUE(IsUsableStatus(datum.SetDataFile(WidenUtf8(gsb.string())))) << datum.StatusText();
    double dLat = 0.0;
    double dLon = 0.0;
    ASSERT_TRUE(datum.InterpolateGridShift(50.3 * kRadPerDeg, 5.1 * kRadPerDeg, dLat, dLon));
    EXPECT_NEAR(dLat / kRadPerSec, LatShift(50.3, 5.1), 2e-6);
    EXPECT_NEAR(dLon / kRadPerSec, LonShiftEast(50.3, 5.1), 2e-6);
}

// --- real grids against PROJ ---------------------------------------------------------------------

// PROJ's cct on `grid` (run in its folder, network off): each point (lat, lon degrees) shifted
// forward; NaN where PROJ gives no result.
std::vector<std::array<double, 2>> ProjShift(const std::filesystem::path& grid,
                                             const std::vector<std::array<double, 2>>& points) {
    std::vector<std::vector<double>> input;
    for (const auto& [lat, lon] : points) input.push_back({lon, lat, 0.0, 0.0});
    std::vector<std::array<double, 2>> result;
    for (const std::vector<double>& v : test::RunCct(grid.parent_path(),
                                                      "+proj=hgridshift +grids=./" + grid.filename().string(), 12, input)) {
        const bool ok = v.size() >= 2 && std::fabs(v[0]) < 1e3 && std::fabs(v[1]) < 1e3;
        result.push_back(ok ? std::array<double, 2>{v[1], v[0]} : std::array<double, 2>{NAN, NAN});
    }
    return result;
}

struct RealGridCase {
    const char* gsb;
    int source;
    int target;
    const char* localSystem;  // chosen when neither system is ETRS89
    double south, north, west, east;  // an area inside the grid, degrees
};

std::ostream& operator<<(std::ostream& out, const RealGridCase& c) { return out << c.gsb; }

class GeoTiffRealGridTest : public ::testing::TestWithParam<RealGridCase> {};

// The grid converted here from proj-data's .gsb gives, at points spread over its area, the shifted
// positions PROJ computes from the same .tif, and those of the .gsb itself, to 1e-10°.
TEST_P(GeoTiffRealGridTest, AgreesWithProjAndWithTheGsb) {
    const RealGridCase& c = GetParam();
    const auto gsbPath = std::filesystem::path(DATUMSHIFT_PROJ_DATA_DIR) / c.gsb;
    ASSERT_TRUE(std::filesystem::exists(gsbPath)) << gsbPath << " (install proj-data)";
    bool ok = false;
    const TiffGridFile file = test::GeoTiffFromGsb(gsbPath.string(), c.source, c.target, ok);
    ASSERT_TRUE(ok);
    const test::TempDir dir;
    const auto tif = dir.Path() / "grid.tif";
    ASSERT_EQ(test::WriteGeoTiff(tif.string(), file), "");

    std::vector<std::array<double, 2>> points;
    for (int i = 0; i < 9; ++i) {
        for (int j = 0; j < 9; ++j) {
            points.push_back({c.south + (c.north - c.south) * (i + 0.37) / 9.0, c.west + (c.east - c.west) * (j + 0.61) / 9.0});
        }
    }
    const auto proj = ProjShift(tif, points);
    ASSERT_EQ(proj.size(), points.size()) << "cct (proj-bin) did not run";

    const test::DataFolderFixture fixture;
    ConfigurableNtv2Datum fromTif(u"TIF", false);
    ConfigurableNtv2Datum fromGsb(u"GSB", false);
    const DatumStatus expected = c.localSystem[0] != '\0' ? DATUM_W_NO_GLOBAL_FRAME : DATUM_OK;
    ASSERT_EQ(fromTif.SetDataFile(WidenUtf8(tif.string())), expected) << fromTif.StatusText();
    ASSERT_EQ(fromGsb.SetDataFile(WidenUtf8(gsbPath.string())), expected) << fromGsb.StatusText();
    if (c.localSystem[0] != '\0') {
        ASSERT_TRUE(fromTif.SetSourceName(WidenUtf8(c.localSystem)));
    }
    int compared = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        if (std::isnan(proj[k][0])) continue;
        double dLat = 0.0;
        double dLon = 0.0;
        ASSERT_TRUE(fromTif.InterpolateGridShift(points[k][0] * kRadPerDeg, points[k][1] * kRadPerDeg, dLat, dLon));
        const double lat = points[k][0] + dLat / kRadPerDeg;
        const double lon = points[k][1] + dLon / kRadPerDeg;
        EXPECT_NEAR(lat, proj[k][0], 1e-10) << k;
        EXPECT_NEAR(lon, proj[k][1], 1e-10) << k;
        double gLat = 0.0;
        double gLon = 0.0;
        ASSERT_TRUE(fromGsb.InterpolateGridShift(points[k][0] * kRadPerDeg, points[k][1] * kRadPerDeg, gLat, gLon));
        EXPECT_NEAR(dLat / kRadPerDeg, gLat / kRadPerDeg, 1e-10) << k;
        EXPECT_NEAR(dLon / kRadPerDeg, gLon / kRadPerDeg, 1e-10) << k;
        // The user table's own transformation, local to global and back, meets the grid's shift.
        double la = points[k][0] * kRadPerDeg;
        double lo = points[k][1] * kRadPerDeg;
        ASSERT_TRUE(fromTif.ApplyGridShift(true, la, lo));
        EXPECT_NEAR(la / kRadPerDeg, proj[k][0], 1e-10) << k;
        EXPECT_NEAR(lo / kRadPerDeg, proj[k][1], 1e-10) << k;
        ASSERT_TRUE(fromTif.ApplyGridShift(false, la, lo));
        EXPECT_NEAR(la / kRadPerDeg, points[k][0], 1e-11) << k;
        ++compared;
    }
    EXPECT_GE(compared, 70);

    // The command line, as a user runs it: NTV2_USER handed the .tif, the local system chosen by
    // its EPSG name where the file names neither system ETRS89.
    std::vector<std::string> args = {"transform", "NTV2_USER", "--data-file", tif.string(), "--from", "local-llh",
                                     "--to", "global-llh"};
    if (c.localSystem[0] != '\0') {
        args.insert(args.end(), {"--local-system", c.localSystem});
    }
    std::vector<std::size_t> given;
    for (std::size_t k = 0; k < points.size(); k += 7) {
        if (std::isnan(proj[k][0])) continue;
        char point[96];
        std::snprintf(point, sizeof point, "%.17g,%.17g,0", points[k][0], points[k][1]);
        args.emplace_back(point);
        given.push_back(k);
    }
    const test::CliRun run = test::RunCli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    for (const std::size_t k : given) {
        std::string line;
        ASSERT_TRUE(static_cast<bool>(std::getline(lines, line))) << run.out;
        double lat = NAN;
        double lon = NAN;
        double h = NAN;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf, %lf, %lf", &lat, &lon, &h), 3) << line;
        EXPECT_NEAR(lat, proj[k][0], 1e-10) << k;
        EXPECT_NEAR(lon, proj[k][1], 1e-10) << k;
        EXPECT_NEAR(h, 0.0, 1e-6) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(ProjData, GeoTiffRealGridTest,
                         ::testing::Values(RealGridCase{"BETA2007.gsb", 4314, 4258, "", 47.5, 54.5, 6.5, 14.5},
                                           RealGridCase{"ntf_r93.gsb", 4275, 4171, "EPSG:4275", 42.5, 50.5, -4.5, 8.0}),
                         [](const auto& info) { return info.index == 0 ? std::string("Beta2007") : std::string("NtfR93"); });

}  // namespace
}  // namespace datumshift

namespace datumshift {
namespace {

// `grid convert --to geotiff` writes a file that PROJ reads with the results of the source .gsb,
// and that the library reads as it reads the source.
TEST(GeoTiffConvertTest, ProjReadsTheConvertedGridAsTheGsb) {
    const auto gsb = std::filesystem::path(DATUMSHIFT_PROJ_DATA_DIR) / "BETA2007.gsb";
    ASSERT_TRUE(std::filesystem::exists(gsb)) << gsb << " (install proj-data)";
    const test::TempDir dir;
    const auto copy = dir.Path() / "BETA2007.gsb";
    std::filesystem::copy_file(gsb, copy);
    const auto tif = dir.Path() / "beta.tif";
    const test::CliRun run = test::RunCli({"grid", "convert", copy.string(), tif.string(), "--to", "geotiff"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Its systems are names, not EPSG codes: the output cannot name them, and says so.
    EXPECT_NE(run.err.find("\"DHDN90\" is no EPSG code"), std::string::npos) << run.err;

    std::vector<std::array<double, 2>> points;
    for (int i = 0; i < 7; ++i) {
        for (int j = 0; j < 7; ++j) {
            points.push_back({47.3 + 7.8 * (i + 0.41) / 7.0, 5.9 + 9.5 * (j + 0.29) / 7.0});
        }
    }
    const auto fromTif = ProjShift(tif, points);
    const auto fromGsb = ProjShift(copy, points);
    ASSERT_EQ(fromTif.size(), points.size());
    ASSERT_EQ(fromGsb.size(), points.size());
    const test::DataFolderFixture fixture;
    ConfigurableNtv2Datum ours(u"TIF", false);
    ConfigurableNtv2Datum source(u"GSB", false);
    ASSERT_TRUE(IsUsableStatus(ours.SetDataFile(WidenUtf8(tif.string())))) << ours.StatusText();
    ASSERT_TRUE(IsUsableStatus(source.SetDataFile(WidenUtf8(copy.string())))) << source.StatusText();
    int compared = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        if (std::isnan(fromGsb[k][0])) continue;
        EXPECT_NEAR(fromTif[k][0], fromGsb[k][0], 1e-10) << k;
        EXPECT_NEAR(fromTif[k][1], fromGsb[k][1], 1e-10) << k;
        double a[2] = {0, 0};
        double b[2] = {0, 0};
        ASSERT_TRUE(ours.InterpolateGridShift(points[k][0] * kRadPerDeg, points[k][1] * kRadPerDeg, a[0], a[1]));
        ASSERT_TRUE(source.InterpolateGridShift(points[k][0] * kRadPerDeg, points[k][1] * kRadPerDeg, b[0], b[1]));
        EXPECT_NEAR(a[0] / kRadPerDeg, b[0] / kRadPerDeg, 1e-10) << k;
        EXPECT_NEAR(a[1] / kRadPerDeg, b[1] / kRadPerDeg, 1e-10) << k;
        ++compared;
    }
    EXPECT_GE(compared, 40);
}

}  // namespace
}  // namespace datumshift
