// Writes the starting corpus of fuzz_ntv2 into the folder given as the only argument: files of the
// tests' NTv2 writer and the small real grids of proj-data as raw inputs (byte 0 odd), and a few
// inputs of the built variant (byte 0 even).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "seed_files.h"
#include "support/constant_gsb.h"
#include "support/gsb_writer.h"

using datumshift::fuzz::WriteSeed;
namespace test = datumshift::test;

bool WriteSeeds(const std::filesystem::path& folder) {
    bool ok = true;
    const auto raw = [&](const std::string& name, const test::GsbFile& file) {
        ok = WriteSeed(folder / name, "\x01", test::WriteGsb(file)) && ok;
    };
    raw("constant", test::ConstantShiftGsb(1.5f));
    raw("no-global-frame", test::ConstantShiftGsb(-0.25f, "NAD27", "NAD83"));
    // A root with two children, one of them with a child of its own, and a second root.
    test::GsbFile nested;
    const auto ramp = [](int row, int column) {
        return std::pair<float, float>(0.5f + 0.01f * static_cast<float>(row), -1.0f + 0.02f * static_cast<float>(column));
    };
    nested.subGrids = {test::SubGridOver("ROOT", 50, 54, 8, 12, 3600, 3600, ramp),
                       test::SubGridOver("KID1", 50, 52, 8, 10, 1800, 1800, ramp),
                       test::SubGridOver("KID2", 52, 54, 10, 12, 1800, 1800, ramp),
                       test::SubGridOver("GRAND", 50.5, 51.5, 8.5, 9.5, 900, 900, ramp),
                       test::SubGridOver("OTHER", 40, 42, 0, 2, 3600, 3600, ramp)};
    nested.subGrids[1].parent = nested.subGrids[2].parent = "ROOT";
    nested.subGrids[3].parent = "KID1";
    raw("nested", nested);
    test::GsbFile damaged = test::ConstantShiftGsb(1.0f);
    damaged.minorT = std::nan("");
    raw("nan-ellipsoid", damaged);
    damaged = test::ConstantShiftGsb(4e4f);
    raw("huge-shift", damaged);
    // Published grids, from proj-data; small ones only, so that inputs stay short.
    for (const char* name : {"BETA2007.gsb", "ntf_r93.gsb", "nzgd2kgrid0005.gsb"}) {
        std::ifstream in(std::filesystem::path(DATUMSHIFT_PROJ_DATA_DIR) / name, std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!bytes.empty()) {
            ok = WriteSeed(folder / name, "\x01", bytes) && ok;
        }
    }
    // The built variant: one to six sub-grids of a few nodes each.
    for (int shape : {0, 1, 3, 5, 0x41, 0x85}) {
        std::vector<unsigned char> bytes;
        for (int i = 0; i < 160; ++i) {
            bytes.push_back(static_cast<unsigned char>((i * 37 + shape * 11) & 0xFF));
        }
        bytes[0] = static_cast<unsigned char>(shape);
        ok = WriteSeed(folder / ("built-" + std::to_string(shape)), std::string_view("\0", 1), bytes) && ok;
    }
    return ok;
}

int main(int argc, char** argv) { return datumshift::fuzz::RunSeedWriter(argc, argv, WriteSeeds); }
