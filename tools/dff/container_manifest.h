#pragma once

// Building `.dff` containers from a JSON manifest, for `datumshift dff pack`.
//
// A manifest names the sections and their keys in file order; the first section is the data
// section the datum families read:
//
//   { "sections": [ { "name": "data", "keys": [ KEY, ... ] }, ... ] }
//   { "keys": [ KEY, ... ] }                       (one section named "data")
//
// KEY is { "name": "...", "type": T, and exactly one of "value", "values" or "grid" }:
//   T        type code, element size   "value" / "values"
//   "flag"   1, 4                      integer or true/false
//   "i8"     2, 1                      integer -128..127
//   "i32"    2, 4                      32-bit signed integer
//   "u32"    3, 4                      32-bit unsigned integer
//   "f32"    4, 4                      finite number within single precision
//   "f64"    4, 8                      number
//   "string" 5, 2                      text (stored as UTF-16 with a terminating zero)
// "value" gives one element, "values" a list of elements of one type (a parameter list).
// "grid" (type "f32" only) gives a grid array, stored as one element holding all values:
//   { "text": "FILE" }   numbers separated by blanks, commas or line ends ('#' starts a comment)
//   { "raw": "FILE" }    little-endian single-precision values, 4 bytes each
//   { "values": [...] }  inline
// with an optional "count" that the number of values must equal. A manifest with "sample": true
// (beside "sections" or "keys") is made-up data: the data section gets the flag key
// "SyntheticSample" = 1, which makes every use of the datum say that it computes with a sample. Relative file names are taken
// from the manifest's folder. A manifest nested more than 16 levels deep (objects and lists
// together; the format needs 7) is refused before it is parsed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dff/keyed_container_writer.h"

namespace datumshift {

// Adds the manifest's sections and keys to `writer`. Every problem is appended to `errors`,
// naming the section and key it concerns; the result is true only when there was none.
bool BuildContainerFromManifest(std::string_view manifestText, const std::filesystem::path& baseFolder,
                                KeyedContainerWriter& writer, std::vector<std::string>& errors);

struct PackSummary {
    std::size_t sections = 0;
    std::size_t keys = 0;
    std::uint64_t bytes = 0;
};

// Reads the manifest file, builds the container and writes it to `output`, whole or not at all.
// On any problem nothing is written and `errors` lists every one.
bool PackContainer(const std::filesystem::path& manifest, const std::filesystem::path& output,
                   std::vector<std::string>& errors, PackSummary* summary = nullptr);

}  // namespace datumshift
