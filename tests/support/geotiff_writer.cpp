/*
 * Describes offset and geoid grids in memory and encodes them as TIFF files through libtiff, one
 * directory per grid. GeoTiffFromGsb, or GeoidTiffGrid followed by GeoidTiffFile, builds a
 * description; WriteGeoTiff turns it into tags, metadata XML and sample blocks, and GeoTiffBytes
 * runs that through a temporary file to get the bytes. PatchTag works afterwards, on finished
 * bytes. Grid values run north to south and west to east throughout, so the conversion from NTv2
 * has to reverse both axes.
 */
#include "support/geotiff_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

#include "support/temp_dir.h"

namespace datumshift::test {

namespace {

constexpr ttag_t kPixelScale = 33550;
constexpr ttag_t kTiepoint = 33922;
constexpr ttag_t kGeoKeys = 34735;
constexpr ttag_t kGdalMetadata = 42112;
constexpr ttag_t kGdalNodata = 42113;

// The -1 counts mean a variable length. The numeric tags pass their count, so TIFFSetField takes a
// count and then a pointer for them; the two ASCII tags take just the string.
const TIFFFieldInfo kFields[] = {
    {kPixelScale, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelPixelScaleTag")},
    {kTiepoint, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelTiepointTag")},
    {kGeoKeys, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoKeyDirectoryTag")},
    {kGdalMetadata, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALMetadata")},
    {kGdalNodata, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")},
};

// Seventeen significant digits let the text parse back to the same double; 0.1 becomes
// 0.10000000000000001.
std::string Shortest(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// A negative `sample` or an empty `role` leaves that attribute out, so the item then speaks for
// the whole grid instead of one band.
std::string Item(const std::string& name, const std::string& value, int sample = -1, const std::string& role = "") {
    std::string out = "<Item name=\"" + name + "\"";
    if (sample >= 0) out += " sample=\"" + std::to_string(sample) + "\"";
    if (!role.empty()) out += " role=\"" + role + "\"";
    return out + ">" + value + "</Item>";
}

std::string Metadata(const TiffGridFile& file, const TiffGrid& grid) {
    std::string xml = "<GDALMetadata>";
    if (!file.type.empty()) xml += Item("TYPE", file.type);
    if (!grid.name.empty()) xml += Item("grid_name", grid.name);
    if (!grid.parent.empty()) xml += Item("parent_grid_name", grid.parent);
    // WriteGeoTiff tests the opposite of sourceAsItem before adding the GeoKey, so the source code
    // is recorded in one place or the other.
    if (file.sourceAsItem && file.sourceCode > 0) xml += Item("source_crs_epsg_code", std::to_string(file.sourceCode));
    if (file.targetCode > 0) xml += Item("target_crs_epsg_code", std::to_string(file.targetCode));
    for (std::size_t b = 0; b < grid.bands.size(); ++b) {
        const TiffBand& band = grid.bands[b];
        const int s = static_cast<int>(b);
        if (!band.description.empty()) xml += Item("DESCRIPTION", band.description, s, "description");
        if (!band.unit.empty()) xml += Item("UNITTYPE", band.unit, s, "unittype");
        if (!band.positiveValue.empty()) xml += Item("positive_value", band.positiveValue, s);
        // Both items are written as soon as either differs from its default: a scale of 0.01 with
        // offset 0 still writes the offset.
        if (band.scale != 1.0 || band.offset != 0.0) {
            xml += Item("SCALE", Shortest(band.scale), s, "scale");
            xml += Item("OFFSET", Shortest(band.offset), s, "offset");
        }
    }
    return xml + "</GDALMetadata>";
}

std::uint32_t BytesPerSample(TiffSample s) { return s == TiffSample::Float64 ? 8 : s == TiffSample::Int16 ? 2 : 4; }

// Stores value v of band `band` at `at`, NaN as the nodata value.
void Store(unsigned char* at, TiffSample sample, const TiffBand& band, double v, double nodata) {
    // The nodata value is already a raw sample, so it must bypass the scaling below.
    if (std::isnan(v)) {
        v = nodata;
    } else if (sample == TiffSample::Int16) {
        // Inverts value = raw * scale + offset: 12.34 with scale 0.01 and offset 10 is stored as
        // 234. The result must fit in 16 bits, since the cast below does not clamp.
        v = std::round((v - band.offset) / band.scale);
    }
    // Samples are copied in the host's byte order; libtiff swaps them if the file's order differs.
    switch (sample) {
        case TiffSample::Float32: {
            const auto f = static_cast<float>(v);
            std::memcpy(at, &f, 4);
            break;
        }
        case TiffSample::Float64:
            std::memcpy(at, &v, 8);
            break;
        case TiffSample::Int16: {
            const auto i = static_cast<std::int16_t>(v);
            std::memcpy(at, &i, 2);
            break;
        }
    }
}

// Lets the unique_ptr in WriteGeoTiff close the file on every return, the early error returns
// included.
struct Closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

}  // namespace

std::string WriteGeoTiff(const std::string& path, const TiffGridFile& file) {
    const TiffLayout& layout = file.layout;
    std::string mode = "w";
    // "8" asks libtiff for BigTIFF, and "b" or "l" fixes the byte order whatever the host; the
    // default layout gives "wl".
    mode += layout.bigTiff ? "8" : "";
    mode += layout.bigEndian ? "b" : "l";
    std::unique_ptr<TIFF, Closer> tif(TIFFOpen(path.c_str(), mode.c_str()));
    if (!tif) return "cannot create " + path;
    TIFF* t = tif.get();
    // With no nodata text, NaN nodes are stored as raw 0 and no tag marks them as missing.
    const double nodata = layout.nodata.empty() ? 0.0 : std::strtod(layout.nodata.c_str(), nullptr);
    const std::uint32_t bytes = BytesPerSample(layout.sample);
    for (const TiffGrid& grid : file.grids) {
        const auto samples = static_cast<std::uint16_t>(grid.bands.size());
        // libtiff forgets the fields it was taught with each directory written.
        if (TIFFFindField(t, kPixelScale, TIFF_ANY) == nullptr) {
            TIFFMergeFieldInfo(t, kFields, sizeof kFields / sizeof kFields[0]);
        }
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, grid.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, grid.height);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bytes * 8));
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT,
                     layout.sample == TiffSample::Int16 ? SAMPLEFORMAT_INT : SAMPLEFORMAT_IEEEFP);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        // The photometric interpretation accounts for one sample, so the rest must be declared as
        // extra: four bands give three entries.
        if (samples > 1) {
            std::vector<std::uint16_t> extra(samples - 1u, EXTRASAMPLE_UNSPECIFIED);
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(extra.size()), extra.data());
        }
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, layout.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, layout.compression);
        // The predictor tag belongs to the codec, so the compression has to be set first, and an
        // uncompressed file has no such tag.
        if (layout.compression != COMPRESSION_NONE) TIFFSetField(t, TIFFTAG_PREDICTOR, layout.predictor);
        if (layout.tiled) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, layout.tile);
            TIFFSetField(t, TIFFTAG_TILELENGTH, layout.tile);
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
        }
        // The tie point maps raster position (0, 0), which is the first node for PixelIsPoint but
        // the outer corner of its cell for PixelIsArea. With west 10, north 50 and spacings of 1,
        // the tie is (10, 50) or (9.5, 50.5).
        const double half = layout.pixelIsPoint ? 0.0 : 0.5;
        const double scale[3] = {grid.dLon, grid.dLat, 0.0};
        const double tie[6] = {0, 0, 0, grid.west - half * grid.dLon, grid.north + half * grid.dLat, 0};
        TIFFSetField(t, kPixelScale, 3, scale);
        TIFFSetField(t, kTiepoint, 6, tie);
        // A header of four shorts, then four shorts per key in ascending key order. The fourth
        // header short is the number of keys and stays 0 until all of them are in.
        std::vector<std::uint16_t> keys = {1, 1, 1, 0, 1024, 0, 1, 2, 1025, 0, 1,
                                           static_cast<std::uint16_t>(layout.pixelIsPoint ? 2 : 1)};
        if (!file.sourceAsItem && file.sourceCode > 0) {
            keys.insert(keys.end(), {2048, 0, 1, static_cast<std::uint16_t>(file.sourceCode)});
        }
        // Twelve shorts give 2 keys; with the source system added, sixteen give 3.
        keys[3] = static_cast<std::uint16_t>((keys.size() - 4) / 4);
        TIFFSetField(t, kGeoKeys, static_cast<int>(keys.size()), keys.data());
        const std::string xml = Metadata(file, grid);
        TIFFSetField(t, kGdalMetadata, xml.c_str());
        if (!layout.nodata.empty()) TIFFSetField(t, kGdalNodata, layout.nodata.c_str());

