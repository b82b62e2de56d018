// "NZGD49": a latitude/longitude correction grid with the published NZGD49 height shift.
#include "datums/dff_grid/nzgd49_datum.h"

#include <cmath>

#include "core/datum_registry.h"
#include "datums/dff_grid/grid_correction_datum.h"
#include "datums/common/description.h"
#include "datums/dff_grid/invert_correction.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "os/strings.h"

namespace datumshift {

// Returned by value, while Nzgd49Datum stores only a reference to its shift datum. The caller has
// to keep the result in an object that outlives every datum built on it.
GeodeticDatum MakeNzgd49ShiftDatum() {
    return GeodeticDatum(International1924Ellipsoid(), 59.47, -5.04, 187.44, -0.47, 0.1, -1.024,
                         -4.5993e-06);
}

// The file name is fixed here and does not follow the datum's own name. As in the other datums of
// this family, a failed load is recorded in the status and the datum is still registered.
Nzgd49Datum::Nzgd49Datum(std::u16string name, const GeodeticDatum& shiftDatum)
    : LocalDatum(std::move(name)), shift_(shiftDatum) {
    // The WGS 84 datum of directions 2 and 3 is created now, at start-up, not by a transformation.
    Wgs84Datum();
    std::string why;
    const DatumStatus status = Load(u"nzgd2kgrid9911.dff", why);
    SetStatus(status, std::move(why));
    RegisterDatum(this);
}

Nzgd49Datum::~Nzgd49Datum() = default;

DatumStatus Nzgd49Datum::Initialize(const char16_t* name) {
    std::string why;
    return Load(name, why);
}

DatumStatus Nzgd49Datum::Load(const char16_t* name, std::string& why) {
    return LoadDataFolderContainer(container_, dataFile_, FromWide(name), u"", why,
                                   [this](const DataKeys& s, std::string& w) {
        // The parameters are present for the file's completeness; the shift is the published one.
        double unused[7];
        // The seven values are read only to require them: a container without them is refused
        // before its grid is looked at.
        if (!ReadDoubles(s, u"DatumParameters", unused, w)) {
            return DATUM_E_DATA_MISSING;
        }
        // One array holds both corrections, two values to a node, and kDegreeShiftLimit is the
        // plausibility limit given for it.
        return grid_.Load(s, kLatLonGridKeys, {{u"Data", 2, kDegreeShiftLimit}}, w);
    });
}

DatumDescription Nzgd49Datum::Describe() const {
    DatumDescription d;
    d.sample = IsSampleContainer(container_.get());
    d.family = ".dff grid: latitude/longitude corrections, seven-parameter height shift";
    AddSevenParameters(d, "height shift (local to global)", shift_);
    // The height shift above is built in and so is described even after a failed load; the grid is
    // described only when the load gave a usable status.
    if (IsUsableStatus(Status())) {
        AddText(d, "grid corrections", "added in direction 2, removed in direction 3");
        AddGrid(d, grid_.Definition());
    }
    // Two ellipsoids are listed because latitude and longitude refer to WGS 84, while the height
    // path runs on the shift datum's ellipsoid.
    AddEllipsoid(d, "local", Wgs84Ellipsoid());
    AddEllipsoid(d, "height", shift_);
    return d;
}

bool Nzgd49Datum::InterpolateGridCorrection(double latDeg, double lonDeg, double& dLat,
                                            double& dLon) const {
    GridCell cell;
    if (!grid_.HasArrays() || !grid_.LocateClampedFromSouth(latDeg, lonDeg, cell)) {
        return false;
    }
    // Both components come from array 0 and share one cell and one pair of weights; the second
    // index picks latitude (0) or longitude (1).
    dLat = BlendColumnsFirst(ValuesAt(grid_.Values(0, 0), cell), cell.t, cell.s);
    dLon = BlendColumnsFirst(ValuesAt(grid_.Values(0, 1), cell), cell.t, cell.s);
    return true;
}

bool Nzgd49Datum::ApplyGridCorrection(double& lat, double& lon) const {
    const double latDeg = lat * kDegreesPerRadian;
    const double lonDeg = lon * kDegreesPerRadian;
    double dLat = 0.0;
    double dLon = 0.0;
    // Contains has to be asked separately, because the interpolation clamps its cell and would
    // extrapolate for a point outside the bounds.
    if (!grid_.Contains(latDeg, lonDeg) || !InterpolateGridCorrection(latDeg, lonDeg, dLat, dLon)) {
        return false;
    }
    // The sum is formed in degrees, the unit of the grid, and converted afterwards: -41.0 with a
    // correction of 0.0005 becomes -40.9995 degrees.
    const double corrLat = (dLat + latDeg) * kRadiansPerDegree;
    const double corrLon = (dLon + lonDeg) * kRadiansPerDegree;
    // A node that is not finite (a damaged grid) gives no correction.
    if (!std::isfinite(corrLat) || !std::isfinite(corrLon)) {
        return false;
    }
    lat = corrLat;
    lon = corrLon;
    return true;
}

// Looks for the point whose corrected position is the input. If the grid gives 0.0020 at -41.0000,
// the second lookup is made at -41.0020; if that gives 0.0019, the result is -41.0019. The bounds
// are tested for the input only, so the second lookup may fall slightly outside, where the clamped
// interpolation still answers.
bool Nzgd49Datum::RemoveGridCorrection(double& lat, double& lon) const {
    const GridPoint<2> point{lat * kDegreesPerRadian, lon * kDegreesPerRadian};
    if (!grid_.Contains(point[0], point[1])) {
        return false;
    }
    GridPoint<2> correction{};
    const bool found = LookUpTwice(point, correction, [this](const GridPoint<2>& p, GridPoint<2>& d) {
        return InterpolateGridCorrection(p[0], p[1], d[0], d[1]);
    });
    if (!found) {
        return false;
    }
    const double corrLat = (point[0] - correction[0]) * kRadiansPerDegree;
    const double corrLon = (point[1] - correction[1]) * kRadiansPerDegree;
    if (!std::isfinite(corrLat) || !std::isfinite(corrLon)) {
        return false;
    }
    lat = corrLat;
    lon = corrLon;
    return true;
}

// The lambdas call the virtual methods, so overrides apply. The grid handles latitude and
// longitude, and shift_ is passed along for the height.
bool Nzgd49Datum::Transform(double& a, double& b, double& c, TransformDirection direction,
                            DataFileView) {
    return TransformWithGridCorrection(
        shift_, [this](double& lat, double& lon) { return ApplyGridCorrection(lat, lon); },
        [this](double& lat, double& lon) { return RemoveGridCorrection(lat, lon); }, a, b, c,
        direction);
}

}  // namespace datumshift
