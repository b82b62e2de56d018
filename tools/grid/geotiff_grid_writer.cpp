// Writes GeoTIFF offset grids with libtiff into memory.
#include "grid/geotiff_grid_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace datumshift {

namespace {

// Encodes shift grids as a GeoTIFF held in memory. libtiff does the encoding and reaches a Sink
// through the callbacks below, and its error handler leaves the first message in the same Sink.
// BuildGeoTiffGrid handles the grids in turn: it sets the tags, writes the tiles band by band,
// then closes the directory. The bytes are complete only after the TIFF handle is closed, so that
// happens before they are handed out.
constexpr ttag_t kPixelScale = 33550;
constexpr ttag_t kTiepoint = 33922;
constexpr ttag_t kGeoKeys = 34735;
constexpr ttag_t kGdalMetadata = 42112;
constexpr std::uint32_t kTile = 256;

// Registers the tags so that TIFFSetField accepts them. The two -1 allow a variable number of
// values. The last number says whether the caller passes a count before the pointer: 1 for the
// numeric tags, 0 for the text, which ends at its terminating zero.
const TIFFFieldInfo kFields[] = {
    {kPixelScale, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelPixelScaleTag")},
    {kTiepoint, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelTiepointTag")},
    {kGeoKeys, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoKeyDirectoryTag")},
    {kGdalMetadata, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALMetadata")},
};

// The file being written, in memory.
struct Sink {
    std::vector<unsigned char> bytes;
    // May lie past the end of `bytes` after a Seek: Read then gives 0, and Write fills the gap
    // with zeros.
    std::uint64_t position = 0;
    std::string error;
};

tmsize_t Read(thandle_t h, void* buffer, tmsize_t size) {
    auto* s = static_cast<Sink*>(h);
    if (size <= 0 || s->position >= s->bytes.size()) return 0;
    // Cut to what is left: with 10 bytes remaining and 16 asked for, 10 are copied and returned.
    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), s->bytes.size() - s->position);
    std::memcpy(buffer, s->bytes.data() + s->position, n);
    s->position += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t Write(thandle_t h, void* buffer, tmsize_t size) {
    auto* s = static_cast<Sink*>(h);
    if (size <= 0) return 0;
    const std::uint64_t end = s->position + static_cast<std::uint64_t>(size);
    // Grows only when the write passes the end, so going back to patch an earlier offset keeps the
    // rest. With 100 bytes held, 8 bytes written at 96 make it 104.
    if (end > s->bytes.size()) s->bytes.resize(end);
    std::memcpy(s->bytes.data() + s->position, buffer, static_cast<std::size_t>(size));
    s->position = end;
    return size;
}
toff_t Seek(thandle_t h, toff_t offset, int whence) {
    auto* s = static_cast<Sink*>(h);
    // The offset is unsigned, so a negative one arrives wrapped; the 64-bit addition wraps back,
    // and -8 from position 20 gives 12.
    const std::uint64_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? s->bytes.size() : 0;
    s->position = base + offset;
    return s->position;
}
// The Sink belongs to BuildGeoTiffGrid, so there is nothing to release here.
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t h) { return static_cast<Sink*>(h)->bytes.size(); }
// Returning 0 says that the file cannot be mapped, so libtiff uses Read instead.
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}

// Keeps the first message only, since later ones tend to follow from it, cut to 511 characters.
// Returning 1 stops libtiff from passing it on to its global handler, which would print it.
int OnError(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* s = static_cast<Sink*>(user);
    if (s->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        s->error = text;
    }
    return 1;
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFreer {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

}  // namespace

int GeoTiffEpsgCode(const std::string& name) {
    std::string upper = name;
    // Changes ASCII letters only, so the result does not depend on the locale.
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (upper == "ETRS89") return 4258;
    // Allows one to five digits after the prefix, so the number is at most 99999 and cannot
    // overflow an int.
    if (upper.rfind("EPSG:", 0) != 0 || upper.size() < 6 || upper.size() > 10) return 0;
    int code = 0;
    for (std::size_t i = 5; i < upper.size(); ++i) {
        if (upper[i] < '0' || upper[i] > '9') return 0;
        code = code * 10 + (upper[i] - '0');
    }
    return code;
}

namespace {

// Works on one character at a time, so the ampersand of an entity it has just added is not escaped
// again.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Only the value is escaped; `name` and `role` go in as they are and must be plain text. A
// negative `sample` leaves the attribute out, which makes the item apply to the whole image.
std::string Item(const std::string& name, const std::string& value, int sample = -1, const char* role = nullptr) {
    std::string out = "<Item name=\"" + name + "\"";
    if (sample >= 0) out += " sample=\"" + std::to_string(sample) + "\"";
    if (role != nullptr) out += std::string(" role=\"") + role + "\"";
    return out + ">" + Escaped(value) + "</Item>";
}

}  // namespace

std::vector<unsigned char> BuildGeoTiffGrid(const ShiftGridSet& set, const std::vector<const ShiftGrid*>& grids,
                                            std::string& error) {
    // Declared before the handle so that it is destroyed after it: on an early return, closing the
    // TIFF can still write here.
    Sink sink;
    std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &sink);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &sink);
    // "w" creates the file and "l" makes it little-endian on every host.
    std::unique_ptr<TIFF, Closer> tif(
        TIFFClientOpenExt("grid", "wl", &sink, Read, Write, Seek, Close, Size, Map, Unmap, options.get()));
    if (!tif) {
        error = "libtiff could not start the file: " + sink.error;
        return {};
    }
    TIFF* t = tif.get();
    const int source = GeoTiffEpsgCode(set.sourceSystem);
    const int target = GeoTiffEpsgCode(set.targetSystem);
    for (const ShiftGrid* g : grids) {
        // Looked up for each directory, so the tags are registered again if libtiff dropped them
        // when it began a new one.
        if (TIFFFindField(t, kPixelScale, TIFF_ANY) == nullptr) {
            TIFFMergeFieldInfo(t, kFields, sizeof kFields / sizeof kFields[0]);
        }
        const auto width = static_cast<std::uint32_t>(g->columns);
        const auto height = static_cast<std::uint32_t>(g->rows);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        // The photometric kind accounts for one of the four samples; the other three must be
        // declared as extra.
        const std::uint16_t extra[3] = {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNSPECIFIED};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 3, extra);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        // The predictor tag belongs to the codec, so the compression must be set before it.
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT);
        TIFFSetField(t, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, kTile);
        const double scale[3] = {g->lonStep, g->latStep, 0.0};
        // Ties raster point (0, 0) to the north-west node. Column 2, row 3 then lies at west + 2 ×
        // lonStep, north - 3 × latStep.
        const double tie[6] = {0, 0, 0, g->west, g->north, 0};
        TIFFSetField(t, kPixelScale, 3, scale);
        TIFFSetField(t, kTiepoint, 6, tie);
        // Four header numbers, then four for each key: its number, 0 for a value held in place, a
        // count of 1 and the value. Keys must stay in ascending order.
        std::vector<std::uint16_t> keys = {1, 1, 1, 0, 1024, 0, 1, 2, 1025, 0, 1, 2};
        // The entry holds 16 bits, and GeoTIFF reserves 32767 for a user-defined system. A larger
        // code is still written to the metadata below.
        if (source > 0 && source < 32767) {
            keys.insert(keys.end(), {2048, 0, 1, static_cast<std::uint16_t>(source)});
        }
        // Counted after the optional key is added: 12 numbers give 2 keys, 16 give 3.
        keys[3] = static_cast<std::uint16_t>((keys.size() - 4) / 4);
        TIFFSetField(t, kGeoKeys, static_cast<int>(keys.size()), keys.data());
        std::string xml = "<GDALMetadata>" + Item("TYPE", "HORIZONTAL_OFFSET");
        if (!g->name.empty()) xml += Item("grid_name", g->name);
        // The index decides as well as the name: ConvertGrid sets it to -1 for a sub-grid written
        // alone, which may still carry its parent's name.
        if (g->parent >= 0 && !g->parentName.empty()) xml += Item("parent_grid_name", g->parentName);
        if (source > 0) xml += Item("source_crs_epsg_code", std::to_string(source));
        if (target > 0) xml += Item("target_crs_epsg_code", std::to_string(target));
        const char* names[] = {"latitude_offset", "longitude_offset", "latitude_offset_accuracy",
                               "longitude_offset_accuracy"};
        for (int b = 0; b < 4; ++b) {
            xml += Item("DESCRIPTION", names[b], b, "description");
            xml += Item("UNITTYPE", "arc-second", b, "unittype");
        }
        xml += Item("positive_value", "east", 1);
        xml += "</GDALMetadata>";
        TIFFSetField(t, kGdalMetadata, xml.c_str());

