#pragma once

// Writing GeoTIFF horizontal offset grids (the layout PROJ publishes its grids in) from shift
// grids: `datumshift grid convert --to geotiff`.

#include <string>
#include <vector>

#include "grid/shift_grid.h"

namespace datumshift {

// The file's bytes: one image directory per grid, in the order given (a parent before its
// children), each 256 × 256-tiled, separate planes, DEFLATE with the floating-point predictor,
// PixelIsPoint, Float32 bands latitude_offset, longitude_offset (positive east) and the two
// accuracies, all in arc-seconds, with TYPE, grid_name, parent_grid_name and, where a system name
// is an EPSG code ("EPSG:4314", or ETRS89 as 4258), source_crs_epsg_code (also as the
// GeodeticCRSGeoKey) and target_crs_epsg_code. Empty with `error` set when libtiff refuses.
// The EPSG code a system name stands for in such a file ("EPSG:4314" 4314, "ETRS89" 4258), 0 for
// a name that is none.
int GeoTiffEpsgCode(const std::string& name);

std::vector<unsigned char> BuildGeoTiffGrid(const ShiftGridSet& set, const std::vector<const ShiftGrid*>& grids,
                                            std::string& error);

}  // namespace datumshift
