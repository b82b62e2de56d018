// libtiff over bytes in memory, its messages caught per handle, and what both GeoTIFF grid readers
// take from a directory.
#include "formats/geotiff/tiff_bytes.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace datumshift {

namespace {

// Tags that libtiff does not know by name. On its own it reads them as anonymous fields (a 32-bit
// count, then the values), but a library loaded in the same process may have defined them for
// every handle through a tag extender (GDAL and libgeotiff do, for themselves): a 16-bit count
// then, or no count for a text. FieldValues asks libtiff how each is defined before reading it.
constexpr ttag_t kModelPixelScaleTag = 33550;
constexpr ttag_t kModelTiepointTag = 33922;
constexpr ttag_t kModelTransformationTag = 34264;
constexpr ttag_t kGeoKeyDirectoryTag = 34735;
constexpr ttag_t kGdalMetadataTag = 42112;
constexpr ttag_t kGdalNodataTag = 42113;

constexpr std::uint16_t kGtModelTypeGeoKey = 1024;
constexpr std::uint16_t kGtRasterTypeGeoKey = 1025;
constexpr std::uint16_t kGeodeticCrsGeoKey = 2048;
constexpr std::uint16_t kRasterPixelIsPoint = 2;
constexpr std::uint16_t kModelTypeGeographic = 2;
// A key with this value says the system is defined by the user, so it carries no EPSG code;
// SourceCode treats it like an absent key.
constexpr std::uint16_t kUserDefined = 32767;

// libtiff wants a full set of callbacks even for a handle opened for reading. This one reports
// that no bytes were written.
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }
// The bytes belong to the caller, so closing the handle has nothing to release and reports success
// with 0.
int CloseProc(thandle_t) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}
// Returning 1 marks the warning as handled, which keeps it from libtiff's global handler. Unlike
// errors, warnings are dropped without being recorded.
int WarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFreer {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// Replaces the five predefined XML entities in a single pass. The scan resumes after each replaced
// entity, so "&amp;lt;" becomes "&lt;" and is not decoded a second time. An ampersand that starts
// none of the five, as in "&#176;", is copied as it stands.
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
        // The name has to stand at the start or after white space, so a search for "name" passes
        // over the end of "nickname". It must also be followed by an equals sign; otherwise the
        // search goes on behind this match.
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
            // Once the name and its equals sign are found, a value without quotes or without a
            // closing quote ends the search: the attribute counts as absent and no later match is
            // tried.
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
TiffItems ParseMetadata(std::string_view xml) {
    TiffItems items;
    for (std::size_t at = 0; (at = xml.find("<Item", at)) != std::string_view::npos;) {
        const auto tagEnd = xml.find('>', at);
        if (tagEnd == std::string_view::npos) {
            // An unfinished tag ends the scan, as does a missing closing tag below. The items
            // collected up to that point are still returned.
            break;
        }
        // The 5 skips "<Item", leaving the attributes and, for an empty element, the final slash.
        const std::string_view tag = xml.substr(at + 5, tagEnd - at - 5);
        at = tagEnd + 1;
        TiffItem item;
        // An empty element has no closing tag. Searching for one would run into the next element
        // and take its markup as this item's value.
        if (!tag.empty() && tag.back() == '/') {
            // <Item name="..."/>: an empty value.
        } else {
            const auto close = xml.find("</Item>", at);
            if (close == std::string_view::npos) {
                break;
            }
            // Entities are decoded before trimming, and `at` then moves past the 7 characters of
            // "</Item>". Because it has moved on by now, the `continue` statements below drop an
            // item without stalling the loop.
            item.value = Trimmed(DecodeEntities(xml.substr(at, close - at)));
            at = close + 7;
        }
        const auto name = Attribute(tag, "name");
        if (!name) {
            continue;
        }
        item.name = *name;
        // An item without this attribute keeps the sample that TiffItem starts with. One whose
        // attribute is not a whole number from 0 to 65535, such as "2x" or "70000", is dropped
        // entirely, so its value cannot be credited to another band.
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

// The values of a field of an array type as libtiff holds them for this directory, and their
// count; nullopt when the directory has none or the field's definition gives no count.
struct Values {
    // Points into memory that libtiff owns for the current directory. It must not be freed, nor
    // used after another directory is read or the handle is closed.
    const void* data = nullptr;
    // Counted in elements of the field's type, not in bytes: six doubles give 6.
    std::uint32_t count = 0;
};
// TIFFGetField is variadic and writes through whatever pointers it is given, so their number and
// widths must match the field's definition. The branches choose the call from that definition, and
// the result is the same pair of pointer and count in each case. Callers still have to check the
// data type before casting `data` to numbers.
std::optional<Values> FieldValues(TIFF* tif, ttag_t tag) {
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    if (field == nullptr) {
        return std::nullopt;
    }
    void* data = nullptr;
    std::uint32_t count = 0;
    if (TIFFFieldPassCount(field) != 0) {
        // libtiff hands a 32-bit count only for fields defined as TIFF_VARIABLE2 (anonymous ones are).
        if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
            if (TIFFGetField(tif, tag, &count, &data) != 1) return std::nullopt;
        } else {
            // This definition writes 16 bits. Passing the 32-bit `count` instead would fill half
            // of it, and which half depends on the machine's byte order.
            std::uint16_t shortCount = 0;
            if (TIFFGetField(tif, tag, &shortCount, &data) != 1) return std::nullopt;
            count = shortCount;
        }
    } else if (TIFFFieldDataType(field) == TIFF_ASCII) {
        // A text without a count: libtiff ends what it read with a NUL.
        if (TIFFGetField(tif, tag, &data) != 1 || data == nullptr) return std::nullopt;
        // The NUL is counted too, so the result looks the same as for a text that came with its
        // count.
        count = static_cast<std::uint32_t>(std::strlen(static_cast<const char*>(data))) + 1;
    } else if (TIFFFieldReadCount(field) > 1) {
        // The definition itself fixes the number of values here, and libtiff hands back a pointer
        // to them.
        if (TIFFGetField(tif, tag, &data) != 1) return std::nullopt;
        count = static_cast<std::uint32_t>(TIFFFieldReadCount(field));
    } else {
        // A field defined with one value is handed back by value rather than as an array, so there
        // is no pointer to return.
        return std::nullopt;
    }
    if (data == nullptr) {
        return std::nullopt;
    }
    return Values{data, count};
}

// The text of an ASCII field of `count` bytes, up to its first NUL (libtiff's counts include the
// terminating one).
std::string_view Text(const char* data, std::uint32_t count) {
    // The search is bounded by `count`, so a text without a NUL is taken at its full length and
    // not read beyond it.
    const void* nul = std::memchr(data, '\0', count);
    return std::string_view(data, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - data) : count);
}

// The entries of the GeoKey directory: {key, location, count, value} each; empty when there is
// none or it is not of shorts.
std::span<const std::uint16_t> GeoKeyEntries(TIFF* tif) {
    const std::optional<Values> field = FieldValues(tif, kGeoKeyDirectoryTag);
    // The directory starts with a header of four shorts. With fewer than that, keys[3] below would
    // not exist.
    if (!field || field->count < 4 || TIFFFieldDataType(TIFFFindField(tif, kGeoKeyDirectoryTag, TIFF_ANY)) != TIFF_SHORT) {
        return {};
    }
    const auto* keys = static_cast<const std::uint16_t*>(field->data);
    // The header's fourth short states the number of keys, but the field may hold fewer. With 12
    // shorts and a stated 5 keys, (12 - 4) / 4 = 2 entries are used, which keeps the span inside
    // the field.
    const std::uint32_t n = std::min<std::uint32_t>(keys[3], (field->count - 4) / 4);
    return std::span<const std::uint16_t>(keys + 4, std::size_t{n} * 4);
}

// One sample of a decoded buffer, as a double.
double SampleAt(const unsigned char* p, std::uint16_t format, std::uint16_t bits) {
    switch (bits) {
        case 8:
            // The format decides the sign: a byte of 0xFF is -1 as a signed sample and 255 as an
            // unsigned one.
            return format == SAMPLEFORMAT_INT ? static_cast<double>(static_cast<std::int8_t>(*p)) : *p;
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
        // In a raster that ReadTiffRaster accepted this is Float64, because 64 bits are admitted
        // there for floating point samples alone.
        default: {
            double v;
            std::memcpy(&v, p, 8);
            return v;
        }
    }
}

}  // namespace

