#pragma once

// Reading GeoTIFF horizontal offset grids (the "Geodetic TIFF grids" layout that PROJ publishes its
// grid collection in) into the nested offset-grid model that the NTv2 reader fills.

#include <cstdint>
#include <span>

#include "core/datum_status.h"
#include "formats/geotiff/tiff_bytes.h"
#include "formats/ntv2/ntv2_grid_file.h"

namespace datumshift {

// Reads a GeoTIFF grid of TYPE=HORIZONTAL_OFFSET from `bytes` into `grid`, appending one sub-grid
// per image directory. The nodes are decoded at once into storage the grid owns
// (SetNodeStorage), in the NTv2 layout the datums read: arc-seconds, longitude shifts positive
// west, rows south to north, each row east to west; `bytes` need not outlive the call. A node the
// file marks as nodata holds NaN shifts, which the interpolation refuses.
//
// What is read: strips or tiles, separate or contiguous planes, no compression, DEFLATE or LZW with
// predictor 1-3, Float32/Float64 samples or 8/16/32-bit integers with the bands' SCALE/OFFSET;
// bands found by their DESCRIPTION (latitude_offset, longitude_offset and the optional
// latitude_offset_accuracy, longitude_offset_accuracy); units from UNITTYPE (arc-second when
// absent, degree, radian; an accuracy band also metre, kept in metres and so marked in the
// sub-grid, while one in any other unit is left out as unknown); positive_value east (when absent) or west on the longitude band;
// PixelIsPoint or PixelIsArea. Nesting: parent_grid_name naming an earlier directory's grid_name,
// else the deepest earlier grid whose extent holds the whole grid. The systems are named
// "EPSG:<code>" from source_crs_epsg_code (else the GeodeticCRSGeoKey) and target_crs_epsg_code,
// the codes of ETRS89 (4258, 4937, 4936) as "ETRS89", and the global side is settled as for an
// NTv2 file (DATUM_W_NO_GLOBAL_FRAME when neither system is ETRS89). The file names no ellipsoid:
// both are reported as GRS 1980.
//
// Refused (DATUM_E_DATA_INVALID, with the sentence in the grid's StatusText): anything libtiff
// cannot read, other grid types, missing or duplicated bands, unknown units, compressions or
// sample formats, a georeferencing other than tie point and pixel scale, fewer than 2 x 2 nodes,
// strips or tiles that run past the end of the file, a decoded size beyond kMaxGeoTiffDecodedBytes or
// beyond kMaxGeoTiffExpansion times the file's length (no compression that is read expands further: a
// larger claim is a decompression bomb), shifts beyond Ntv2GridFile::kMaxShiftArcSeconds.
// libtiff's messages are caught per handle and become the sentence; nothing is printed.
DatumStatus ReadGeoTiffGrid(std::span<const unsigned char> bytes, Ntv2GridFile& grid);

}  // namespace datumshift
