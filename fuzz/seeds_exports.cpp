// Writes the starting corpus of fuzz_exports into the folder given as the only argument: call
// sequences as a host makes them (validate a datum, name its file, transform points near its area
// both ways, ask for its systems and ellipsoids, register a user table), in the target's input
// encoding: per call a byte choosing the function, then its arguments.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "seed_files.h"

using datumshift::fuzz::WriteSeed;

bool WriteSeeds(const std::filesystem::path& folder) {
    // Names by their index in the target's list: 1 Amersfoort2008, 8 EGSA87, 15 NZGD49, 18 NAD27,
    // 28 DHDN90, 31 NTV2_USER, 34 TH_PD83, 38 RDNAP2018.
    bool ok = true;
    for (unsigned char name : {1, 8, 15, 18, 28, 31, 34, 38}) {
        const unsigned char place = name == 28 ? 1 : name == 1 ? 0 : name == 15 ? 8 : 2;
        const std::vector<unsigned char> calls = {
            2, 0, name, 0, 1,                   // IsValidDatum(name, "", status, null)
            3, name,                            // GetDatumFile
            0, name, 3, 1, place, 10, 250, 3,  // LocalGeodeticToCartesian near the area
            0, name, 2, 2, place, 0, 0, 0,      // LocalToGlobalCartesian with BETA2007
            1, name, 1, 1, place, 5, 5, 5,      // GlobalToLocalCartesian
            1, name, 4, 1, place, 0, 0, 0,      // LocalCartesianToGeodetic
            4, name, 2,                         // GetDatumSourceTargetNames with BETA2007
            5, name, 0, 1,                      // GetDatumEllipsoids with the datum's file
            6, name, 0,                         // SetDatumSourceName ETRS89
            7, 0, 3,                            // RegisterUserTableDatum USER0 ntf_r93
            8, 16, 0, 'N', 'U', 'M', '_', 'O', 'R', 'E', 'C', 0, 0, 0, 0, 0, 0, 0, 0,  // a file
        };
        ok = WriteSeed(folder / ("calls-" + std::to_string(name)),
                       std::string(reinterpret_cast<const char*>(calls.data()), calls.size())) && ok;
    }
    return ok;
}

int main(int argc, char** argv) { return datumshift::fuzz::RunSeedWriter(argc, argv, WriteSeeds); }