        const std::uint32_t bw = layout.tiled ? layout.tile : grid.width;
        const std::uint32_t bh = layout.tiled ? layout.tile : layout.rowsPerStrip;
        // With separate planes a block holds one band and the outer loop runs over the bands;
        // otherwise one pass writes all bands interleaved pixel by pixel.
        const std::uint32_t perPixel = layout.separate ? 1u : samples;
        const std::uint32_t planes = layout.separate ? samples : 1u;
        for (std::uint32_t plane = 0; plane < planes; ++plane) {
            for (std::uint32_t y = 0; y < grid.height; y += bh) {
                for (std::uint32_t x = 0; x < grid.width; x += bw) {
                    // Tiles keep their full height, while the last strip is cut to the rows left:
                    // height 7 with 3 rows per strip gives 3, 3 and 1.
                    const std::uint32_t rows = layout.tiled ? bh : std::min(bh, grid.height - y);
                    // Zero fill covers the part of a tile beyond the grid's edge. At width 20 and
                    // tile size 16, the second tile has 4 real columns and 12 of padding.
                    std::vector<unsigned char> block(std::size_t{bw} * rows * perPixel * bytes, 0);
                    for (std::uint32_t r = 0; r < rows && y + r < grid.height; ++r) {
                        for (std::uint32_t c = 0; c < bw && x + c < grid.width; ++c) {
                            for (std::uint32_t s = 0; s < perPixel; ++s) {
                                const std::uint32_t band = layout.separate ? plane : s;
                                // Each band must hold at least width * height values; the index is
                                // not checked.
                                const double v = grid.bands[band].values[std::size_t{y + r} * grid.width + x + c];
                                // In a 16-wide tile with two interleaved Float32 bands, row 1,
                                // column 2, band 1 lands at ((16 + 2) * 2 + 1) * 4 = byte 148.
                                Store(block.data() + ((std::size_t{r} * bw + c) * perPixel + s) * bytes, layout.sample,
                                      grid.bands[band], v, nodata);
                            }
                        }
                    }
                    const auto size = static_cast<tmsize_t>(block.size());
                    const tmsize_t written =
                        layout.tiled
                            ? TIFFWriteEncodedTile(t, TIFFComputeTile(t, x, y, 0, static_cast<std::uint16_t>(plane)),
                                                   block.data(), size)
                            : TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, y, static_cast<std::uint16_t>(plane)),
                                                    block.data(), size);
                    if (written < 0) return "libtiff could not write a block of " + path;
                }
            }
        }
        // Finishes this grid's directory and starts an empty one, which is why every tag is set
        // again for the next grid.
        if (TIFFWriteDirectory(t) != 1) return "libtiff could not write a directory of " + path;
    }
    return {};
}

