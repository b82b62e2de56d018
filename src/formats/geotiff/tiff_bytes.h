#pragma once

// libtiff over bytes in memory, for the GeoTIFF grid readers (offset grids and geoids): opening
// with per-handle message handlers that print nothing, walking the image directories, the
// GDAL_METADATA items, GeoKeys, the raster layout and its georeferencing, decoding strips or
// tiles (none, DEFLATE or LZW with predictors 1-3) into doubles, and the limits against
// decompression bombs. Every refusal is a sentence without the grid's number; the readers put
// "grid N: " before it.

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace datumshift {

// Limits of the readers: the decoded samples of all directories together, and their size against
// the file's length (no compression that is read expands further: a larger claim is a
// decompression bomb), and the number of image directories.
inline constexpr std::uint64_t kMaxGeoTiffDecodedBytes = std::uint64_t{1} << 30;  // 1 GiB
inline constexpr std::uint64_t kMaxGeoTiffExpansion = 4096;
inline constexpr std::int32_t kMaxGeoTiffDirectories = 65536;

// True when `bytes` start as a TIFF file does: "II*\0" or "MM\0*", or BigTIFF's "II+\0" / "MM\0+".
bool HasTiffSignature(std::span<const unsigned char> bytes);

// One <Item> of a GDAL_METADATA text.
struct TiffItem {
    std::string name;
    int sample = -1;  // -1 for an item of the whole image
    std::string role;
    std::string value;
};
using TiffItems = std::vector<TiffItem>;

// The item `name` (ASCII case ignored) of the whole image (sample -1) or of one sample; null when
// there is none.
const TiffItem* FindTiffItem(const TiffItems& items, std::string_view name, int sample = -1);

// `text` with ASCII capitals made small.
std::string LowerAscii(std::string_view text);

// An EPSG code from an item's text ("4258", or "EPSG:4258"); 0 when it is none.
std::int32_t TiffEpsgCode(std::string_view text);

// "EPSG:<code>", or empty for 0.
std::string EpsgText(std::int32_t code);

// Shortest-round-trip texts of numbers for the readers' sentences.
std::string TiffNumber(double value);
std::string TiffNumber(std::int64_t value);

// An open TIFF over bytes that outlive it; neither copied nor moved (libtiff's handlers hold its
// address).
class TiffBytes {
public:
    TiffBytes() = default;
    TiffBytes(const TiffBytes&) = delete;
    TiffBytes& operator=(const TiffBytes&) = delete;
    ~TiffBytes();

    // Opens the bytes at their first directory; false with `why` set.
    bool Open(std::span<const unsigned char> bytes, std::string& why);
    // Moves to the next directory: false at the end of the chain, or with Failure() set when it
    // cannot be read.
    bool Next();
    // libtiff's first message since the last Next (or Open), empty for none.
    const std::string& Failure() const { return file_.firstError; }

    TIFF* Handle() const { return tif_; }
    std::uint64_t Size() const { return file_.bytes.size(); }

    // The current directory's GDAL_METADATA items.
    TiffItems Items() const;
    // True for a reduced-resolution image or a mask (NewSubfileType other than 0): not a grid.
    bool IsSubsidiary() const;
    // The value of a short GeoKey held in the key directory itself; nullopt when absent.
    std::optional<std::uint16_t> ShortGeoKey(std::uint16_t key) const;
    // The EPSG code of the source system: the source_crs_epsg_code item, else the
    // GeodeticCRSGeoKey; 0 for none.
    std::int32_t SourceCode(const TiffItems& items) const;

private:
    struct MemoryFile {
        std::span<const unsigned char> bytes;
        std::uint64_t position = 0;
        std::string firstError;  // libtiff's first error message of this handle
    };
    static tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size);
    static toff_t SeekProc(thandle_t handle, toff_t offset, int whence);
    static toff_t SizeProc(thandle_t handle);
    static int MapProc(thandle_t handle, void** base, toff_t* size);
    static int ErrorHandler(TIFF*, void* user, const char* module, const char* format, va_list args);

    MemoryFile file_;
    TIFF* tif_ = nullptr;
};

// The layout of the current directory's raster.
struct TiffRaster {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 0;
    std::uint16_t bits = 0;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    bool separate = false;          // PlanarConfiguration separate
    std::optional<double> nodata;   // GDAL_NODATA, the raw value (NaN for "nan")

    std::uint64_t Nodes() const { return std::uint64_t{width} * height; }
    // True when `raw` is the nodata value.
    bool IsNoData(double raw) const;
};

// Reads and checks the current directory's layout: at least 2 x 2 pixels, rows from the top, a
// compression, predictor and sample format that are read, a nodata value that is a number.
bool ReadTiffRaster(const TiffBytes& tiff, TiffRaster& raster, std::string& why);

// Takes `decoded` bytes from the budget of the whole file; false with the sentence when they
// exceed it or kMaxGeoTiffExpansion times the file's length.
bool TakeDecodedBytes(const TiffBytes& tiff, const TiffRaster& raster, std::uint64_t decoded, std::uint64_t& budget,
                      std::string& why);

// Where the nodes lie, in degrees: node (column c, row r), row 0 the northern row, at longitude
// west + c * dLon and latitude north - r * dLat.
struct TiffNodes {
    double west = 0.0;
    double north = 0.0;
    double dLon = 0.0;
    double dLat = 0.0;
    double East(const TiffRaster& raster) const { return west + (raster.width - 1.0) * dLon; }
    double South(const TiffRaster& raster) const { return north - (raster.height - 1.0) * dLat; }
};

// The georeferencing: tie point and pixel scale (no ModelTransformationTag), PixelIsPoint or
// PixelIsArea (the default; nodes half a cell in), a geographic model, nodes on the earth.
bool ReadTiffNodes(const TiffBytes& tiff, const TiffRaster& raster, TiffNodes& nodes, std::string& why);

// The sample described (DESCRIPTION item) as `name`: -1 when none is, false with the sentence
// when two are or the sample is beyond the pixel's.
bool FindTiffBand(const TiffItems& items, const TiffRaster& raster, std::string_view name, int& sample,
                  std::string& why);

// The SCALE and OFFSET items of a sample (1 and 0 when absent); false with the sentence when one
// is not a finite number or the scale is 0. `band` names it in the sentence.
bool ReadTiffScale(const TiffItems& items, int sample, std::string_view band, double& scale, double& offset,
                   std::string& why);

// Decodes the samples listed (entries -1 are skipped) into `values`, band-major: entry k's node
// (row, column) at (k * height + row) * width + column, rows from the north. `values` must hold
// samples.size() * width * height doubles. Each strip or tile must lie in the file, and one
// block's decoded size counts against the budget as TakeDecodedBytes does.
bool DecodeTiffSamples(const TiffBytes& tiff, const TiffRaster& raster, std::span<const int> samples,
                       std::uint64_t budget, std::vector<double>& values, std::string& why);

}  // namespace datumshift