bool HasTiffSignature(std::span<const unsigned char> bytes) {
    if (bytes.size() < 4) {
        return false;
    }
    const unsigned char* b = bytes.data();
    // The first two letters give the byte order, which decides where the low byte of the version
    // stands: "II" is little-endian, "MM" big-endian. Version 42 is classic TIFF and 43 is
    // BigTIFF.
    return (b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
           (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43));
}

// Changes A to Z and nothing else, whatever the locale, so bytes of UTF-8 text pass through
// unaltered.
std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Returns the first item with exactly this sample whose name matches without regard to ASCII case,
// or null. The pointer leads into `items` and is good as long as that container is neither changed
// nor destroyed.
const TiffItem* FindTiffItem(const TiffItems& items, std::string_view name, int sample) {
    const std::string wanted = LowerAscii(name);
    for (const TiffItem& item : items) {
        if (item.sample == sample && LowerAscii(item.name) == wanted) {
            return &item;
        }
    }
    return nullptr;
}

// Takes "4258" as well as "EPSG:4258" in any case, and returns 0 for a text that is not such a
// code. The prefix is removed only if something follows it, so a bare "EPSG:" fails at its first
// letter.
std::int32_t TiffEpsgCode(std::string_view text) {
    if (text.size() > 5 && LowerAscii(text.substr(0, 5)) == "epsg:") {
        text.remove_prefix(5);
    }
    // Nine digits make at most 999999999, which fits a signed 32-bit integer, so the sum below
    // cannot overflow.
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

std::string EpsgText(std::int32_t code) { return code > 0 ? "EPSG:" + std::to_string(code) : std::string(); }

// The overloads take std::int64_t and double, so an unsigned 64-bit argument would be ambiguous.
// That is why the callers convert their integers explicitly.
std::string TiffNumber(std::int64_t value) { return std::to_string(value); }
// std::to_chars gives the shortest text that reads back as the same double, independent of the
// locale. That needs 24 characters at most, so the buffer suffices. No NUL is written, hence the
// length taken from end.ptr.
std::string TiffNumber(double value) {
    char text[40];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

// --- the handle -----------------------------------------------------------------------------------

tmsize_t TiffBytes::ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    // SeekProc allows a position beyond the end. Without this test the subtraction below would
    // wrap to a huge length; instead such a read returns 0 bytes, as at the end of a file.
    if (size <= 0 || file->position >= file->bytes.size()) {
        return 0;
    }
    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), file->bytes.size() - file->position);
    std::memcpy(buffer, file->bytes.data() + file->position, n);
    file->position += n;
    return static_cast<tmsize_t>(n);
}

