#include "datums/dff_grid/nzgd49_datum.h"

#include <cmath>

#include "core/datum_registry.h"
#include "datums/dff_grid/grid_correction_datum.h"
#include "geodesy/grid_cell.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "os/data_folder.h"
#include "os/strings.h"

namespace datumshift {

GeodeticDatum MakeNzgd49ShiftDatum() {
    return GeodeticDatum(International1924Ellipsoid(), 59.47, -5.04, 187.44, -0.47, 0.1, -1.024,
                         -4.5993e-06);
}

Nzgd49Datum::Nzgd49Datum(std::u16string name, const GeodeticDatum& shiftDatum)
    : LocalDatum(std::move(name)), shift_(shiftDatum) {
    // The WGS 84 datum of directions 2 and 3 is created now, at start-up, not by a transformation.
    Wgs84Datum();
    SetStatus(Nzgd49Datum::Initialize(u"nzgd2kgrid9911.dff"));
    RegisterDatum(this);
}

Nzgd49Datum::~Nzgd49Datum() = default;

DatumStatus Nzgd49Datum::Initialize(const char16_t* name) {
    const std::u16string n = FromWide(name);
    dataFile_ = Concat(Concat(GetDataFolder(), u"/"), n);
    std::optional<DataSection> data;
    if (const DatumStatus opened = OpenDatumDataSection(container_, dataFile_, n, data); opened != DATUM_OK) {
        return opened;
    }
    const SectionHandle& s = data->section;
    // The parameters are present for the file's completeness; the shift is the published one.
    if (!HasKeyShape(s, u"DatumParameters", kValueFloat, 8, 7)) {
        return DATUM_E_DATA_MISSING;
    }
    if (const DatumStatus g = ReadGridDefinition(s, kLatLonGridKeys, grid_); g != DATUM_OK) {
        return g;
    }
    return ReadGridArray(s, u"Data", GridByteCount(grid_.nLat, grid_.nLon, 8), corrections_);
}

bool Nzgd49Datum::InGridArea(double latDeg, double lonDeg) const {
    return latDeg >= grid_.south && latDeg <= grid_.north && lonDeg >= grid_.west && lonDeg <= grid_.east;
}

namespace {
// ⌊(value − origin) / step⌋ clamped to the cells 0 … count − 2 (count ≥ 2), and the weight of the
// upper node. False when the position is not finite.
bool ClampedCell(double value, double origin, double step, std::int32_t count, std::int64_t& index,
                 double& weight) {
    const double inverse = 1.0 / step;
    double cell = std::floor((value - origin) * inverse);
    if (!std::isfinite(cell)) {
        return false;
    }
    if (cell < 0.0) {
        cell = 0.0;
    }
    if (cell >= static_cast<double>(count) - 1.0) {
        cell = static_cast<double>(count) - 2.0;
    }
    index = static_cast<std::int64_t>(cell);
    weight = (value - (static_cast<double>(index) * step + origin)) * inverse;
    return std::isfinite(weight);
}
}  // namespace

bool Nzgd49Datum::InterpolateGridCorrection(double latDeg, double lonDeg, double& dLat,
                                            double& dLon) const {
    // The clamp needs at least one whole cell: with a single row or column it would index -1.
    if (corrections_ == nullptr || grid_.nLat < 2 || grid_.nLon < 2) {
        return false;
    }
    std::int64_t row = 0;
    std::int64_t col = 0;
    double t = 0.0;
    double s = 0.0;
    if (!ClampedCell(latDeg, grid_.south, grid_.latStep, grid_.nLat, row, t) ||
        !ClampedCell(lonDeg, grid_.west, grid_.lonStep, grid_.nLon, col, s)) {
        return false;
    }
    const std::int64_t nLon = grid_.nLon;
    const std::int64_t n00 = row * nLon + col;
    const std::int64_t n01 = n00 + 1;
    const std::int64_t n10 = n00 + nLon;
    const std::int64_t n11 = n10 + 1;
    for (int component = 0; component < 2; ++component) {
        const double d00 = LoadGridFloat(corrections_, 2 * n00 + component);
        const double d01 = LoadGridFloat(corrections_, 2 * n01 + component);
        const double d10 = LoadGridFloat(corrections_, 2 * n10 + component);
        const double d11 = LoadGridFloat(corrections_, 2 * n11 + component);
        const double d = (1.0 - t) * (d00 * (1.0 - s) + d01 * s) + t * (d10 * (1.0 - s) + d11 * s);
        (component == 0 ? dLat : dLon) = d;
    }
    return true;
}

bool Nzgd49Datum::ApplyGridCorrection(double& lat, double& lon) const {
    if (corrections_ == nullptr || grid_.nLat < 1 || grid_.nLon < 1) {
        return false;
    }
    const double latDeg = lat * kDegreesPerRadian;
    const double lonDeg = lon * kDegreesPerRadian;
    double dLat = 0.0;
    double dLon = 0.0;
    if (!InGridArea(latDeg, lonDeg) || !InterpolateGridCorrection(latDeg, lonDeg, dLat, dLon)) {
        return false;
    }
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

bool Nzgd49Datum::RemoveGridCorrection(double& lat, double& lon) const {
    if (corrections_ == nullptr || grid_.nLat < 1 || grid_.nLon < 1) {
        return false;
    }
    const double latDeg = lat * kDegreesPerRadian;
    const double lonDeg = lon * kDegreesPerRadian;
    if (!InGridArea(latDeg, lonDeg)) {
        return false;
    }
    double d1 = 0.0;
    double d2 = 0.0;
    double e1 = 0.0;
    double e2 = 0.0;
    if (!InterpolateGridCorrection(latDeg, lonDeg, d1, d2) ||
        !InterpolateGridCorrection(latDeg - d1, lonDeg - d2, e1, e2)) {
        return false;
    }
    const double corrLat = (latDeg - e1) * kRadiansPerDegree;
    const double corrLon = (lonDeg - e2) * kRadiansPerDegree;
    if (!std::isfinite(corrLat) || !std::isfinite(corrLon)) {
        return false;
    }
    lat = corrLat;
    lon = corrLon;
    return true;
}

bool Nzgd49Datum::Transform(double& a, double& b, double& c, TransformDirection direction,
                            std::u16string_view) {
    return TransformWithGridCorrection(
        shift_, [this](double& lat, double& lon) { return ApplyGridCorrection(lat, lon); },
        [this](double& lat, double& lon) { return RemoveGridCorrection(lat, lon); }, a, b, c,
        direction);
}

}  // namespace datumshift
