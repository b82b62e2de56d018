#pragma once

// The one place that chooses the reader of an offset-grid file: NTv2 or GeoTIFF, by its content.

#include "core/datum_status.h"
#include "formats/ntv2/ntv2_grid_file.h"

namespace datumshift {

// Reads the file open in `grid` (Ntv2GridFile::Open) into it: a GeoTIFF grid when its bytes start
// with a TIFF signature (formats/geotiff), otherwise an NTv2 grid with headers rounded to
// `precision` decimals (Ntv2GridFile::Load). Both fill the same model, status and sentence, so
// no datum knows which format its grid came from.
DatumStatus LoadOffsetGrid(Ntv2GridFile& grid, int precision);

}  // namespace datumshift
