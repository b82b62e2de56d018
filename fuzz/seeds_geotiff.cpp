// Writes the starting corpus of fuzz_geotiff into the folder given as the only argument: small
// grids of the tests' GeoTIFF writer in each layout the reader takes (tiles and strips, separate
// and contiguous planes, none/DEFLATE/LZW with predictors, Float32/Float64/Int16 with scale and
// nodata, PixelIsArea, BigTIFF, big-endian, nested grids), and proj-data's ntf_r93.gsb converted.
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

// Builds one grid from its south-west node, with three bands filled in the same row-by-row order,
// so a given index means the same node in each.
test::TiffGrid Ramp(double south, double west, std::uint32_t width, std::uint32_t height, double step,
                    const std::string& name, const std::string& parent) {
    test::TiffGrid grid;
    grid.width = width;
    grid.height = height;
    grid.west = west;
    // Nodes lie on both edges, so there is one step fewer than rows: 7 rows of 0.25 from 50 end at
    // 51.5.
    grid.north = south + (height - 1) * step;
    grid.dLon = grid.dLat = step;
    grid.name = name;
    grid.parent = parent;
    test::TiffBand lat{"latitude_offset", "arc-second", "", 1.0, 0.0, {}};
    test::TiffBand lon{"longitude_offset", "arc-second", "east", 1.0, 0.0, {}};
    test::TiffBand acc{"latitude_offset_accuracy", "metre", "", 1.0, 0.0, {}};
    for (std::uint32_t r = 0; r < height; ++r) {
        for (std::uint32_t c = 0; c < width; ++c) {
            lat.values.push_back(0.5 + 0.01 * r - 0.02 * c);
            lon.values.push_back(-1.0 + 0.03 * c);
            acc.values.push_back(0.05);
        }
    }
    grid.bands = {lat, lon, acc};
    return grid;
}

}  // namespace

bool WriteSeeds(const std::filesystem::path& folder) {
    bool ok = true;
    const auto seed = [&](const std::string& name, const test::TiffGridFile& file, const char* prefix = "\x00") {
        // The write stands left of && so that it still runs after an earlier failure, which keeps
        // the result false.
        ok = datumshift::fuzz::WriteTiffSeed(folder / name, file, prefix) && ok;
    };
    test::TiffGridFile base;
    base.sourceCode = 4289;
    base.targetCode = 4258;
    base.grids = {Ramp(50, 5, 9, 7, 0.25, "", "")};
    // TIFF tile sides are multiples of 16; the 9 by 7 grid fits inside a single tile.
    base.layout.tile = 16;
    seed("tiled-separate-deflate", base);
    seed("tiled-separate-deflate-side", base, "\x01");
    seed("tiled-separate-deflate-cut", base, "\x02");
    datumshift::fuzz::WriteLayoutSeeds(
        base, [&](const std::string& name, const test::TiffGridFile& file) { seed(name, file); },
        [](test::TiffGridFile& file) {
            // The values run from -1.0 to 0.56, which in units of 1e-4 is -10000 to 5600, within a
            // signed 16-bit integer.
            for (auto& band : file.grids[0].bands) band.scale = 1e-4;
        });
    test::TiffGridFile f = base;
    f.sourceAsItem = true;
    // CHILD (42 to 44 north, 2 to 4 east) lies inside ROOT, and GRAND inside CHILD; OTHER ends at
    // 32, south of ROOT.
    f.grids = {Ramp(40, 0, 11, 11, 1.0, "ROOT", ""), Ramp(42, 2, 5, 5, 0.5, "CHILD", "ROOT"),
               Ramp(42.5, 2.5, 3, 3, 0.25, "GRAND", "CHILD"), Ramp(30, 0, 3, 3, 1.0, "OTHER", "")};
    seed("nested-named", f);
    // Clears the names in place, so the named seed must be written first; only the extents still
    // show the nesting.
    for (auto& grid : f.grids) grid.name = grid.parent = "";
    seed("nested-by-extent", f);
    bool read = false;
    const test::TiffGridFile ntf =
        test::GeoTiffFromGsb((std::filesystem::path(DATUMSHIFT_PROJ_DATA_DIR) / "ntf_r93.gsb").string(), 4275, 4171, read);
    // A grid that could not be read is skipped and leaves the result unchanged.
    if (read) {
        seed("ntf_r93", ntf);
    }
    return ok;
}

int main(int argc, char** argv) { return datumshift::fuzz::RunSeedWriter(argc, argv, WriteSeeds); }