toff_t TiffBytes::SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    std::uint64_t base = 0;
    // For any other `whence`, SEEK_SET among them, the base stays 0 and the offset is absolute.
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

toff_t TiffBytes::SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }

// Gives libtiff the caller's own bytes instead of a copy, which is why UnmapProc has nothing to
// do. The interface asks for a pointer to non-const, hence the cast; the handle is opened with
// mode "r".
int TiffBytes::MapProc(thandle_t handle, void** base, toff_t* size) {
    auto* file = static_cast<MemoryFile*>(handle);
    *base = const_cast<unsigned char*>(file->bytes.data());
    *size = file->bytes.size();
    return 1;
}

int TiffBytes::ErrorHandler(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* file = static_cast<MemoryFile*>(user);
    // The first message is kept, since later ones are often just consequences of it. Next clears
    // it, which makes room for a new one.
    if (file != nullptr && file->firstError.empty()) {
        char text[512];
        // A message longer than the buffer is cut to 511 characters and still ends with a NUL.
        std::vsnprintf(text, sizeof text, format, args);
        file->firstError = text;
        if (module != nullptr && *module != '\0') {
            file->firstError = std::string(module) + ": " + file->firstError;
        }
    }
    return 1;  // handled: nothing reaches libtiff's global handler, nothing is printed
}

TiffBytes::~TiffBytes() {
    // Null when Open was not called or failed. The members still exist while this body runs, which
    // the callbacks need because libtiff holds the address of file_.
    if (tif_ != nullptr) {
        TIFFClose(tif_);
    }
}

bool TiffBytes::Open(std::span<const unsigned char> bytes, std::string& why) {
    if (!HasTiffSignature(bytes)) {
        why = "the file does not start as a TIFF file does";
        return false;
    }
    // The span is stored without copying, so the caller's bytes have to stay alive and unchanged
    // as long as this handle is in use.
    file_.bytes = bytes;
    // The options are needed just for the open call, because libtiff copies the handlers and
    // limits into the handle. They are freed on each way out of this function.
    std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
    if (options == nullptr) {
        why = "libtiff could not allocate its options";
        return false;
    }
    // From here libtiff holds the address of file_, both for messages and as the handle of the
    // callbacks. This object must therefore stay in place while the handle is open.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), ErrorHandler, &file_);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), WarningHandler, &file_);
    // 256 << 20 is 268435456 bytes (256 MiB), the most that libtiff may request in one allocation.
    // A directory that asks for more makes libtiff report an error.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(256) << 20);
    tif_ = TIFFClientOpenExt("grid", "r", &file_, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                             UnmapProc, options.get());
    if (tif_ == nullptr) {
        why = "libtiff cannot read the file" + (file_.firstError.empty() ? std::string() : ": " + file_.firstError);
        return false;
    }
    return true;
}

