// Reading NTv2 and NADCON grids through the library's readers into shift grids.
#include "grid/shift_grid.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "datums/ntv2/offset_grid_loading.h"
#include "formats/geotiff/geotiff_grid_file.h"
#include "formats/nadcon/nadcon_area.h"
#include "formats/ntv2/ntv2_grid_file.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/rounding.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "os/mapped_file.h"
#include "os/strings.h"

namespace datumshift {

namespace {

// The decimals the NTv2 datums (all but the HS2 and GDA grids) round sub-grid headers to.
constexpr int kNtv2Precision = 9;

// Degrees from the radians the NTv2 reader made of rounded degrees: rounding again gives back
// the reader's degree value exactly.
double Degrees(double radians) { return RoundToDecimals(radians * kDegreesPerRadian, kNtv2Precision); }

// Sub-grids are copied in file order because each keeps its parent as an index, which stays right
// only while out.grids has the same order as file.SubGrids(). A failed open or load returns before
// anything is written to the set.
bool ReadNtv2(const std::string& path, ShiftGridSet& out, std::string& error, const ProgressFunction& progress) {
    Ntv2GridFile file;
    // NTv2 or GeoTIFF, by the file's content: both readers fill the same model.
    if (file.Open(WidenUtf8(path)) != DATUM_OK || !IsUsableStatus(LoadOffsetGrid(file, kNtv2Precision))) {
        error = file.StatusText();
        return false;
    }
    // The signature is looked for in the mapped bytes, so a TIFF that carries a .gsb name is still
    // reported as geotiff.
    out.format = HasTiffSignature(std::span<const unsigned char>(file.File()->Data(), file.File()->Length()))
                     ? "geotiff"
                     : "ntv2";
    out.sourceSystem = ToUtf8(file.SourceSystemName());
    out.targetSystem = ToUtf8(file.TargetSystemName());
    out.sourceA = file.SourceEllipsoid().A();
    out.sourceB = file.SourceEllipsoid().SecondValue();
    out.targetA = file.TargetEllipsoid().A();
    out.targetB = file.TargetEllipsoid().SecondValue();
    // Any side but From gives the target, including None; globalNamed on the next line is what
    // tells a named target from a file that names neither.
    out.global = file.GlobalSide() == Ntv2GlobalSide::From ? GlobalSystem::kSource : GlobalSystem::kTarget;
    out.globalNamed = file.GlobalSide() != Ntv2GlobalSide::None;

    // Summed beforehand so that progress runs on one scale over the whole file: sub-grids of 100
    // and 300 nodes report 100 of 400, then 400 of 400.
    std::uint64_t total = 0;
    for (const Ntv2SubGrid& sub : file.SubGrids()) {
        total += static_cast<std::uint64_t>(sub.nodeCount);
    }
    std::uint64_t done = 0;
    for (const Ntv2SubGrid& sub : file.SubGrids()) {
        out.grids.push_back(ShiftGridFromNtv2(sub));
        done += static_cast<std::uint64_t>(sub.nodeCount);
        // The default argument is an empty std::function, and calling one throws.
        if (progress) {
            progress(done, total);
        }
    }
    return true;
}

// Either file of the pair may be named; both are opened from the common base. Every check comes
// before the first write to the set, so a refused pair leaves it as it was passed in.
bool ReadNadcon(const std::string& path, ShiftGridSet& out, std::string& error, const ProgressFunction& progress) {
    const std::string base = NadconBasePath(path);
    const std::string name = std::filesystem::path(base).filename().string();
    NadconHeader headers[2];
    MappedFile files[2];
    // Index 0 is the latitude file and index 1 the longitude file in all three arrays; the node
    // loop relies on this order.
    const char* extensions[2] = {".las", ".los"};
    for (int i = 0; i < 2; ++i) {
        const std::u16string file = WidenUtf8(base + extensions[i]);
        std::string why;
        if (!ReadNadconHeaderFile(file, headers[i], &why)) {
            error = name + extensions[i] + ": " + why;
            return false;
        }
        // The mappings are held outside this loop because the node loop further down reads
        // straight from them.
        files[i] = MappedFile(file);
    }
    const NadconHeader& h = headers[0];
    const NadconHeader& o = headers[1];
    // Compared exactly, with no tolerance: the geometry and record length are taken from the .las
    // header alone and then used to address the .los file too.
    if (h.rows != o.rows || h.columns != o.columns || h.dy != o.dy || h.dx != o.dx || h.ymin != o.ymin ||
        h.xmin != o.xmin) {
        error = name + ".las and " + name + ".los: the headers describe different grids";
        return false;
    }
    // The header was checked against the length of the file as it was then; it must still hold
    // every record now that it is mapped.
    for (const MappedFile& f : files) {
        // ReadNadconValue is given no length, so this test is what keeps the node loop inside the
        // mapping. It also catches a file that could not be mapped.
        if (!f.IsOpen() || f.Length() < NadconRequiredLength(h.columns, h.rows)) {
            error = name + ": the files changed while they were read";
            return false;
        }
    }
    out.format = "nadcon";
    out.sourceSystem = "NAD27";
    out.targetSystem = "NAD83";
    out.sourceA = 6378206.4;  // Clarke 1866
    out.sourceB = 6356583.8;
    out.targetA = 6378137.0;  // GRS 1980
    out.targetB = 6356752.314140356;
    out.global = GlobalSystem::kTarget;

    ShiftGrid& g = out.grids.emplace_back();
    g.name = name;
    // With parent left at -1, this marks the pair's single grid as a root.
    g.parentName = "NONE";
    g.south = h.ymin;
    g.north = h.ymin + h.latExtent;
    g.west = h.xmin;
    g.east = h.xmin + h.lonExtent;
    g.latStep = h.dy;
    g.lonStep = h.dx;
    g.rows = h.rows;
    g.columns = h.columns;
    // Longitudes change sign for the positive-west header, with the east bound first: west -131
    // and east -63 degrees become E_LONG 226800 and W_LONG 471600.
    g.ntv2Header = {g.south * 3600.0, g.north * 3600.0, -g.east * 3600.0, -g.west * 3600.0, h.dy * 3600.0,
                    h.dx * 3600.0};
    // The area starts at the east edge and extends west, so it takes the negated east bound and an
    // extent, not the west bound.
    g.region = {g.south * kRadiansPerDegree, h.latExtent * kRadiansPerDegree, -g.east * kRadiansPerDegree,
                h.lonExtent * kRadiansPerDegree, h.dy * kRadiansPerDegree, h.dx * kRadiansPerDegree};
    const auto n = static_cast<std::size_t>(g.NodeCount());
    g.latitude.resize(n);
    g.longitudeWest.resize(n);
    // Zeros keep the four arrays the same length, so one node index serves them all.
    g.latitudeAccuracy.assign(n, 0.0f);
    g.longitudeAccuracy.assign(n, 0.0f);
    // Each record is one four-byte word longer than its columns: 273 columns make 1096 bytes.
    const std::int64_t record = (std::int64_t{h.columns} + 1) * 4;
    for (std::int32_t row = 0; row < g.rows; ++row) {
        for (std::int32_t column = 0; column < g.columns; ++column) {
            g.latitude[g.Node(row, column)] = ReadNadconValue(files[0].Data(), record, row, column);
            g.longitudeWest[g.Node(row, column)] = ReadNadconValue(files[1].Data(), record, row, column);
        }
        // Reported once a row, after the row is filled, so the last call has done equal to total.
        if (progress) {
            progress(static_cast<std::uint64_t>(row + 1) * static_cast<std::uint64_t>(g.columns),
                     static_cast<std::uint64_t>(n));
        }
    }
    return true;
}

// The result keeps its dot, and is empty for a path without an extension. The lambda takes
// unsigned char because tolower is undefined for the negative values that bytes of a UTF-8 name
// can have as plain char.
std::string LowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

namespace {

// An accuracy stored in metres (a GeoTIFF band) in the arc-seconds the shift grid keeps, at the
// node's latitude on GRS 1980 (the ellipsoid the GeoTIFF reader gives its grids); a value that
// states no accuracy (not above zero), or one that no angle stands for (east-west at a pole),
// becomes -1.
float MetresAsArcSeconds(float metres, double radius) {
    // Arc length over radius is the angle: with a radius of 6371000 m one arc-second is about 30.9
    // m, so 0.309 m becomes about 0.01.
    const double seconds = metres / (radius * kRadiansPerArcSecond);
    // A NaN accuracy fails the first comparison and gives -1 too. Near a pole the quotient can be
    // huge yet finite, which is why the radius is tested as well.
    return metres > 0.0f && std::isfinite(seconds) && radius > 1.0 ? static_cast<float>(seconds) : -1.0f;
}

}  // namespace

ShiftGrid ShiftGridFromNtv2(const Ntv2SubGrid& sub) {
    ShiftGrid g;
    g.name = ToUtf8(sub.name);
    g.parentName = ToUtf8(sub.parentName);
    g.parent = sub.parent;
    g.south = Degrees(sub.South());
    g.north = Degrees(sub.South() + sub.LatitudeExtent());
    // The reader's longitudes are positive west, so the west bound is the larger one there: East()
    // at -15 degrees with an extent of 5 gives east 15 and west 10.
    g.east = -Degrees(sub.East());
    g.west = -Degrees(sub.East() + sub.LongitudeExtent());
    g.latStep = Degrees(sub.latitudeStep);
    g.lonStep = Degrees(sub.longitudeStep);
    g.rows = sub.rows;
    g.columns = sub.columns;
    g.ntv2Header = sub.header;
    // Taken in the reader's own radians, not from the rounded degrees above, so no conversion
    // alters them.
    g.region = {sub.South(), sub.LatitudeExtent(), sub.East(), sub.LongitudeExtent(), sub.latitudeStep,
                sub.longitudeStep};
    const auto n = static_cast<std::size_t>(g.NodeCount());
    g.latitude.resize(n);
    g.longitudeWest.resize(n);
    g.latitudeAccuracy.resize(n);
    g.longitudeAccuracy.resize(n);
    // NTv2 rows run east to west; the shift grid's run west to east.
    for (std::int32_t row = 0; row < g.rows; ++row) {
        // Both radii depend on latitude only, so one computation serves the whole row.
        const CurvatureRadii radii = RadiiOfCurvature(Grs1980Ellipsoid(), sub.South() + row * sub.latitudeStep);
        for (std::int32_t j = 0; j < g.columns; ++j) {
            const Ntv2Node node = ReadNtv2Node(sub, std::int64_t{row} * g.columns + j);
            // Mirrors the column: with 5 columns, j = 0, the easternmost node, goes to column 4
            // and j = 4 to column 0.
            const std::size_t k = g.Node(row, g.columns - 1 - j);
            g.latitude[k] = node.latitudeShift;
            g.longitudeWest[k] = node.longitudeShift;
            // North-south metres are divided by the meridian radius, east-west metres by the
            // radius of the parallel, which shrinks to nothing at a pole. Values in any other unit
            // are copied unchanged.
            g.latitudeAccuracy[k] = sub.latitudeAccuracyUnit == Ntv2AccuracyUnit::kMetres
                                        ? MetresAsArcSeconds(node.latitudeAccuracy, radii.meridian)
                                        : node.latitudeAccuracy;
            g.longitudeAccuracy[k] = sub.longitudeAccuracyUnit == Ntv2AccuracyUnit::kMetres
                                         ? MetresAsArcSeconds(node.longitudeAccuracy, radii.parallel)
                                         : node.longitudeAccuracy;
        }
    }
    return g;
}

bool IsNadconPath(const std::string& path) {
    const std::string extension = LowerExtension(path);
    return extension == ".las" || extension == ".los";
}

std::string NadconBasePath(const std::string& path) {
    // Both extensions are four characters with the dot, so a fixed cut works: conus.LOS gives
    // conus.
    return IsNadconPath(path) ? path.substr(0, path.size() - 4) : path;
}

bool ReadShiftGrids(const std::string& path, ShiftGridSet& out, std::string& error,
                    const ProgressFunction& progress) {
    // Clears grids left from an earlier read and restores the defaults; ReadNadcon depends on
    // globalNamed being true again.
    out = ShiftGridSet();
    // Only the name selects NADCON; every other path goes to ReadNtv2, which tells NTv2 from
    // GeoTIFF by content.
    return IsNadconPath(path) ? ReadNadcon(path, out, error, progress) : ReadNtv2(path, out, error, progress);
}

}  // namespace datumshift
