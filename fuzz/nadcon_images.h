#pragma once

// NADCON grid images for the fuzz targets: well-formed (mostly) grids built from a few input
// bytes, and the split of an input into a .las and a .los image.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace datumshift::fuzz {

inline void PutU32(std::vector<std::uint8_t>& b, std::size_t offset, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(b.data() + offset, &v, 4);  // one store: this runs for every node of every input
    } else {
        for (int i = 0; i < 4; ++i) {
            b[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }
}
inline void PutF32(std::vector<std::uint8_t>& b, std::size_t offset, float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    PutU32(b, offset, u);
}

// A grid image from a few parameter bytes and node values from the rest of the input.
inline std::vector<std::uint8_t> BuildGrid(const std::uint8_t* p, std::size_t n, std::uint8_t variant) {
    auto at = [&](std::size_t i) -> std::uint8_t { return n == 0 ? 0 : p[i % n]; };
    const std::int32_t nc = 1 + at(0) % 48;
    const std::int32_t nr = 1 + at(1) % 48;
    const float dx = 0.05f * static_cast<float>(1 + at(2) % 20);
    const float dy = 0.05f * static_cast<float>(1 + at(3) % 20);
    const float xmin = -180.0f + static_cast<float>(at(4));
    const float ymin = -10.0f + 0.5f * static_cast<float>(at(5));
    const std::size_t record = (static_cast<std::size_t>(nc) + 1) * 4;
    std::vector<std::uint8_t> b(std::max<std::size_t>(record * (static_cast<std::size_t>(nr) + 1), 92), 0);
    std::size_t k = 6;
    for (std::int32_t r = 0; r < nr; ++r) {
        for (std::int32_t c = 0; c < nc; ++c) {
            const std::size_t offset = record * static_cast<std::size_t>(r + 1) + 4 + 4 * static_cast<std::size_t>(c);
            if (variant & 1) {
                PutU32(b, offset, static_cast<std::uint32_t>(at(k)) | (static_cast<std::uint32_t>(at(k + 1)) << 8) |
                                      (static_cast<std::uint32_t>(at(k + 2)) << 16) |
                                      (static_cast<std::uint32_t>(at(k + 3)) << 24));
                k += 4;
            } else {
                PutF32(b, offset, 0.5f * static_cast<float>(static_cast<std::int8_t>(at(k))));
                k += 1;
            }
        }
    }
    PutU32(b, 64, static_cast<std::uint32_t>(nc));
    PutU32(b, 68, static_cast<std::uint32_t>(nr));
    PutF32(b, 76, xmin);
    PutF32(b, 80, dx);
    PutF32(b, 84, ymin);
    PutF32(b, 88, dy);
    // Sometimes a few bytes short of the records.
    if (variant & 2) {
        b.resize(b.size() - std::min<std::size_t>(b.size(), at(6) % 8));
    }
    return b;
}

// A small deterministic generator seeded from the input.
struct Random {
    std::uint64_t state;
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi).
    double Between(double lo, double hi) {
        return lo + (hi - lo) * static_cast<double>(Next() >> 11) * 0x1.0p-53;
    }
};

// The .las and .los images of an input of at least 3 bytes. Byte 0 chooses the variant. Built
// (bit 5): bytes 1 and 2 choose two grids from the rest, the .los either built from other bytes or
// the same grid with the low bits of its values changed. Raw, bit 0 set: both files hold the rest
// of the input. Raw otherwise: bytes 1-2 split the rest into the two images.
inline void NadconImages(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& las,
                         std::vector<std::uint8_t>& los) {
    const std::uint8_t mode = data[0];
    const std::uint8_t* body = data + 3;
    const std::size_t length = size - 3;
    if (mode & 32) {
        las = BuildGrid(body, length, data[1]);
        los = (data[2] & 1) ? BuildGrid(body + length / 2, length - length / 2, data[2])
                            : BuildGrid(body, length, static_cast<std::uint8_t>(data[2] & ~2u));
        if ((data[2] & 1) == 0) {
            // The two low bytes of each value: shifts that differ but stay shifts.
            for (std::size_t i = 92; i < los.size(); ++i) {
                if (i % 4 < 2) {
                    los[i] = static_cast<std::uint8_t>(los[i] ^ data[2]);
                }
            }
        }
    } else if (mode & 1) {
        las.assign(body, body + length);
        los = las;
    } else {
        std::size_t split = static_cast<std::size_t>(data[1]) | (static_cast<std::size_t>(data[2]) << 8);
        split = split < length ? split : length;
        las.assign(body, body + split);
        los.assign(body + split, body + length);
    }
}

}  // namespace datumshift::fuzz
