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

#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "os/strings.h"

namespace datumshift {

namespace {

// Tags that libtiff does not know by name: it reads them as anonymous fields (a count, then the
// values), which is all this reader needs.
constexpr ttag_t kModelPixelScaleTag = 33550;
constexpr ttag_t kModelTiepointTag = 33922;
constexpr ttag_t kModelTransformationTag = 34264;
constexpr ttag_t kGeoKeyDirectoryTag = 34735;
constexpr ttag_t kGdalMetadataTag = 42112;
constexpr ttag_t kGdalNodataTag = 42113;

// GeoKeys read.
constexpr std::uint16_t kGtModelTypeGeoKey = 1024;
constexpr std::uint16_t kGtRasterTypeGeoKey = 1025;
constexpr std::uint16_t kGeodeticCrsGeoKey = 2048;
constexpr std::uint16_t kRasterPixelIsPoint = 2;
constexpr std::uint16_t kModelTypeGeographic = 2;

constexpr double kArcSecondsPerRadian = 206264.80624709636;

std::string Number(std::int64_t value) { return std::to_string(value); }
std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// --- libtiff over a byte span, its messages caught -------------------------------------------------

struct MemoryFile {
    std::span<const unsigned char> bytes;
    std::uint64_t position = 0;
    std::string firstError;  // libtiff's first error message of this handle
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size <= 0 || file->position >= file->bytes.size()) {
        return 0;
    }
    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), file->bytes.size() - file->position);
    std::memcpy(buffer, file->bytes.data() + file->position, n);
    file->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = file->position;
    } else if (whence == SEEK_END) {
        base = file->bytes.size();
    }
    // Offsets are unsigned; a wrap past 2^64 is refused.
    if (offset > std::numeric_limits<std::uint64_t>::max() - base) {
        return static_cast<toff_t>(-1);
    }
    file->position = base + offset;
    return file->position;
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }

