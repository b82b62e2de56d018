// Writes the starting corpus of fuzz_point_line into the folder given as the only argument: point
// lines as people write them (blanks, commas, comments, signs, exponents), rows of fields for the
// column layouts and rows as spreadsheets write them (quotes, semicolons, decimal commas, CRLF, a
// byte-order mark), behind a byte that chooses the layout and one that chooses the row syntax.
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include "seed_files.h"

using datumshift::fuzz::WriteSeed;

bool WriteSeeds(const std::filesystem::path& folder) {
    const char* const texts[] = {
        "0.9106 0.0941 43.2\n52.1, 5.38 ,0\n# comment\n\n+1e-3\t-2.5E+2\t3\n",
        "3904046.178 368161.317 5013449.058\r\n1 2\n1,,2,3\n,1,2,3\n1 2 3,\n1 2 3 4\nnan 1 2\n1e999 0 0\n",
        "id7,52.1,5.38,12.0,extra\nid8, 52.2 ,5.39,\nA\t1\t2\t3\n",
        "p1 52.1 5.38 0 note\n  p2   52.2   5.39\n",
        "\xEF\xBB\xBFid;lat;lon;h\r\n\"Kirche; Turm\";52,1;5,38;43,5\r\n;;;\r\nP2;52.1;5,3;\"a \"\"b\"\"\"\r\n",
        "\"Smith, J.\",\"52,1\",\"5,3\",0,\"note\nover two lines\"\nP\t52.1\t5.3\t1\t\"x\"y\n",
    };
    bool ok = true;
    int n = 0;
    // The second byte: the delimiter (0 chosen row by row, then , ; tab blank) and decimal commas.
    const unsigned char syntaxes[] = {0, 2, 2 | 8, 6 | 8, 3, 4};
    for (const char* text : texts) {
        for (unsigned char layout = 0; layout < 8; layout += 3) {
            const unsigned char syntax = syntaxes[(layout + static_cast<unsigned>(n)) % std::size(syntaxes)];
            const std::string prefix{static_cast<char>(layout | (n << 5)), static_cast<char>(syntax)};
            ok = WriteSeed(folder / ("lines-" + std::to_string(n) + "-" + std::to_string(layout)), prefix + text) && ok;
        }
        ++n;
    }
    return ok;
}

int main(int argc, char** argv) { return datumshift::fuzz::RunSeedWriter(argc, argv, WriteSeeds); }
