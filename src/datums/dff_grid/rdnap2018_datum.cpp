// "RDNAP2018" and "RDCON2018": seven-parameter shifts each way, with a latitude/longitude grid.
#include "datums/dff_grid/rdnap2018_datum.h"

#include <cmath>
#include <utility>

#include "core/datum_registry.h"
#include "datums/common/description.h"
#include "datums/common/run_direction.h"
#include "datums/dff_grid/invert_correction.h"
#include "geodesy/rounding.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "os/strings.h"

namespace datumshift {

namespace {
// The removal stops when a step moves the point by less than 1e-9° (about 0.1 mm).
constexpr double kIterationTolerance = 1e-9;  // degrees
// A smooth grid converges in a few steps; the limit bounds the work where it cannot (a point
// whose estimates leave the grid and come back).
constexpr int kMaxInterpolations = 20;
// The steps are rounded to 5 decimals and the positions in node units to 8 before indexing: the
// grid's steps are short decimals of a degree, and the rounding puts a point that lands a hair
// short of a node on it.
constexpr GridRounding kRounding{5, 8};
// The local height given to a point outside the grid in direction 3 (variants other than 1).
constexpr double kOutsideHeight = 43.0;

bool AllFinite(double x, double y, double z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
}  // namespace

Rdnap2018Datum::Rdnap2018Datum(std::u16string name) : LocalDatum(std::move(name)) {
    std::string why;
    const DatumStatus status = Load(why);
    SetStatus(status, std::move(why));
    RegisterDatum(this);
}

Rdnap2018Datum::~Rdnap2018Datum() = default;

DatumStatus Rdnap2018Datum::Initialize(const char16_t*) {
    std::string why;
    return Load(why);
}

DatumStatus Rdnap2018Datum::Load(std::string& why) {
    return LoadDataFolderContainer(container_, fileName_, Name(), u".dff", why,
                                   [this](const DataKeys& s, std::string& w) { return ReadKeys(s, w); });
}

DatumStatus Rdnap2018Datum::ReadKeys(const DataKeys& s, std::string& why) {
    if (!HasInt8Key(s, u"DataVariant", why)) {
        return DATUM_E_DATA_MISSING;
    }
    dataVariant_ = ReadInt8(s, u"DataVariant", 0);

    std::int8_t wgsToLocal = 1;
    if (HasDataKey(s, u"DatumWGStoLocal")) {
        if (!HasInt8Key(s, u"DatumWGStoLocal", why)) {
            return DATUM_E_DATA_MISSING;
        }
        wgsToLocal = ReadInt8(s, u"DatumWGStoLocal", 0);
    }

    ellipsoid_ = Grs1980Ellipsoid();
    if (HasDataKey(s, u"Ellipsoid_A")) {
        const double a = ReadDouble(s, u"Ellipsoid_A", 0.0);
        if (HasDataKey(s, u"Ellipsoid_F")) {
            const double f = ReadDouble(s, u"Ellipsoid_F", 0.0);
            if (const DatumStatus status = CheckEllipsoidValues(a, f, why); status != DATUM_OK) {
                return status;
            }
            ellipsoid_ = Ellipsoid(a, f, 0, Ellipsoid::kInverseFlattening);
        }
    }

    const auto readShift = [&](const char16_t* key, GeodeticDatum& target) {
        double p[7];
        if (!ReadDoubles(s, key, p, why)) {
            return DATUM_E_DATA_MISSING;
        }
        if (const DatumStatus status = CheckFiniteValues(ToUtf8(key), p, why); status != DATUM_OK) {
            return status;
        }
        target = GeodeticDatum(ellipsoid_, p[0], p[1], p[2], p[3], p[4], p[5], p[6], wgsToLocal);
        return DATUM_OK;
    };
    for (const auto& [key, target] : {std::pair{u"DatumParametersForward", &forward_},
                                      std::pair{u"DatumParametersInverse", &inverse_}}) {
        if (const DatumStatus status = readShift(key, *target); status != DATUM_OK) {
            return status;
        }
    }
    return grid_.Load(s, kLatLonGridKeys, {{u"DataDLat", 1, kDegreeShiftLimit}, {u"DataDLon", 1, kDegreeShiftLimit}}, why);
}

DatumDescription Rdnap2018Datum::Describe() const {
    DatumDescription d;
    d.sample = IsSampleContainer(container_.get());
    d.family = ".dff grid: seven-parameter shifts each way with a latitude/longitude correction grid";
    if (Status() != DATUM_OK) {
        return d;
    }
    AddValues(d, "DataVariant", {static_cast<double>(dataVariant_)});
    AddText(d, "parameter lists apply", forward_.Options()[0] != 0 ? "as written (X' = T + (1 + s)·R·X)"
                                                                    : "as the exact inverse of X' = T + (1 + s)·R·X");
    AddSevenParameters(d, "global to local", forward_);
    AddSevenParameters(d, "local to global", inverse_);
    AddGrid(d, grid_.Definition());
    AddEllipsoid(d, "local", ellipsoid_);
    return d;
}

bool Rdnap2018Datum::InterpolateCorrection(double latDeg, double lonDeg, double& dLat,
                                           double& dLon) const {
    dLat = 0.0;
    dLon = 0.0;
    GridCell cell;
    if (!grid_.HasArrays() || !grid_.LocateFromSouth(latDeg, lonDeg, kRounding, cell)) {
        return false;
    }
    // Latitude values pass through a rounding to 10 decimals and single precision.
    const auto seen = [](double v) { return static_cast<double>(static_cast<float>(RoundToDecimals(v, 10))); };
    const CellValues lat = ValuesAt(grid_.Values(0), cell);
    dLat = BlendNodesLeftToRight({seen(lat.v00), seen(lat.v01), seen(lat.v10), seen(lat.v11)}, cell.t, cell.s);
    dLon = BlendRowsFirst(ValuesAt(grid_.Values(1), cell), cell.t, cell.s);
    return true;
}

bool Rdnap2018Datum::ApplyCorrection(double& latDeg, double& lonDeg) const {
    double dLat = 0.0;
    double dLon = 0.0;
    if (!grid_.Contains(latDeg, lonDeg) || !InterpolateCorrection(latDeg, lonDeg, dLat, dLon)) {
        return false;
    }
    latDeg += dLat;
    lonDeg += dLon;
    return true;
}

bool Rdnap2018Datum::RemoveCorrection(double& latDeg, double& lonDeg) const {
    // Each step takes the correction at the estimate (none outside the grid) off the target.
    const auto step = [this](const GridPoint<2>& target, GridPoint<2>& estimate, GridPoint<2>& change) {
        double dLat = 0.0;
        double dLon = 0.0;
        if (grid_.Contains(estimate[0], estimate[1]) && !InterpolateCorrection(estimate[0], estimate[1], dLat, dLon)) {
            return false;
        }
        const GridPoint<2> next{target[0] - dLat, target[1] - dLon};
        change = {next[0] - estimate[0], next[1] - estimate[1]};
        estimate = next;
        return true;
    };
    GridPoint<2> point{latDeg, lonDeg};
    if (!InvertCorrection(point, kMaxInterpolations, {kIterationTolerance, kIterationTolerance}, step)) {
        return false;
    }
    latDeg = point[0];
    lonDeg = point[1];
    return true;
}

bool Rdnap2018Datum::GeodeticToCartesianWithGrid(double& x, double& y, double& z) const {
    // Outside the grid the height is replaced: a height that is not a number must fail first.
    if (!AllFinite(x, y, z)) {
        return false;
    }
    const bool variant1 = dataVariant_ == 1;
    const double phi = x;
    const double lambda = y;
    const double h = z;
    double latDeg = phi * kDegreesPerRadian;
    double lonDeg = lambda * kDegreesPerRadian;
    // The shift alone from the given position, with the given height.
    const auto shiftOnly = [&](double height) {
        x = phi;
        y = lambda;
        z = height;
        return ellipsoid_.GeodeticToCartesian(x, y, z) && inverse_.ApplyShift(x, y, z);
    };
    if (!grid_.Contains(latDeg, lonDeg)) {
        return shiftOnly(0.0);
    }
    if (ApplyCorrection(latDeg, lonDeg)) {
        x = latDeg * kRadiansPerDegree;
        y = lonDeg * kRadiansPerDegree;
        z = h;
        return variant1 ? ellipsoid_.GeodeticToCartesian(x, y, z) && inverse_.ApplyShift(x, y, z)
                        : GlobalFrameDatum().GeodeticToCartesian(x, y, z);
    }
    // Inside the bounds without a correction (a grid that does not fit its counts): variant 1
    // keeps the shift alone with the given height, as direction 3 does.
    return shiftOnly(variant1 ? h : 0.0);
}

bool Rdnap2018Datum::CartesianToGeodeticWithGrid(double& x, double& y, double& z) const {
    const bool variant1 = dataVariant_ == 1;
    const double a = x;
    const double b = y;
    const double c = z;
    const bool ok = dataVariant_ == 2 ? GlobalFrameDatum().CartesianToGeodetic(x, y, z)
                                      : forward_.ApplyShift(x, y, z) && ellipsoid_.CartesianToGeodetic(x, y, z);
    if (!ok) {
        return false;
    }
    const double latDeg = x * kDegreesPerRadian;
    const double lonDeg = y * kDegreesPerRadian;
    const double h = z;
    const auto uncorrected = [&] {
        x = latDeg * kRadiansPerDegree;
        y = lonDeg * kRadiansPerDegree;
        z = h;
        return true;
    };
    if (!grid_.Contains(latDeg, lonDeg)) {
        if (variant1) {
            return uncorrected();
        }
        x = a;
        y = b;
        z = c;
        const bool global = GlobalFrameDatum().CartesianToGeodetic(x, y, z);
        z = kOutsideHeight;
        return global && GlobalFrameDatum().GeodeticToCartesian(x, y, z) && forward_.ApplyShift(x, y, z) &&
               ellipsoid_.CartesianToGeodetic(x, y, z);
    }
    double corrLat = latDeg;
    double corrLon = lonDeg;
    if (RemoveCorrection(corrLat, corrLon)) {
        x = corrLat * kRadiansPerDegree;
        y = corrLon * kRadiansPerDegree;
        z = h;
        return true;
    }
    // Variant 1 keeps the shifted position, as where the grid gives nothing; the other variants
    // have no position to give for a correction that cannot be removed.
    return variant1 && uncorrected();
}

bool Rdnap2018Datum::Transform(double& a, double& b, double& c, TransformDirection direction,
                               DataFileView) {
    if (Status() != DATUM_OK) {
        return false;
    }
    // Variant 2 links global and local geodetic coordinates by the grid: its Cartesian
    // coordinates are the same on both sides, and directions 0 and 1 only check them. A shift
    // that cannot be applied, or a coordinate that is not finite, is a failure.
    const bool variant2 = dataVariant_ == 2;
    return RunDirection(
        a, b, c, direction,
        [&](double& x, double& y, double& z) { return variant2 ? AllFinite(x, y, z) : forward_.ApplyShift(x, y, z); },
        [&](double& x, double& y, double& z) { return variant2 ? AllFinite(x, y, z) : inverse_.ApplyShift(x, y, z); },
        [this](double& x, double& y, double& z) { return GeodeticToCartesianWithGrid(x, y, z); },
        [this](double& x, double& y, double& z) { return CartesianToGeodeticWithGrid(x, y, z); });
}

}  // namespace datumshift