        // File rows run north to south and columns west to east; the shift grid's row 0 is south.
        std::vector<float> tile(std::size_t{kTile} * kTile);
        // The band order must match `names` above, since the metadata describes bands by number.
        for (std::uint16_t band = 0; band < 4; ++band) {
            const std::vector<float>& values = band == 0   ? g->latitude
                                               : band == 1 ? g->longitudeWest
                                               : band == 2 ? g->latitudeAccuracy
                                                           : g->longitudeAccuracy;
            for (std::uint32_t y = 0; y < height; y += kTile) {
                for (std::uint32_t x = 0; x < width; x += kTile) {
                    // Tiles at the east and south edges are only partly covered, and zeros replace
                    // what the last tile left. With 300 columns the second tile has 44 real ones.
                    std::fill(tile.begin(), tile.end(), 0.0f);
                    for (std::uint32_t r = 0; r < kTile && y + r < height; ++r) {
                        // With 300 rows, file row 0 takes grid row 299 and file row 256 takes grid
                        // row 43.
                        const auto row = static_cast<std::int32_t>(height - 1 - (y + r));
                        for (std::uint32_t c = 0; c < kTile && x + c < width; ++c) {
                            // A band without values, such as absent accuracies, is written as
                            // zeros.
                            const float v = values.empty() ? 0.0f : values[g->Node(row, static_cast<std::int32_t>(x + c))];
                            // The grid stores longitude shifts positive west; the sign is turned
                            // to agree with the "east" in the metadata.
                            tile[std::size_t{r} * kTile + c] = band == 1 ? -v : v;
                        }
                    }
                    if (TIFFWriteEncodedTile(t, TIFFComputeTile(t, x, y, 0, band), tile.data(),
                                             static_cast<tmsize_t>(tile.size() * sizeof(float))) < 0) {
                        error = "libtiff could not write a tile: " + sink.error;
                        return {};
                    }
                }
            }
        }
        // Ends this grid's image and starts an empty directory for the next, so its tags and tiles
        // must all be set by now.
        if (TIFFWriteDirectory(t) != 1) {
            error = "libtiff could not write an image directory: " + sink.error;
            return {};
        }
    }
    tif.reset();  // flushes
    // TIFFClose returns nothing, so a failure while flushing shows only here, as does an error
    // from the TIFFSetField calls, whose results are not checked.
    if (!sink.error.empty()) {
        error = "libtiff: " + sink.error;
        return {};
    }
    return std::move(sink.bytes);
}

}  // namespace datumshift
