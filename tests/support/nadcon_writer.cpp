#include "support/nadcon_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace datumshift::test {

NadconGrid NadconGrid::Make(std::int32_t columns, std::int32_t rows, float xmin, float dx,
                            float ymin, float dy,
                            const std::function<float(int row, int column)>& value) {
    NadconGrid g;
    g.columns = columns;
    g.rows = rows;
    g.xmin = xmin;
    g.dx = dx;
    g.ymin = ymin;
    g.dy = dy;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            g.values.push_back(value(r, c));
        }
    }
    return g;
}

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
    const std::size_t record = (static_cast<std::size_t>(grid.columns) + 1) * 4;
    const std::size_t size =
        std::max<std::size_t>(record * (static_cast<std::size_t>(grid.rows) + 1), 92);
    std::vector<unsigned char> bytes(size, 0);
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < grid.columns; ++c) {
            const std::size_t offset = record * static_cast<std::size_t>(r + 1) + 4 +
                                       4 * static_cast<std::size_t>(c);
            PatchFloat(bytes, offset, grid.At(r, c));
        }
    }
    const char id[] = "NADCON test grid";
    std::memcpy(bytes.data(), id, sizeof id - 1);
    PatchInt32(bytes, kNadconNcOffset, grid.columns);
    PatchInt32(bytes, kNadconNrOffset, grid.rows);
    PatchInt32(bytes, 72, 1);
    PatchFloat(bytes, kNadconXminOffset, grid.xmin);
    PatchFloat(bytes, kNadconDxOffset, grid.dx);
    PatchFloat(bytes, kNadconYminOffset, grid.ymin);
    PatchFloat(bytes, kNadconDyOffset, grid.dy);
    return bytes;
}

namespace {
void WriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // A new file, never one truncated in place: a datum may still have the old one mapped.
    std::filesystem::remove(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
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
