// Reads arbitrary bytes as a GeoTIFF horizontal offset grid in memory (libtiff over the buffer,
// as the file datums read their mapped file) and interpolates, shifts and transforms points in,
// on the edges of and around the first eight grids that loaded, in all directions, asserting the
// result invariants of fuzz_checks.h. Every refusal must come with a sentence, and the reader's
// size limits keep the memory of any input bounded (decompression bombs, absurd dimensions).
//
// Input: byte 0 chooses what else is tried: bit 0 the other global side, bit 1 the file cut short
// at a point chosen by the input. The rest of the input is the file.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "datums/ntv2/ntv2_datum.h"
#include "formats/geotiff/geotiff_grid_file.h"
#include "fuzz_checks.h"
#include "ntv2_exercise.h"
#include "geodesy/geodetic_datum.h"
#include "geodesy/shared_frames.h"
#include "input_seed.h"

using namespace datumshift;

namespace {

// An NTv2 datum whose grid is read by the GeoTIFF reader from bytes in memory.
class MemoryGeoTiffDatum : public Ntv2Datum {
public:
    MemoryGeoTiffDatum() : Ntv2Datum(u"FUZZ") {
        SetLocalEllipsoid(Grs1980Ellipsoid());
        static const GeodeticDatum height(Grs1980Ellipsoid(), 582.0, 105.0, 414.0, 1.04, 0.35, 3.08, 8.3);
        SetHeightDatum(height);
    }

    DatumStatus Load(std::span<const std::uint8_t> bytes) {
        ResetGrid();
        const DatumStatus status = ReadGeoTiffGrid(bytes, MutableGrid());
        // A refusal, and a grid that loads without a global frame, say why.
        fuzz::Check(IsUsableStatus(status) || !MutableGrid().StatusText().empty(), "a refusal without a sentence");
        fuzz::Check(status != DATUM_W_NO_GLOBAL_FRAME || !MutableGrid().StatusText().empty(),
                    "no global frame without a sentence");
        SetGlobalSide(IsUsableStatus(status) ? MutableGrid().GlobalSide() : Ntv2GlobalSide::None);
        MakeSubGridCurrent(MutableGrid().FirstRoot());
        SetStatus(status, MutableGrid().StatusText());
        return status;
    }

    using Ntv2Datum::SetGlobalSide;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // A block of exactly the file's size, so that any read past it is reported.
    const std::vector<std::uint8_t> image(data + 1, data + size);
    const auto seed = static_cast<std::uint32_t>(fuzz::InputSeed(data, size));
    MemoryGeoTiffDatum datum;
    if (IsUsableStatus(datum.Load(image))) {
        fuzz::CheckEllipsoids(datum);
    }
    fuzz::Exercise(datum, seed, true);
    if ((data[0] & 1) && !datum.Grid().SubGrids().empty()) {
        datum.SetGlobalSide(datum.GlobalSide() == Ntv2GlobalSide::To ? Ntv2GlobalSide::From : Ntv2GlobalSide::To);
        fuzz::Exercise(datum, seed + 1, true);
    }
    if ((data[0] & 2) && !image.empty()) {
        const std::vector<std::uint8_t> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(seed % image.size()));
        datum.Load(cut);
        fuzz::Exercise(datum, seed + 2, true);
    }
    return 0;
}
