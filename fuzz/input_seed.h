#pragma once

// A seed for a target's own choices (points, cut lengths) drawn from its input.

#include <cstddef>
#include <cstdint>

namespace datumshift::fuzz {

// FNV-1a over the input's length and its first and last 32 bytes: cheap however long the input
// (target code is instrumented, so a loop over every byte of a grid would cost more than the
// reading it seeds).
inline std::uint64_t InputSeed(const std::uint8_t* data, std::size_t size) {
    std::uint64_t seed = 1469598103934665603ull ^ size;
    const auto mix = [&seed, data](std::size_t i) { seed = (seed ^ data[i]) * 1099511628211ull; };
    for (std::size_t i = 0; i < size && i < 32; ++i) {
        mix(i);
    }
    for (std::size_t i = size > 64 ? size - 32 : 32; i < size; ++i) {
        mix(i);
    }
    return seed;
}

}  // namespace datumshift::fuzz