// Moves to the next directory, which all the other readers of this handle then refer to; pointers
// got through FieldValues before are stale afterwards. The result is false both after the last
// directory and on an error, and the recorded message tells the two apart.
bool TiffBytes::Next() {
    // Only what libtiff says while reading the next directory decides whether it failed.
    file_.firstError.clear();
    return TIFFReadDirectory(tif_) == 1;
}

TiffItems TiffBytes::Items() const {
    if (const std::optional<Values> xml = FieldValues(tif_, kGdalMetadataTag)) {
        return ParseMetadata(Text(static_cast<const char*>(xml->data), xml->count));
    }
    return {};
}

bool TiffBytes::IsSubsidiary() const {
    std::uint32_t subfileType = 0;
    // Any bit set counts: a reduced copy of another image (1), a page of several (2) or a
    // transparency mask (4). A directory without the tag is a full image of its own.
    return TIFFGetField(tif_, TIFFTAG_SUBFILETYPE, &subfileType) == 1 && subfileType != 0;
}

std::optional<std::uint16_t> TiffBytes::ShortGeoKey(std::uint16_t key) const {
    const std::span<const std::uint16_t> entries = GeoKeyEntries(tif_);
    for (std::size_t k = 0; k + 4 <= entries.size(); k += 4) {
        // A value held in another tag (location not 0) is none of the short keys.
        if (entries[k] == key && entries[k + 1] == 0 && entries[k + 2] == 1) {
            return entries[k + 3];
        }
    }
    return std::nullopt;
}

// The metadata item takes precedence. If it is missing or holds no readable code, the GeoKey is
// asked, and 0 means that neither names a system.
std::int32_t TiffBytes::SourceCode(const TiffItems& items) const {
    if (const TiffItem* item = FindTiffItem(items, "source_crs_epsg_code")) {
        if (const std::int32_t code = TiffEpsgCode(item->value); code > 0) {
            return code;
        }
    }
    const std::optional<std::uint16_t> key = ShortGeoKey(kGeodeticCrsGeoKey);
    return key && *key != kUserDefined ? *key : 0;
}

// --- the raster -------------------------------------------------------------------------------------

bool TiffRaster::IsNoData(double raw) const {
    // NaN compares unequal to everything, itself included, so a nodata value of NaN needs its own
    // test. Without a nodata value no sample is treated as missing.
    return nodata && (raw == *nodata || (std::isnan(*nodata) && std::isnan(raw)));
}

