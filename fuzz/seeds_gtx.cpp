// Writes the starting corpus of fuzz_gtx into the folder given as the only argument: grids of the
// tests' GTX writer in the raw variant (regional, global with and without a repeated column, with
// a node without data) and a few inputs of the built variant.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "seed_files.h"
#include "support/gtx_writer.h"

using datumshift::fuzz::WriteSeed;
namespace test = datumshift::test;

namespace {

test::GtxGrid Grid(double south, double west, double dlat, double dlon, int rows, int columns) {
    test::GtxGrid grid{south, west, dlat, dlon, rows, columns, {}};
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            grid.nodes.push_back(static_cast<float>(20.0 * std::sin(0.3 * r) - 0.5 * c));
        }
    }
    return grid;
}

}  // namespace

bool WriteSeeds(const std::filesystem::path& folder) {
    bool ok = true;
    test::GtxGrid holed = Grid(50.0, 3.0, 0.5, 0.5, 6, 8);
    holed.nodes[13] = -88.8888f;
    const struct {
        const char* name;
        test::GtxGrid grid;
    } grids[] = {
        {"regional", Grid(50.0, 3.0, 0.5, 0.5, 6, 8)},
        {"global-0", Grid(-90.0, 0.0, 30.0, 30.0, 7, 12)},
        {"global-180-repeated", Grid(-90.0, -180.0, 45.0, 30.0, 5, 13)},
        {"holed", holed},
    };
    for (const auto& g : grids) {
        ok = WriteSeed(folder / g.name, "\x01", test::WriteGtx(g.grid)) && ok;
    }
    for (int mode : {0, 1, 2, 3, 4, 0x43, 0x80}) {
        std::vector<unsigned char> bytes = {4, 5, static_cast<unsigned char>(mode), 100, 90, 1, 1};
        for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<unsigned char>((i * 37 + mode) % 251));
        ok = WriteSeed(folder / ("built-" + std::to_string(mode)), std::string_view("\0", 1), bytes) && ok;
    }
    return ok;
}

int main(int argc, char** argv) { return datumshift::fuzz::RunSeedWriter(argc, argv, WriteSeeds); }
