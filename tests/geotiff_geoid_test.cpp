// GeoTIFF geoid grids: proj-data's EGM96 nodes written as a GeoTIFF geoid, and nested grids in
// the layouts the reader takes, against PROJ's vgridshift on the same files and against the
// bilinear field they hold; the files refused with a sentence.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "formats/geotiff/geotiff_geoid.h"
#include "support/cct_run.h"
#include "support/geotiff_writer.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using test::TiffBand;
using test::TiffGrid;
using test::TiffGridFile;
using test::TiffSample;

// The type written into the geoid files below. The refusal test replaces it with an offset grid's
// type, or clears it, to see that the reader does not take such files for geoids.
constexpr const char* kGeoidType = "VERTICAL_OFFSET_GEOGRAPHIC_TO_VERTICAL";

// N of each point (lat, lon degrees) from PROJ on `grid`:
//   cct -d 9 +proj=vgridshift +grids=./F.tif +multiplier=1
// reads longitude, latitude, 0 and answers h = N; NaN where PROJ gives none. Empty when cct is
// not there.
std::vector<double> ProjN(const std::filesystem::path& grid, const std::vector<std::array<double, 2>>& points) {
    // Each answer is matched to its point by position, so a point without a result must still hold
    // its place as NaN. The third output coordinate is the height, and 1e4 m separates a plausible
    // N from PROJ's huge error value. The multiplier is given because PROJ's own default of -1
    // would return -N.
    std::vector<std::vector<double>> input;
    for (const auto& [lat, lon] : points) input.push_back({lon, lat, 0.0, 0.0});
    std::vector<double> result;
    for (const std::vector<double>& v : test::RunCct(
             grid.parent_path(), "+proj=vgridshift +grids=./" + grid.filename().string() + " +multiplier=1", 9, input)) {
        result.push_back(v.size() >= 3 && std::fabs(v[2]) < 1e4 ? v[2] : NAN);
    }
    return result;
}

// The shell's non-zero status for an unknown command counts as absent. The first test then skips
// its PROJ comparison, while the nested-grid test still checks against the field.
bool HasCct() { return std::system("cct --version >/dev/null 2>&1") == 0; }

// proj-data's egm96_15.gtx read here byte by byte (a big-endian header, then float32 rows from the
// south) and written as a GeoTIFF geoid, rows from the north, tiled and DEFLATE-compressed.
TEST(GeoTiffGeoid, Egm96NodesAsAGeoTiffAgreeWithProjOnTheSameFile) {
    const auto gtx = std::filesystem::path(DATUMSHIFT_PROJ_DATA_DIR) / "egm96_15.gtx";
    if (!std::filesystem::exists(gtx)) GTEST_SKIP() << gtx << " is not installed (Debian: proj-data)";
    std::ifstream in(gtx, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The header is four 8-byte doubles and two 4-byte integers, 40 bytes, and the reads below do
    // no bounds check of their own.
    ASSERT_GE(bytes.size(), 40u);
    // Shifting the bytes in one by one, most significant first, gives the same number on a host of
    // either byte order; only then are the bits taken as a double.
    const auto be64 = [&](std::size_t at) {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = v << 8 | bytes[at + i];
        return std::bit_cast<double>(v);
    };
    const auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | bytes[at + i];
        return v;
    };
    TiffGrid grid;
    const double south = be64(0);
    grid.west = be64(8);
    grid.dLat = be64(16);
    grid.dLon = be64(24);
    grid.height = be32(32);
    grid.width = be32(36);
    // The exact size confirms that the header was decoded properly and that the node loop stays
    // inside the buffer.
    ASSERT_EQ(bytes.size(), 40u + 4u * grid.width * grid.height);
    // The header gives the southernmost row, and n rows span n - 1 steps: 721 rows of 0.25° from
    // -90° end at -90 + 720 × 0.25 = 90°.
    grid.north = south + grid.dLat * (grid.height - 1);
    std::vector<double> values;
    for (std::uint32_t r = 0; r < grid.height; ++r) {
        // Turns the rows over: output row 0 takes the file's last row, the northernmost, and the
        // last output row takes the file's row 0.
        const std::size_t row = grid.height - 1 - r;
        for (std::uint32_t c = 0; c < grid.width; ++c) {
            values.push_back(std::bit_cast<float>(be32(40 + 4 * (row * grid.width + c))));
        }
    }
    TiffBand band;
    band.description = "geoid_undulation";
    band.values = std::move(values);
    grid.bands = {std::move(band)};
    TiffGridFile file;
    file.type = kGeoidType;
    file.sourceCode = 4326;
    file.layout.tile = 256;
    // Predictor 3 is TIFF's floating-point predictor; the integer layout further down needs
    // predictor 2 instead.
    file.layout.predictor = 3;
    file.grids = {grid};
    const test::TempDir dir;
    const auto tif = dir.Path() / "egm96.tif";
    // The writer returns its error text, so an empty string means success.
    ASSERT_EQ(test::WriteGeoTiff(tif.string(), file), "");

    std::string why;
    const std::optional<GeoidGrid> geoid = ReadGeoidFile(tif.string(), why);
    ASSERT_TRUE(geoid.has_value()) << why;
    EXPECT_EQ(geoid->Format(), "geotiff");
    EXPECT_EQ(geoid->SourceSystem(), "EPSG:4326");
    EXPECT_TRUE(geoid->WrapsAround());
    // Across the antimeridian both ways, at the poles, on nodes and between them.
    const std::vector<std::array<double, 2>> points = {
        {0.0, 0.0},      {52.0, 5.0},     {-17.3, 179.9}, {65.2, -179.93}, {10.0, 180.0},   {10.0, -180.0},
        {-45.1, 179.999}, {89.95, 12.34}, {-89.9, -70.2}, {90.0, 100.0},   {-90.0, -33.3},  {0.125, -179.875},
        {35.36, 138.7},  {-33.9, 18.4},   {61.1, -150.0}, {-0.01, 359.99}, {47.3, 540.5},
    };
    // This comes after the checks on the reader itself, so those run even where the test is then
    // skipped for want of cct.
    const std::vector<double> proj = HasCct() ? ProjN(tif, points) : std::vector<double>();
    if (proj.empty()) GTEST_SKIP() << "PROJ's cct is not installed (Debian: proj-bin)";
    ASSERT_EQ(proj.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto [lat, lon] = points[i];
        const std::optional<double> n = geoid->Height(lat, lon, &why);
        ASSERT_TRUE(n.has_value()) << lat << " " << lon << ": " << why;
        // cct prints 9 decimals here, so its rounding alone can account for 5e-10 of the
        // difference.
        EXPECT_NEAR(*n, proj[i], 2e-9) << lat << " " << lon;
    }
}

