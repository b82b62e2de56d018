// "EGSA87": a seven-parameter shift with a northing/easting correction grid on a projection.
#include "datums/dff_grid/egsa87_datum.h"

#include <cstdint>
#include <new>

#include "core/datum_registry.h"
#include "datums/common/description.h"
#include "datums/common/run_direction.h"
#include "datums/dff_grid/invert_correction.h"
#include "geodesy/shared_frames.h"
#include "os/strings.h"

namespace datumshift {

namespace {
// The grid arrays hold centimetres, while northings and eastings are in metres. The scaling
// happens once, inside InterpolateGridCorrection: a blended node value of 25 leaves it as 0.25,
// and later steps must not scale again.
constexpr double kMetresPerCentimetre = 0.01;
}  // namespace

const GeodeticDatum& Egsa87ReferenceDatum() {
    static const GeodeticDatum d(Grs1980Ellipsoid(), -203.437, 73.461, 243.594, 0.17, 0.06, 0.151,
                                 2.9399999999999996e-07);
    return d;
}

Egsa87Datum::Egsa87Datum(std::u16string name)
    : LocalDatum(std::move(name)), ellipsoid_(Wgs84Ellipsoid()) {
    // Created now, at start-up, so that no transformation creates it and it outlives this datum.
    Egsa87ReferenceDatum();
    std::string why;
    // The fixed file name already carries its extension, which is why Load passes an empty one. A
    // failed load does not stop construction: the datum is still registered, with the reason
    // stored in its status beforehand.
    const DatumStatus status = Load(u"EGSA87.dff", why);
    SetStatus(status, std::move(why));
    RegisterDatum(this);
}

Egsa87Datum::~Egsa87Datum() = default;

DatumStatus Egsa87Datum::Initialize(const char16_t* name) {
    std::string why;
    return Load(name, why);
}

// The path is stored in dataFile_ before the container is opened, so GetDataFile reports it even
// when loading fails.
DatumStatus Egsa87Datum::Load(const char16_t* name, std::string& why) {
    return LoadDataFolderContainer(container_, dataFile_, FromWide(name), u"", why,
                                   [this](const DataKeys& s, std::string& w) { return ReadKeys(s, w); });
}

DatumStatus Egsa87Datum::ReadKeys(const DataKeys& s, std::string& why) {
    double p[7];
    if (!ReadDoubles(s, u"DatumParameters", p, why)) {
        return DATUM_E_DATA_MISSING;
    }
    if (const DatumStatus status = CheckFiniteValues("DatumParameters", p, why); status != DATUM_OK) {
        return status;
    }
    double a = 0.0;
    double f = 0.0;
    ReadEllipsoidKeysOrWgs84(s, a, f);
    if (const DatumStatus status = CheckEllipsoidValues(a, f, why); status != DATUM_OK) {
        return status;
    }
    // f holds an inverse flattening (about 298.257 for WGS 84), hence the kInverseFlattening mode.
    // The ellipsoid must be set first because ownDatum_ is built on it.
    ellipsoid_ = Ellipsoid(a, f, 0, Ellipsoid::kInverseFlattening);
    ownDatum_ = GeodeticDatum(ellipsoid_, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);

    double projection[5];
    if (!ReadDoubles(s, u"TableProjParameters", projection, why)) {
        return DATUM_E_DATA_MISSING;
    }
    // Built before the same buffer is refilled for the second projection. If memory runs out the
    // pointer is null and loading goes on; directions 2 and 3 then return false, while 0 and 1
    // need no projection.
    gridProjection_.reset(new (std::nothrow) Projection(a, f, projection));
    if (!ReadDoubles(s, u"Proj87Parameters", projection, why)) {
        return DATUM_E_DATA_MISSING;
    }
    correctionProjection_.reset(new (std::nothrow) Projection(a, f, projection));
    // The order of this list fixes the array indices: 0 is northing and 1 is easting, as
    // InterpolateGridCorrection reads them.
    return grid_.Load(s, kEgsa87GridKeys, {{u"DataN", 1, kCentimetreShiftLimit}, {u"DataE", 1, kCentimetreShiftLimit}}, why);
}

DatumDescription Egsa87Datum::Describe() const {
    DatumDescription d;
    d.sample = IsSampleContainer(container_.get());
    d.family = ".dff grid: seven parameters, northing/easting corrections on a Transverse Mercator grid";
    // After a failed load the members may be unset or only partly replaced, so the description
    // ends with the family.
    if (!IsUsableStatus(Status())) {
        return d;
    }
    AddSevenParameters(d, "local to global", ownDatum_);
    const auto usable = [](const std::unique_ptr<Projection>& p) {
        return p != nullptr && p->IsUsable() ? "Transverse Mercator" : "not usable";
    };
    AddText(d, "grid projection (TableProjParameters)", usable(gridProjection_));
    AddText(d, "corrected projection (Proj87Parameters)", usable(correctionProjection_));
    AddGrid(d, grid_.Definition(), "m (northing, easting)");
    AddEllipsoid(d, "local", ellipsoid_);
    return d;
}

bool Egsa87Datum::InterpolateGridCorrection(double northing, double easting, double& dN,
                                            double& dE) const {
    GridCell cell;
    // Needs a cell around the point but does not test the grid area; the callers do that for the
    // point they are given. The second point of LookUpTwice may lie just past a bound and is
    // judged by the cell lookup alone.
    if (!grid_.HasArrays() || !grid_.LocateFromSouth(northing, easting, GridRounding{}, cell)) {
        return false;
    }
    dN = BlendNodes(ValuesAt(grid_.Values(0), cell), cell.t, cell.s) * kMetresPerCentimetre;
    dE = BlendNodes(ValuesAt(grid_.Values(1), cell), cell.t, cell.s) * kMetresPerCentimetre;
    return true;
}

bool Egsa87Datum::GetGridCorrection(double northing, double easting, double& dN, double& dE) const {
    return grid_.Contains(northing, easting) && InterpolateGridCorrection(northing, easting, dN, dE);
}

bool Egsa87Datum::GetInverseGridCorrection(double northing, double easting, double& dN,
                                           double& dE) const {
    GridPoint<2> correction{};
    // The correction belongs to the uncorrected point, which is not known yet. With a northing of
    // 1000.00 and a first result of 0.30, the second lookup is made at 999.70, and its value is
    // the one returned.
    const bool found = grid_.Contains(northing, easting) &&
                       LookUpTwice(GridPoint<2>{northing, easting}, correction,
                                   [this](const GridPoint<2>& p, GridPoint<2>& d) {
                                       return InterpolateGridCorrection(p[0], p[1], d[0], d[1]);
                                   });
    if (!found) {
        return false;
    }
    dN = correction[0];
    dE = correction[1];
    return true;
}

// Direction 2: x, y, z arrive as latitude, longitude and height and leave as Cartesian coordinates
// of the own datum. A failure may leave x and y half converted, which is harmless only because
// RunDirection passes copies.
bool Egsa87Datum::GeodeticToCartesianWithGrid(double& x, double& y, double& z) const {
    if (!gridProjection_ || !correctionProjection_) {
        return false;
    }
    // The lookup point: through the global frame into the reference datum, then onto the grid
    // projection.
    double n1 = x;
    double e1 = y;
    double h1 = z;
    if (!ownDatum_.GeodeticToCartesian(n1, e1, h1) || !ownDatum_.ToGlobalCartesian(n1, e1, h1) ||
        !Egsa87ReferenceDatum().FromGlobalCartesian(n1, e1, h1) ||
        !Egsa87ReferenceDatum().CartesianToGeodetic(n1, e1, h1) || !gridProjection_->GeodeticToGrid(n1, e1)) {
        return false;
    }
    double dN = 0.0;
    double dE = 0.0;
    if (!GetInverseGridCorrection(n1, e1, dN, dE) || !correctionProjection_->GeodeticToGrid(x, y)) {
        return false;
    }
    // x and y are now metres on the correction projection, although dN and dE were found through
    // the grid projection. The height z has not been touched, so it enters the Cartesian
    // conversion as given; h1 served the lookup alone.
    x -= dN;
    y -= dE;
    return correctionProjection_->GridToGeodetic(x, y) && ownDatum_.GeodeticToCartesian(x, y, z);
}

bool Egsa87Datum::CartesianToGeodeticWithGrid(double& x, double& y, double& z) const {
    if (!gridProjection_ || !correctionProjection_) {
        return false;
    }
    // The lookup point: the global position on the own ellipsoid, on the grid projection.
    double n1 = x;
    double e1 = y;
    double h1 = z;
    if (!ownDatum_.ToGlobalCartesian(n1, e1, h1) || !ownDatum_.CartesianToGeodetic(n1, e1, h1) ||
        !gridProjection_->GeodeticToGrid(n1, e1)) {
        return false;
    }
    double dN = 0.0;
    double dE = 0.0;
    // One lookup is enough here, because the point is still uncorrected and the correction can be
    // read directly at it. The conversion of x, y, z uses the own datum without the global shift,
    // unlike the lookup copy above.
    if (!GetGridCorrection(n1, e1, dN, dE) || !ownDatum_.CartesianToGeodetic(x, y, z) ||
        !correctionProjection_->GeodeticToGrid(x, y)) {
        return false;
    }
    // The sign mirrors direction 2, which subtracts; changing one without the other would break
    // the round trip.
    x = dN + x;
    y = dE + y;
    return correctionProjection_->GridToGeodetic(x, y);
}

bool Egsa87Datum::Transform(double& a, double& b, double& c, TransformDirection direction,
                            DataFileView) {
    // The callables are passed in direction order, 0 to 3. The data file argument is ignored
    // because the parameters and the grid are already held by this object.
    return RunDirection(
        a, b, c, direction, [this](double& x, double& y, double& z) { return ownDatum_.FromGlobalCartesian(x, y, z); },
        [this](double& x, double& y, double& z) { return ownDatum_.ToGlobalCartesian(x, y, z); },
        [this](double& x, double& y, double& z) { return GeodeticToCartesianWithGrid(x, y, z); },
        [this](double& x, double& y, double& z) { return CartesianToGeodeticWithGrid(x, y, z); });
}

}  // namespace datumshift
