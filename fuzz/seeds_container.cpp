// Writes the starting corpus of fuzz_container: the tests' example container of each family and
// a few small edge cases, one file each, into the folder given as the only argument.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dff/keyed_container_writer.h"
#include "support/dff_fixtures.h"

namespace {

bool Write(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    int n = 0;
    bool ok = true;
    for (const auto& [name, bytes] : datumshift::test::ExampleContainers()) {
        ok = Write(folder / ("family-" + std::to_string(n++)), bytes) && ok;
    }
    datumshift::KeyedContainerWriter minimal;
    minimal.AddInt32(minimal.AddSection("data"), "NLat", 3);
    ok = Write(folder / "minimal", minimal.Build()) && ok;
    ok = Write(folder / "no-sections", datumshift::KeyedContainerWriter().Build()) && ok;
    datumshift::KeyedContainerWriter kinds;
    const auto s = kinds.AddSection("data");
    kinds.AddFlag(s, "Direction", 1);
    kinds.AddInt8(s, "DataVariant", 1);
    kinds.AddString(s, "Title", u"grid");
    kinds.AddKey(s, "Odd", 9, 3, 2, {1, 2, 3, 4, 5, 6});
    kinds.AddSection("second");
    ok = Write(folder / "kinds", kinds.Build()) && ok;
    return ok ? 0 : 1;
}
