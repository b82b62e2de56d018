// Writes the starting corpus of fuzz_strings into the folder given as the only argument: names and
// paths as hosts pass them, in ASCII, in UTF-8 of one to four bytes a character, and with bytes
// that are no UTF-8 (overlong forms, encoded surrogates, stray continuation bytes, a cut sequence).
#include <cstdio>
#include <filesystem>
#include <string>

#include "seed_files.h"

using datumshift::fuzz::WriteSeed;

bool WriteSeeds(const std::filesystem::path& folder) {
    const std::string texts[] = {
        "Germany MV RD_83",
        "/tmp/datums/Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80.gsb",
        "\xC0\xAF \xED\xA0\x80 \x80\xBF \xE2\x82",
        std::string("nul\0inside", 10),
        "dhdn90ntv2_user lower and UPPER case, twelve bytes+",
    };
    bool ok = true;
    int n = 0;
    for (const std::string& text : texts) {
        ok = WriteSeed(folder / ("text-" + std::to_string(n++)), text) && ok;
    }
    return ok;
}

int main(int argc, char** argv) { return datumshift::fuzz::RunSeedWriter(argc, argv, WriteSeeds); }
