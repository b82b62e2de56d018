#include "datums/dff_grid/grid_correction_datum.h"

#include <cmath>

#include "core/datum_registry.h"
#include "geodesy/grid_cell.h"
#include "geodesy/rounding.h"
#include "geodesy/units.h"
#include "os/data_folder.h"
#include "os/strings.h"

namespace datumshift {

namespace {
constexpr double kDefaultA = 6378137.0;
constexpr double kDefaultInverseF = 298.257223563;
constexpr double kIterationTolerance = 3e-8;  // degrees
constexpr int kMaxInterpolations = 20;
}  // namespace

// ---- shared pieces ----

bool LocateNorthDownCell(const GridDefinition& g, double latDeg, double lonDeg, NorthDownCell& cell) {
    if (!std::isfinite(latDeg) || !std::isfinite(lonDeg)) {
        return false;
    }
    const double latStep = RoundToDecimals(g.latStep, 10);
    const double lonStep = RoundToDecimals(g.lonStep, 10);
    const double x = (lonDeg - g.west) / lonStep;
    const double y = (g.north - latDeg) / latStep;
    std::int64_t row = 0;
    std::int64_t col = 0;
    if (!LocateClampedCell(RoundToDecimals(y, 10), RoundToDecimals(x, 10), g.nLat, g.nLon, row, col)) {
        return false;
    }
    const std::int64_t nLon = g.nLon;
    cell.t = ((g.north - static_cast<double>(row) * latStep) - latDeg) / g.latStep;
    cell.s = (lonDeg - (static_cast<double>(col) * lonStep + g.west)) / g.lonStep;
    cell.i00 = row * nLon + col;
    cell.i01 = cell.i00 + 1;
    cell.i10 = cell.i00 + nLon;
    cell.i11 = cell.i10 + 1;
    return true;
}

double InterpolateNorthDown(const unsigned char* values, const NorthDownCell& c) {
    const double a00 = LoadGridFloat(values, c.i00);
    const double a01 = LoadGridFloat(values, c.i01);
    const double a10 = LoadGridFloat(values, c.i10);
    const double a11 = LoadGridFloat(values, c.i11);
    return (a00 * (1.0 - c.t) + a10 * c.t) * (1.0 - c.s) + (a01 * (1.0 - c.t) + a11 * c.t) * c.s;
}

DatumStatus LoadGridCorrectionKeys(const SectionHandle& s, const GridCorrectionTargets& t) {
    if (!HasKeyShape(s, u"DatumParameters", kValueFloat, 8, 7)) {
        return DATUM_E_DATA_MISSING;
    }
    double p[7];
    for (std::uint32_t i = 0; i < 7; ++i) {
        p[i] = ReadDouble(s, u"DatumParameters", 0.0, i);
    }
    const double a = s.HasKey(u"Ellipsoid_A") ? ReadDouble(s, u"Ellipsoid_A", 0.0) : kDefaultA;
    const double f = s.HasKey(u"Ellipsoid_F") ? ReadDouble(s, u"Ellipsoid_F", 0.0) : kDefaultInverseF;
    t.ellipsoid = Ellipsoid(a, f, 0, Ellipsoid::kInverseFlattening);
    t.shift = GeodeticDatum(t.ellipsoid, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);

    if (s.HasKey(u"Direction")) {
        const std::int32_t v = t.directionIsInt32 ? ReadInt32(s, u"Direction", 0) : ReadFlag(s, u"Direction", 0);
        t.direction = v != 0;
    }

    if (const DatumStatus g = ReadGridDefinition(s, kLatLonGridKeys, t.grid); g != DATUM_OK) {
        return g;
    }
    const std::int64_t bytes = GridByteCount(t.grid.nLat, t.grid.nLon, 4);
    DatumStatus status = ReadGridArray(s, u"DataDLat", bytes, t.dLat);
    if (status != DATUM_OK) {
        return status;
    }
    status = ReadGridArray(s, u"DataDLon", bytes, t.dLon);
    if (status != DATUM_OK || t.dH == nullptr) {
        return status;
    }
    return ReadGridArray(s, u"DataDH", bytes, *t.dH);
}

// ---- GridCorrectionDatum ----

GridCorrectionDatum::GridCorrectionDatum(std::u16string name)
    : LocalDatum(std::move(name)), ellipsoid_(kDefaultA, kDefaultInverseF, 0, Ellipsoid::kInverseFlattening) {
    // The WGS 84 datum of directions 2 and 3 is created now, at start-up, not by a transformation.
    Wgs84Datum();
    SetStatus(GridCorrectionDatum::Initialize(Name().c_str()));
    RegisterDatum(this);
}

GridCorrectionDatum::~GridCorrectionDatum() = default;

DatumStatus GridCorrectionDatum::Initialize(const char16_t* name) {
    const std::u16string n = FromWide(name);
    dataFile_ = Concat(Concat(GetDataFolder(), u"/"), Concat(n, u".dff"));
    std::optional<DataSection> data;
    if (const DatumStatus opened = OpenDatumDataSection(container_, dataFile_, n, data); opened != DATUM_OK) {
        return opened;
    }
    return LoadGridCorrectionKeys(data->section,
                                  GridCorrectionTargets{shift_, ellipsoid_, direction_, grid_, dLat_, dLon_});
}

bool GridCorrectionDatum::InGridArea(double latDeg, double lonDeg) const {
    return latDeg >= grid_.south && latDeg <= grid_.north && lonDeg >= grid_.west && lonDeg <= grid_.east;
}

bool GridCorrectionDatum::InterpolateGridCorrection(double latDeg, double lonDeg, double& dLat,
                                                    double& dLon) const {
    if (dLat_ == nullptr || dLon_ == nullptr) {
        return false;
    }
    NorthDownCell cell;
    if (!LocateNorthDownCell(grid_, latDeg, lonDeg, cell)) {
        return false;
    }
    dLat = InterpolateNorthDown(dLat_, cell);
    dLon = InterpolateNorthDown(dLon_, cell);
    return true;
}

bool GridCorrectionDatum::ApplyGridCorrection(double& lat, double& lon) const {
    if (dLat_ == nullptr || dLon_ == nullptr || grid_.nLat < 1 || grid_.nLon < 1) {
        return false;
    }
    const double latDeg = lat * kDegreesPerRadian;
    const double lonDeg = lon * kDegreesPerRadian;
    double dLat = 0.0;
    double dLon = 0.0;
    if (!InGridArea(latDeg, lonDeg) || !InterpolateGridCorrection(latDeg, lonDeg, dLat, dLon)) {
        return false;
    }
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
    if (dLat_ == nullptr || dLon_ == nullptr || grid_.nLat < 1 || grid_.nLon < 1) {
        return false;
    }
    const double lat0 = lat * kDegreesPerRadian;
    const double lon0 = lon * kDegreesPerRadian;
    if (!InGridArea(lat0, lon0)) {
        return false;
    }
    double p = lat0;
    double l = lon0;
    for (int counter = 0; counter < kMaxInterpolations; ++counter) {
        double dLat = 0.0;
        double dLon = 0.0;
        if (!InterpolateGridCorrection(p, l, dLat, dLon)) {
            return false;
        }
        const double e1 = (p - dLat) - lat0;
        const double e2 = (l - dLon) - lon0;
        p -= e1;
        l -= e2;
        if (std::fabs(e1) < kIterationTolerance && std::fabs(e2) < kIterationTolerance) {
            lat = p * kRadiansPerDegree;
            lon = l * kRadiansPerDegree;
            return true;
        }
    }
    return false;
}

bool GridCorrectionDatum::Transform(double& a, double& b, double& c, TransformDirection direction,
                                    std::u16string_view) {
    const auto apply = [this](double& lat, double& lon) { return ApplyGridCorrection(lat, lon); };
    const auto remove = [this](double& lat, double& lon) { return RemoveGridCorrection(lat, lon); };
    return direction_ ? TransformWithGridCorrection(shift_, remove, apply, a, b, c, direction)
                      : TransformWithGridCorrection(shift_, apply, remove, a, b, c, direction);
}

}  // namespace datumshift
