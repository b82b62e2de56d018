#include "datums/dff_grid/rdnap2018_datum.h"

#include <cmath>
#include <limits>

#include "core/datum_registry.h"
#include "geodesy/grid_cell.h"
#include "geodesy/rounding.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "os/data_folder.h"

namespace datumshift {

namespace {
constexpr double kIterationTolerance = 1e-9;  // degrees
constexpr int kMaxInterpolations = 20;
// The local height given to a point outside the grid in direction 3 (variants other than 1).
constexpr double kOutsideHeight = 43.0;
// The height that marks a direction-3 result whose inverse correction did not converge.
constexpr double kNoConvergenceHeight = std::numeric_limits<double>::max();
}  // namespace

Rdnap2018Datum::Rdnap2018Datum(std::u16string name) : LocalDatum(std::move(name)) {
    SetStatus(Rdnap2018Datum::Initialize(nullptr));
    RegisterDatum(this);
}

Rdnap2018Datum::~Rdnap2018Datum() = default;

DatumStatus Rdnap2018Datum::Initialize(const char16_t*) { return Load(); }

DatumStatus Rdnap2018Datum::Load() {
    const std::u16string path = Concat(Concat(GetDataFolder(), u"/"), Name());
    fileName_ = Concat(path, u".dff");
    std::optional<DataSection> data;
    if (const DatumStatus opened = OpenDatumDataSection(container_, fileName_, Name(), data); opened != DATUM_OK) {
        return opened;
    }
    const SectionHandle& s = data->section;

    if (!HasKeyShape(s, u"DataVariant", kValueSigned, 1, 1)) {
        return DATUM_E_DATA_MISSING;
    }
    dataVariant_ = ReadInt8(s, u"DataVariant", 0);

    std::int8_t wgsToLocal = 1;
    if (s.HasKey(u"DatumWGStoLocal")) {
        if (!HasKeyShape(s, u"DatumWGStoLocal", kValueSigned, 1, 1)) {
            return DATUM_E_DATA_MISSING;
        }
        wgsToLocal = ReadInt8(s, u"DatumWGStoLocal", 0);
    }

    ellipsoid_ = Grs1980Ellipsoid();
    if (s.HasKey(u"Ellipsoid_A")) {
        const double a = ReadDouble(s, u"Ellipsoid_A", 0.0);
        if (s.HasKey(u"Ellipsoid_F")) {
            const double f = ReadDouble(s, u"Ellipsoid_F", 0.0);
            ellipsoid_ = Ellipsoid(a, f, 0, Ellipsoid::kInverseFlattening);
        }
    }

    const auto readShift = [&](const char16_t* key, GeodeticDatum& target) {
        if (!HasKeyShape(s, key, kValueFloat, 8, 7)) {
            return false;
        }
        double p[7];
        for (std::uint32_t i = 0; i < 7; ++i) {
            p[i] = ReadDouble(s, key, 0.0, i);
        }
        target = GeodeticDatum(ellipsoid_, p[0], p[1], p[2], p[3], p[4], p[5], p[6], wgsToLocal);
        return true;
    };
    if (!readShift(u"DatumParametersForward", forward_) || !readShift(u"DatumParametersInverse", inverse_)) {
        return DATUM_E_DATA_MISSING;
    }

    if (const DatumStatus g = ReadGridDefinition(s, kLatLonGridKeys, grid_); g != DATUM_OK) {
        return g;
    }
    const std::int64_t bytes = GridByteCount(grid_.nLat, grid_.nLon, 4);
    const DatumStatus status = ReadGridArray(s, u"DataDLat", bytes, dLat_);
    if (status != DATUM_OK) {
        return status;
    }
    return ReadGridArray(s, u"DataDLon", bytes, dLon_);
}

bool Rdnap2018Datum::InGridBounds(double latDeg, double lonDeg) const {
    return latDeg >= grid_.south && latDeg <= grid_.north && lonDeg >= grid_.west && lonDeg <= grid_.east;
}

bool Rdnap2018Datum::InterpolateCorrection(double latDeg, double lonDeg, double& dLat,
                                           double& dLon) const {
    dLat = 0.0;
    dLon = 0.0;
    if (dLat_ == nullptr || dLon_ == nullptr) {
        return false;
    }
    const double lonStep = RoundToDecimals(grid_.lonStep, 5);
    const double latStep = RoundToDecimals(grid_.latStep, 5);
    const double x = RoundToDecimals((lonDeg - grid_.west) / lonStep, 8);
    const double y = RoundToDecimals((latDeg - grid_.south) / latStep, 8);
    std::int64_t row = 0;
    std::int64_t col = 0;
    if (!LocateClampedCell(y, x, grid_.nLat, grid_.nLon, row, col)) {
        return false;
    }
    const std::int64_t nLon = grid_.nLon;
    const double t = y - static_cast<double>(row);
    const double s = x - static_cast<double>(col);
    const std::int64_t i00 = row * nLon + col;
    const std::int64_t i01 = i00 + 1;
    const std::int64_t i10 = i00 + nLon;
    const std::int64_t i11 = i10 + 1;
    // Latitude values pass through a rounding to 10 decimals and single precision.
    const auto lat = [this](std::int64_t i) {
        const double v = LoadGridFloat(dLat_, i);
        return static_cast<double>(static_cast<float>(RoundToDecimals(v, 10)));
    };
    const double a00 = lat(i00);
    const double a01 = lat(i01);
    const double a10 = lat(i10);
    const double a11 = lat(i11);
    dLat = ((a01 * (1.0 - t) * s + a10 * (1.0 - s) * t) + a11 * s * t) + a00 * (1.0 - t) * (1.0 - s);
    const double b00 = LoadGridFloat(dLon_, i00);
    const double b01 = LoadGridFloat(dLon_, i01);
    const double b10 = LoadGridFloat(dLon_, i10);
    const double b11 = LoadGridFloat(dLon_, i11);
    dLon = (b01 * (1.0 - t) + b11 * t) * s + (b00 * (1.0 - t) + b10 * t) * (1.0 - s);
    return true;
}

bool Rdnap2018Datum::ApplyCorrection(double& latDeg, double& lonDeg) const {
    double dLat = 0.0;
    double dLon = 0.0;
    if (!InGridBounds(latDeg, lonDeg) || !InterpolateCorrection(latDeg, lonDeg, dLat, dLon)) {
        return false;
    }
    latDeg += dLat;
    lonDeg += dLon;
    return true;
}

bool Rdnap2018Datum::RemoveCorrection(double& latDeg, double& lonDeg) const {
    const double lat0 = latDeg;
    const double lon0 = lonDeg;
    double lat = lat0;
    double lon = lon0;
    for (int counter = 0; counter < kMaxInterpolations; ++counter) {
        double dLat = 0.0;
        double dLon = 0.0;
        if (InGridBounds(lat, lon) && !InterpolateCorrection(lat, lon, dLat, dLon)) {
            return false;
        }
        const double newLat = lat0 - dLat;
        const double newLon = lon0 - dLon;
        if (std::fabs(newLat - lat) < kIterationTolerance && std::fabs(newLon - lon) < kIterationTolerance) {
            latDeg = newLat;
            lonDeg = newLon;
            return true;
        }
        lat = newLat;
        lon = newLon;
    }
    return false;
}

bool Rdnap2018Datum::Transform(double& a, double& b, double& c, TransformDirection direction,
                               std::u16string_view) {
    if (Status() != DATUM_OK) {
        return false;
    }
    double x = a;
    double y = b;
    double z = c;
    const bool variant1 = dataVariant_ == 1;
    const bool variant2 = dataVariant_ == 2;
    bool ok = false;
    switch (direction) {
        case GlobalToLocalCartesian:
            if (variant2) {
                return true;
            }
            ok = forward_.ApplyShift(x, y, z);
            break;
        case LocalToGlobalCartesian:
            if (variant2) {
                return true;
            }
            // A shift that cannot be applied (a coordinate that is not finite) is a failure.
            ok = inverse_.ApplyShift(x, y, z);
            break;
        case LocalGeodeticToCartesian: {
            const double phi = a;
            const double lambda = b;
            const double h = c;
            double latDeg = phi * kDegreesPerRadian;
            double lonDeg = lambda * kDegreesPerRadian;
            // The shift alone from the given position, with the given height.
            const auto shiftOnly = [&](double height) {
                x = phi;
                y = lambda;
                z = height;
                return ellipsoid_.GeodeticToCartesian(x, y, z) && inverse_.ApplyShift(x, y, z);
            };
            if (!InGridBounds(latDeg, lonDeg)) {
                ok = shiftOnly(0.0);
            } else if (ApplyCorrection(latDeg, lonDeg)) {
                x = latDeg * kRadiansPerDegree;
                y = lonDeg * kRadiansPerDegree;
                z = h;
                ok = variant1 ? ellipsoid_.GeodeticToCartesian(x, y, z) && inverse_.ApplyShift(x, y, z)
                              : GlobalFrameDatum().GeodeticToCartesian(x, y, z);
            } else {
                // Inside the bounds without a correction (a grid that does not fit its counts):
                // variant 1 keeps the shift alone with the given height, as direction 3 does.
                ok = shiftOnly(variant1 ? h : 0.0);
            }
            break;
        }
        case LocalCartesianToGeodetic: {
            ok = variant2 ? GlobalFrameDatum().CartesianToGeodetic(x, y, z)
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
            if (!InGridBounds(latDeg, lonDeg)) {
                if (variant1) {
                    ok = uncorrected();
                } else {
                    x = a;
                    y = b;
                    z = c;
                    ok = GlobalFrameDatum().CartesianToGeodetic(x, y, z);
                    z = kOutsideHeight;
                    ok = ok && GlobalFrameDatum().GeodeticToCartesian(x, y, z) &&
                         forward_.ApplyShift(x, y, z) && ellipsoid_.CartesianToGeodetic(x, y, z);
                }
                break;
            }
            double corrLat = latDeg;
            double corrLon = lonDeg;
            if (RemoveCorrection(corrLat, corrLon)) {
                x = corrLat * kRadiansPerDegree;
                y = corrLon * kRadiansPerDegree;
                z = h;
                ok = true;
            } else if (variant1) {
                ok = uncorrected();
            } else {
                x = a;
                y = b;
                z = c;
                ok = forward_.ApplyShift(x, y, z) && ellipsoid_.CartesianToGeodetic(x, y, z);
                z = kNoConvergenceHeight;
            }
            break;
        }
        default:
            return false;
    }
    if (!ok) {
        return false;
    }
    a = x;
    b = y;
    c = z;
    return true;
}

}  // namespace datumshift
