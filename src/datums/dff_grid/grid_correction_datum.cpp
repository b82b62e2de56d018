// The Mecklenburg-Vorpommern grid datums and the grid-correction schema they share with PL_ETRF2000.
#include "datums/dff_grid/grid_correction_datum.h"

#include <cmath>

#include "core/datum_registry.h"
#include "datums/common/description.h"
#include "datums/dff_grid/invert_correction.h"
#include "geodesy/units.h"
#include "os/strings.h"

namespace datumshift {

namespace {
// The inverse stops when a step changes the point by less than 3e-8° (about 3 mm on the ground).
constexpr double kIterationTolerance = 3e-8;  // degrees
// Corrections vary slowly over a cell, so the iteration converges in a few steps on a real grid;
// the limit bounds the work where it cannot (a damaged grid).
constexpr int kMaxInterpolations = 20;
}  // namespace

// ---- the grid-correction schema ----

DatumStatus LoadGridCorrectionKeys(const DataKeys& s, const GridCorrectionTargets& t, std::string& why) {
    double p[7];
    if (!ReadDoubles(s, u"DatumParameters", p, why)) {
        return DATUM_E_DATA_MISSING;
    }
    // Checked before anything is stored, so a parameter that is not finite leaves the target shift
    // and ellipsoid as they were.
    if (const DatumStatus status = CheckFiniteValues("DatumParameters", p, why); status != DATUM_OK) {
        return status;
    }
    double a = 0.0;
    double f = 0.0;
    ReadEllipsoidKeysOrWgs84(s, a, f);
    if (const DatumStatus status = CheckEllipsoidValues(a, f, why); status != DATUM_OK) {
        return status;
    }
    // The shift is built on t.ellipsoid, so this assignment has to come first. The targets are
    // references: both lines write straight into the calling datum.
    t.ellipsoid = Ellipsoid(a, f, 0, Ellipsoid::kInverseFlattening);
    t.shift = GeodeticDatum(t.ellipsoid, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);

    // The key is optional. Without it the target keeps its present value, which in a new
    // GridCorrectionDatum is false.
    if (HasDataKey(s, u"Direction")) {
        const std::int32_t v = t.directionIsInt32 ? ReadInt32(s, u"Direction", 0) : ReadFlag(s, u"Direction", 0);
        // Any non-zero value counts as true, so 1 and 2 select the same behaviour.
        t.direction = v != 0;
    }
    // Array indices follow the list order: 0 latitude, 1 longitude and, for height grids, 2
    // height. The height array has a limit in metres, the other two in degrees.
    if (t.heightGrid) {
        return t.grid.Load(s, kLatLonGridKeys, {{u"DataDLat", 1, kDegreeShiftLimit}, {u"DataDLon", 1, kDegreeShiftLimit}, {u"DataDH", 1, kMetreShiftLimit}}, why);
    }
    return t.grid.Load(s, kLatLonGridKeys, {{u"DataDLat", 1, kDegreeShiftLimit}, {u"DataDLon", 1, kDegreeShiftLimit}}, why);
}

// ---- GridCorrectionDatum ----

GridCorrectionDatum::GridCorrectionDatum(std::u16string name)
    : LocalDatum(std::move(name)), ellipsoid_(Wgs84Ellipsoid()) {
    // The WGS 84 datum of directions 2 and 3 is created now, at start-up, not by a transformation.
    Wgs84Datum();
    std::string why;
    // Name() is used because the parameter was moved into the base class and no longer holds a
    // dependable value.
    const DatumStatus status = Load(Name().c_str(), why);
    SetStatus(status, std::move(why));
    RegisterDatum(this);
}

GridCorrectionDatum::~GridCorrectionDatum() = default;

DatumStatus GridCorrectionDatum::Initialize(const char16_t* name) {
    std::string why;
    return Load(name, why);
}

DatumStatus GridCorrectionDatum::Load(const char16_t* name, std::string& why) {
    // The extension is added here, so callers pass the bare datum name, which also names the file.
    return LoadDataFolderContainer(container_, dataFile_, FromWide(name), u".dff", why,
                                   [this](const DataKeys& s, std::string& w) {
        // The two trailing options keep their defaults: no height array, and "Direction" read as a
        // flag.
        return LoadGridCorrectionKeys(s, GridCorrectionTargets{shift_, ellipsoid_, direction_, grid_}, w);
    });
}

DatumDescription GridCorrectionDatum::Describe() const {
    DatumDescription d;
    d.sample = IsSampleContainer(container_.get());
    d.family = ".dff grid: latitude/longitude corrections, seven-parameter height shift";
    if (!IsUsableStatus(Status())) {
        return d;
    }
    AddSevenParameters(d, "height shift (local to global)", shift_);
    // This wording has to match the choice made in Transform: a true flag puts the removal, which
    // in effect adds the correction, into direction 2.
    AddText(d, "grid corrections", direction_ ? "added in direction 2, subtracted in direction 3"
                                              : "subtracted in direction 2, added in direction 3");
    AddGrid(d, grid_.Definition());
    // Latitude and longitude are converted on WGS 84 in directions 2 and 3; the container's
    // ellipsoid serves the height path alone.
    AddEllipsoid(d, "local", Wgs84Ellipsoid());
    AddEllipsoid(d, "height", ellipsoid_);
    return d;
}

bool GridCorrectionDatum::InterpolateGridCorrection(double latDeg, double lonDeg, double& dLat,
                                                    double& dLon) const {
    GridCell cell;
    // Works in degrees and finds rows from the north bound. The grid area is not tested here, so
    // estimates of the inverse may stray past a bound as long as a cell still holds them.
    if (!grid_.HasArrays() || !grid_.LocateFromNorth(latDeg, lonDeg, kTenDecimals, cell)) {
        return false;
    }
    dLat = BlendRowsFirst(ValuesAt(grid_.Values(0), cell), cell.t, cell.s);
    dLon = BlendRowsFirst(ValuesAt(grid_.Values(1), cell), cell.t, cell.s);
    return true;
}

bool GridCorrectionDatum::ApplyGridCorrection(double& lat, double& lon) const {
    const double latDeg = lat * kDegreesPerRadian;
    const double lonDeg = lon * kDegreesPerRadian;
    double dLat = 0.0;
    double dLon = 0.0;
    if (!grid_.Contains(latDeg, lonDeg) || !InterpolateGridCorrection(latDeg, lonDeg, dLat, dLon)) {
        return false;
    }
    // The correction is subtracted in degrees: a latitude of 54.000 with dLat 0.001 becomes
    // 53.999. The results stay in locals until both prove finite, so a failure leaves lat and lon
    // unchanged.
    const double corrLat = (latDeg - dLat) * kRadiansPerDegree;
    const double corrLon = (lonDeg - dLon) * kRadiansPerDegree;
    // A node that is not finite (a damaged grid) gives no correction.
    if (!std::isfinite(corrLat) || !std::isfinite(corrLon)) {
        return false;
    }
    lat = corrLat;
    lon = corrLon;
    return true;
}

bool GridCorrectionDatum::RemoveGridCorrection(double& lat, double& lon) const {
    // The iteration runs in degrees because the grid and kIterationTolerance are in degrees. Only
    // this starting point is tested against the grid area.
    GridPoint<2> point{lat * kDegreesPerRadian, lon * kDegreesPerRadian};
    if (!grid_.Contains(point[0], point[1])) {
        return false;
    }
    // The forward correction subtracts: its image of an estimate p is p − d(p).
    const auto subtracted = [this](const GridPoint<2>& p, GridPoint<2>& image) {
        double dLat = 0.0;
        double dLon = 0.0;
        if (!InterpolateGridCorrection(p[0], p[1], dLat, dLon)) {
            return false;
        }
        image = {p[0] - dLat, p[1] - dLon};
        return true;
    };
    // With a constant correction of 0.001 and a target of 53.999, the first image is 53.998, the
    // change is -0.001 and the estimate becomes 54.000. The second image hits the target, so the
    // change is zero and the loop ends. A node that is not a number never passes the tolerance
    // test, so the result is false and lat and lon keep their values.
    if (!InvertCorrection(point, kMaxInterpolations, {kIterationTolerance, kIterationTolerance},
                          ErrorCorrectingStep<2>(subtracted))) {
        return false;
    }
    lat = point[0] * kRadiansPerDegree;
    lon = point[1] * kRadiansPerDegree;
    return true;
}

bool GridCorrectionDatum::Transform(double& a, double& b, double& c, TransformDirection direction,
                                    DataFileView) {
    // Both callables go through virtual methods, so a derived class that overrides a correction
    // changes the transformation too.
    const auto apply = [this](double& lat, double& lon) { return ApplyGridCorrection(lat, lon); };
    const auto remove = [this](double& lat, double& lon) { return RemoveGridCorrection(lat, lon); };
    // The first callable serves direction 2 and the second direction 3. The flag swaps them, so
    // the two directions remain inverses of each other either way; the height path through shift_
    // is not affected.
    return direction_ ? TransformWithGridCorrection(shift_, remove, apply, a, b, c, direction)
                      : TransformWithGridCorrection(shift_, apply, remove, a, b, c, direction);
}

}  // namespace datumshift
