/*
 * Serialises a GtxGrid field by field, header first and then the nodes, passing each value's bit
 * pattern through PutBig so the output does not depend on the host's byte order.
 */
#include "support/gtx_writer.h"

#include <bit>

namespace datumshift::test {

namespace {

// Appends the low `bytes` bytes, highest first: 258 in 4 bytes gives 0, 0, 1, 2.
void PutBig(std::vector<unsigned char>& out, std::uint64_t bits, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
}

}  // namespace

std::vector<unsigned char> WriteGtx(const GtxGrid& grid) {
    std::vector<unsigned char> out;
    PutBig(out, std::bit_cast<std::uint64_t>(grid.south), 8);
    PutBig(out, std::bit_cast<std::uint64_t>(grid.west), 8);
    PutBig(out, std::bit_cast<std::uint64_t>(grid.latitudeStep), 8);
    PutBig(out, std::bit_cast<std::uint64_t>(grid.longitudeStep), 8);
    PutBig(out, std::bit_cast<std::uint32_t>(grid.rows), 4);
    PutBig(out, std::bit_cast<std::uint32_t>(grid.columns), 4);
    // The node count is not compared with rows * columns.
    for (const float value : grid.nodes) {
        PutBig(out, std::bit_cast<std::uint32_t>(value), 4);
    }
    return out;
}

}  // namespace datumshift::test
