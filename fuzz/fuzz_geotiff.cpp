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

void CheckEllipsoids(Ntv2Datum& datum) {
    double v[4];
    if (datum.GetEllipsoids(&v[0], &v[1], &v[2], &v[3])) {
        fuzz::CheckAxes(v[0], v[1], "source ellipsoid of a usable grid");
        fuzz::CheckAxes(v[2], v[3], "target ellipsoid of a usable grid");
    }
}

void TransformAll(Ntv2Datum& datum, double lat, double lon) {
    double x = lat, y = lon, z = 100.0;
    if (!datum.Transform(x, y, z, LocalGeodeticToCartesian, {})) {
        return;
    }
    fuzz::CheckFinite(x, y, z, "local geodetic to Cartesian");
    const double local[3] = {x, y, z};
    for (TransformDirection d : {LocalToGlobalCartesian, GlobalToLocalCartesian}) {
        double a = local[0], b = local[1], c = local[2];
        if (datum.Transform(a, b, c, d, {})) {
            fuzz::CheckFinite(a, b, c, d == LocalToGlobalCartesian ? "local to global" : "global to local");
            if (datum.Transform(a, b, c, LocalCartesianToGeodetic, {})) {
                fuzz::CheckGeodetic(a, b, c, "Cartesian to geodetic after a shift");
            }
        }
    }
}

// Corners, centre, just outside and inside, and two points chosen by the seed, for the first
// eight grids.
void Exercise(MemoryGeoTiffDatum& datum, std::uint32_t seed) {
    const auto& list = datum.Grid().SubGrids();
    const std::size_t n = std::min<std::size_t>(list.size(), 8);
    std::uint32_t state = seed | 1u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state & 0xFFFFFF) / double(0xFFFFFF);
    };
    for (std::size_t k = 0; k < n; ++k) {
        const Ntv2SubGrid& grid = list[k];
        const double points[][2] = {{0.0, 0.0}, {1.0, 1.0}, {0.5, 0.5}, {-1e-9, -1e-9}, {1.0 + 1e-9, 1.0}, {next(), next()}};
        for (const auto& [fy, fx] : points) {
            const double lat = grid.South() + fy * grid.LatitudeExtent();
            const double lon = -(grid.East() + fx * grid.LongitudeExtent());
            double dLat = 0.0;
            double dLon = 0.0;
            if (datum.InterpolateGridShift(lat, lon, dLat, dLon)) {
                fuzz::CheckGridShift(dLat, dLon, "interpolated shift");
            }
            for (bool toGlobal : {true, false}) {
                double a = lat;
                double b = lon;
                if (datum.ApplyGridShift(toGlobal, a, b)) {
                    fuzz::CheckShiftedPoint(lat, lon, a, b, toGlobal ? "shift applied" : "shift removed");
                }
            }
        }
        TransformAll(datum, grid.South() + next() * grid.LatitudeExtent(), -(grid.East() + next() * grid.LongitudeExtent()));
    }
    for (double lat : {std::nan(""), 1e300, -1.5, 1.5}) {
        double dLat = 0.0;
        double dLon = 0.0;
        if (datum.InterpolateGridShift(lat, lat, dLat, dLon)) {
            fuzz::CheckGridShift(dLat, dLon, "interpolated shift far away");
        }
    }
}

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
        CheckEllipsoids(datum);
    }
    Exercise(datum, seed);
    if ((data[0] & 1) && !datum.Grid().SubGrids().empty()) {
        datum.SetGlobalSide(datum.GlobalSide() == Ntv2GlobalSide::To ? Ntv2GlobalSide::From : Ntv2GlobalSide::To);
        Exercise(datum, seed + 1);
    }
    if ((data[0] & 2) && !image.empty()) {
        const std::vector<std::uint8_t> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(seed % image.size()));
        datum.Load(cut);
        Exercise(datum, seed + 2);
    }
    return 0;
}
