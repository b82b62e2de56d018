#include "datums/dff_grid/pl_etrf2000_datum.h"

#include <cmath>

#include "core/datum_registry.h"
#include "datums/dff_grid/grid_correction_datum.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "os/data_folder.h"
#include "os/strings.h"

namespace datumshift {

namespace {
constexpr double kAngleTolerance = 3e-8;   // degrees
constexpr double kHeightTolerance = 0.003;  // metres
constexpr int kMaxInterpolations = 20;
}  // namespace

PlEtrf2000Datum::PlEtrf2000Datum(std::u16string name)
    : LocalDatum(std::move(name)), ellipsoid_(Grs1980Ellipsoid()) {
    shift_ = GeodeticDatum(ellipsoid_);
    SetStatus(PlEtrf2000Datum::Initialize(Name().c_str()));
    RegisterDatum(this);
}

PlEtrf2000Datum::~PlEtrf2000Datum() = default;

DatumStatus PlEtrf2000Datum::Initialize(const char16_t* name) {
    const std::u16string n = FromWide(name);
    dataFile_ = Concat(Concat(GetDataFolder(), u"/"), Concat(n, u".dff"));
    std::optional<DataSection> data;
    if (const DatumStatus opened = OpenDatumDataSection(container_, dataFile_, n, data); opened != DATUM_OK) {
        return opened;
    }
    GridCorrectionTargets targets{shift_, ellipsoid_, direction_, grid_, dLat_, dLon_, &dH_, true};
    return LoadGridCorrectionKeys(data->section, targets);
}

bool PlEtrf2000Datum::InGridArea(double latDeg, double lonDeg) const {
    return latDeg >= grid_.south && latDeg <= grid_.north && lonDeg >= grid_.west && lonDeg <= grid_.east;
}

bool PlEtrf2000Datum::InterpolateGridCorrection(double latDeg, double lonDeg, double& dLat,
                                                double& dLon, double& dH) const {
    if (dLat_ == nullptr || dLon_ == nullptr || dH_ == nullptr) {
        return false;
    }
    NorthDownCell cell;
    if (!LocateNorthDownCell(grid_, latDeg, lonDeg, cell)) {
        return false;
    }
    dLat = InterpolateNorthDown(dLat_, cell);
    dLon = InterpolateNorthDown(dLon_, cell);
    dH = InterpolateNorthDown(dH_, cell);
    return true;
}

bool PlEtrf2000Datum::ApplyGridCorrection(double& lat, double& lon, double& h) const {
    if (dLat_ == nullptr || dLon_ == nullptr || dH_ == nullptr || grid_.nLat < 1 || grid_.nLon < 1) {
        return false;
    }
    const double latDeg = lat * kDegreesPerRadian;
    const double lonDeg = lon * kDegreesPerRadian;
    double dLat = 0.0;
    double dLon = 0.0;
    double dH = 0.0;
    if (!InGridArea(latDeg, lonDeg) || !InterpolateGridCorrection(latDeg, lonDeg, dLat, dLon, dH)) {
        return false;
    }
    const double corrH = h + dH;
    const double corrLat = (dLat + latDeg) * kRadiansPerDegree;
    const double corrLon = (dLon + lonDeg) * kRadiansPerDegree;
    // A node that is not finite (a damaged grid) gives no correction.
    if (!std::isfinite(corrH) || !std::isfinite(corrLat) || !std::isfinite(corrLon)) {
        return false;
    }
    h = corrH;
    lat = corrLat;
    lon = corrLon;
    return true;
}

bool PlEtrf2000Datum::RemoveGridCorrection(double& lat, double& lon, double& h) const {
    if (dLat_ == nullptr || dLon_ == nullptr || dH_ == nullptr || grid_.nLat < 1 || grid_.nLon < 1) {
        return false;
    }
    const double lat0 = lat * kDegreesPerRadian;
    const double lon0 = lon * kDegreesPerRadian;
    const double h0 = h;
    if (!InGridArea(lat0, lon0)) {
        return false;
    }
    double p = lat0;
    double l = lon0;
    double q = h0;
    for (int counter = 0; counter < kMaxInterpolations; ++counter) {
        double dLat = 0.0;
        double dLon = 0.0;
        double dH = 0.0;
        if (!InterpolateGridCorrection(p, l, dLat, dLon, dH)) {
            return false;
        }
        const double e1 = (dLat + p) - lat0;
        const double e2 = (dLon + l) - lon0;
        const double e3 = (dH + q) - h0;
        p -= e1;
        l -= e2;
        q -= e3;
        if (std::fabs(e1) < kAngleTolerance && std::fabs(e2) < kAngleTolerance &&
            std::fabs(e3) < kHeightTolerance) {
            lat = p * kRadiansPerDegree;
            lon = l * kRadiansPerDegree;
            h = q;
            return true;
        }
    }
    return false;
}

bool PlEtrf2000Datum::Transform(double& a, double& b, double& c, TransformDirection direction,
                                std::u16string_view) {
    // The direction flag swaps the roles of the two grid operations.
    const auto forward = [this](double& lat, double& lon, double& h) {
        return direction_ ? RemoveGridCorrection(lat, lon, h) : ApplyGridCorrection(lat, lon, h);
    };
    const auto inverse = [this](double& lat, double& lon, double& h) {
        return direction_ ? ApplyGridCorrection(lat, lon, h) : RemoveGridCorrection(lat, lon, h);
    };
    switch (direction) {
        case GlobalToLocalCartesian:
            return shift_.FromGlobalCartesian(a, b, c);
        case LocalToGlobalCartesian:
            return shift_.ToGlobalCartesian(a, b, c);
        case LocalGeodeticToCartesian:
            return forward(a, b, c) && shift_.GeodeticToCartesian(a, b, c);
        case LocalCartesianToGeodetic: {
            double x = a;
            double y = b;
            double z = c;
            if (!shift_.CartesianToGeodetic(x, y, z) || !inverse(x, y, z)) {
                return false;
            }
            a = x;
            b = y;
            c = z;
            return true;
        }
    }
    return false;
}

}  // namespace datumshift
