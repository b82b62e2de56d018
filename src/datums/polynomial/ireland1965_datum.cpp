// The Irish 1965 coefficients, their evaluation, the two corrections and the four directions.

#include "datums/polynomial/ireland1965_datum.h"

#include <cmath>
#include <utility>

#include "core/datum_registry.h"
#include "datums/common/fixed_point_iteration.h"
#include "datums/common/description.h"
#include "datums/common/geodetic_position.h"
#include "datums/common/run_direction.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"

namespace datumshift {

// Corrects latitude and longitude by two sixteen-term polynomials in the scaled distances from a
// fixed origin, and undoes the correction by iteration. Transform hands four steps to
// RunDirection: two pass Cartesian coordinates straight to the global datum, the other two run
// ForwardCorrection before the conversion to Cartesian or BackwardCorrection after the conversion
// from it. Both corrections take radians, work in degrees and read the same constant tables.
const IrishCoefficients kIrishLatitudeCoefficients = {
    0.763,   0.123,   0.183,   -0.374,    //
    -4.487,  -0.515,  0.414,   13.11,     //
    0.215,   -0.57,   5.703,   113.743,   //
    -0.265,  2.852,   -61.678, -265.898,  //
};

const IrishCoefficients kIrishLongitudeCoefficients = {
    -2.81,   -4.68,   0.17,    2.163,     //
    -0.341,  -0.119,  3.913,   18.867,    //
    1.196,   4.877,   -27.795, -284.294,  //
    -0.887,  -46.666, -95.377, -853.95,   //
};

namespace {

// The coefficients hold only for this origin and scale; changing either without new tables changes
// the corrections.
constexpr double kOriginLatitude = 53.5;   // degrees
constexpr double kOriginLongitude = -7.7;  // degrees
// U and V are tenths of the degrees from the origin, so that they stay below 1 over Ireland and
// the higher powers do not swamp the lower ones.
constexpr double kScale = 0.1;
constexpr double kTolerance = 1e-11;       // degrees, about a micrometre
constexpr int kMaxPasses = 20;

// The area where the constants hold: |U| and |V| at most 1, 10° about the origin. Outside it the
// cubic terms grow fast (at 0°, 5.7° E the longitude would move by 34°), so an Irish point there
// is refused rather than given a plausible-looking result.
constexpr double kSouth = kOriginLatitude - 1.0 / kScale;
constexpr double kNorth = kOriginLatitude + 1.0 / kScale;
constexpr double kWest = kOriginLongitude - 1.0 / kScale;
constexpr double kEast = kOriginLongitude + 1.0 / kScale;

// Points on the edges are inside, with this much to spare (degrees, about 0.1 mm) for an edge given
// in degrees and turned into radians and back, and for the iteration's tolerance.
constexpr double kAreaSlack = 1e-9;

// Degrees; written so that a NaN is outside.
bool InPolynomialArea(double latitude, double longitude) {
    return latitude >= kSouth - kAreaSlack && latitude <= kNorth + kAreaSlack && longitude >= kWest - kAreaSlack &&
           longitude <= kEast + kAreaSlack;
}

}  // namespace

// The main chain multiplies its partial sum by U, V, U, V, U and V in turn, and lower terms join
// where the factors still to come complete their powers. T[15] enters first and so ends as
// U^3·V^3, while T[11] misses the first U and ends as U^2·V^3.
double EvaluateIrishPolynomial(const IrishCoefficients& t, double u, double v) {
    const double a = t[15] * u;
    const double b = (a + t[11]) * v;
    const double c = (b + t[14] * u) * u;
    const double d = (c + t[7] * v) * v;
    const double f = (d + (t[13] * u + t[10] * v) * u) * u;
    const double g = f + ((t[3] * v + t[6] * u) + t[2]) * v;
    const double h = (g + t[1]) * v;
    // These terms stay out of the main chain, which would still multiply them by V. With the U
    // here and the one in the return they become U^3, U^2·V and U^2.
    const double m = ((t[12] * u + t[9] * v) + t[8]) * u;
    return (h + ((m + t[5] * v) + t[4]) * u) + t[0];
}

Ireland1965Datum::Ireland1965Datum(std::u16string name) : LocalDatum(std::move(name)) {
    // The coefficients are compiled in, so nothing has to load before the datum is usable.
    SetStatus(DATUM_OK);
    RegisterDatum(this);
}

Ireland1965Datum::~Ireland1965Datum() = default;

bool Ireland1965Datum::ForwardCorrection(double& latitude, double& longitude) const {
    double lat = latitude * kDegreesPerRadian;
    double lon = longitude * kDegreesPerRadian;
    if (!InPolynomialArea(lat, lon)) {
        return false;
    }
    const double u = (lat - kOriginLatitude) * kScale;
    const double v = (lon - kOriginLongitude) * kScale;
    lat = EvaluateIrishPolynomial(kIrishLatitudeCoefficients, u, v) * kDegreesPerArcSecond + lat;
    lon = lon + EvaluateIrishPolynomial(kIrishLongitudeCoefficients, u, v) * kDegreesPerArcSecond;
    const double outLat = lat * kRadiansPerDegree;
    const double outLon = lon * kRadiansPerDegree;
    if (!std::isfinite(outLat) || !std::isfinite(outLon)) {
        return false;
    }
    latitude = outLat;
    longitude = outLon;
    return true;
}

bool Ireland1965Datum::BackwardCorrection(double& latitude, double& longitude) const {
    const double globalLat = latitude * kDegreesPerRadian;
    const double globalLon = longitude * kDegreesPerRadian;
    double lat = globalLat;
    double lon = globalLon;
    const bool settled = IterateFixedPoint(kMaxPasses, [&](int) {
        const double u = (lat - kOriginLatitude) * kScale;
        const double v = (lon - kOriginLongitude) * kScale;
        const double rLat =
            (EvaluateIrishPolynomial(kIrishLatitudeCoefficients, u, v) * kDegreesPerArcSecond +
             lat) -
            globalLat;
        const double rLon =
            (EvaluateIrishPolynomial(kIrishLongitudeCoefficients, u, v) * kDegreesPerArcSecond +
             lon) -
            globalLon;
        lat = lat - rLat;
        lon = lon - rLon;
        return std::fabs(rLat) < kTolerance && std::fabs(rLon) < kTolerance;
    });
    // The Irish point found is where the polynomials were evaluated last: outside their area the
    // iteration may still settle, on a meaningless point.
    if (!settled || !InPolynomialArea(lat, lon)) {
        return false;
    }
    latitude = lat * kRadiansPerDegree;
    longitude = lon * kRadiansPerDegree;
    return true;
}

DatumDescription Ireland1965Datum::Describe() const {
    DatumDescription d;
    d.family = "polynomial: bicubic latitude and longitude corrections";
    AddValues(d, "origin latitude, longitude", {kOriginLatitude, kOriginLongitude}, "degrees");
    AddValues(d, "scale of U, V", {kScale}, "per degree");
    const auto addCoefficients = [&d](const char* label, const IrishCoefficients& t) {
        d.parameters.push_back({label, {t.begin(), t.end()}, "arc-seconds", {}});
    };
    addCoefficients("latitude coefficients T[4i + j] of U^i V^j", kIrishLatitudeCoefficients);
    addCoefficients("longitude coefficients T[4i + j] of U^i V^j", kIrishLongitudeCoefficients);
    AddEllipsoid(d, "local", Grs1980Ellipsoid());
    d.areas.push_back({"polynomial (|U|, |V| <= 1 about the origin)", kSouth, kNorth, kWest, kEast});
    return d;
}

bool Ireland1965Datum::Transform(double& a, double& b, double& c, TransformDirection direction,
                                 DataFileView) {
    const GeodeticDatum& global = GlobalFrameDatum();
    return RunDirection(
        a, b, c, direction,
        [&global](double& x, double& y, double& z) { return global.FromGlobalCartesian(x, y, z); },
        [&global](double& x, double& y, double& z) { return global.ToGlobalCartesian(x, y, z); },
        [this, &global](double& x, double& y, double& z) {
            // The latitude is tested before the correction, which could move it back within ±90°.
            return IsGeodeticPosition(x, y, z) && ForwardCorrection(x, y) && global.GeodeticToCartesian(x, y, z);
        },
        [this, &global](double& x, double& y, double& z) {
            // The conversion has to come first, because x and y hold latitude and longitude in
            // radians only after it. The height in z is left as converted.
            return global.CartesianToGeodetic(x, y, z) && BackwardCorrection(x, y);
        });
}

}  // namespace datumshift
