/*
 * Produces grid file bytes, patches single fields in them and writes them to disk as a .las and
 * .los pair. The byte-image route lets a test patch the result of NadconFileBytes before
 * WriteNadconPairBytes stores it.
 */
#include "support/nadcon_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace datumshift::test {

// Stores the low byte first whatever the host's byte order: 258 becomes 2, 1, 0, 0. An offset past
// the end throws from at(), possibly after earlier bytes were changed.
void PatchInt32(std::vector<unsigned char>& bytes, std::size_t offset, std::int32_t value) {
    const auto u = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        bytes.at(offset + static_cast<std::size_t>(i)) = static_cast<unsigned char>(u >> (8 * i));
    }
}

void PatchFloat(std::vector<unsigned char>& bytes, std::size_t offset, float value) {
    PatchInt32(bytes, offset, std::bit_cast<std::int32_t>(value));
}

std::vector<unsigned char> NadconFileBytes(const NadconGrid& grid) {
    // The text is replaced on a copy, so the caller's grid keeps its own.
    NadconGrid copy = grid;
    copy.text = "NADCON test grid";
    return BuildNadconFile(copy);
}

namespace {
void WriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // A new file, never one truncated in place: a datum may still have the old one mapped.
    std::filesystem::remove(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, since writing to a failed stream leaves it failed.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}
}  // namespace

void WriteNadconPairBytes(const std::filesystem::path& dataDir, const std::string& base,
                          const std::vector<unsigned char>& las,
                          const std::vector<unsigned char>& los) {
    const auto folder = dataDir / "NADCONdata";
    WriteBytes(folder / (base + ".las"), las);
    WriteBytes(folder / (base + ".los"), los);
}

void WriteNadconPair(const std::filesystem::path& dataDir, const std::string& base,
                     const NadconGrid& las, const NadconGrid& los) {
    WriteNadconPairBytes(dataDir, base, NadconFileBytes(las), NadconFileBytes(los));
}

}  // namespace datumshift::test
