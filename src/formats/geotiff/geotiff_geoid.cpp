// Reads GeoTIFF geoid grids with libtiff, from bytes in memory, into the geoid model.
#include "formats/geotiff/geotiff_geoid.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "formats/geotiff/tiff_bytes.h"
#include "os/mapped_file.h"
#include "os/strings.h"

namespace datumshift {

namespace {

// Turns the image directories of a GeoTIFF into sub-grids of geoid heights in metres, stored as
// floats from south to north with NaN for no data. ReadGeoidFile maps a file and chooses the TIFF
// or the GTX reader by signature; ReadGeoTiffGeoid walks the directories and passes each one that
// is not subsidiary to ReadGeoidDirectory. The decoded-byte budget and the node allowance run on
// from one directory to the next, so they limit the file as a whole. One refused directory refuses
// the whole file.
constexpr std::string_view kGeoidType = "VERTICAL_OFFSET_GEOGRAPHIC_TO_VERTICAL";
constexpr std::string_view kGeoidBand = "geoid_undulation";

// Reads the current directory into `out`; false with `why` (without the grid's number).
bool ReadGeoidDirectory(const TiffBytes& tiff, const TiffItems& items, std::uint64_t& budget,
                        std::int64_t& nodesLeft, GeoidGrid::SubGrid& out, std::string& why) {
    const TiffItem* type = FindTiffItem(items, "TYPE");
    if (type != nullptr && type->value != kGeoidType) {
        why = "its TYPE is \"" + type->value + "\"; a geoid grid is of TYPE " + std::string(kGeoidType) +
              (type->value == "HORIZONTAL_OFFSET" ? " (this is a horizontal offset grid: a datum's grid file)" : "");
        return false;
    }
    TiffRaster raster;
    if (!ReadTiffRaster(tiff, raster, why)) {
        return false;
    }
    // FindTiffBand reports two things: false is an error in the items, while true with a sample
    // still below zero means that no band carries the description.
    int sample = -1;
    if (!FindTiffBand(items, raster, kGeoidBand, sample, why)) {
        return false;
    }
    if (type == nullptr && sample < 0) {
        why = "it has no TYPE item and no band described as geoid_undulation: nothing says it holds geoid heights";
        return false;
    }
    // Reached without a described band only when TYPE has already said this is a geoid grid, so a
    // lone band can be taken as sample 0 without a description.
    if (sample < 0) {
        if (raster.samples != 1) {
            why = "none of its " + TiffNumber(std::int64_t{raster.samples}) +
                  " bands is described as geoid_undulation (with several bands, the geoid's is found by its "
                  "DESCRIPTION)";
            return false;
        }
        sample = 0;
    }
    // An absent or empty UNITTYPE counts as metres; the spelling is compared in lower case, so
    // "Metre" passes too.
    if (const TiffItem* unit = FindTiffItem(items, "UNITTYPE", sample); unit != nullptr && !unit->value.empty()) {
        const std::string name = LowerAscii(unit->value);
        if (name != "metre" && name != "metres" && name != "meter" && name != "meters" && name != "m") {
            why = "the UNITTYPE of its geoid band is \"" + unit->value + "\"; geoid heights are read in metres";
            return false;
        }
    }
    double scale = 1.0;
    double offset = 0.0;
    if (!ReadTiffScale(items, sample, kGeoidBand, scale, offset, why)) {
        return false;
    }
    const std::uint64_t nodes = raster.Nodes();
    // nodesLeft is what the earlier directories left over: with 10 nodes left, a 3 x 4 grid needs
    // 12 and is refused. The test comes before the narrowing to 32-bit rows and columns and before
    // the node buffers are allocated.
    if (static_cast<std::int64_t>(nodes) > nodesLeft) {
        why = "its " + TiffNumber(static_cast<std::int64_t>(nodes)) + " nodes take the grid beyond the " +
              TiffNumber(GeoidGrid::kMaxNodes) + " a geoid grid may hold";
        return false;
    }
    // The decoded doubles, then the nodes kept.
    if (!TakeDecodedBytes(tiff, raster, nodes * (sizeof(double) + sizeof(float)), budget, why)) {
        return false;
    }
    nodesLeft -= static_cast<std::int64_t>(nodes);
    TiffNodes at;
    if (!ReadTiffNodes(tiff, raster, at, why)) {
        return false;
    }
    out.south = at.South(raster);
    out.west = at.west;
    out.latStep = at.dLat;
    out.lonStep = at.dLon;
    out.rows = static_cast<std::int32_t>(raster.height);
    out.columns = static_cast<std::int32_t>(raster.width);
    // The placement and size are checked before the samples are decoded, so a grid with bad bounds
    // costs no decoding.
    if (!out.Check(why)) {
        return false;
    }
    std::vector<double> values(static_cast<std::size_t>(nodes));
    const int samples[1] = {sample};
    if (!DecodeTiffSamples(tiff, raster, samples, budget, values, why)) {
        return false;
    }
    // Model row 0 is the file's southern row.
    out.nodes.resize(static_cast<std::size_t>(nodes));
    const std::size_t width = raster.width;
    for (std::size_t r = 0; r < raster.height; ++r) {
        // Rows are flipped while columns keep their order. With height 3 and width 4, r = 0 reads
        // from values[8], the last file row, and r = 2 reads from values[0].
        const double* from = values.data() + (raster.height - 1 - r) * width;
        float* to = out.nodes.data() + r * width;
        for (std::size_t c = 0; c < width; ++c) {
            const double raw = from[c];
            // A height beyond float32's range (after SCALE and OFFSET) cannot be stored: no data, as
            // any value that is not finite is.
            const double n = offset + scale * raw;
            // No data is tested on the raw value, before scale and offset change it. The negated
            // comparison also catches NaN, for which every ordered comparison is false; writing it
            // as "greater than max" would let NaN through to the cast.
            const bool missing = raster.IsNoData(raw) || !(std::fabs(n) <= std::numeric_limits<float>::max());
            to[c] = missing ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(n);
        }
    }
    return true;
}

}  // namespace

std::optional<GeoidGrid> ReadGeoTiffGeoid(std::span<const unsigned char> bytes, std::string& why) {
    TiffBytes tiff;
    if (!tiff.Open(bytes, why)) {
        return std::nullopt;
    }
    std::vector<GeoidGrid::SubGrid> grids;
    std::int32_t sourceCode = 0;
    std::int32_t targetCode = 0;
    std::uint64_t budget = kMaxGeoTiffDecodedBytes;
    std::int64_t nodesLeft = GeoidGrid::kMaxNodes;
    int number = 0;
    do {
        if (number >= kMaxGeoTiffDirectories) {
            why = "the file holds more than " + TiffNumber(std::int64_t{kMaxGeoTiffDirectories}) + " image directories";
            return std::nullopt;
        }
        ++number;
        // In a do-while loop, continue jumps to the condition, so tiff.Next() still advances past
        // a skipped directory. Skipped directories are counted too, which keeps the grid numbers
        // in messages equal to directory positions.
        if (tiff.IsSubsidiary()) {
            continue;
        }
        const TiffItems items = tiff.Items();
        // The systems come from the first directory that is kept; those of later directories are
        // not read.
        if (grids.empty()) {
            sourceCode = tiff.SourceCode(items);
            if (const TiffItem* item = FindTiffItem(items, "target_crs_epsg_code")) {
                targetCode = TiffEpsgCode(item->value);
            }
        }
        GeoidGrid::SubGrid grid;
        if (std::string problem; !ReadGeoidDirectory(tiff, items, budget, nodesLeft, grid, problem)) {
            why = "grid " + TiffNumber(std::int64_t{number}) + ": " + problem;
            return std::nullopt;
        }
        if (const TiffItem* name = FindTiffItem(items, "grid_name")) {
            grid.name = name->value;
        }
        grids.push_back(std::move(grid));
    } while (tiff.Next());
    // Next() returns false both at the end of the file and on a directory it cannot read; the
    // failure text tells the two apart. The directory at fault follows the last one counted, hence
    // number + 1.
    if (!tiff.Failure().empty()) {
        why = "image directory " + TiffNumber(std::int64_t{number} + 1) + " cannot be read: " + tiff.Failure();
        return std::nullopt;
    }
    if (grids.empty()) {
        why = "the file holds no grid (every image directory is a reduced-resolution image or a mask)";
        return std::nullopt;
    }
    return GeoidGrid::FromSubGrids(std::move(grids), "geotiff", EpsgText(sourceCode), EpsgText(targetCode));
}

std::optional<GeoidGrid> ReadGeoidFile(const std::string& path, std::string& why) {
    const MappedFile file(WidenUtf8(path));
    if (!file.IsOpen()) {
        why = "cannot open the geoid grid \"" + path + "\"";
        if (!file.Problem().empty()) {
            why += " (" + file.Problem() + ")";
        }
        return std::nullopt;
    }
    // The span points into the mapping, so `file` has to stay alive until the chosen reader has
    // returned.
    const std::span<const unsigned char> bytes(file.Data(), file.Length());
    std::optional<GeoidGrid> grid =
        HasTiffSignature(bytes) ? ReadGeoTiffGeoid(bytes, why) : GeoidGrid::FromBytes(bytes, why);
    if (!grid) {
        // The reader's own message becomes the tail of the new one; the right-hand side is built
        // in full before `why` is overwritten.
        why = "the geoid grid \"" + path + "\" is damaged: " + why;
    }
    return grid;
}

}  // namespace datumshift
