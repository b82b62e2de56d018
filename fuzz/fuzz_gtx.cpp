// Parses arbitrary bytes as a GTX geoid grid in memory and interpolates N at the nodes, on the
// edges, across the antimeridian, at the poles and at points drawn from the input, asserting that
// every height it gives is finite and lies between the smallest and largest node with data (a
// bilinear value is a weighted mean of four nodes), and that every refusal says why.
//
// Input: byte 0 chooses the variant. Raw (bit 0 set): the rest of the input is the file. Built:
// the next bytes choose a small header (rows and columns 1 to 16, a spacing that may go round
// the globe, with or without a repeated column, or be damaged), the rest gives the node values,
// some of them the no-data value.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/gtx/gtx_geoid.h"
#include "fuzz_checks.h"
#include "geoid_exercise.h"
#include "input_seed.h"

using namespace datumshift;

namespace {

void PutBig(std::vector<unsigned char>& out, std::uint64_t bits, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
}

std::vector<unsigned char> Built(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 1;
    const auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    const std::int32_t rows = 1 + next() % 16;
    const std::int32_t columns = 1 + next() % 16;
    const std::uint8_t mode = next();
    double south = -90.0 + next() % 180;
    double west = -180.0 + next() * 2.0;
    double latStep = 0.25 * (1 + next() % 16);
    double lonStep = 0.25 * (1 + next() % 16);
    switch (mode % 6) {
        case 0: lonStep = 360.0 / columns; break;                                // round, no repeat
        case 1: lonStep = columns > 1 ? 360.0 / (columns - 1) : 360.0; break;   // round, repeated column
        case 2: south = -90.0; latStep = 180.0 / std::max(rows - 1, 1); break;  // pole to pole
        case 3: latStep = (mode & 0x40) ? -latStep : 0.0; break;                 // damaged spacing
        default: break;
    }
    std::vector<unsigned char> out;
    PutBig(out, std::bit_cast<std::uint64_t>(south), 8);
    PutBig(out, std::bit_cast<std::uint64_t>(west), 8);
    PutBig(out, std::bit_cast<std::uint64_t>(latStep), 8);
    PutBig(out, std::bit_cast<std::uint64_t>(lonStep), 8);
    PutBig(out, static_cast<std::uint32_t>(rows), 4);
    PutBig(out, static_cast<std::uint32_t>(columns), 4);
    for (std::int32_t i = 0; i < rows * columns; ++i) {
        const std::uint8_t v = next();
        const float value = v == 0xFF ? GeoidGrid::kNoData : static_cast<float>(v) - 100.0f;
        PutBig(out, std::bit_cast<std::uint32_t>(value), 4);
    }
    // Sometimes cut short or one node long.
    if (mode & 0x80) out.pop_back();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::vector<unsigned char> bytes =
        (data[0] & 1) ? std::vector<unsigned char>(data + 1, data + size) : Built(data, size);
    std::string why;
    const std::optional<GeoidGrid> grid = GeoidGrid::FromBytes(bytes, why);
    if (!grid) {
        fuzz::Check(!why.empty(), "a refused grid says why");
        return 0;
    }
    // The range of the nodes with data, read back from the bytes.
    double lowest = INFINITY;
    double highest = -INFINITY;
    for (std::size_t i = GeoidGrid::kHeaderBytes; i + 4 <= bytes.size(); i += 4) {
        const std::uint32_t bits = static_cast<std::uint32_t>(bytes[i]) << 24 | static_cast<std::uint32_t>(bytes[i + 1]) << 16 |
                                   static_cast<std::uint32_t>(bytes[i + 2]) << 8 | bytes[i + 3];
        const double v = std::bit_cast<float>(bits);
        if (std::isfinite(v) && std::fabs(v - GeoidGrid::kNoData) >= 1e-3) {
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    }
    fuzz::ExerciseGeoid(*grid, lowest, highest, fuzz::InputSeed(data, size));
    return 0;
}
