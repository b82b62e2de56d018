#pragma once

// What the GeoTIFF seed writers share: one grid file written in each layout the TIFF layer reads.

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "seed_files.h"
#include "support/geotiff_writer.h"

namespace datumshift::fuzz {

// Writes `file` through the tests' writer as one seed, `prefix` (the target's choice byte) first;
// false when it cannot be written.
inline bool WriteTiffSeed(const std::filesystem::path& path, const test::TiffGridFile& file, const char* prefix) {
    const std::vector<unsigned char> bytes = test::GeoTiffBytes(file);
    return !bytes.empty() && WriteSeed(path, std::string_view(prefix, 1), bytes);
}

// Calls `seed(name, file)` for `base` as contiguous LZW with the floating-point predictor, as
// uncompressed strips, as Int16 (after `scale` set the bands' SCALE and OFFSET) with a nodata node,
// as Float64 PixelIsArea with NaN as nodata, and as big-endian BigTIFF.
inline void WriteLayoutSeeds(const test::TiffGridFile& base,
                             const std::function<void(const std::string&, const test::TiffGridFile&)>& seed,
                             const std::function<void(test::TiffGridFile&)>& scale) {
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
    scale(f);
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
}

}  // namespace datumshift::fuzz