int MapProc(thandle_t handle, void** base, toff_t* size) {
    auto* file = static_cast<MemoryFile*>(handle);
    *base = const_cast<unsigned char*>(file->bytes.data());
    *size = file->bytes.size();
    return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

int ErrorHandler(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* file = static_cast<MemoryFile*>(user);
    if (file != nullptr && file->firstError.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        file->firstError = text;
        if (module != nullptr && *module != '\0') {
            file->firstError = std::string(module) + ": " + file->firstError;
        }
    }
    return 1;  // handled: nothing reaches libtiff's global handler, nothing is printed
}

int WarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFreer {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// --- GDAL_METADATA items ------------------------------------------------------------------------

struct MetadataItem {
    std::string name;
    int sample = -1;  // -1 for an item of the whole image
    std::string role;
    std::string value;
};

std::string DecodeEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            static constexpr std::pair<std::string_view, char> kEntities[] = {
                {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
            bool done = false;
            for (const auto& [entity, c] : kEntities) {
                if (text.substr(i, entity.size()) == entity) {
                    out += c;
                    i += entity.size();
                    done = true;
                    break;
                }
            }
            if (done) {
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

std::string Trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kSpace);
    return std::string(text.substr(first, last - first + 1));
}

// The value of attribute `name` in the text of an element's start tag, or nullopt.
std::optional<std::string> Attribute(std::string_view tag, std::string_view name) {
    for (std::size_t at = 0; (at = tag.find(name, at)) != std::string_view::npos; at += name.size()) {
        const bool startsWord = at == 0 || tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n' ||
                                tag[at - 1] == '\r';
        std::size_t p = at + name.size();
        while (p < tag.size() && (tag[p] == ' ' || tag[p] == '\t')) ++p;
        if (!startsWord || p >= tag.size() || tag[p] != '=') {
            continue;
        }
        ++p;
        while (p < tag.size() && (tag[p] == ' ' || tag[p] == '\t')) ++p;
        if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) {
            return std::nullopt;
        }
        const char quote = tag[p];
        const auto end = tag.find(quote, p + 1);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        return DecodeEntities(tag.substr(p + 1, end - p - 1));
    }
    return std::nullopt;
}

// The <Item> elements of a GDAL_METADATA text; elements that are not well formed are skipped.
std::vector<MetadataItem> ParseMetadata(std::string_view xml) {
    std::vector<MetadataItem> items;
    for (std::size_t at = 0; (at = xml.find("<Item", at)) != std::string_view::npos;) {
        const auto tagEnd = xml.find('>', at);
        if (tagEnd == std::string_view::npos) {
            break;
        }
        const std::string_view tag = xml.substr(at + 5, tagEnd - at - 5);
        at = tagEnd + 1;
        MetadataItem item;
        if (!tag.empty() && tag.back() == '/') {
            // <Item name="..."/>: an empty value.
        } else {
            const auto close = xml.find("</Item>", at);
            if (close == std::string_view::npos) {
                break;
            }
            item.value = Trimmed(DecodeEntities(xml.substr(at, close - at)));
            at = close + 7;
        }
        const auto name = Attribute(tag, "name");
        if (!name) {
            continue;
        }
        item.name = *name;
        if (const auto sample = Attribute(tag, "sample")) {
            char* end = nullptr;
            const long n = std::strtol(sample->c_str(), &end, 10);
            if (end == sample->c_str() || *end != '\0' || n < 0 || n > 65535) {
                continue;
            }
            item.sample = static_cast<int>(n);
        }
        if (const auto role = Attribute(tag, "role")) {
            item.role = *role;
        }
        items.push_back(std::move(item));
    }
    return items;
}

// The text of an ASCII field of `count` bytes, up to its first NUL (libtiff's counts include the
// terminating one).
std::string_view Text(const char* data, std::uint32_t count) {
    const void* nul = std::memchr(data, '\0', count);
    return std::string_view(data, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - data) : count);
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The value of the image item `name` (no sample), or of the item for `sample`.
const MetadataItem* FindItem(const std::vector<MetadataItem>& items, std::string_view name, int sample = -1) {
    for (const MetadataItem& item : items) {
        if (item.sample == sample && Lower(item.name) == Lower(std::string(name))) {
            return &item;
        }
    }
    return nullptr;
}

// An EPSG code from an item's text ("4258", or "EPSG:4258"); 0 when it is none.
std::int32_t EpsgCode(std::string_view text) {
    if (text.size() > 5 && Lower(std::string(text.substr(0, 5))) == "epsg:") {
        text.remove_prefix(5);
    }
    if (text.empty() || text.size() > 9) {
        return 0;
    }
    std::int32_t code = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

std::u16string SystemName(std::int32_t code) {
    if (code == 4258 || code == 4937 || code == 4936) {
        return u"ETRS89";
    }
    return code > 0 ? WidenUtf8("EPSG:" + std::to_string(code)) : std::u16string();
}

// --- one directory -----------------------------------------------------------------------------

// What each band is: its sample number, the factor that turns its values into arc-seconds (the
// longitude one also into positive west) and its scale and offset.
struct Band {
    int sample = -1;
    double toArcSeconds = 1.0;
    double scale = 1.0;
    double offset = 0.0;
    bool metres = false;  // an accuracy band in metres on the ground, kept as metres
};

class DirectoryReader {
public:
    DirectoryReader(TIFF* tif, MemoryFile& file, int number) : tif_(tif), file_(file), number_(number) {}

    // Reads the directory that is current in `tif`. False with `problem` set on a refusal.
    bool Read(const std::vector<MetadataItem>& items, std::uint64_t& budget, Ntv2SubGrid& out,
              std::shared_ptr<std::vector<unsigned char>>& storage, std::string& problem);

private:
    bool Refuse(std::string why) {
        problem_ = "grid " + Number(std::int64_t{number_}) + ": " + std::move(why);
        return false;
    }
    bool LibtiffRefused(const std::string& what) {
        return Refuse(what + (file_.firstError.empty() ? std::string() : " (" + file_.firstError + ")"));
    }
    bool FindBands(const std::vector<MetadataItem>& items, std::uint16_t samples);
    bool Georeference(std::uint32_t width, std::uint32_t height, Ntv2SubGrid& out);
    bool Decode(std::uint32_t width, std::uint32_t height, std::uint64_t& budget, std::vector<double>& values);

    TIFF* tif_;
    MemoryFile& file_;
    int number_;
    std::string problem_;
    Band bands_[4];  // latitude, longitude, their accuracies
    std::uint16_t samples_ = 0;
    std::uint16_t bits_ = 0;
    std::uint16_t format_ = SAMPLEFORMAT_UINT;
    bool separate_ = false;
    std::optional<double> nodata_;
};

bool DirectoryReader::FindBands(const std::vector<MetadataItem>& items, std::uint16_t samples) {
    static constexpr std::string_view kNames[] = {"latitude_offset", "longitude_offset", "latitude_offset_accuracy",
                                                  "longitude_offset_accuracy"};
    for (const MetadataItem& item : items) {
        if (item.sample < 0 || Lower(item.name) != "description") {
            continue;
        }
        for (int b = 0; b < 4; ++b) {
            if (Lower(item.value) != kNames[b]) {
                continue;
            }
            if (item.sample >= samples) {
                return Refuse("the band " + std::string(kNames[b]) + " is sample " + Number(std::int64_t{item.sample}) +
                              ", but the image has " + Number(std::int64_t{samples}) + " samples per pixel");
            }
            if (bands_[b].sample >= 0 && bands_[b].sample != item.sample) {
                return Refuse("two samples (" + Number(std::int64_t{bands_[b].sample}) + " and " +
                              Number(std::int64_t{item.sample}) + ") are described as " + std::string(kNames[b]));
            }
            bands_[b].sample = item.sample;
        }
    }
    for (int b = 0; b < 2; ++b) {
        if (bands_[b].sample < 0) {
            return Refuse("no band is described as " + std::string(kNames[b]) +
                          " (bands are found by their DESCRIPTION item, never by position)");
        }
    }
    if (bands_[0].sample == bands_[1].sample) {
        return Refuse("one sample is described as both latitude_offset and longitude_offset");
    }
    for (int b = 0; b < 4; ++b) {
        Band& band = bands_[b];
        if (band.sample < 0) {
            continue;
        }
        const auto number = [&](std::string_view name, double& value) {
            const MetadataItem* item = FindItem(items, name, band.sample);
            if (item == nullptr) {
                return true;
            }
            char* end = nullptr;
            value = std::strtod(item->value.c_str(), &end);
            if (end == item->value.c_str() || *end != '\0' || !std::isfinite(value)) {
                return Refuse("the " + std::string(name) + " of band " + std::string(kNames[b]) + " is \"" +
                              item->value + "\", not a finite number");
            }
            return true;
        };
        if (!number("SCALE", band.scale) || !number("OFFSET", band.offset)) {
            return false;
        }
        if (band.scale == 0.0) {
            return Refuse("the SCALE of band " + std::string(kNames[b]) + " is 0");
        }
        std::string unit = "arc-second";
        if (const MetadataItem* item = FindItem(items, "UNITTYPE", band.sample); item != nullptr && !item->value.empty()) {
            unit = Lower(item->value);
        }
        if (unit == "arc-second" || unit == "arc-seconds") {
            band.toArcSeconds = 1.0;
        } else if (unit == "degree" || unit == "degrees") {
            band.toArcSeconds = 3600.0;
        } else if (unit == "radian" || unit == "radians") {
            band.toArcSeconds = kArcSecondsPerRadian;
        } else if (b >= 2 && (unit == "metre" || unit == "metres" || unit == "meter" || unit == "meters")) {
            band.metres = true;
        } else if (b >= 2) {
            // An accuracy in a unit not read is left out as unknown; the shifts do not need it.
            band.sample = -1;
            continue;
        } else {
            return Refuse("the UNITTYPE of band " + std::string(kNames[b]) + " is \"" + unit +
                          "\"; arc-second, degree and radian are read");
        }
        if (b == 1) {
            // The model keeps longitude shifts positive west.
            std::string sign = "east";
            if (const MetadataItem* item = FindItem(items, "positive_value", band.sample); item != nullptr) {
                sign = Lower(item->value);
            }
            if (sign == "east") {
                band.toArcSeconds = -band.toArcSeconds;
            } else if (sign != "west") {
                return Refuse("the positive_value of band longitude_offset is \"" + sign + "\"; east or west is read");
            }
        }
    }
    return true;
}

bool DirectoryReader::Georeference(std::uint32_t width, std::uint32_t height, Ntv2SubGrid& out) {
    std::uint32_t count = 0;
    void* data = nullptr;
    if (TIFFGetField(tif_, kModelTransformationTag, &count, &data) == 1) {
        return Refuse("it is georeferenced by a ModelTransformationTag; a tie point and pixel scale are read");
    }
    const double* scale = nullptr;
    if (TIFFGetField(tif_, kModelPixelScaleTag, &count, &data) != 1 || count < 2 ||
        TIFFFieldDataType(TIFFFindField(tif_, kModelPixelScaleTag, TIFF_ANY)) != TIFF_DOUBLE) {
        return Refuse("it has no ModelPixelScaleTag of doubles");
    }
    scale = static_cast<const double*>(data);
    const double dLon = scale[0];
    const double dLat = scale[1];
    if (TIFFGetField(tif_, kModelTiepointTag, &count, &data) != 1 || count < 6 ||
        TIFFFieldDataType(TIFFFindField(tif_, kModelTiepointTag, TIFF_ANY)) != TIFF_DOUBLE) {
        return Refuse("it has no ModelTiepointTag of six doubles");
    }
    const double* tie = static_cast<const double*>(data);
    if (!(std::isfinite(dLon) && dLon > 0.0 && std::isfinite(dLat) && dLat > 0.0)) {
        return Refuse("the pixel scale (" + Number(dLon) + ", " + Number(dLat) + ") is not two finite positive spacings");
    }
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(tie[i])) {
            return Refuse("the tie point holds a value that is not finite");
        }
    }

    // GeoKeys: the raster type (PixelIsArea when absent) and the model type.
    bool pixelIsPoint = false;
    if (TIFFGetField(tif_, kGeoKeyDirectoryTag, &count, &data) == 1 &&
        TIFFFieldDataType(TIFFFindField(tif_, kGeoKeyDirectoryTag, TIFF_ANY)) == TIFF_SHORT && count >= 4) {
        const auto* keys = static_cast<const std::uint16_t*>(data);
        const std::uint32_t n = std::min<std::uint32_t>(keys[3], (count - 4) / 4);
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint16_t* entry = keys + 4 + 4 * k;
            if (entry[1] != 0 || entry[2] != 1) {
                continue;  // a value held in another tag: none of the keys read here
            }
            if (entry[0] == kGtRasterTypeGeoKey) {
                pixelIsPoint = entry[3] == kRasterPixelIsPoint;
            } else if (entry[0] == kGtModelTypeGeoKey && entry[3] != kModelTypeGeographic) {
                return Refuse("its GTModelTypeGeoKey is " + Number(std::int64_t{entry[3]}) +
                              ", not 2 (geographic): offset grids are laid out in latitude and longitude");
            }
        }
    }
    // The node of column c, row r (row 0 north): longitude west + c × dLon, latitude north − r × dLat.
    const double half = pixelIsPoint ? 0.0 : 0.5;
    const double west = tie[3] + (half - tie[0]) * dLon;
    const double north = tie[4] - (half - tie[1]) * dLat;
    const double east = west + (width - 1.0) * dLon;
    const double south = north - (height - 1.0) * dLat;
    if (!(south >= -90.0 - 1e-9 && north <= 90.0 + 1e-9 && west >= -540.0 && east <= 540.0)) {
        return Refuse("its nodes span latitude " + Number(south) + " to " + Number(north) + " and longitude " +
                      Number(west) + " to " + Number(east) + " degrees, outside the earth");
    }
    out.area = GeoRectangle(south * kRadiansPerDegree, (north - south) * kRadiansPerDegree, -east * kRadiansPerDegree,
                            (east - west) * kRadiansPerDegree);
    out.latitudeStep = dLat * kRadiansPerDegree;
    out.longitudeStep = dLon * kRadiansPerDegree;
    out.rows = static_cast<std::int32_t>(height);
    out.columns = static_cast<std::int32_t>(width);
    out.nodeCount = static_cast<std::int32_t>(std::int64_t{height} * width);
    out.header = {south * 3600.0, north * 3600.0, -east * 3600.0, -west * 3600.0, dLat * 3600.0, dLon * 3600.0};
    return true;
}

