// "PL_ETRF2000": three correction grids on the datum's own seven-parameter datum.
#include "datums/dff_grid/pl_etrf2000_datum.h"

#include <cmath>

#include "core/datum_registry.h"
#include "datums/common/description.h"
#include "datums/common/run_direction.h"
#include "datums/dff_grid/grid_correction_datum.h"
#include "datums/dff_grid/invert_correction.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "os/strings.h"

namespace datumshift {

namespace {
// The inverse stops at 3e-8° (about 3 mm on the ground) and 3 mm in height.
constexpr double kAngleTolerance = 3e-8;   // degrees
constexpr double kHeightTolerance = 0.003;  // metres
// Enough for any smooth grid; the limit bounds the work where the iteration cannot converge.
constexpr int kMaxInterpolations = 20;
}  // namespace

// shift_ is declared before ellipsoid_ and is therefore initialised first, so it cannot be built
// from ellipsoid_ in the initialiser list. The body assigns it once ellipsoid_ exists, and before
// Load, which may replace both with the container's values.
PlEtrf2000Datum::PlEtrf2000Datum(std::u16string name)
    : LocalDatum(std::move(name)), ellipsoid_(Grs1980Ellipsoid()) {
    shift_ = GeodeticDatum(ellipsoid_);
    std::string why;
    const DatumStatus status = Load(Name().c_str(), why);
    SetStatus(status, std::move(why));
    RegisterDatum(this);
}

PlEtrf2000Datum::~PlEtrf2000Datum() = default;

DatumStatus PlEtrf2000Datum::Initialize(const char16_t* name) {
    std::string why;
    return Load(name, why);
}

DatumStatus PlEtrf2000Datum::Load(const char16_t* name, std::string& why) {
    return LoadDataFolderContainer(container_, dataFile_, FromWide(name), u".dff", why,
                                   [this](const DataKeys& s, std::string& w) {
        // Loading works directly on the members: shift, ellipsoid, direction flag and grids.
        // Without a "Direction" key, direction_ keeps the value it had before the load.
        return LoadGridCorrectionKeys(s, GridCorrectionTargets{shift_, ellipsoid_, direction_, grid_, true, true}, w);
    });
}

DatumDescription PlEtrf2000Datum::Describe() const {
    DatumDescription d;
    d.sample = IsSampleContainer(container_.get());
    d.family = ".dff grid: latitude, longitude and height corrections on a seven-parameter datum";
    // The parameters, the flag and the grid all depend on the container, so after a failed load
    // only the family and the sample mark are given.
    if (!IsUsableStatus(Status())) {
        return d;
    }
    AddSevenParameters(d, "local to global", shift_);
    // This wording mirrors the swap made in Transform; the two have to change together.
    AddText(d, "grid corrections", direction_ ? "removed in direction 2, added in direction 3"
                                              : "added in direction 2, removed in direction 3");
    AddGrid(d, grid_.Definition());
    AddEllipsoid(d, "local", shift_);
    return d;
}

// One cell is located and used for all three grids, which share a definition. The arrays are in
// the order latitude, longitude, height. On false the outputs are left as they were.
bool PlEtrf2000Datum::InterpolateGridCorrection(double latDeg, double lonDeg, double& dLat,
                                                double& dLon, double& dH) const {
    GridCell cell;
    if (!grid_.HasArrays() || !grid_.LocateFromNorth(latDeg, lonDeg, kTenDecimals, cell)) {
        return false;
    }
    dLat = BlendRowsFirst(ValuesAt(grid_.Values(0), cell), cell.t, cell.s);
    dLon = BlendRowsFirst(ValuesAt(grid_.Values(1), cell), cell.t, cell.s);
    dH = BlendRowsFirst(ValuesAt(grid_.Values(2), cell), cell.t, cell.s);
    return true;
}

bool PlEtrf2000Datum::ApplyGridCorrection(double& lat, double& lon, double& h) const {
    const double latDeg = lat * kDegreesPerRadian;
    const double lonDeg = lon * kDegreesPerRadian;
    double dLat = 0.0;
    double dLon = 0.0;
    double dH = 0.0;
    if (!grid_.Contains(latDeg, lonDeg) || !InterpolateGridCorrection(latDeg, lonDeg, dLat, dLon, dH)) {
        return false;
    }
    // The height correction is in metres like h itself, so unlike the angles it is added without a
    // conversion.
    const double corrH = h + dH;
    const double corrLat = (dLat + latDeg) * kRadiansPerDegree;
    const double corrLon = (dLon + lonDeg) * kRadiansPerDegree;
    // A node that is not finite (a damaged grid) gives no correction.
    if (!std::isfinite(corrH) || !std::isfinite(corrLat) || !std::isfinite(corrLon)) {
        return false;
    }
    // Written only after all three results have passed the check, so a refused point keeps its old
    // values.
    h = corrH;
    lat = corrLat;
    lon = corrLon;
    return true;
}

// Solves p + d(p) = input by iteration, since the corrections are known at the unknown point p and
// not at the input. Unlike the two-dimensional removal of "NZGD49", it repeats until all three
// tolerances are met or the interpolation limit is reached.
bool PlEtrf2000Datum::RemoveGridCorrection(double& lat, double& lon, double& h) const {
    // Angles are held in degrees here, the unit of both the grid and kAngleTolerance; the height
    // stays in metres.
    GridPoint<3> point{lat * kDegreesPerRadian, lon * kDegreesPerRadian, h};
    if (!grid_.Contains(point[0], point[1])) {
        return false;
    }
    // The forward correction adds: its image of an estimate p is d(p) + p.
    const auto added = [this](const GridPoint<3>& p, GridPoint<3>& image) {
        double dLat = 0.0;
        double dLon = 0.0;
        double dH = 0.0;
        if (!InterpolateGridCorrection(p[0], p[1], dLat, dLon, dH)) {
            return false;
        }
        // For p = (52.0, 19.0, 100.0) and corrections (0.0001, -0.0002, 0.03) the image is
        // (52.0001, 18.9998, 100.03).
        image = {dLat + p[0], dLon + p[1], dH + p[2]};
        return true;
    };
    // The point goes in as the target and comes out as the solution. Each step moves the estimate
    // by the gap between target and image: a target of 52.0001 whose image is 52.0002 gives
    // 52.0000 as the next estimate. On failure the caller's values are still untouched, as only
    // the local copy was changed.
    if (!InvertCorrection(point, kMaxInterpolations, {kAngleTolerance, kAngleTolerance, kHeightTolerance},
                          ErrorCorrectingStep<3>(added))) {
        return false;
    }
    lat = point[0] * kRadiansPerDegree;
    lon = point[1] * kRadiansPerDegree;
    h = point[2];
    return true;
}

bool PlEtrf2000Datum::Transform(double& a, double& b, double& c, TransformDirection direction,
                                DataFileView) {
    // The direction flag swaps the roles of the two grid operations.
    const auto forward = [this](double& lat, double& lon, double& h) {
        // With the flag true, direction 2 removes the corrections; with it false, direction 2 adds
        // them. The inverse below makes the opposite choice, which keeps directions 2 and 3
        // opposed for either value.
        return direction_ ? RemoveGridCorrection(lat, lon, h) : ApplyGridCorrection(lat, lon, h);
    };
    const auto inverse = [this](double& lat, double& lon, double& h) {
        return direction_ ? ApplyGridCorrection(lat, lon, h) : RemoveGridCorrection(lat, lon, h);
    };
    // Directions 0 and 1 use the seven-parameter shift alone. The grid works on latitude and
    // longitude, so direction 2 corrects before converting to Cartesian and direction 3 corrects
    // after converting back. The && stops the second step when the first one fails.
    return RunDirection(
        a, b, c, direction, [this](double& x, double& y, double& z) { return shift_.FromGlobalCartesian(x, y, z); },
        [this](double& x, double& y, double& z) { return shift_.ToGlobalCartesian(x, y, z); },
        [&](double& x, double& y, double& z) { return forward(x, y, z) && shift_.GeodeticToCartesian(x, y, z); },
        [&](double& x, double& y, double& z) { return shift_.CartesianToGeodetic(x, y, z) && inverse(x, y, z); });
}

}  // namespace datumshift
