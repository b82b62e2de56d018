#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/local_datum.h"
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
// Grid layout: element row × NLon + column; row 0 at the north bound, rows running south;
// column 0 at the west bound. Single-precision values, read in place from the container.
class GridCorrectionDatum : public LocalDatum {
public:
    explicit GridCorrectionDatum(std::u16string name);
    ~GridCorrectionDatum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   std::u16string_view dataFile) override;
    // Data file := data folder + "/" + name + ".dff", then loading; returns its status.
    DatumStatus Initialize(const char16_t* name) override;
    std::u16string GetDataFile() const override { return dataFile_; }

    // Forward correction, radians in and out: the interpolated corrections are subtracted.
    virtual bool ApplyGridCorrection(double& lat, double& lon) const;
    // Its inverse by fixed-point iteration (at most 20 interpolations, 3e-8 degrees).
    virtual bool RemoveGridCorrection(double& lat, double& lon) const;

    // Edges belong to the grid; degrees.
    bool InGridArea(double latDeg, double lonDeg) const;
    // Corrections in degrees at a point in degrees; false where no cell holds the point.
    bool InterpolateGridCorrection(double latDeg, double lonDeg, double& dLat, double& dLon) const;

    const GridDefinition& Grid() const { return grid_; }
    const Ellipsoid& LocalEllipsoid() const { return ellipsoid_; }
    const GeodeticDatum& ShiftDatum() const { return shift_; }
    bool DirectionFlag() const { return direction_; }

private:
    const unsigned char* dLat_ = nullptr;
    const unsigned char* dLon_ = nullptr;
    std::u16string dataFile_;
    GeodeticDatum shift_;
    Ellipsoid ellipsoid_;
    GridDefinition grid_;
    std::unique_ptr<KeyedContainer> container_;
    bool direction_ = false;
};

// ---- Shared by the grid-correction families ----

// The cell of a north-down grid (row 0 at the north bound) that holds a point, with the
// element indices of its four nodes and the weights t (southwards) and s (eastwards). Steps and
// positions are rounded to 10 decimals before indexing; a point on the south or east edge uses
// the last cell with weight 1. False for a non-finite point, a grid of fewer than two rows or
// columns, or a point outside the rows and columns.
struct NorthDownCell {
    std::int64_t i00 = 0;  // (row, col)
    std::int64_t i01 = 0;  // (row, col + 1)
    std::int64_t i10 = 0;  // (row + 1, col)
    std::int64_t i11 = 0;  // (row + 1, col + 1)
    double t = 0.0;
    double s = 0.0;
};
bool LocateNorthDownCell(const GridDefinition& grid, double latDeg, double lonDeg, NorthDownCell& cell);
// (A00 (1 − t) + A10 t)(1 − s) + (A01 (1 − t) + A11 t) s on a single-precision grid.
double InterpolateNorthDown(const unsigned char* values, const NorthDownCell& cell);

// Where the keys of the grid-correction schema go.
struct GridCorrectionTargets {
    GeodeticDatum& shift;
    Ellipsoid& ellipsoid;
    bool& direction;
    GridDefinition& grid;
    const unsigned char*& dLat;
    const unsigned char*& dLon;
    const unsigned char** dH = nullptr;  // a third array "DataDH" when not null
    bool directionIsInt32 = false;       // "Direction" read with ReadInt32 instead of ReadFlag
};
// Reads "DatumParameters", "Ellipsoid_A", "Ellipsoid_F" (then builds the ellipsoid and the shift),
// "Direction", the six bounds and steps, "NLat", "NLon", checks the grid and reads "DataDLat",
// "DataDLon" (and "DataDH"), stopping at the first failure with its status.
DatumStatus LoadGridCorrectionKeys(const SectionHandle& section, const GridCorrectionTargets& targets);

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
    double x = a;
    double y = b;
    double z = c;
    switch (direction) {
        case GlobalToLocalCartesian:
            return GlobalFrameDatum().FromGlobalCartesian(a, b, c);
        case LocalToGlobalCartesian:
            return GlobalFrameDatum().ToGlobalCartesian(a, b, c);
        case LocalGeodeticToCartesian:
            if (!forward(a, b)) {
                return false;
            }
            if (!shift.GeodeticToCartesian(x, y, z) || !shift.ToGlobalCartesian(x, y, z) ||
                !Wgs84Datum().CartesianToGeodetic(x, y, z)) {
                return false;
            }
            c = z;
            return Wgs84Datum().GeodeticToCartesian(a, b, c);
        case LocalCartesianToGeodetic:
            if (!shift.FromGlobalCartesian(x, y, z) || !shift.CartesianToGeodetic(x, y, z)) {
                return false;
            }
            if (!Wgs84Datum().CartesianToGeodetic(a, b, c) || !inverse(a, b)) {
                return false;
            }
            c = z;
            return true;
    }
    return false;
}

}  // namespace datumshift