// One sample of a decoded buffer, as a double.
double SampleAt(const unsigned char* p, std::uint16_t format, std::uint16_t bits) {
    switch (bits) {
        case 8:
            return format == SAMPLEFORMAT_INT ? static_cast<double>(*reinterpret_cast<const std::int8_t*>(p)) : *p;
        case 16: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return format == SAMPLEFORMAT_INT ? static_cast<double>(static_cast<std::int16_t>(v)) : v;
        }
        case 32: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            if (format == SAMPLEFORMAT_IEEEFP) return std::bit_cast<float>(v);
            return format == SAMPLEFORMAT_INT ? static_cast<double>(static_cast<std::int32_t>(v)) : v;
        }
        default: {
            double v;
            std::memcpy(&v, p, 8);
            return v;
        }
    }
}

// Decodes the samples of the bands read into `values` (band-major: band b's node (row, column) at
// (b × height + row) × width + column), the file's rows from north to south.
bool DirectoryReader::Decode(std::uint32_t width, std::uint32_t height, std::uint64_t& budget,
                             std::vector<double>& values) {
    const std::uint64_t bytesPerSample = bits_ / 8u;
    const bool tiled = TIFFIsTiled(tif_) != 0;
    std::uint32_t blockWidth = width;
    std::uint32_t blockHeight = 0;
    if (tiled) {
        if (TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &blockWidth) != 1 ||
            TIFFGetField(tif_, TIFFTAG_TILELENGTH, &blockHeight) != 1 || blockWidth == 0 || blockHeight == 0) {
            return Refuse("its tile size is missing or zero");
        }
    } else {
        if (TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &blockHeight) != 1 || blockHeight == 0) {
            return Refuse("its RowsPerStrip is zero");
        }
        blockHeight = std::min(blockHeight, height);
    }
    const std::uint64_t perPixel = separate_ ? 1 : samples_;
    const std::uint64_t blockBytes = std::uint64_t{blockWidth} * blockHeight * perPixel * bytesPerSample;
    const std::uint64_t fileBytes = file_.bytes.size();
    if (blockBytes > budget || blockBytes > fileBytes * kMaxGeoTiffExpansion) {
        return Refuse("a " + std::string(tiled ? "tile" : "strip") + " of " + Number(std::int64_t{blockWidth}) + " x " +
                      Number(std::int64_t{blockHeight}) + " pixels decodes to " +
                      Number(static_cast<std::int64_t>(blockBytes)) + " bytes, more than this " +
                      Number(static_cast<std::int64_t>(fileBytes)) + "-byte file can hold (the limit is " +
                      Number(static_cast<std::int64_t>(kMaxGeoTiffExpansion)) + " times its length, at most 1 GiB)");
    }
    const std::uint64_t blockRows = (std::uint64_t{height} + blockHeight - 1) / blockHeight;
    const std::uint64_t blockColumns = (std::uint64_t{width} + blockWidth - 1) / blockWidth;
    const std::uint64_t planes = separate_ ? samples_ : 1;
    const std::uint64_t blocks = blockRows * blockColumns * planes;
    const std::uint64_t declared = tiled ? TIFFNumberOfTiles(tif_) : TIFFNumberOfStrips(tif_);
    if (declared < blocks) {
        return Refuse("it declares " + Number(static_cast<std::int64_t>(declared)) + " " + (tiled ? "tiles" : "strips") +
                      " where its size needs " + Number(static_cast<std::int64_t>(blocks)));
    }
    // Every block's bytes must lie in the file before anything is decoded.
    for (std::uint64_t k = 0; k < blocks; ++k) {
        const auto strile = static_cast<std::uint32_t>(k);
        const std::uint64_t offset = TIFFGetStrileOffset(tif_, strile);
        const std::uint64_t length = TIFFGetStrileByteCount(tif_, strile);
        if (length > fileBytes || offset > fileBytes - length) {
            return Refuse(std::string(tiled ? "tile " : "strip ") + Number(static_cast<std::int64_t>(k)) + " (" +
                          Number(static_cast<std::int64_t>(length)) + " bytes at offset " +
                          Number(static_cast<std::int64_t>(offset)) + ") runs past the end of the file (" +
                          Number(static_cast<std::int64_t>(fileBytes)) + " bytes)");
        }
    }
    std::vector<unsigned char> block(static_cast<std::size_t>(blockBytes));
    for (std::uint64_t plane = 0; plane < planes; ++plane) {
        for (std::uint64_t br = 0; br < blockRows; ++br) {
            for (std::uint64_t bc = 0; bc < blockColumns; ++bc) {
                const auto x = static_cast<std::uint32_t>(bc * blockWidth);
                const auto y = static_cast<std::uint32_t>(br * blockHeight);
                const auto p = static_cast<std::uint16_t>(plane);
                tmsize_t got = 0;
                std::uint64_t rowsHere = blockHeight;
                if (tiled) {
                    got = TIFFReadEncodedTile(tif_, TIFFComputeTile(tif_, x, y, 0, p), block.data(),
                                              static_cast<tmsize_t>(blockBytes));
                } else {
                    rowsHere = std::min<std::uint64_t>(blockHeight, height - y);
                    got = TIFFReadEncodedStrip(tif_, TIFFComputeStrip(tif_, y, p), block.data(),
                                               static_cast<tmsize_t>(blockBytes));
                }
                const std::uint64_t needed = (rowsHere - 1) * blockWidth * perPixel * bytesPerSample +
                                             std::min<std::uint64_t>(blockWidth, width - x) * perPixel * bytesPerSample;
                if (got < 0 || static_cast<std::uint64_t>(got) < needed) {
                    return LibtiffRefused(std::string(tiled ? "tile" : "strip") + " at row " + Number(std::int64_t{y}) +
                                          ", column " + Number(std::int64_t{x}) + " cannot be decoded");
                }
                for (int b = 0; b < 4; ++b) {
                    const Band& band = bands_[b];
                    if (band.sample < 0 || (separate_ && static_cast<std::uint64_t>(band.sample) != plane)) {
                        continue;
                    }
                    const std::uint64_t within = separate_ ? 0 : static_cast<std::uint64_t>(band.sample);
                    for (std::uint64_t r = 0; r < rowsHere && y + r < height; ++r) {
                        for (std::uint64_t c = 0; c < blockWidth && x + c < width; ++c) {
                            const unsigned char* at =
                                block.data() + ((r * blockWidth + c) * perPixel + within) * bytesPerSample;
                            values[(static_cast<std::size_t>(b) * height + y + r) * width + x + c] =
                                SampleAt(at, format_, bits_);
                        }
                    }
                }
            }
        }
    }
    return true;
}