// Collects the layout of the current directory and refuses what the later steps cannot handle; no
// samples are decoded here. It has to succeed before ReadTiffNodes and DecodeTiffSamples, which
// rely on its limits. On failure `raster` may be partly filled, and `why` holds a clause that
// refers to the image as "it".
bool ReadTiffRaster(const TiffBytes& tiff, TiffRaster& raster, std::string& why) {
    TIFF* tif = tiff.Handle();
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t predictor = PREDICTOR_NONE;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &raster.width) != 1 ||
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &raster.height) != 1) {
        why = "it has no image width or length";
        return false;
    }
    // For absent tags libtiff supplies TIFF's defaults: one sample per pixel, one bit, unsigned
    // integer. An image that does not state its bits is therefore refused below as having 1-bit
    // samples.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &raster.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &raster.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &raster.format);
    if (TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression) == 1 && compression != COMPRESSION_NONE) {
        // Only a codec knows the tag: asked without one, libtiff complains.
        TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    raster.separate = planar == PLANARCONFIG_SEPARATE;
    const std::string size = TiffNumber(std::int64_t{raster.width}) + " x " + TiffNumber(std::int64_t{raster.height});
    if (raster.width < 2 || raster.height < 2) {
        why = "it is " + size + " nodes; a grid needs at least 2 x 2";
        return false;
    }
    // The limit is 2147483647 nodes: 46340 x 46340 (2147395600) still fits, 46341 x 46341 does
    // not.
    if (raster.Nodes() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        why = "its " + size + " nodes exceed a 32-bit count";
        return false;
    }
    if (orientation != ORIENTATION_TOPLEFT) {
        why = "its Orientation is " + TiffNumber(std::int64_t{orientation}) + "; only 1 (rows from the top) is read";
        return false;
    }
    // DEFLATE has two tag values in use, the registered one and an older one. libtiff decodes both
    // the same way.
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_LZW && compression != COMPRESSION_ADOBE_DEFLATE &&
        compression != COMPRESSION_DEFLATE) {
        why = "its Compression is " + TiffNumber(std::int64_t{compression}) + "; none, LZW and DEFLATE are read";
        return false;
    }
    if (compression != COMPRESSION_NONE && (predictor < PREDICTOR_NONE || predictor > PREDICTOR_FLOATINGPOINT)) {
        why = "its Predictor is " + TiffNumber(std::int64_t{predictor}) + "; 1, 2 and 3 are read";
        return false;
    }
    // 64 bits are accepted for floating point alone. SampleAt reads eight bytes as a double, so a
    // 64-bit integer let through here would come out as a meaningless number.
    const bool floating = raster.format == SAMPLEFORMAT_IEEEFP && (raster.bits == 32 || raster.bits == 64);
    const bool integer = (raster.format == SAMPLEFORMAT_INT || raster.format == SAMPLEFORMAT_UINT) &&
                         (raster.bits == 8 || raster.bits == 16 || raster.bits == 32);
    if (!floating && !integer) {
        why = "its samples are format " + TiffNumber(std::int64_t{raster.format}) + " of " +
              TiffNumber(std::int64_t{raster.bits}) + " bits; Float32, Float64 and 8/16/32-bit integers are read";
        return false;
    }
    if (const std::optional<Values> text = FieldValues(tif, kGdalNodataTag)) {
        const std::string value = Trimmed(Text(static_cast<const char*>(text->data), text->count));
        // A text of "nan" in any case is set directly. A blank text leaves the raster without a
        // nodata value, and anything else must be a number to its last character, or the file is
        // refused.
        if (LowerAscii(value) == "nan") {
            raster.nodata = std::numeric_limits<double>::quiet_NaN();
        } else if (!value.empty()) {
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0') {
                why = "its GDAL_NODATA is \"" + value + "\", not a number";
                return false;
            }
            raster.nodata = v;
        }
    }
    return true;
}

// Charges the `decoded` bytes of one image to a budget that the caller passes again for the next
// one, so the sum is limited and not just each image. With 100 MB left, an image of 60 MB passes
// and leaves 40 MB, and a second of 50 MB is refused. A refusal leaves the budget as it was.
bool TakeDecodedBytes(const TiffBytes& tiff, const TiffRaster& raster, std::uint64_t decoded, std::uint64_t& budget,
                      std::string& why) {
    const std::uint64_t fileBytes = tiff.Size();
    if (decoded > budget || decoded > fileBytes * kMaxGeoTiffExpansion) {
        why = TiffNumber(std::int64_t{raster.width}) + " x " + TiffNumber(std::int64_t{raster.height}) + " nodes need " +
              TiffNumber(static_cast<std::int64_t>(decoded)) + " bytes decoded, beyond the reader's limit (" +
              TiffNumber(static_cast<std::int64_t>(kMaxGeoTiffExpansion)) + " times the file's " +
              TiffNumber(static_cast<std::int64_t>(fileBytes)) + " bytes, at most 1 GiB for the whole file)";
        return false;
    }
    budget -= decoded;
    return true;
}

