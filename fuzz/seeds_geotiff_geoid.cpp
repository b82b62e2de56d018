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

#include "geotiff_layout_seeds.h"
#include "seed_files.h"
#include "support/geotiff_writer.h"

namespace test = datumshift::test;

namespace {

test::TiffGrid Geoid(double south, double west, std::uint32_t width, std::uint32_t height, double dLat, double dLon,
                     const std::string& name) {
    test::TiffGrid grid = test::GeoidTiffGrid(west, south + (height - 1) * dLat, dLon, dLat, width, height,
                                              [south, west](double lat, double lon) {
                                                  return 40.0 + 0.5 * (lat - south) - 0.25 * (lon - west);
                                              });
    grid.name = name;
    return grid;
}

}  // namespace

bool WriteSeeds(const std::filesystem::path& folder) {
    bool ok = true;
    const auto seed = [&](const std::string& name, const test::TiffGridFile& file, const char* prefix = "\x00") {
        ok = datumshift::fuzz::WriteTiffSeed(folder / name, file, prefix) && ok;
    };
    test::TiffGridFile base = test::GeoidTiffFile({Geoid(50, 5, 9, 7, 0.25, 0.25, "")});
    base.sourceCode = 4258;
    seed("tiled-deflate", base);
    seed("tiled-deflate-cut", base, "\x02");
    datumshift::fuzz::WriteLayoutSeeds(
        base, [&](const std::string& name, const test::TiffGridFile& file) { seed(name, file); },
        [](test::TiffGridFile& file) {
            file.grids[0].bands[0].scale = 0.001;
            file.grids[0].bands[0].offset = 30.0;
        });
    test::TiffGridFile f = base;
    f.grids = {Geoid(-90, -180, 24, 13, 15.0, 15.0, "world")};
    seed("global-wraps", f);
    f = base;
    f.grids = {Geoid(40, 0, 11, 11, 1.0, 1.0, "outer"), Geoid(42, 2, 5, 5, 0.5, 0.5, "inner"),
               Geoid(42.5, 2.5, 3, 3, 0.25, 0.25, "innermost")};
    seed("nested", f);
    return ok;
}

int main(int argc, char** argv) { return datumshift::fuzz::RunSeedWriter(argc, argv, WriteSeeds); }
