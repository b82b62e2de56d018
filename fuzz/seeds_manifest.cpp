// Writes the starting corpus of fuzz_manifest into the folder given as the only argument: the
// synthetic sample manifests of data/samples (their grid file renamed to the target's text grid),
// and small manifests of every key type and grid source the reader knows, a few of them wrong.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "seed_files.h"

using datumshift::fuzz::WriteSeed;

namespace {

const char* const kManifests[] = {
    R"({"keys": [{"name": "NLat", "type": "i32", "value": 2}]})",
    R"({"keys": [
      {"name": "DatumParameters", "type": "f64", "values": [24.9, -126.4, -93.2, -0.063, -0.247, -0.041, 1.01e-6]},
      {"name": "Ellipsoid_A", "type": "f64", "value": 6378245.0},
      {"name": "Direction", "type": "flag", "value": true},
      {"name": "DataVariant", "type": "i8", "value": -128},
      {"name": "Count", "type": "u32", "value": 4294967295},
      {"name": "Title", "type": "string", "value": "grid \u00e9\ud83d\ude00"},
      {"name": "DataDLat", "type": "f32", "grid": {"text": "grid.txt", "count": 4}},
      {"name": "DataDLon", "type": "f32", "grid": {"values": [0.0002, 0.0004, 0.0006, 0.0008]}},
      {"name": "DataDH", "type": "f32", "grid": {"raw": "grid.raw"}}]})",
    R"({"sections": [{"name": "data", "keys": [{"name": "A", "type": "f32", "value": 1.5}]},
                     {"name": "second", "keys": []}, {"keys": []}]})",
    R"({"keys": [{"name": "Bad", "type": "f32", "grid": {"text": "bad.txt"}},
                 {"name": "Odd", "type": "f32", "grid": {"raw": "odd.raw"}},
                 {"name": "Gone", "type": "f32", "grid": {"text": "absent.txt"}}]})",
    R"({"keys": [{"name": "Big", "type": "f32", "value": 1e39}, {"name": "Big", "type": "i8", "value": 128}]})",
    R"({"keys": [], "sections": []})",
    R"([1, 2, 3])",
};

}  // namespace

// Returns false if any seed could not be written, but still tries all the others.
bool WriteSeeds(const std::filesystem::path& folder) {
    bool ok = true;
    int n = 0;
    for (const char* manifest : kManifests) {
        // WriteSeed stands left of && so that an earlier failure does not short-circuit the later
        // writes. The names run from manifest-0 to manifest-6 in array order, so inserting an
        // entry renames those after it.
        ok = WriteSeed(folder / ("manifest-" + std::to_string(n++)), manifest) && ok;
    }
    const std::filesystem::path samples = std::filesystem::path(DATUMSHIFT_SOURCE_DIR) / "data" / "samples";
    std::error_code ec;
    // Passing ec makes a samples folder that cannot be opened an empty range instead of an
    // exception; the seeds above are then the whole corpus and ok keeps its value.
    for (const auto& entry : std::filesystem::directory_iterator(samples, ec)) {
        if (entry.path().extension() != ".json") {
            continue;
        }
        std::ifstream in(entry.path());
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Each search restarts at the beginning, and the loop ends because "grid.txt" does not
        // contain the name searched for.
        for (std::size_t at; (at = text.find("germany-mv-rd83.sample-dlat.txt")) != std::string::npos;) {
            // 31 is the length of the searched name and must change with it.
            text.replace(at, 31, "grid.txt");
        }
        ok = WriteSeed(folder / entry.path().filename(), text) && ok;
    }
    return ok;
}

int main(int argc, char** argv) { return datumshift::fuzz::RunSeedWriter(argc, argv, WriteSeeds); }
