// Chooses the reader of an offset-grid file by its content.
#include "datums/ntv2/offset_grid_loading.h"

#include <span>

#include "formats/geotiff/geotiff_grid_file.h"

namespace datumshift {

DatumStatus LoadOffsetGrid(Ntv2GridFile& grid, int precision) {
    const MappedFile* file = grid.File();
    if (file != nullptr && file->IsOpen()) {
        const std::span<const unsigned char> bytes(file->Data(), file->Length());
        if (HasTiffSignature(bytes)) {
            return ReadGeoTiffGrid(bytes, grid);
        }
    }
    return grid.Load(precision);
}

}  // namespace datumshift