// N = 10 + 0.5 lat - 0.25 lon + 0.125 lat lon: bilinear, so interpolation reproduces it inside
// any cell.
double Field(double lat, double lon) { return 10.0 + 0.5 * lat - 0.25 * lon + 0.125 * lat * lon; }

// West and north are the first node, and width and height count nodes, not cells: (-3, 46, 1, 9,
// 7) reaches 8 steps east to longitude 5 and 6 steps south to latitude 40.
TiffGrid FieldGrid(double west, double north, double step, std::uint32_t width, std::uint32_t height, double add) {
    return test::GeoidTiffGrid(west, north, step, step, width, height,
                               [add](double lat, double lon) { return Field(lat, lon) + add; });
}

// The change is applied to a file already filled with the defaults, so a case sets only what
// differs. It is a plain function pointer, so the lambdas cannot capture.
struct LayoutCase {
    const char* name;
    void (*change)(TiffGridFile&);
};

// A 1° grid over latitude 40..46, longitude -3..5, and a 0.25° grid over 42..44, 0..2 holding the
// field + 5 m: points inside the fine grid take it, the others the coarse one. One coarse node
// (latitude 45, longitude -2) holds no data.
TEST(GeoTiffGeoid, NestedGridsInEachLayoutAgreeWithTheFieldAndWithProj) {
    const LayoutCase cases[] = {
        {"tiled DEFLATE float32 separate", [](TiffGridFile&) {}},
        {"strips LZW float64 predictor 3",
         [](TiffGridFile& f) {
             f.layout.tiled = false;
             f.layout.compression = 5;
             f.layout.predictor = 3;
             f.layout.sample = TiffSample::Float64;
         }},
        {"int16 with scale and offset, predictor 2",
         [](TiffGridFile& f) {
             // The coarse grid's heights run from 15.75 to 60.5 m. In steps of 0.001 m without an
             // offset, 60.5 would need 60500, beyond int16; around 38 they all fit. The nodata
             // value changes too, because a stored -9999 would mean 28.001 m, a height the field
             // really takes, while -32768 means 5.232 m, below all of them.
             f.layout.sample = TiffSample::Int16;
             f.layout.predictor = 2;
             f.layout.nodata = "-32768";
             for (TiffGrid& g : f.grids) {
                 g.bands[0].scale = 0.001;
                 g.bands[0].offset = 38.0;
             }
         }},
        {"PixelIsArea, uncompressed, big-endian", [](TiffGridFile& f) {
             // The tie point now refers to a pixel's corner rather than its centre. A reader that
             // missed the half cell would be 0.5° off in the coarse grid, about 0.44 m of N at
             // longitude 3.
             f.layout.pixelIsPoint = false;
             f.layout.compression = 1;
             f.layout.bigEndian = true;
         }},
        {"BigTIFF, contiguous", [](TiffGridFile& f) {
             f.layout.bigTiff = true;
             f.layout.separate = false;
         }},
    };
    // The three arrays run in parallel. Point 6 lies in the coarse cell whose north-east corner is
    // the node without data; point 7 is half a degree north of the coarse grid.
    const std::vector<std::array<double, 2>> points = {
        {40.5, -2.5}, {43.3, 1.7}, {42.1, 0.05}, {43.99, 1.99}, {45.7, 4.2}, {41.0, 3.0}, {44.6, -2.4}, {46.5, 1.0}};
    const bool inFine[] = {false, true, true, true, false, false, false, false};
    const bool hasData[] = {true, true, true, true, true, true, false, false};
    const bool cct = HasCct();
    for (const LayoutCase& c : cases) {
        TiffGridFile file;
        file.type = kGeoidType;
        file.sourceCode = 4258;
        file.grids = {FieldGrid(-3.0, 46.0, 1.0, 9, 7, 0.0), FieldGrid(0.0, 44.0, 0.25, 9, 9, 5.0)};
        file.grids[0].bands[0].values[1 * 9 + 1] = NAN;  // latitude 45, longitude -2
        file.layout.nodata = "-9999";
        // Runs last, so that a case can override the nodata value set just above.
        c.change(file);
        const test::TempDir dir;
        const auto tif = dir.Path() / "nested.tif";
        ASSERT_EQ(test::WriteGeoTiff(tif.string(), file), "") << c.name;
        std::string why;
        const std::optional<GeoidGrid> geoid = ReadGeoidFile(tif.string(), why);
        ASSERT_TRUE(geoid.has_value()) << c.name << ": " << why;
        ASSERT_EQ(geoid->SubGrids().size(), 2u) << c.name;
        // Int16 storage can move a node by half its 0.001 m step, and interpolating between nodes
        // does not enlarge that. Float32 rounds heights of this size by about 2e-6 m.
        const double tolerance = file.layout.sample == TiffSample::Int16 ? 5e-4 : 1e-5;
        const std::vector<double> proj = cct ? ProjN(tif, points) : std::vector<double>();
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto [lat, lon] = points[i];
            const std::optional<double> n = geoid->Height(lat, lon, &why);
            ASSERT_EQ(n.has_value(), hasData[i]) << c.name << " at " << lat << " " << lon << ": " << why;
            if (!n) {
                // The reason must tell a hole inside the grid from a point beyond it. Such points
                // have no number to compare, so the loop moves on.
                EXPECT_NE(why.find(i == 6 ? "no data" : "outside"), std::string::npos) << why;
                continue;
            }
            EXPECT_NEAR(*n, Field(lat, lon) + (inFine[i] ? 5.0 : 0.0), tolerance) << c.name << " at " << lat << " " << lon;
            if (!proj.empty()) {
                // The tight tolerance holds even for int16, because PROJ and the reader start from
                // the same rounded nodes.
                EXPECT_NEAR(*n, proj[i], 2e-9) << c.name << " at " << lat << " " << lon << " (PROJ)";
            }
        }
    }
}