// Turns the tie point and pixel scale into the position of the north-west node and the spacings,
// all in degrees. It needs the raster's size to work out the opposite corner for the range check.
bool ReadTiffNodes(const TiffBytes& tiff, const TiffRaster& raster, TiffNodes& nodes, std::string& why) {
    TIFF* tif = tiff.Handle();
    // The presence of the tag is enough to refuse, even next to a tie point and scale, because a
    // transformation may rotate or shear the grid.
    if (FieldValues(tif, kModelTransformationTag)) {
        why = "it is georeferenced by a ModelTransformationTag; a tie point and pixel scale are read";
        return false;
    }
    const std::optional<Values> scaleField = FieldValues(tif, kModelPixelScaleTag);
    if (!scaleField || scaleField->count < 2 ||
        TIFFFieldDataType(TIFFFindField(tif, kModelPixelScaleTag, TIFF_ANY)) != TIFF_DOUBLE) {
        why = "it has no ModelPixelScaleTag of doubles";
        return false;
    }
    const auto* scale = static_cast<const double*>(scaleField->data);
    // The scale is stored as x, y, so longitude comes first. Both spacings are positive although
    // the rows run southwards; the sign is applied where `north` is computed.
    nodes.dLon = scale[0];
    nodes.dLat = scale[1];
    const std::optional<Values> tieField = FieldValues(tif, kModelTiepointTag);
    if (!tieField || tieField->count < 6 ||
        TIFFFieldDataType(TIFFFindField(tif, kModelTiepointTag, TIFF_ANY)) != TIFF_DOUBLE) {
        why = "it has no ModelTiepointTag of six doubles";
        return false;
    }
    // The six values are column, row and layer in the image, then longitude, latitude and height
    // of that point. Further tie points, if there are any, are ignored.
    const auto* tie = static_cast<const double*>(tieField->data);
    if (!(std::isfinite(nodes.dLon) && nodes.dLon > 0.0 && std::isfinite(nodes.dLat) && nodes.dLat > 0.0)) {
        why = "the pixel scale (" + TiffNumber(nodes.dLon) + ", " + TiffNumber(nodes.dLat) +
              ") is not two finite positive spacings";
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(tie[i])) {
            why = "the tie point holds a value that is not finite";
            return false;
        }
    }
    // PixelIsArea when the raster type is absent.
    const std::optional<std::uint16_t> rasterType = tiff.ShortGeoKey(kGtRasterTypeGeoKey);
    const bool pixelIsPoint = rasterType && *rasterType == kRasterPixelIsPoint;
    if (const std::optional<std::uint16_t> model = tiff.ShortGeoKey(kGtModelTypeGeoKey);
        model && *model != kModelTypeGeographic) {
        why = "its GTModelTypeGeoKey is " + TiffNumber(std::int64_t{*model}) +
              ", not 2 (geographic): grids are laid out in latitude and longitude";
        return false;
    }
    // Nodes lie at pixel centres. With PixelIsArea the tie point refers to pixel corners, so the
    // first node is half a spacing further in. A tie of (0, 0) to 5 E, 55 N with spacings of 0.5
    // puts the first node at 5.25 E, 54.75 N; with PixelIsPoint it stays at 5 E, 55 N. A tie to
    // another pixel is carried back to column 0 and row 0 by tie[0] and tie[1].
    const double half = pixelIsPoint ? 0.0 : 0.5;
    nodes.west = tie[3] + (half - tie[0]) * nodes.dLon;
    nodes.north = tie[4] - (half - tie[1]) * nodes.dLat;
    const double east = nodes.East(raster);
    const double south = nodes.South(raster);
    // The 1e-9 degrees absorb rounding when a grid ends exactly at a pole. Longitudes may pass 180
    // degrees, so a grid across the antimeridian can run from 170 to 190. Written as a negated
    // condition, the test also refuses NaN.
    if (!(south >= -90.0 - 1e-9 && nodes.north <= 90.0 + 1e-9 && nodes.west >= -540.0 && east <= 540.0)) {
        why = "its nodes span latitude " + TiffNumber(south) + " to " + TiffNumber(nodes.north) + " and longitude " +
              TiffNumber(nodes.west) + " to " + TiffNumber(east) + " degrees, outside the earth";
        return false;
    }
    return true;
}

// A band that is not described is no error: the result is true with `sample` at -1, and the caller
// decides whether it can do without. `name` has to be in lower case, since only the file's text is
// lowered before comparing.
bool FindTiffBand(const TiffItems& items, const TiffRaster& raster, std::string_view name, int& sample,
                  std::string& why) {
    sample = -1;
    for (const TiffItem& item : items) {
        if (item.sample < 0 || LowerAscii(item.name) != "description" || LowerAscii(item.value) != name) {
            continue;
        }
        if (item.sample >= raster.samples) {
            why = "the band " + std::string(name) + " is sample " + TiffNumber(std::int64_t{item.sample}) +
                  ", but the image has " + TiffNumber(std::int64_t{raster.samples}) + " samples per pixel";
            return false;
        }
        // Repeating the description for the same sample is harmless. Two different samples under
        // one name are refused, because nothing says which of them is meant.
        if (sample >= 0 && sample != item.sample) {
            why = "two samples (" + TiffNumber(std::int64_t{sample}) + " and " + TiffNumber(std::int64_t{item.sample}) +
                  ") are described as " + std::string(name);
            return false;
        }
        sample = item.sample;
    }
    return true;
}

