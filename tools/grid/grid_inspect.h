#pragma once

// Describing a grid file for people (`datumshift grid info`): NTv2 (.gsb), NADCON (.las/.los)
// and the `.dff` containers of the grid families. For each: extent, spacing, sub-grids with their
// parents, node counts, the range of the stored shifts, the systems and ellipsoids, and every
// problem found with the status the library reports for it and why.

#include <nlohmann/json.hpp>
#include <string>

namespace datumshift {

// The description as JSON:
//   { "file", "format" ("ntv2", "nadcon", "dff" or null), "status", "status_code", "usable",
//     "reason" (the library's sentence for the status, or null), "systems", "ellipsoids",
//     "grids": [ { "name", "parent", "extent", "spacing", "rows", "columns", "nodes",
//                  "shifts": { NAME: { "unit", "min", "max", "not_finite" } },
//                  "accuracies" (NTv2, GeoTIFF): { NAME: { "unit", "min", "max", "none" } } } ],
//     "problems": [ { "status", "why" } ] }
// NTv2 and NADCON files are read through the library's readers with the headers rounded as the
// datums round them; a container is loaded by the datum family that reads it (named by its file
// name, else recognised by its keys), against a temporary data folder that links to the file, so
// that the status and the sentence are exactly the library's. Problems the library does not
// refuse a file for (nodes that are not finite, a sub-grid without a whole cell, a parent that is
// not found) are listed with the status the file loads with.
//
// Not thread-safe: a container is loaded with DATUMSHIFT_BASE_DIR pointing at the temporary folder.
nlohmann::ordered_json DescribeGrid(const std::string& path);

// The same as lines of text.
std::string FormatGridDescription(const nlohmann::ordered_json& description);

}  // namespace datumshift
