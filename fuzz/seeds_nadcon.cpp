// Writes the starting corpus of fuzz_nadcon and fuzz_nadcon_grid into the folder given as the only
// argument: grid pairs of the tests' NADCON writer in the raw variants (the same image in both
// files, and two images split at the length of the first), and a few inputs of the built variant.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "seed_files.h"
#include "support/nadcon_writer.h"

using datumshift::fuzz::WriteSeed;
namespace test = datumshift::test;

bool WriteSeeds(const std::filesystem::path& folder) {
    bool ok = true;
    const auto curved = test::NadconGrid::Make(24, 6, -100.0f, 0.25f, 35.0f, 0.25f, [](int r, int c) {
        return static_cast<float>(1.0 + 0.25 * r * r - 0.125 * c + 0.0625 * r * c);
    });
    const auto plane = test::NadconGrid::Make(24, 6, -100.0f, 0.25f, 35.0f, 0.25f, [](int r, int c) {
        return static_cast<float>(3.0 - 0.375 * r + 0.125 * c);
    });
    const auto alaska = test::NadconGrid::Make(30, 8, -170.0f, 0.5f, 55.0f, 0.5f, [](int r, int c) {
        return static_cast<float>(-5.0 + 0.5 * r - 0.25 * c);
    });
    ok = WriteSeed(folder / "same-curved", "\x01\0\0", test::NadconFileBytes(curved)) && ok;
    ok = WriteSeed(folder / "same-alaska", "\x03\0\0", test::NadconFileBytes(alaska)) && ok;
    for (const auto& [name, las, los] : {std::tuple{"pair-conus", curved, plane}, std::tuple{"pair-alaska", alaska, alaska}}) {
        std::vector<unsigned char> bytes = test::NadconFileBytes(las);
        const std::vector<unsigned char> second = test::NadconFileBytes(los);
        const std::size_t split = bytes.size();
        bytes.insert(bytes.end(), second.begin(), second.end());
        const char prefix[3] = {'\x00', static_cast<char>(split & 0xFF), static_cast<char>((split >> 8) & 0xFF)};
        ok = WriteSeed(folder / name, std::string_view(prefix, 3), bytes) && ok;
    }
    // The built variant: parameters, then node values.
    for (int mode : {0x20, 0x22, 0x24, 0x28}) {
        std::vector<unsigned char> bytes;
        for (int i = 0; i < 200; ++i) {
            bytes.push_back(static_cast<unsigned char>((i * 29 + mode) & 0xFF));
        }
        const char prefix[3] = {static_cast<char>(mode), '\x00', '\x04'};
        ok = WriteSeed(folder / ("built-" + std::to_string(mode)), std::string_view(prefix, 3), bytes) && ok;
    }
    return ok;
}

int main(int argc, char** argv) { return datumshift::fuzz::RunSeedWriter(argc, argv, WriteSeeds); }