void StoreF32(unsigned char* at, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    at[0] = static_cast<unsigned char>(bits);
    at[1] = static_cast<unsigned char>(bits >> 8);
    at[2] = static_cast<unsigned char>(bits >> 16);
    at[3] = static_cast<unsigned char>(bits >> 24);
}

bool DirectoryReader::Read(const std::vector<MetadataItem>& items, std::uint64_t& budget, Ntv2SubGrid& out,
                           std::shared_ptr<std::vector<unsigned char>>& storage, std::string& problem) {
    const auto fail = [&] {
        problem = problem_;
        return false;
    };
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t predictor = PREDICTOR_NONE;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    if (TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height) != 1) {
        Refuse("it has no image width or length");
        return fail();
    }
    TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples_);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits_);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &format_);
    if (TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression) == 1 && compression != COMPRESSION_NONE) {
        // Only a codec knows the tag: asked without one, libtiff complains.
        TIFFGetFieldDefaulted(tif_, TIFFTAG_PREDICTOR, &predictor);
    }
    TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_ORIENTATION, &orientation);
    separate_ = planar == PLANARCONFIG_SEPARATE;
    if (width < 2 || height < 2) {
        Refuse("it is " + Number(std::int64_t{width}) + " x " + Number(std::int64_t{height}) +
               " nodes; an offset grid needs at least 2 x 2");
        return fail();
    }
    if (std::uint64_t{width} * height > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        Refuse("its " + Number(std::int64_t{width}) + " x " + Number(std::int64_t{height}) + " nodes exceed a 32-bit count");
        return fail();
    }
    if (orientation != ORIENTATION_TOPLEFT) {
        Refuse("its Orientation is " + Number(std::int64_t{orientation}) + "; only 1 (rows from the top) is read");
        return fail();
    }
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_LZW && compression != COMPRESSION_ADOBE_DEFLATE &&
        compression != COMPRESSION_DEFLATE) {
        Refuse("its Compression is " + Number(std::int64_t{compression}) + "; none, LZW and DEFLATE are read");
        return fail();
    }
    if (compression != COMPRESSION_NONE && (predictor < PREDICTOR_NONE || predictor > PREDICTOR_FLOATINGPOINT)) {
        Refuse("its Predictor is " + Number(std::int64_t{predictor}) + "; 1, 2 and 3 are read");
        return fail();
    }
    const bool floating = format_ == SAMPLEFORMAT_IEEEFP && (bits_ == 32 || bits_ == 64);
    const bool integer = (format_ == SAMPLEFORMAT_INT || format_ == SAMPLEFORMAT_UINT) &&
                         (bits_ == 8 || bits_ == 16 || bits_ == 32);
    if (!floating && !integer) {
        Refuse("its samples are format " + Number(std::int64_t{format_}) + " of " + Number(std::int64_t{bits_}) +
               " bits; Float32, Float64 and 8/16/32-bit integers are read");
        return fail();
    }
    if (!FindBands(items, samples_)) {
        return fail();
    }
    std::uint32_t nodataCount = 0;
    if (char* text = nullptr; TIFFGetField(tif_, kGdalNodataTag, &nodataCount, &text) == 1 && text != nullptr) {
        // The tag was read as an anonymous ASCII field: a count, then the text.
        const std::string value = Trimmed(Text(text, nodataCount));
        if (Lower(value) == "nan") {
            nodata_ = std::numeric_limits<double>::quiet_NaN();
        } else if (!value.empty()) {
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0') {
                Refuse("its GDAL_NODATA is \"" + value + "\", not a number");
                return fail();
            }
            nodata_ = v;
        }
    }
    // Four bands of doubles while decoding, then the node records.
    const int bandsRead = 4;
    const std::uint64_t nodes = std::uint64_t{width} * height;
    const std::uint64_t decoded = nodes * static_cast<std::uint64_t>(bandsRead) * sizeof(double) +
                                  nodes * Ntv2GridFile::kNodeBytes;
    const std::uint64_t fileBytes = file_.bytes.size();
    if (decoded > budget || decoded > fileBytes * kMaxGeoTiffExpansion) {
         Refuse(Number(std::int64_t{width}) + " x " + Number(std::int64_t{height}) + " nodes need " + Number(static_cast<std::int64_t>(decoded)) +
               " bytes decoded, beyond the reader's limit (" +
               Number(static_cast<std::int64_t>(kMaxGeoTiffExpansion)) + " times the file's " +
               Number(static_cast<std::int64_t>(fileBytes)) + " bytes, at most 1 GiB for the whole file)");
        return fail();
    }
    budget -= decoded;
    if (!Georeference(width, height, out)) {
        return fail();
    }

    std::vector<double> values(static_cast<std::size_t>(nodes) * 4, 0.0);
    if (!Decode(width, height, budget, values)) {
        return fail();
    }

    // Into the NTv2 layout: model row 0 is the file's southern row, model column 0 its eastern one.
    const std::size_t first = storage->size();
    storage->resize(first + static_cast<std::size_t>(nodes) * Ntv2GridFile::kNodeBytes);
    unsigned char* node = storage->data() + first;
    const auto value = [&](int b, std::uint64_t row, std::uint64_t column, bool& missing) {
        const Band& band = bands_[b];
        const double raw = values[(static_cast<std::size_t>(b) * height + row) * width + column];
        if (nodata_ && (raw == *nodata_ || (std::isnan(*nodata_) && std::isnan(raw)))) {
            missing = true;
            return std::numeric_limits<double>::quiet_NaN();
        }
        return (band.offset + band.scale * raw) * band.toArcSeconds;
    };
    out.latitudeAccuracyUnit = bands_[2].metres ? Ntv2AccuracyUnit::kMetres : Ntv2AccuracyUnit::kArcSeconds;
    out.longitudeAccuracyUnit = bands_[3].metres ? Ntv2AccuracyUnit::kMetres : Ntv2AccuracyUnit::kArcSeconds;
    for (std::uint64_t r = 0; r < height; ++r) {
        const std::uint64_t fileRow = height - 1 - r;
        for (std::uint64_t c = 0; c < width; ++c, node += Ntv2GridFile::kNodeBytes) {
            const std::uint64_t fileColumn = width - 1 - c;
            bool missing = false;
            const double lat = value(0, fileRow, fileColumn, missing);
            const double lon = value(1, fileRow, fileColumn, missing);
            if (!missing && !(std::fabs(lat) <= Ntv2GridFile::kMaxShiftArcSeconds &&
                              std::fabs(lon) <= Ntv2GridFile::kMaxShiftArcSeconds)) {
                Refuse("the shifts at row " + Number(static_cast<std::int64_t>(fileRow)) + ", column " +
                       Number(static_cast<std::int64_t>(fileColumn)) + " are " + Number(lat) + " and " +
                       Number(-lon) + " arc-seconds, " +
                       (std::isfinite(lat) && std::isfinite(lon) ? "beyond the 36000 (10 degrees) a datum shift can be"
                                                                 : "not finite"));
                return fail();
            }
            StoreF32(node, static_cast<float>(missing ? std::numeric_limits<double>::quiet_NaN() : lat));
            StoreF32(node + 4, static_cast<float>(missing ? std::numeric_limits<double>::quiet_NaN() : lon));
            for (int b = 2; b < 4; ++b) {
                bool none = bands_[b].sample < 0;
                const double accuracy = none ? -1.0 : value(b, fileRow, fileColumn, none);
                StoreF32(node + 4 * b, static_cast<float>(none ? -1.0 : std::fabs(accuracy)));
            }
        }
    }
    return true;
}

