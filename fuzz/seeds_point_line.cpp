// Writes the starting corpus of fuzz_point_line into the folder given as the only argument: point
// lines as people write them (blanks, commas, comments, signs, exponents) and rows of fields for
// the column layouts, behind a byte that chooses the layout.
#include <cstdio>
#include <filesystem>
#include <string>

#include "seed_files.h"

using datumshift::fuzz::WriteSeed;

bool WriteSeeds(const std::filesystem::path& folder) {
    const char* const texts[] = {
        "0.9106 0.0941 43.2\n52.1, 5.38 ,0\n# comment\n\n+1e-3\t-2.5E+2\t3\n",
        "3904046.178 368161.317 5013449.058\r\n1 2\n1,,2,3\n,1,2,3\n1 2 3,\n1 2 3 4\nnan 1 2\n1e999 0 0\n",
        "id7,52.1,5.38,12.0,extra\nid8, 52.2 ,5.39,\nA\t1\t2\t3\n",
        "p1 52.1 5.38 0 note\n  p2   52.2   5.39\n",
    };
    bool ok = true;
    int n = 0;
    for (const char* text : texts) {
        for (unsigned char layout = 0; layout < 8; layout += 3) {
            const std::string prefix(1, static_cast<char>(layout | (n << 5)));
            ok = WriteSeed(folder / ("lines-" + std::to_string(n) + "-" + std::to_string(layout)), prefix + text) && ok;
        }
        ++n;
    }
    return ok;
}

int main(int argc, char** argv) { return datumshift::fuzz::RunSeedWriter(argc, argv, WriteSeeds); }
