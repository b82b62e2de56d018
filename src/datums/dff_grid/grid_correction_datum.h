#pragma once

// "Germany MV S42_83 (3)" and "Germany MV RD_83": latitude and longitude from a correction grid,
// the height from a seven-parameter shift; and the pieces NZGD49 and PL_ETRF2000 share with them.

#include <memory>
#include <string>
#include <string_view>

#include "core/local_datum.h"
#include "datums/common/run_direction.h"
#include "datums/dff_grid/correction_grid.h"
#include "datums/dff_grid/grid_container.h"
#include "formats/dff/grid_definition.h"
#include "formats/dff/keyed_container.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"
#include "geodesy/shared_frames.h"

namespace datumshift {

// A datum whose latitude and longitude come from a regular grid of corrections (degrees,
// interpolated bilinearly) and whose height comes from a seven-parameter shift between the local
// ellipsoid and the global frame. Everything is read from the container "<name>.dff" in the data
// folder. The Cartesian side of directions 2 and 3 is the unshifted WGS 84 datum; directions 0
// and 1 convert with the global frame's datum only.
//
// Source: the grids and the parameters of the two Mecklenburg-Vorpommern datums (the old S42/83
// and RD/83 networks towards ETRS89) are published by the surveying authority of the German state
// of Mecklenburg-Vorpommern; the library ships none of them.
// Accuracy: that of the published grid, which models the distortion of an old triangulation
// network: expect a few centimetres at best and up to decimetres where the old network was weak.
// Bilinear interpolation adds little as long as the corrections vary smoothly across a cell; the
// inverse stops at 3e-8° (about 3 mm). The height path is a seven-parameter shift alone, good to
// about a metre.
//
// Grid layout: element row × NLon + column; row 0 at the north bound, rows running south;
// column 0 at the west bound. Single-precision values, read in place from the container.
class GridCorrectionDatum : public LocalDatum {
public:
    explicit GridCorrectionDatum(std::u16string name);
    ~GridCorrectionDatum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   DataFileView dataFile) override;
    // Data file := data folder + "/" + name + ".dff", then loading; returns its status.
    DatumStatus Initialize(const char16_t* name) override;
    std::u16string GetDataFile() const override { return dataFile_; }
    // The height shift, the direction flag and the grid, from the container once it loaded.
    DatumDescription Describe() const override;

    // Forward correction, radians in and out: the interpolated corrections are subtracted.
    virtual bool ApplyGridCorrection(double& lat, double& lon) const;
    // Its inverse by fixed-point iteration (at most 20 interpolations, 3e-8 degrees).
    virtual bool RemoveGridCorrection(double& lat, double& lon) const;

    // Corrections in degrees at a point in degrees; false where no cell holds the point.
    bool InterpolateGridCorrection(double latDeg, double lonDeg, double& dLat, double& dLon) const;

    const GridDefinition& Grid() const { return grid_.Definition(); }
    const Ellipsoid& LocalEllipsoid() const { return ellipsoid_; }
    const GeodeticDatum& ShiftDatum() const { return shift_; }
    bool DirectionFlag() const { return direction_; }

private:
    DatumStatus Load(const char16_t* name, std::string& why);

    std::u16string dataFile_;
    GeodeticDatum shift_;
    Ellipsoid ellipsoid_;
    CorrectionGrid grid_;  // "DataDLat", "DataDLon"
    std::unique_ptr<KeyedContainer> container_;
    bool direction_ = false;
};

// ---- Shared with NZGD49 and PL_ETRF2000 ----

// The grid rule of the Mecklenburg-Vorpommern and Polish grids: row 0 at the north bound, the
// steps and the positions rounded to 10 decimals before indexing. Steps are stored as rounded
// decimals (1/120° as 0.0083333333), and a point on a node can land a hair short of it; the
// rounding puts such a point on its node.
inline constexpr GridRounding kTenDecimals{10, 10};

// Where the keys of the grid-correction schema go.
struct GridCorrectionTargets {
    GeodeticDatum& shift;
    Ellipsoid& ellipsoid;
    bool& direction;
    CorrectionGrid& grid;
    bool heightGrid = false;        // a third array "DataDH"
    bool directionIsInt32 = false;  // "Direction" read with ReadInt32 instead of ReadFlag
};
// Reads "DatumParameters", "Ellipsoid_A", "Ellipsoid_F" (then builds the ellipsoid and the shift),
// "Direction", the six bounds and steps, "NLat", "NLon", checks the grid and reads "DataDLat",
// "DataDLon" (and "DataDH"), stopping at the first failure with its status and, in `why`, its
// sentence.
DatumStatus LoadGridCorrectionKeys(const DataKeys& section, const GridCorrectionTargets& targets, std::string& why);

// The four directions of a datum built like GridCorrectionDatum: `forward` and `inverse` are the
// grid operations for directions 2 and 3 (radians, in place), `shift` the height path's datum.
//
// 2: the forward grid operation on (a, b); the height h' from the input through the shift datum
//    to WGS 84; then (a, b, h') to Cartesian on WGS 84.
// 3: h' from the input through the inverse shift; (a, b, c) to geodetic on WGS 84; the inverse
//    grid operation on (a, b); c := h'.
template <typename Forward, typename Inverse>
bool TransformWithGridCorrection(const GeodeticDatum& shift, Forward&& forward, Inverse&& inverse,
                                 double& a, double& b, double& c, TransformDirection direction) {
    return RunDirection(
        a, b, c, direction,
        [](double& x, double& y, double& z) { return GlobalFrameDatum().FromGlobalCartesian(x, y, z); },
        [](double& x, double& y, double& z) { return GlobalFrameDatum().ToGlobalCartesian(x, y, z); },
        [&](double& lat, double& lon, double& h) {
            double x = lat;
            double y = lon;
            double z = h;
            if (!forward(lat, lon) || !shift.GeodeticToCartesian(x, y, z) || !shift.ToGlobalCartesian(x, y, z) ||
                !Wgs84Datum().CartesianToGeodetic(x, y, z)) {
                return false;
            }
            h = z;
            return Wgs84Datum().GeodeticToCartesian(lat, lon, h);
        },
        [&](double& x, double& y, double& z) {
            double hx = x;
            double hy = y;
            double hz = z;
            if (!shift.FromGlobalCartesian(hx, hy, hz) || !shift.CartesianToGeodetic(hx, hy, hz) ||
                !Wgs84Datum().CartesianToGeodetic(x, y, z) || !inverse(x, y)) {
                return false;
            }
            z = hz;
            return true;
        });
}

}  // namespace datumshift
