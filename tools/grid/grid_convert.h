#pragma once

// Converting a latitude/longitude shift grid (an NTv2 sub-grid or a NADCON pair) to the file of
// another family, in that family's own layout, units and sign, so that the family's datum
// reproduces the source grid's shift: `datumshift grid convert`.
//
// The rules, with d the source grid's shift (latitude north positive, longitude east positive,
// converted to degrees where the family stores degrees) and "local to global" the way the shift
// is added when the target system is global:
//
//   grid-correction  DataDLat, DataDLon = −d (degrees); row 0 north, columns west to east;
//                    Direction 0 (direction 2 subtracts them: local to global), 1 when the source
//                    system is global; Ellipsoid_A/F the local system's ellipsoid;
//                    DatumParameters the height path's seven parameters.
//   pl-etrf2000      DataDLat, DataDLon = +d (degrees), DataDH = 0 (metres); row 0 north;
//                    Direction 0 (direction 2 adds them), 1 when the source system is global;
//                    Ellipsoid_A/F the global system's ellipsoid, on which the datum's seven
//                    parameters (DatumParameters) lead to the global frame.
//   nzgd49           Data = (+d latitude, +d longitude) per node (degrees); row 0 south; the
//                    family adds its grid from local to global only (target system global).
//                    DatumParameters is required and not used.
//   rdnap2018        DataVariant 2 (the grid alone inside its area), DataDLat, DataDLon = +d
//                    (degrees), row 0 south; Ellipsoid_A/F the local ellipsoid;
//                    DatumParametersInverse the parameters (local to global) and
//                    DatumParametersForward the same negated, used outside the grid only. Target
//                    system global only.
//   container-ntv2   Region, NLat, NLon and Data exactly as the NTv2 sub-grid (arc-seconds,
//                    longitudes positive west, rows south to north, each row east to west);
//                    dirConversion 2 (target global) or 1 (source global).
//   ntv2             the chosen sub-grid (or all of them) as an NTv2 file; from NADCON one
//                    sub-grid with SYSTEM_F NAD27 and SYSTEM_T NAD83.
//   nadcon           FILE.las (latitude) and FILE.los (longitude, positive west), arc-seconds,
//                    rows south to north, columns west to east; the header's single-precision
//                    origin and spacing must place every node within 1e-9° of the source's, and
//                    the target system must be global.
//
// Single-precision degrees hold a shift s to about s × 6e-8 (below 1e-9° for shifts under
// 0.06°, about 200 arc-seconds); NTv2, NADCON and container-ntv2 outputs copy the stored floats.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grid/shift_grid.h"

namespace datumshift {

enum class GridFamily { kGridCorrection, kNzgd49, kPlEtrf2000, kRdnap2018, kContainerNtv2, kNtv2, kNadcon, kGeoTiff };

// The names `--to` takes, in the order above.
const std::vector<std::string>& GridFamilyNames();
std::optional<GridFamily> ParseGridFamily(std::string_view name);
const char* GridFamilyName(GridFamily family);

// Called with a phase ("reading", "writing"), the nodes handled so far and their total.
using PhaseProgress = std::function<void(const char* phase, std::uint64_t done, std::uint64_t total)>;

struct ConvertRequest {
    std::string source;  // .gsb, or .las/.los naming a NADCON pair
    std::string output;  // the file to write; for nadcon the pair's base (a .las/.los ending is dropped)
    GridFamily family = GridFamily::kGridCorrection;
    std::optional<std::string> subGrid;       // the sub-grid to take, by SUB_NAME
    std::optional<GlobalSystem> global;       // overrides the file's global system (not for ntv2)
    std::array<double, 7> parameters{};       // tx, ty, tz (m), rx, ry, rz (″), scale difference
    PhaseProgress progress;
};

struct ConvertResult {
    std::vector<std::string> written;  // the files written
    std::string grid;                  // the sub-grid taken ("" for all of them)
    std::int32_t rows = 0, columns = 0;
    std::vector<std::string> notes;    // what the output leaves out or assumes
    std::vector<std::string> warnings;  // where the output's results differ from the source's, and by how much
};

// Reads the source, converts and writes the output whole or not at all (a temporary file in the
// same folder, renamed into place, with the mode a new file gets under the umask; a NADCON pair
// is staged whole before either file is put in place). False with a sentence in `error`, and
// nothing written, when the source cannot be read or does not fit the family.
bool ConvertGrid(const ConvertRequest& request, ConvertResult& result, std::string& error);

}  // namespace datumshift