bool ReadTiffScale(const TiffItems& items, int sample, std::string_view band, double& scale, double& offset,
                   std::string& why) {
    // Reads one optional number. A missing item returns true and leaves `value` alone, so the
    // defaults have to be set before the calls below. On false, `value` may already hold the
    // rejected number.
    const auto number = [&](std::string_view name, double& value) {
        const TiffItem* item = FindTiffItem(items, name, sample);
        if (item == nullptr) {
            return true;
        }
        char* end = nullptr;
        value = std::strtod(item->value.c_str(), &end);
        if (end == item->value.c_str() || *end != '\0' || !std::isfinite(value)) {
            why = "the " + std::string(name) + " of band " + std::string(band) + " is \"" + item->value +
                  "\", not a finite number";
            return false;
        }
        return true;
    };
    scale = 1.0;
    offset = 0.0;
    if (!number("SCALE", scale) || !number("OFFSET", offset)) {
        return false;
    }
    // A scale of 0 would turn all samples of the band into the same offset and lose the data.
    if (scale == 0.0) {
        why = "the SCALE of band " + std::string(band) + " is 0";
        return false;
    }
    return true;
}

// Decodes the image block by block and copies the wanted samples into `values`, one width x height
// plane for each entry of `samples`, in their order. The caller must have sized `values` to
// samples.size() * height * width. An entry of -1 leaves its plane untouched, so what the caller
// put there remains. Rows and columns keep the file's order, from the north and from the west.
bool DecodeTiffSamples(const TiffBytes& tiff, const TiffRaster& raster, std::span<const int> samples,
                       std::uint64_t budget, std::vector<double>& values, std::string& why) {
    TIFF* tif = tiff.Handle();
    const std::uint32_t width = raster.width;
    const std::uint32_t height = raster.height;
    const std::uint64_t bytesPerSample = raster.bits / 8u;
    const bool tiled = TIFFIsTiled(tif) != 0;
    const std::string kind = tiled ? "tile" : "strip";
    std::uint32_t blockWidth = width;
    std::uint32_t blockHeight = 0;
    if (tiled) {
        if (TIFFGetField(tif, TIFFTAG_TILEWIDTH, &blockWidth) != 1 ||
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &blockHeight) != 1 || blockWidth == 0 || blockHeight == 0) {
            why = "its tile size is missing or zero";
            return false;
        }
    } else {
        if (TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &blockHeight) != 1 || blockHeight == 0) {
            why = "its RowsPerStrip is zero";
            return false;
        }
        // The default for an absent tag is the largest 32-bit number, meaning a single strip.
        // Cutting it to the image height keeps the block size computed below from being based on
        // rows that do not exist.
        blockHeight = std::min(blockHeight, height);
    }
    // With separate planes a block holds one sample per pixel, otherwise all of them interleaved.
    const std::uint64_t perPixel = raster.separate ? 1 : raster.samples;
    // A 256 x 256 tile of four interleaved Float32 samples takes 256 * 256 * 4 * 4 = 1048576
    // bytes.
    const std::uint64_t blockBytes = std::uint64_t{blockWidth} * blockHeight * perPixel * bytesPerSample;
    const std::uint64_t fileBytes = tiff.Size();
    if (blockBytes > budget || blockBytes > fileBytes * kMaxGeoTiffExpansion) {
        why = "a " + kind + " of " + TiffNumber(std::int64_t{blockWidth}) + " x " + TiffNumber(std::int64_t{blockHeight}) +
              " pixels decodes to " + TiffNumber(static_cast<std::int64_t>(blockBytes)) + " bytes, more than this " +
              TiffNumber(static_cast<std::int64_t>(fileBytes)) + "-byte file can hold (the limit is " +
              TiffNumber(static_cast<std::int64_t>(kMaxGeoTiffExpansion)) + " times its length, at most 1 GiB)";
        return false;
    }
    // Rounded up, so that a partial block at the edge counts: 100 rows in strips of 16 give (100 +
    // 15) / 16 = 7 strips.
    const std::uint64_t blockRows = (std::uint64_t{height} + blockHeight - 1) / blockHeight;
    const std::uint64_t blockColumns = (std::uint64_t{width} + blockWidth - 1) / blockWidth;
    const std::uint64_t planes = raster.separate ? raster.samples : 1;
    const std::uint64_t blocks = blockRows * blockColumns * planes;
    const std::uint64_t declared = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    // More blocks than needed are tolerated and ignored. Since the declared number is a 32-bit
    // count, passing this test also means that the index `k` below fits its cast.
    if (declared < blocks) {
        why = "it declares " + TiffNumber(static_cast<std::int64_t>(declared)) + " " + kind + "s where its size needs " +
              TiffNumber(static_cast<std::int64_t>(blocks));
        return false;
    }
    // Every block's bytes must lie in the file before anything is decoded.
    for (std::uint64_t k = 0; k < blocks; ++k) {
        const auto strile = static_cast<std::uint32_t>(k);
        const std::uint64_t offset = TIFFGetStrileOffset(tif, strile);
        const std::uint64_t length = TIFFGetStrileByteCount(tif, strile);
        // The length is tested first so that the subtraction cannot wrap, and offset + length is
        // not formed because it could overflow. In a file of 1000 bytes, a block of 200 may start
        // at 800 at the latest; an offset of 900 is refused.
        if (length > fileBytes || offset > fileBytes - length) {
            why = kind + " " + TiffNumber(static_cast<std::int64_t>(k)) + " (" +
                  TiffNumber(static_cast<std::int64_t>(length)) + " bytes at offset " +
                  TiffNumber(static_cast<std::int64_t>(offset)) + ") runs past the end of the file (" +
                  TiffNumber(static_cast<std::int64_t>(fileBytes)) + " bytes)";
            return false;
        }
    }
    // One buffer serves all blocks in turn, so the samples must be copied out before the next
    // block is read.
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
                    got = TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, p), block.data(),
                                              static_cast<tmsize_t>(blockBytes));
                } else {
                    // The last strip holds just the rows that remain, for instance 4 of 16 for an
                    // image of 100 rows. Tiles are padded to their full size at the edges, so they
                    // keep blockHeight.
                    rowsHere = std::min<std::uint64_t>(blockHeight, height - y);
                    got = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, p), block.data(),
                                               static_cast<tmsize_t>(blockBytes));
                }
                // The bytes up to the last pixel of this block's last row that lies in the image;
                // padding after it may be missing. For a one-sample image 100 pixels wide in 64 x
                // 64 tiles, the second column starts at x = 64 and has 36 real pixels, so 63 * 64
                // + 36 = 4068 of 4096 samples are needed.
                const std::uint64_t needed = (rowsHere - 1) * blockWidth * perPixel * bytesPerSample +
                                             std::min<std::uint64_t>(blockWidth, width - x) * perPixel * bytesPerSample;
                // libtiff returns -1 on failure. A short result is refused as well, since the rest
                // of the buffer would still hold samples of an earlier block.
                if (got < 0 || static_cast<std::uint64_t>(got) < needed) {
                    why = kind + " at row " + TiffNumber(std::int64_t{y}) + ", column " + TiffNumber(std::int64_t{x}) +
                          " cannot be decoded" + (tiff.Failure().empty() ? std::string() : " (" + tiff.Failure() + ")");
                    return false;
                }
                for (std::size_t b = 0; b < samples.size(); ++b) {
                    const int sample = samples[b];
                    // Skips bands that were not found and, with separate planes, those stored in
                    // another plane than the one just decoded.
                    if (sample < 0 || (raster.separate && static_cast<std::uint64_t>(sample) != plane)) {
                        continue;
                    }
                    const std::uint64_t within = raster.separate ? 0 : static_cast<std::uint64_t>(sample);
                    // The bounds on height and width leave out the padding of tiles at the bottom
                    // and right edges, which would otherwise spill into the following rows or
                    // planes of `values`.
                    for (std::uint64_t r = 0; r < rowsHere && y + r < height; ++r) {
                        for (std::uint64_t c = 0; c < blockWidth && x + c < width; ++c) {
                            // Rows in the buffer are blockWidth pixels apart, even where the image
                            // ends sooner. In a 64-wide tile with four interleaved Float32
                            // samples, sample 1 at row 2, column 3 lies at ((2 * 64 + 3) * 4 + 1)
                            // * 4 = byte 2100.
                            const unsigned char* at =
                                block.data() + ((r * blockWidth + c) * perPixel + within) * bytesPerSample;
                            // For an image 4 wide and 3 high, the second wanted band (b = 1) has
                            // its last node, row 2 and column 3, at (1 * 3 + 2) * 4 + 3 = 23, the
                            // last of 24 values. The sample is stored raw; scale, offset and
                            // nodata are not applied here.
                            values[(b * height + y + r) * width + x + c] = SampleAt(at, raster.format, raster.bits);
                        }
                    }
                }
            }
        }
    }
    return true;
}

}  // namespace datumshift