// A Float64 height beyond float32's range is a node without data, not an infinite N whose cell
// interpolates to NaN.
TEST(GeoTiffGeoid, HeightsBeyondFloat32HoldNoData) {
    TiffGridFile file = test::GeoidTiffFile({FieldGrid(-3.0, 46.0, 1.0, 9, 7, 0.0)});
    file.layout.sample = TiffSample::Float64;
    // Float32 ends near 3.4e38. The two nodes have opposite signs and are the southern corners of
    // the cell around 44.5, 1.5, so as infinities they would add up to NaN.
    file.grids[0].bands[0].values[2 * 9 + 4] = 1e300;   // latitude 44, longitude 1
    file.grids[0].bands[0].values[2 * 9 + 5] = -1e300;  // latitude 44, longitude 2
    std::string why;
    const std::optional<GeoidGrid> geoid = ReadGeoTiffGeoid(test::GeoTiffBytes(file), why);
    ASSERT_TRUE(geoid.has_value()) << why;
    EXPECT_FALSE(geoid->Height(44.5, 1.5, &why).has_value());
    EXPECT_NE(why.find("no data"), std::string::npos) << why;
    // This cell, three rows further south, touches neither node and must keep its value: the holes
    // do not spoil the rest of the grid.
    const std::optional<double> n = geoid->Height(41.5, 1.5);
    ASSERT_TRUE(n.has_value());
    EXPECT_NEAR(*n, Field(41.5, 1.5), 1e-5);
}

