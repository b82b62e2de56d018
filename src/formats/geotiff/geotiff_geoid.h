#pragma once

// Geoid grids in the GeoTIFF layout (TYPE=VERTICAL_OFFSET_GEOGRAPHIC_TO_VERTICAL), read into the
// geoid model the GTX reader fills, and the reading of a geoid file of either kind by its content.

#include <optional>
#include <span>
#include <string>

#include "formats/gtx/gtx_geoid.h"

namespace datumshift {

// Reads a GeoTIFF geoid grid from `bytes` (which need not outlive the call): one sub-grid per image
// directory (reduced-resolution images and masks skipped), the band described as geoid_undulation
// (or the only band), in metres (UNITTYPE metre or absent), value = OFFSET + SCALE x raw, the
// GDAL_NODATA value and values that are not finite as no data, PixelIsPoint or PixelIsArea. The
// systems are "EPSG:<code>" from source_crs_epsg_code (else the GeodeticCRSGeoKey) and
// target_crs_epsg_code. nullopt with `why` set for anything else: another TYPE (or none, unless a
// band is described as geoid_undulation), several bands none of which is geoid_undulation, another
// unit, a damaged layout, the size limits of the TIFF readers or more than GeoidGrid::kMaxNodes.
std::optional<GeoidGrid> ReadGeoTiffGeoid(std::span<const unsigned char> bytes, std::string& why);

// Reads the geoid file at `path` (UTF-8): a GeoTIFF grid when it starts as a TIFF file does, else
// a GTX grid. nullopt with `why` naming the file and the problem.
std::optional<GeoidGrid> ReadGeoidFile(const std::string& path, std::string& why);

}  // namespace datumshift
