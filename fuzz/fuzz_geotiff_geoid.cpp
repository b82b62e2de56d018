// Reads arbitrary bytes as a GeoTIFF geoid grid in memory (libtiff over the buffer) and
// interpolates N in, on the edges of and around its sub-grids, asserting that every height is
// finite and lies between the smallest and largest node with data, and that every refusal, of a
// file or of a point, says why. The reader's size limits keep the memory of any input bounded
// (decompression bombs, absurd dimensions).
//
// Input: byte 0 bit 1 also reads the file cut short at a point chosen by the input. The rest of
// the input is the file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/geotiff/geotiff_geoid.h"
#include "fuzz_checks.h"
#include "geoid_exercise.h"
#include "input_seed.h"

using namespace datumshift;

namespace {

void ReadAndExercise(const std::vector<unsigned char>& bytes, std::uint64_t seed) {
    std::string why;
    const std::optional<GeoidGrid> grid = ReadGeoTiffGeoid(bytes, why);
    if (!grid) {
        fuzz::Check(!why.empty(), "a refused grid says why");
        return;
    }
    fuzz::Check(!grid->SubGrids().empty(), "a grid read has a sub-grid");
    double lowest = INFINITY;
    double highest = -INFINITY;
    for (const GeoidGrid::SubGrid& sub : grid->SubGrids()) {
        fuzz::Check(sub.nodes.size() == static_cast<std::size_t>(sub.rows) * static_cast<std::size_t>(sub.columns),
                    "a sub-grid holds its nodes");
        for (const float v : sub.nodes) {
            if (std::isfinite(v)) {
                lowest = std::min<double>(lowest, v);
                highest = std::max<double>(highest, v);
            }
        }
    }
    fuzz::ExerciseGeoid(*grid, lowest, highest, seed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // A block of exactly the file's size, so that any read past it is reported.
    const std::vector<unsigned char> image(data + 1, data + size);
    const std::uint64_t seed = fuzz::InputSeed(data, size);
    ReadAndExercise(image, seed);
    if ((data[0] & 2) && !image.empty()) {
        const std::vector<unsigned char> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(seed % image.size()));
        ReadAndExercise(cut, seed + 1);
    }
    return 0;
}