// True when `inner` lies within `outer` (closed rectangles).
bool Holds(const GeoRectangle& outer, const GeoRectangle& inner) {
    constexpr double kSlack = 1e-12;  // radians, a last-bit difference of bounds computed apart
    return inner[0] >= outer[0] - kSlack && inner[0] + inner[1] <= outer[0] + outer[1] + kSlack &&
           inner[2] >= outer[2] - kSlack && inner[2] + inner[3] <= outer[2] + outer[3] + kSlack;
}

// The deepest sub-grid read so far whose extent holds `area`, -1 for none.
std::int32_t Enclosing(const Ntv2GridFile& grid, const GeoRectangle& area) {
    const auto& list = grid.SubGrids();
    std::int32_t found = -1;
    std::int32_t candidate = grid.FirstRoot();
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

bool HasTiffSignature(std::span<const unsigned char> bytes) {
    if (bytes.size() < 4) {
        return false;
    }
    const unsigned char* b = bytes.data();
    return (b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
           (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43));
}

DatumStatus ReadGeoTiffGrid(std::span<const unsigned char> bytes, Ntv2GridFile& grid) {
    const auto refuse = [&grid](std::string why) {
        grid.SetStatusText(std::move(why));
        return DATUM_E_DATA_INVALID;
    };
    grid.SetStatusText({});
    if (!HasTiffSignature(bytes)) {
        return refuse("the file does not start as a TIFF file does");
    }
    MemoryFile file;
    file.bytes = bytes;
    std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
    if (options == nullptr) {
        return refuse("libtiff could not allocate its options");
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), ErrorHandler, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), WarningHandler, &file);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(256) << 20);
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("grid", "r", &file, ReadProc, WriteProc, SeekProc,
                                                            CloseProc, SizeProc, MapProc, UnmapProc, options.get()));
    if (tif == nullptr) {
        return refuse("libtiff cannot read the file" + (file.firstError.empty() ? std::string() : ": " + file.firstError));
    }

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
            return refuse("the file holds more than " + Number(std::int64_t{kMaxGeoTiffDirectories}) + " image directories");
        }
        ++number;
        // Reduced-resolution images and masks (NewSubfileType other than 0) are not grids.
        std::uint32_t subfileType = 0;
        if (TIFFGetField(tif.get(), TIFFTAG_SUBFILETYPE, &subfileType) == 1 && subfileType != 0) {
            continue;
        }
        std::vector<MetadataItem> items;
        std::uint32_t count = 0;
        char* xml = nullptr;
        if (TIFFGetField(tif.get(), kGdalMetadataTag, &count, &xml) == 1 && xml != nullptr) {
            items = ParseMetadata(Text(xml, count));
        }
        const std::string where = "grid " + Number(std::int64_t{number});
        if (const MetadataItem* type = FindItem(items, "TYPE"); type != nullptr && type->value != "HORIZONTAL_OFFSET") {
            return refuse(where + ": its TYPE is \"" + type->value + "\"; only HORIZONTAL_OFFSET grids are read here");
        }
        if (number == 1 || read.empty()) {
            std::uint32_t keyCount = 0;
            void* keyData = nullptr;
            if (const MetadataItem* item = FindItem(items, "source_crs_epsg_code")) {
                sourceCode = EpsgCode(item->value);
            }
            if (sourceCode == 0 && TIFFGetField(tif.get(), kGeoKeyDirectoryTag, &keyCount, &keyData) == 1 &&
                TIFFFieldDataType(TIFFFindField(tif.get(), kGeoKeyDirectoryTag, TIFF_ANY)) == TIFF_SHORT &&
                keyCount >= 4) {
                const auto* keys = static_cast<const std::uint16_t*>(keyData);
                const std::uint32_t n = std::min<std::uint32_t>(keys[3], (keyCount - 4) / 4);
                for (std::uint32_t k = 0; k < n; ++k) {
                    const std::uint16_t* entry = keys + 4 + 4 * k;
                    if (entry[0] == kGeodeticCrsGeoKey && entry[1] == 0 && entry[3] != 32767) {
                        sourceCode = entry[3];
                    }
                }
            }
            if (const MetadataItem* item = FindItem(items, "target_crs_epsg_code")) {
                targetCode = EpsgCode(item->value);
            }
        }
        DirectoryReader reader(tif.get(), file, number);
        Ntv2SubGrid sub;
        std::string problem;
        if (!reader.Read(items, budget, sub, storage, problem)) {
            return refuse(std::move(problem));
        }
        const MetadataItem* name = FindItem(items, "grid_name");
        const MetadataItem* parent = FindItem(items, "parent_grid_name");
        sub.name = name != nullptr ? WidenUtf8(name->value) : std::u16string();
        sub.parentName = parent != nullptr ? WidenUtf8(parent->value) : std::u16string();
        hasParentItem.push_back(parent != nullptr);
        read.push_back(std::move(sub));
        // Only what libtiff says while reading the next directory decides whether it failed.
    } while ((file.firstError.clear(), TIFFReadDirectory(tif.get()) == 1));
    if (!file.firstError.empty()) {
        return refuse("image directory " + Number(std::int64_t{number} + 1) + " cannot be read: " + file.firstError);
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
        if (hasParentItem[k]) {
            if (const auto it = byName.find(sub.parentName); it != byName.end()) {
                parent = it->second;
            }
        } else {
            parent = Enclosing(grid, sub.area);
        }
        const auto index = static_cast<std::int32_t>(grid.SubGrids().size());
        if (!sub.name.empty()) {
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
    const Ellipsoid axes(grs80.A(), grs80.A() * (1.0 - grs80.F()), 0, Ellipsoid::kSemiMinorAxis);
    grid.SetEllipsoids(axes, axes);
    if (target == u"ETRS89") {
        grid.SetGlobalSide(Ntv2GlobalSide::To);
    } else if (source == u"ETRS89") {
        grid.SetGlobalSide(Ntv2GlobalSide::From);
    } else {
        grid.SetGlobalSide(Ntv2GlobalSide::None);
        const auto shown = [](std::int32_t code, const char* item) {
            return code > 0 ? "\"EPSG:" + std::to_string(code) + "\"" : std::string("(none: no ") + item + ")";
        };
        grid.SetStatusText("neither the source system " + shown(sourceCode, "source_crs_epsg_code or GeodeticCRSGeoKey") +
                           " nor the target system " + shown(targetCode, "target_crs_epsg_code") + " is ETRS89");
        return DATUM_W_NO_GLOBAL_FRAME;
    }
    return DATUM_OK;
}

}  // namespace datumshift
