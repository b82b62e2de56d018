// Writes the starting corpus of fuzz_geotiff_geoid into the folder given as the only argument:
// small geoid grids of the tests' GeoTIFF writer in the layouts the reader takes (tiles and
// strips, separate and contiguous planes, none/DEFLATE/LZW with predictors, Float32/Float64/Int16
// with scale, offset and nodata, PixelIsArea, BigTIFF, big-endian), a global grid that wraps, and
// nested grids.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "seed_files.h"
#include "support/geotiff_writer.h"

using datumshift::fuzz::WriteSeed;
namespace test = datumshift::test;

namespace {

test::TiffGrid Geoid(double south, double west, std::uint32_t width, std::uint32_t height, double dLat, double dLon,
                     const std::string& name) {
    test::TiffGrid grid;
    grid.width = width;
    grid.height = height;
    grid.west = west;
    grid.north = south + (height - 1) * dLat;
    grid.dLat = dLat;
    grid.dLon = dLon;
    grid.name = name;
    test::TiffBand band{"geoid_undulation", "metre", "", 1.0, 0.0, {}};
    for (std::uint32_t r = 0; r < height; ++r) {
        for (std::uint32_t c = 0; c < width; ++c) band.values.push_back(40.0 + 0.5 * r - 0.25 * c);
    }
    grid.bands = {band};
    return grid;
}

}  // namespace

bool WriteSeeds(const std::filesystem::path& folder) {
    bool ok = true;
    const auto seed = [&](const std::string& name, const test::TiffGridFile& file, const char* prefix = "\x00") {
        const std::vector<unsigned char> bytes = test::GeoTiffBytes(file);
        ok = !bytes.empty() && WriteSeed(folder / name, std::string_view(prefix, 1), bytes) && ok;
    };
    test::TiffGridFile base;
    base.type = "VERTICAL_OFFSET_GEOGRAPHIC_TO_VERTICAL";
    base.sourceCode = 4258;
    base.grids = {Geoid(50, 5, 9, 7, 0.25, 0.25, "")};
    seed("tiled-deflate", base);
    seed("tiled-deflate-cut", base, "\x02");
    test::TiffGridFile f = base;
    f.layout.separate = false;
    f.layout.compression = 5;
    f.layout.predictor = 3;
    seed("contiguous-lzw-predictor3", f);
    f = base;
    f.layout.tiled = false;
    f.layout.compression = 1;
    seed("strips-none", f);
    f = base;
    f.layout.sample = test::TiffSample::Int16;
    f.layout.predictor = 2;
    f.layout.nodata = "-32768";
    f.grids[0].bands[0].scale = 0.001;
    f.grids[0].bands[0].offset = 30.0;
    f.grids[0].bands[0].values[10] = std::nan("");
    seed("int16-scaled-nodata", f);
    f = base;
    f.layout.sample = test::TiffSample::Float64;
    f.layout.pixelIsPoint = false;
    f.layout.nodata = "nan";
    f.grids[0].bands[0].values[3] = std::nan("");
    seed("float64-area-nodata", f);
    f = base;
    f.layout.bigTiff = true;
    f.layout.bigEndian = true;
    seed("bigtiff-big-endian", f);
    f = base;
    f.grids = {Geoid(-90, -180, 24, 13, 15.0, 15.0, "world")};
    seed("global-wraps", f);
    f = base;
    f.grids = {Geoid(40, 0, 11, 11, 1.0, 1.0, "outer"), Geoid(42, 2, 5, 5, 0.5, 0.5, "inner"),
               Geoid(42.5, 2.5, 3, 3, 0.25, 0.25, "innermost")};
    seed("nested", f);
    return ok;
}

int main(int argc, char** argv) { return datumshift::fuzz::RunSeedWriter(argc, argv, WriteSeeds); }
