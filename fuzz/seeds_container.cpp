// Writes the starting corpus of fuzz_container into the folder given as the only argument: the
// tests' example container of each family behind that family's byte, and a few small edge cases
// behind every family's byte, one file each.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "container_families.h"
#include "seed_files.h"
#include "dff/keyed_container_writer.h"
#include "support/dff_fixtures.h"

namespace {

// The container behind its family's byte.
bool Write(const std::filesystem::path& path, std::size_t family, const std::vector<unsigned char>& bytes) {
    return datumshift::fuzz::WriteSeed(path, std::string(1, static_cast<char>(family)), bytes);
}

// The edge case behind every family's byte.
bool WriteForEveryFamily(const std::filesystem::path& folder, const std::string& name,
                         const std::vector<unsigned char>& bytes) {
    bool ok = true;
    for (std::size_t f = 0; f < datumshift::fuzz::kContainerFamilyCount; ++f) {
        ok = Write(folder / (name + "-" + std::to_string(f)), f, bytes) && ok;
    }
    return ok;
}

}  // namespace

bool WriteSeeds(const std::filesystem::path& folder) {
    int n = 0;
    bool ok = true;
    for (const auto& [name, bytes] : datumshift::test::ExampleContainers()) {
        const std::size_t family = datumshift::fuzz::ContainerFamilyOf(name);
        if (family == datumshift::fuzz::kContainerFamilyCount) {
            std::fprintf(stderr, "seeds_container: no fuzz family reads %s\n", name.c_str());
            return false;
        }
        ok = Write(folder / ("family-" + std::to_string(n++)), family, bytes) && ok;
    }
    datumshift::KeyedContainerWriter minimal;
    minimal.AddInt32(minimal.AddSection("data"), "NLat", 3);
    ok = WriteForEveryFamily(folder, "minimal", minimal.Build()) && ok;
    ok = WriteForEveryFamily(folder, "no-sections", datumshift::KeyedContainerWriter().Build()) && ok;
    datumshift::KeyedContainerWriter kinds;
    const auto s = kinds.AddSection("data");
    kinds.AddFlag(s, "Direction", 1);
    kinds.AddInt8(s, "DataVariant", 1);
    kinds.AddString(s, "Title", u"grid");
    kinds.AddKey(s, "Odd", 9, 3, 2, {1, 2, 3, 4, 5, 6});
    kinds.AddSection("second");
    ok = WriteForEveryFamily(folder, "kinds", kinds.Build()) && ok;
    return ok;
}

int main(int argc, char** argv) { return datumshift::fuzz::RunSeedWriter(argc, argv, WriteSeeds); }
