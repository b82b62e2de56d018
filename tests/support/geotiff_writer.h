#pragma once

// A small GeoTIFF offset-grid writer for tests and fuzz seeds, on libtiff: the layouts the reader
// must take (tiles or strips, separate or contiguous planes, none/DEFLATE/LZW with a predictor,
// Float32/Float64/Int16 samples with scale and offset, PixelIsPoint/PixelIsArea, nodata, BigTIFF,
// big-endian, several grids with names and parents), and real NTv2 files converted to it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace datumshift::test {

struct TiffBand {
    std::string description;    // DESCRIPTION item; empty writes none
    std::string unit;           // UNITTYPE item; empty writes none
    std::string positiveValue;  // positive_value item; empty writes none
    double scale = 1.0;         // SCALE/OFFSET items, written when not 1 and 0
    double offset = 0.0;
    // width × height values, row 0 the northern row, each row west to east, in the band's unit;
    // NaN for a node without data (written as the file's nodata value).
    std::vector<double> values;
};

struct TiffGrid {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double west = 0.0;   // longitude of the western nodes, degrees
    double north = 0.0;  // latitude of the northern nodes, degrees
    double dLon = 0.0;   // node spacings, degrees
    double dLat = 0.0;
    std::vector<TiffBand> bands;
    std::string name;    // grid_name; empty writes none
    std::string parent;  // parent_grid_name; empty writes none
};

enum class TiffSample { Float32, Float64, Int16 };

struct TiffLayout {
    bool tiled = true;
    std::uint32_t tile = 16;          // tile width and height (a multiple of 16)
    std::uint32_t rowsPerStrip = 3;   // for strips
    bool separate = true;             // PlanarConfiguration separate, else contiguous
    std::uint16_t compression = 8;    // 1 none, 5 LZW, 8 DEFLATE
    std::uint16_t predictor = 1;      // 1, 2 (integers) or 3 (floating point)
    TiffSample sample = TiffSample::Float32;
    bool pixelIsPoint = true;         // else PixelIsArea, the tie point on the cell corner
    std::string nodata;               // GDAL_NODATA (the raw value); empty writes none
    bool bigTiff = false;
    bool bigEndian = false;
};

struct TiffGridFile {
    std::vector<TiffGrid> grids;
    TiffLayout layout;
    std::string type = "HORIZONTAL_OFFSET";
    int sourceCode = 4258;       // written as the GeodeticCRSGeoKey, or the item (below); 0 for none
    bool sourceAsItem = false;   // source_crs_epsg_code instead of the GeoKey
    int targetCode = 0;          // target_crs_epsg_code; 0 writes none
};

// Writes the file; an empty string, or what went wrong.
std::string WriteGeoTiff(const std::string& path, const TiffGridFile& file);

// The bytes of the file (written through a temporary file); empty when it could not be written.
std::vector<unsigned char> GeoTiffBytes(const TiffGridFile& file);

// An NTv2 (.gsb, little-endian, arc-seconds) file as a GeoTIFF grid, decoded here: one grid per
// sub-grid with its name and parent, the bands latitude_offset, longitude_offset (positive east)
// and the two accuracies in arc-seconds, PixelIsPoint, tiled and DEFLATE-compressed; the systems
// given as EPSG codes. `ok` false when the file cannot be read.
TiffGridFile GeoTiffFromGsb(const std::string& gsbPath, int sourceCode, int targetCode, bool& ok);

// A geoid grid of width x height nodes from (west, north), spacings in degrees, its band
// geoid_undulation in metres holding n(latitude, longitude) at each node.
TiffGrid GeoidTiffGrid(double west, double north, double dLon, double dLat, std::uint32_t width, std::uint32_t height,
                       const std::function<double(double, double)>& n);

// A file of TYPE VERTICAL_OFFSET_GEOGRAPHIC_TO_VERTICAL holding `grids`, in the default layout.
TiffGridFile GeoidTiffFile(std::vector<TiffGrid> grids);

// Sets the value of the entry of `tag` in the first directory of a classic little-endian TIFF
// (a short or a long); false when the directory has no such entry.
bool PatchTag(std::vector<unsigned char>& bytes, std::uint16_t tag, std::uint32_t value);

}  // namespace datumshift::test