// A case alters the file's description before it is written, or its bytes afterwards; the step it
// does not use is null. The patch returns false when it could not be applied, and the sentence is
// only a part of the expected message.
struct Refusal {
    const char* name;
    void (*change)(TiffGridFile&);
    bool (*patch)(std::vector<unsigned char>&);
    const char* sentence;
};

TEST(GeoTiffGeoid, OtherAndDamagedFilesAreRefusedWithASentence) {
    const Refusal cases[] = {
        {"an offset grid", [](TiffGridFile& f) { f.type = "HORIZONTAL_OFFSET"; }, nullptr, "horizontal offset grid"},
        {"heights in feet", [](TiffGridFile& f) { f.grids[0].bands[0].unit = "foot"; }, nullptr,
         "UNITTYPE of its geoid band is \"foot\""},
        {"no type and no description",
         [](TiffGridFile& f) {
             // Both marks of a geoid go, the file's type and the band's description.
             f.type.clear();
             f.grids[0].bands[0].description.clear();
         },
         nullptr, "nothing says it holds geoid heights"},
        {"two bands, neither the geoid",
         [](TiffGridFile& f) {
             TiffGrid& g = f.grids[0];
             g.bands[0].description = "vertical_offset";
             // The copy brings the first band's values and unit along, so the two bands differ
             // only in description and neither is geoid_undulation.
             g.bands.push_back(g.bands[0]);
             g.bands[1].description = "accuracy";
         },
         nullptr, "none of its 2 bands is described as geoid_undulation"},
        {"zero scale", [](TiffGridFile& f) { f.grids[0].bands[0].offset = 1.0; f.grids[0].bands[0].scale = 0.0; },
         nullptr, "SCALE of band geoid_undulation is 0"},
        {"truncated", nullptr, [](std::vector<unsigned char>& b) { b.resize(40); return true; }, "libtiff"},
        {"absurd dimensions", nullptr,
         [](std::vector<unsigned char>& b) {
             // Tags 256 and 257 are the image's width and length, 322 and 323 those of a tile.
             // They claim 1.6 billion nodes, which must be refused from the header, before memory
             // is taken for them.
             return test::PatchTag(b, 256, 40000) && test::PatchTag(b, 257, 40000) &&
                    test::PatchTag(b, 322, 40000) && test::PatchTag(b, 323, 40000);
         },
         "a geoid grid may hold"},
        {"decompression bomb", nullptr,
         [](std::vector<unsigned char>& b) {
             // Nine million nodes, 36 MB as float32, claimed by a file written with 63. Here the
             // refusal rests on the ratio to the file's size. The tile side is 3008 because TIFF
             // wants multiples of 16.
             return test::PatchTag(b, 256, 3000) && test::PatchTag(b, 257, 3000) && test::PatchTag(b, 322, 3008) &&
                    test::PatchTag(b, 323, 3008);
         },
         "times the file's"},
        {"north of the pole", [](TiffGridFile& f) { f.grids[0].north = 95.0; }, nullptr, "outside the earth"},
    };
    for (const Refusal& c : cases) {
        TiffGridFile file;
        file.type = kGeoidType;
        file.grids = {FieldGrid(-3.0, 46.0, 1.0, 9, 7, 0.0)};
        if (c.change != nullptr) c.change(file);
        std::vector<unsigned char> bytes = test::GeoTiffBytes(file);
        // Makes sure the writer produced a file, so that a refusal below comes from the reader and
        // not from empty input.
        ASSERT_FALSE(bytes.empty()) << c.name;
        if (c.patch != nullptr) {
            ASSERT_TRUE(c.patch(bytes)) << c.name;
        }
        std::string why;
        EXPECT_FALSE(ReadGeoTiffGeoid(bytes, why).has_value()) << c.name;
        // Checking the sentence as well shows that the file was refused for the fault planted in
        // it and not for some other reason.
        EXPECT_NE(why.find(c.sentence), std::string::npos) << c.name << ": " << why;
    }
}

}  // namespace
}  // namespace datumshift
