// Reads GeoTIFF horizontal offset grids with libtiff, from bytes in memory, into the NTv2 model.
#include "formats/geotiff/geotiff_grid_file.h"

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/geotiff/tiff_bytes.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "os/strings.h"

namespace datumshift {

namespace {

// Turns the image directories of a GeoTIFF into NTv2 sub-grids whose nodes are little-endian float
// records: shifts in arc-seconds, longitude positive west, then two accuracies. ReadGeoTiffGrid
// runs ReadDirectory on each directory that is not subsidiary; FindBands picks the bands and their
// factors, and the records collect in one shared byte vector. A second pass then sets the node
// pointers and links each sub-grid to a parent, by name or by extent. That order matters, because
// the vector may move while it grows. Refusals come before the second pass, so a refused file adds
// no sub-grid to the caller's grid.
constexpr double kArcSecondsPerRadian = 206264.80624709636;

std::u16string SystemName(std::int32_t code) {
    // Three codes give one name because ReadGeoTiffGrid decides the global side by comparing names
    // with "ETRS89". Any other code keeps the text that EpsgText makes of it.
    if (code == 4258 || code == 4937 || code == 4936) {
        return u"ETRS89";
    }
    return WidenUtf8(EpsgText(code));
}

// --- one directory -----------------------------------------------------------------------------

// What each band is: its sample number, the factor that turns its values into arc-seconds (the
// longitude one also into positive west) and its scale and offset.
struct Band {
    // -1 means no such band. FindBands also puts it back to -1 for an accuracy whose unit it does
    // not read.
    int sample = -1;
    // Applied after scale and offset, and negative for a longitude band that is positive east: 0.5
    // degrees east becomes 0.5 x -3600 = -1800 arc-seconds.
    double toArcSeconds = 1.0;
    double scale = 1.0;
    double offset = 0.0;
    bool metres = false;  // an accuracy band in metres on the ground, kept as metres
};

// The order is fixed: the index here is also the index into `bands`, the plane in the decoded
// values and the 4-byte slot in the node record. The first two are required, the last two
// optional.
constexpr std::string_view kBandNames[] = {"latitude_offset", "longitude_offset", "latitude_offset_accuracy",
                                           "longitude_offset_accuracy"};

// The four bands of an offset grid: found by description, with their scale and unit.
bool FindBands(const TiffItems& items, const TiffRaster& raster, Band (&bands)[4], std::string& why) {
    for (int b = 0; b < 4; ++b) {
        if (!FindTiffBand(items, raster, kBandNames[b], bands[b].sample, why)) {
            return false;
        }
    }
    // Only the two shifts must be present. A missing accuracy keeps sample -1 and is later written
    // as -1.
    for (int b = 0; b < 2; ++b) {
        if (bands[b].sample < 0) {
            why = "no band is described as " + std::string(kBandNames[b]) +
                  " (bands are found by their DESCRIPTION item, never by position)";
            return false;
        }
    }
    // Without this test a single band could feed both shifts, and the grid would load with one of
    // them wrong.
    if (bands[0].sample == bands[1].sample) {
        why = "one sample is described as both latitude_offset and longitude_offset";
        return false;
    }
    for (int b = 0; b < 4; ++b) {
        Band& band = bands[b];
        if (band.sample < 0) {
            continue;
        }
        if (!ReadTiffScale(items, band.sample, kBandNames[b], band.scale, band.offset, why)) {
            return false;
        }
        // This default stands when UNITTYPE is absent or empty.
        std::string unit = "arc-second";
        if (const TiffItem* item = FindTiffItem(items, "UNITTYPE", band.sample); item != nullptr && !item->value.empty()) {
            unit = LowerAscii(item->value);
        }
        if (unit == "arc-second" || unit == "arc-seconds") {
            band.toArcSeconds = 1.0;
        } else if (unit == "degree" || unit == "degrees") {
            band.toArcSeconds = 3600.0;
        } else if (unit == "radian" || unit == "radians") {
            band.toArcSeconds = kArcSecondsPerRadian;
        } else if (b >= 2 && (unit == "metre" || unit == "metres" || unit == "meter" || unit == "meters")) {
            // Metres are accepted for accuracies only, since a shift in metres could not be used
            // as an angle. The factor stays 1.0, so the values pass through unchanged.
            band.metres = true;
        } else if (b >= 2) {
            // An accuracy in a unit not read is left out as unknown; the shifts do not need it.
            band.sample = -1;
            continue;
        } else {
            why = "the UNITTYPE of band " + std::string(kBandNames[b]) + " is \"" + unit +
                  "\"; arc-second, degree and radian are read";
            return false;
        }
        if (b == 1) {
            // The model keeps longitude shifts positive west.
            std::string sign = "east";
            if (const TiffItem* item = FindTiffItem(items, "positive_value", band.sample); item != nullptr) {
                sign = LowerAscii(item->value);
            }
            // East is also the default when the item is absent. The sign goes into the unit
            // factor, so a degree band turns from 3600 to -3600 and a raw 0.001 is stored as -3.6.
            if (sign == "east") {
                band.toArcSeconds = -band.toArcSeconds;
            } else if (sign != "west") {
                why = "the positive_value of band longitude_offset is \"" + sign + "\"; east or west is read";
                return false;
            }
        }
    }
    return true;
}

void StoreF32(unsigned char* at, float value) {
    // Shifting the bit pattern writes the low byte first whatever the byte order of the machine:
    // 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
    const auto bits = std::bit_cast<std::uint32_t>(value);
    at[0] = static_cast<unsigned char>(bits);
    at[1] = static_cast<unsigned char>(bits >> 8);
    at[2] = static_cast<unsigned char>(bits >> 16);
    at[3] = static_cast<unsigned char>(bits >> 24);
}

// Reads the current directory into `out`, its nodes appended to `storage` in the NTv2 layout.
// False with `why` set (without the grid's number) on a refusal.
bool ReadDirectory(const TiffBytes& tiff, const TiffItems& items, std::uint64_t& budget, Ntv2SubGrid& out,
                   std::vector<unsigned char>& storage, std::string& why) {
    TiffRaster raster;
    Band bands[4];
    // The order counts: FindBands matches the descriptions against the raster that ReadTiffRaster
    // has just filled.
    if (!ReadTiffRaster(tiff, raster, why) || !FindBands(items, raster, bands, why)) {
        return false;
    }
    // Four bands of doubles while decoding, then the node records.
    const std::uint64_t nodes = raster.Nodes();
    // Four doubles are counted for each node even when the accuracies are absent, because `values`
    // below is always sized for four bands. The charge is made before either buffer is allocated,
    // so an oversized grid is refused first.
    const std::uint64_t decoded = nodes * 4u * sizeof(double) + nodes * Ntv2GridFile::kNodeBytes;
    if (!TakeDecodedBytes(tiff, raster, decoded, budget, why)) {
        return false;
    }
    TiffNodes at;
    if (!ReadTiffNodes(tiff, raster, at, why)) {
        return false;
    }
    const double west = at.west;
    const double north = at.north;
    const double east = at.East(raster);
    const double south = at.South(raster);
    // The rectangle is south, height, start longitude, width, with longitudes positive west. The
    // start is therefore the eastern edge: a grid from 5 to 10 degrees east begins at -10 and is 5
    // wide, ending at -5.
    out.area = GeoRectangle(south * kRadiansPerDegree, (north - south) * kRadiansPerDegree, -east * kRadiansPerDegree,
                            (east - west) * kRadiansPerDegree);
    out.latitudeStep = at.dLat * kRadiansPerDegree;
    out.longitudeStep = at.dLon * kRadiansPerDegree;
    out.rows = static_cast<std::int32_t>(raster.height);
    out.columns = static_cast<std::int32_t>(raster.width);
    out.nodeCount = static_cast<std::int32_t>(nodes);
    // The same bounds in arc-seconds, in the order south, north, east, west, then the two steps;
    // an eastern edge at 10 degrees east gives -36000.
    out.header = {south * 3600.0, north * 3600.0, -east * 3600.0, -west * 3600.0, at.dLat * 3600.0, at.dLon * 3600.0};

    std::vector<double> values(static_cast<std::size_t>(nodes) * 4, 0.0);
    const int samples[4] = {bands[0].sample, bands[1].sample, bands[2].sample, bands[3].sample};
    if (!DecodeTiffSamples(tiff, raster, samples, budget, values, why)) {
        return false;
    }

    // Into the NTv2 layout: model row 0 is the file's southern row, model column 0 its eastern one.
    const std::uint64_t width = raster.width;
    const std::uint64_t height = raster.height;
    // The old size is kept as an offset and the pointer is taken only after resize, which may move
    // the bytes of earlier sub-grids.
    const std::size_t first = storage.size();
    storage.resize(first + static_cast<std::size_t>(nodes) * Ntv2GridFile::kNodeBytes);
    unsigned char* node = storage.data() + first;
    // `missing` is set on no data but never cleared, so one flag passed to two calls tells whether
    // either value was missing.
    const auto value = [&](int b, std::uint64_t row, std::uint64_t column, bool& missing) {
        const Band& band = bands[b];
        // The bands lie one after another as whole planes, each row by row. With height 2 and
        // width 3, band 1, row 1, column 2 is at (1 x 2 + 1) x 3 + 2 = 11.
        const double raw = values[(static_cast<std::size_t>(b) * height + row) * width + column];
        if (raster.IsNoData(raw)) {
            missing = true;
            return std::numeric_limits<double>::quiet_NaN();
        }
        return (band.offset + band.scale * raw) * band.toArcSeconds;
    };
    out.latitudeAccuracyUnit = bands[2].metres ? Ntv2AccuracyUnit::kMetres : Ntv2AccuracyUnit::kArcSeconds;
    out.longitudeAccuracyUnit = bands[3].metres ? Ntv2AccuracyUnit::kMetres : Ntv2AccuracyUnit::kArcSeconds;
    for (std::uint64_t r = 0; r < height; ++r) {
        // Both axes are reversed, because the model counts rows northward and columns westward. In
        // a file of 3 rows and 4 columns, the first record comes from row 2, column 3.
        const std::uint64_t fileRow = height - 1 - r;
        for (std::uint64_t c = 0; c < width; ++c, node += Ntv2GridFile::kNodeBytes) {
            const std::uint64_t fileColumn = width - 1 - c;
            bool missing = false;
            const double lat = value(0, fileRow, fileColumn, missing);
            const double lon = value(1, fileRow, fileColumn, missing);
            // Written as a negated "within range" so that NaN and infinity fail it as well. Nodes
            // without data are let through, as their NaN is intended.
            if (!missing && !(std::fabs(lat) <= Ntv2GridFile::kMaxShiftArcSeconds &&
                              std::fabs(lon) <= Ntv2GridFile::kMaxShiftArcSeconds)) {
                why = "the shifts at row " + TiffNumber(static_cast<std::int64_t>(fileRow)) + ", column " +
                      TiffNumber(static_cast<std::int64_t>(fileColumn)) + " are " + TiffNumber(lat) + " and " +
                      TiffNumber(-lon) + " arc-seconds, " +
                      (std::isfinite(lat) && std::isfinite(lon) ? "beyond the 36000 (10 degrees) a datum shift can be"
                                                                : "not finite");
                return false;
            }
            // If either shift is missing, both are stored as NaN, so no node carries half a shift.
            StoreF32(node, static_cast<float>(missing ? std::numeric_limits<double>::quiet_NaN() : lat));
            StoreF32(node + 4, static_cast<float>(missing ? std::numeric_limits<double>::quiet_NaN() : lon));
            for (int b = 2; b < 4; ++b) {
                bool none = bands[b].sample < 0;
                // The call may itself set `none` when the accuracy is no data, which is why the
                // next line tests it again.
                const double accuracy = none ? -1.0 : value(b, fileRow, fileColumn, none);
                // -1 marks an unknown accuracy. Taking the absolute value keeps a negative value
                // in the file from looking like that mark: -1 is stored as 1.
                StoreF32(node + 4 * b, static_cast<float>(none ? -1.0 : std::fabs(accuracy)));
            }
        }
    }
    return true;
}

// True when `inner` lies within `outer` (closed rectangles).
bool Holds(const GeoRectangle& outer, const GeoRectangle& inner) {
    // On the ground this is about 6 micrometres, far below any grid spacing, so it cannot make a
    // neighbouring grid count as enclosed.
    constexpr double kSlack = 1e-12;  // radians, a last-bit difference of bounds computed apart
    // A rectangle holds a start and an extent for each axis, so the far edges are compared as
    // sums.
    return inner[0] >= outer[0] - kSlack && inner[0] + inner[1] <= outer[0] + outer[1] + kSlack &&
           inner[2] >= outer[2] - kSlack && inner[2] + inner[3] <= outer[2] + outer[3] + kSlack;
}

// The deepest sub-grid read so far whose extent holds `area`, -1 for none.
std::int32_t Enclosing(const Ntv2GridFile& grid, const GeoRectangle& area) {
    const auto& list = grid.SubGrids();
    std::int32_t found = -1;
    std::int32_t candidate = grid.FirstRoot();
    // On a match the search goes down to the children, otherwise along the siblings, and it never
    // goes back up. If root A holds the area, its first child B does not and B's sibling C does,
    // the result is C, unless a child of C holds it too. When siblings overlap, the first one that
    // holds the area wins.
    while (candidate >= 0) {
        const Ntv2SubGrid& g = list[static_cast<std::size_t>(candidate)];
        if (Holds(g.area, area)) {
            found = candidate;
            candidate = g.firstChild;
        } else {
            candidate = g.nextSibling;
        }
    }
    return found;
}

}  // namespace

DatumStatus ReadGeoTiffGrid(std::span<const unsigned char> bytes, Ntv2GridFile& grid) {
    // Every refusal goes through here, so the status text and the error code are set together.
    const auto refuse = [&grid](std::string why) {
        grid.SetStatusText(std::move(why));
        return DATUM_E_DATA_INVALID;
    };
    // Clears the text of an earlier read, so that a plain success leaves none behind.
    grid.SetStatusText({});
    TiffBytes tiff;
    if (std::string why; !tiff.Open(bytes, why)) {
        return refuse(std::move(why));
    }

    // Shared, because the sub-grids point into these bytes and the grid is given a share of them
    // at the end.
    auto storage = std::make_shared<std::vector<unsigned char>>();
    std::vector<Ntv2SubGrid> read;
    std::vector<std::u16string> names;
    std::vector<std::u16string> parents;
    std::vector<bool> hasParentItem;
    std::int32_t sourceCode = 0;
    std::int32_t targetCode = 0;
    std::uint64_t budget = kMaxGeoTiffDecodedBytes;
    int number = 0;
    do {
        if (number >= kMaxGeoTiffDirectories) {
            return refuse("the file holds more than " + TiffNumber(std::int64_t{kMaxGeoTiffDirectories}) +
                          " image directories");
        }
        ++number;
        // The continue still evaluates tiff.Next() in the loop condition, and the directory has
        // already been counted, so `where` below names its true position.
        if (tiff.IsSubsidiary()) {
            continue;
        }
        const TiffItems items = tiff.Items();
        const std::string where = "grid " + TiffNumber(std::int64_t{number});
        if (const TiffItem* type = FindTiffItem(items, "TYPE"); type != nullptr && type->value != "HORIZONTAL_OFFSET") {
            return refuse(where + ": its TYPE is \"" + type->value + "\"; only HORIZONTAL_OFFSET grids are read here" +
                          (type->value == "VERTICAL_OFFSET_GEOGRAPHIC_TO_VERTICAL"
                               ? " (a geoid grid gives heights: pass it as the geoid, not as a datum's grid)"
                               : ""));
        }
        // The system codes are taken from the first directory kept; later ones are not compared
        // with them.
        if (read.empty()) {
            sourceCode = tiff.SourceCode(items);
            if (const TiffItem* item = FindTiffItem(items, "target_crs_epsg_code")) {
                targetCode = TiffEpsgCode(item->value);
            }
        }
        Ntv2SubGrid sub;
        std::string problem;
        if (!ReadDirectory(tiff, items, budget, sub, *storage, problem)) {
            return refuse(where + ": " + problem);
        }
        const TiffItem* name = FindTiffItem(items, "grid_name");
        const TiffItem* parent = FindTiffItem(items, "parent_grid_name");
        sub.name = name != nullptr ? WidenUtf8(name->value) : std::u16string();
        sub.parentName = parent != nullptr ? WidenUtf8(parent->value) : std::u16string();
        // Recorded apart from the name, so that a parent item with an empty value still differs
        // from no item at all.
        hasParentItem.push_back(parent != nullptr);
        read.push_back(std::move(sub));
    } while (tiff.Next());
    if (!tiff.Failure().empty()) {
        return refuse("image directory " + TiffNumber(std::int64_t{number} + 1) + " cannot be read: " + tiff.Failure());
    }
    if (read.empty()) {
        return refuse("the file holds no grid (every image directory is a reduced-resolution image or a mask)");
    }

    // The node pointers are set once the storage no longer grows.
    const unsigned char* nodes = storage->data();
    std::unordered_map<std::u16string, std::int32_t> byName;
    for (std::size_t k = 0; k < read.size(); ++k) {
        Ntv2SubGrid& sub = read[k];
        sub.nodes = nodes;
        nodes += static_cast<std::size_t>(sub.nodeCount) * Ntv2GridFile::kNodeBytes;
        std::int32_t parent = -1;
        // A parent item is taken at its word: a name that no earlier sub-grid has leaves -1, a
        // root, with no search by extent. The extent decides only where the item is absent.
        if (hasParentItem[k]) {
            if (const auto it = byName.find(sub.parentName); it != byName.end()) {
                parent = it->second;
            }
        } else {
            parent = Enclosing(grid, sub.area);
        }
        // Taken before the append, so it is the position the new sub-grid gets at the end of the
        // list.
        const auto index = static_cast<std::int32_t>(grid.SubGrids().size());
        if (!sub.name.empty()) {
            // Added after the parent lookup, so a sub-grid that names itself as parent does not
            // find itself, and before the move below, which may empty the name. emplace keeps the
            // first of two equal names.
            byName.emplace(sub.name, index);
        }
        grid.AppendSubGrid(std::move(sub), parent);
    }
    grid.SetNodeStorage(storage);
    grid.SetDeclaredSubGridCount(static_cast<std::int32_t>(read.size()));
    const std::u16string source = SystemName(sourceCode);
    const std::u16string target = SystemName(targetCode);
    grid.SetSourceSystemName(source);
    grid.SetTargetSystemName(target);
    // A GeoTIFF grid names no ellipsoid: both are given as GRS 1980, that of the global frame and of
    // the local conversions of the tables that read such files.
    const Ellipsoid& grs80 = Grs1980Ellipsoid();
    // The second axis is derived as a(1 - f): 6378137 x (1 - 1/298.257222101) is about 6356752.314
    // metres.
    const Ellipsoid axes(grs80.A(), grs80.A() * (1.0 - grs80.F()), 0, Ellipsoid::kSemiMinorAxis);
    grid.SetEllipsoids(axes, axes);
    // The target is tested first, so a file with ETRS89 on both sides is given the side To.
    if (target == u"ETRS89") {
        grid.SetGlobalSide(Ntv2GlobalSide::To);
    } else if (source == u"ETRS89") {
        grid.SetGlobalSide(Ntv2GlobalSide::From);
    } else {
        // The grid stays loaded in this case; the caller gets a warning code, and the status text
        // says which systems were found.
        grid.SetGlobalSide(Ntv2GlobalSide::None);
        const auto shown = [](std::int32_t code, const char* item) {
            // A code of 0, the starting value, means that none was found, and the text then names
            // the item that would have given it.
            return code > 0 ? "\"EPSG:" + std::to_string(code) + "\"" : std::string("(none: no ") + item + ")";
        };
        grid.SetStatusText("neither the source system " + shown(sourceCode, "source_crs_epsg_code or GeodeticCRSGeoKey") +
                           " nor the target system " + shown(targetCode, "target_crs_epsg_code") + " is ETRS89");
        return DATUM_W_NO_GLOBAL_FRAME;
    }
    return DATUM_OK;
}

}  // namespace datumshift
