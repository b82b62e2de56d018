#pragma once

// Bounds-checked little-endian reads over a span of bytes, for every binary format the library
// reads (.dff containers, NTv2 .gsb grids, NADCON .las/.los grids). Offsets and counts are
// checked in 64 bits with the overflow-safe form `offset <= size - count`, so a hostile offset
// near 2^64 is refused rather than wrapped. Reads work from any alignment and on any host byte
// order.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace datumshift {

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const unsigned char* data, std::uint64_t size) : data_(data), size_(data ? size : 0) {}
    explicit ByteReader(std::span<const unsigned char> bytes) : ByteReader(bytes.data(), bytes.size()) {}

    const unsigned char* Data() const { return data_; }
    std::uint64_t Size() const { return size_; }

    // True when `count` bytes from `offset` lie inside the span.
    bool Has(std::uint64_t offset, std::uint64_t count) const {
        return count <= size_ && offset <= size_ - count;
    }

    // The value at `offset`; false (value untouched) when it does not lie inside the span.
    bool U8(std::uint64_t offset, std::uint8_t& value) const {
        if (!Has(offset, 1)) return false;
        value = data_[offset];
        return true;
    }
    bool U32(std::uint64_t offset, std::uint32_t& value) const {
        if (!Has(offset, 4)) return false;
        value = LoadU32(data_ + offset);
        return true;
    }
    bool I32(std::uint64_t offset, std::int32_t& value) const {
        std::uint32_t bits = 0;
        if (!U32(offset, bits)) return false;
        value = std::bit_cast<std::int32_t>(bits);
        return true;
    }
    bool U64(std::uint64_t offset, std::uint64_t& value) const {
        if (!Has(offset, 8)) return false;
        value = LoadU64(data_ + offset);
        return true;
    }
    bool F32(std::uint64_t offset, float& value) const {
        std::uint32_t bits = 0;
        if (!U32(offset, bits)) return false;
        value = std::bit_cast<float>(bits);
        return true;
    }
    bool F64(std::uint64_t offset, double& value) const {
        std::uint64_t bits = 0;
        if (!U64(offset, bits)) return false;
        value = std::bit_cast<double>(bits);
        return true;
    }
    // `count` bytes at `offset`, in place; false when they do not lie inside the span.
    bool Bytes(std::uint64_t offset, std::uint64_t count, std::span<const unsigned char>& bytes) const {
        if (!Has(offset, count)) return false;
        bytes = std::span<const unsigned char>(data_ + offset, static_cast<std::size_t>(count));
        return true;
    }
    // True when the `expected.size()` bytes at `offset` equal `expected` exactly.
    bool Equals(std::uint64_t offset, std::string_view expected) const {
        return Has(offset, expected.size()) &&
               (expected.empty() || std::memcmp(data_ + offset, expected.data(), expected.size()) == 0);
    }

    // Unchecked loads for hot paths whose offsets were checked once at load time.
    static std::uint32_t LoadU32(const unsigned char* p) {
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    static std::uint64_t LoadU64(const unsigned char* p) {
        return static_cast<std::uint64_t>(LoadU32(p)) | static_cast<std::uint64_t>(LoadU32(p + 4)) << 32;
    }
    static float LoadF32(const unsigned char* p) { return std::bit_cast<float>(LoadU32(p)); }
    static double LoadF64(const unsigned char* p) { return std::bit_cast<double>(LoadU64(p)); }

private:
    const unsigned char* data_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace datumshift