std::vector<unsigned char> GeoTiffBytes(const TiffGridFile& file) {
    const TempDir dir;
    const auto path = dir.Path() / "grid.tif";
    // The TIFF handle is closed by the time WriteGeoTiff returns, so the whole file is on disk
    // before it is read back.
    if (!WriteGeoTiff(path.string(), file).empty()) return {};
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `ok` turns true only at the very end. On a short file the grids decoded so far are still
// returned, so callers must look at `ok` rather than at the grids.
TiffGridFile GeoTiffFromGsb(const std::string& gsbPath, int sourceCode, int targetCode, bool& ok) {
    ok = false;
    TiffGridFile out;
    out.sourceCode = sourceCode;
    out.targetCode = targetCode;
    std::ifstream in(gsbPath, std::ios::binary);
    const std::vector<unsigned char> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Copies the bytes unswapped, so the little-endian file needs a little-endian host.
    const auto f64 = [&b](std::size_t at) {
        double v;
        std::memcpy(&v, b.data() + at, 8);
        return v;
    };
    const auto text = [&b](std::size_t at) {
        std::string s(reinterpret_cast<const char*>(b.data() + at), 8);
        // Strips the blank padding. For an all-blank field find_last_not_of gives npos, and adding
        // 1 wraps to 0, which empties the string.
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    };
    // The overview header is 11 records of 16 bytes, and each sub-grid header has the same size.
    if (b.size() < 176) return out;
    std::int32_t count = 0;
    std::memcpy(&count, b.data() + 40, 4);
    std::size_t at = 176;
    for (std::int32_t k = 0; k < count; ++k) {
        if (b.size() < at + 176) return out;
        // Each value sits 8 bytes into its 16-byte record, after the keyword.
        const double s = f64(at + 72), n = f64(at + 88), e = f64(at + 104), w = f64(at + 120);
        const double dLat = f64(at + 136), dLon = f64(at + 152);
        // Both edges carry nodes, hence the + 1: 0 to 3600 at a spacing of 1800 gives 3 rows.
        // Rounding absorbs floating-point error in the quotient.
        const auto rows = static_cast<std::uint32_t>(std::lround((n - s) / dLat) + 1);
        const auto columns = static_cast<std::uint32_t>(std::lround((w - e) / dLon) + 1);
        TiffGrid grid;
        grid.width = columns;
        grid.height = rows;
        // NTv2 longitudes are positive west, so the sign flips: -36000 arc-seconds becomes 10
        // degrees east.
        grid.west = -w / 3600.0;
        grid.north = n / 3600.0;
        grid.dLon = dLon / 3600.0;
        grid.dLat = dLat / 3600.0;
        grid.name = text(at + 8);
        const std::string parent = text(at + 24);
        // A top-level grid keeps an empty parent, and Metadata then writes no parent item.
        if (parent != "NONE") grid.parent = parent;
        // Same order as the four floats of a node record, since the copy loop uses the band index
        // as the float index.
        const char* names[] = {"latitude_offset", "longitude_offset", "latitude_offset_accuracy",
                               "longitude_offset_accuracy"};
        for (const char* name : names) {
            TiffBand band;
            band.description = name;
            band.unit = "arc-second";
            band.values.resize(std::size_t{rows} * columns);
            grid.bands.push_back(std::move(band));
        }
        grid.bands[1].positiveValue = "east";
        const std::size_t nodes = at + 176;
        if (b.size() < nodes + std::size_t{16} * rows * columns) return out;
        for (std::uint32_t r = 0; r < rows; ++r) {          // file rows, north first
            for (std::uint32_t c = 0; c < columns; ++c) {   // file columns, west first
                // The file stores nodes from south to north and east to west, so both indices are
                // reversed. With 3 rows and 4 columns, the north-west node (r = 0, c = 0) is
                // record 2 * 4 + 3 = 11, the last one.
                const std::size_t record = nodes + 16 * (std::size_t{rows - 1 - r} * columns + (columns - 1 - c));
                for (int v = 0; v < 4; ++v) {
                    float f;
                    std::memcpy(&f, b.data() + record + 4 * v, 4);
                    // Only the longitude shift changes sign, to match the "east" set on band 1;
                    // the accuracies have no direction.
                    grid.bands[v].values[std::size_t{r} * columns + c] = v == 1 ? -double{f} : double{f};
                }
            }
        }
        out.grids.push_back(std::move(grid));
        at = nodes + std::size_t{16} * rows * columns;
    }
    // The closing record is not examined, and a count of zero succeeds with no grids.
    ok = true;
    return out;
}

// Sets the value of the entry of `tag` in the first directory of a classic little-endian TIFF.
bool PatchTag(std::vector<unsigned char>& b, std::uint16_t tag, std::uint32_t value) {
    std::uint32_t ifd = 0;
    // Bytes 4 to 7 of the header locate the first directory. No offset is checked, so `b` must be
    // a complete file.
    std::memcpy(&ifd, b.data() + 4, 4);
    std::uint16_t count = 0;
    std::memcpy(&count, b.data() + ifd, 2);
    for (std::uint16_t k = 0; k < count; ++k) {
        // After the 2-byte entry count come 12-byte entries: tag, type, count, and the value at
        // byte 8. Entry 2 starts at ifd + 26.
        unsigned char* entry = b.data() + ifd + 2 + 12 * k;
        std::uint16_t t = 0;
        std::uint16_t type = 0;
        std::memcpy(&t, entry, 2);
        std::memcpy(&type, entry + 2, 2);
        if (t == tag) {
            // A short fills just the first two value bytes, so `value` is cut to its low 16 bits.
            // If the entry's data is too long to fit inline, the bytes patched are its file
            // offset.
            if (type == 3) {
                const auto v = static_cast<std::uint16_t>(value);
                std::memcpy(entry + 8, &v, 2);
            } else {
                std::memcpy(entry + 8, &value, 4);
            }
            return true;
        }
    }
    return false;
}

TiffGrid GeoidTiffGrid(double west, double north, double dLon, double dLat, std::uint32_t width, std::uint32_t height,
                       const std::function<double(double, double)>& n) {
    TiffGrid grid;
    grid.west = west;
    grid.north = north;
    grid.dLon = dLon;
    grid.dLat = dLat;
    grid.width = width;
    grid.height = height;
    TiffBand band;
    band.description = "geoid_undulation";
    band.unit = "metre";
    for (std::uint32_t r = 0; r < height; ++r) {
        // Positions are computed from the corner rather than accumulated, so rounding error does
        // not build up; with north 50 and dLat 0.5, row 2 is at 49.
        for (std::uint32_t c = 0; c < width; ++c) band.values.push_back(n(north - r * dLat, west + c * dLon));
    }
    grid.bands = {std::move(band)};
    return grid;
}

// The source code keeps its default of 4258 and the target stays 0, so no target item is written
// unless the caller sets one.
TiffGridFile GeoidTiffFile(std::vector<TiffGrid> grids) {
    TiffGridFile file;
    file.type = "VERTICAL_OFFSET_GEOGRAPHIC_TO_VERTICAL";
    file.grids = std::move(grids);
    return file;
}

}  // namespace datumshift::test
