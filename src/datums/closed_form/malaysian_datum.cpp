/*
 * Converts coordinates for the Malaysian datums in one of two modes, which Initialize picks from
 * the name: a pair of seven-parameter datums, or correction polynomials applied to geodetic
 * coordinates on GRS 1980. Transform checks the status and branches on polynomialMode_, the flag
 * that also tells whether the polynomial pointers may be used. The polynomials give corrections in
 * the global-to-local direction only, so the way back solves for the position by iteration.
 */
#include "datums/closed_form/malaysian_datum.h"

#include <cmath>
#include <string_view>
#include <utility>

#include "core/datum_registry.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"

namespace datumshift {

namespace {

// Latitude and longitude rows give thirtieths of an arc-second, the height row metres.
constexpr MalaysianPolynomial kGdm2009Latitude = {-0.283779333, -0.277188297, 0.003178903,
                                                  0.002601797};
constexpr MalaysianPolynomial kGdm2009Longitude = {-1.010584241, -0.56136927, 0.009333696,
                                                   0.005304495};
constexpr MalaysianPolynomial kGdm2009Height = {0.477911537, 0.16133548, -0.004183096,
                                                -0.001619512};
constexpr MalaysianPolynomial kGdm2006Latitude = {-0.020042098, -0.336984026, 0.000748813,
                                                  0.003186699};
constexpr MalaysianPolynomial kGdm2006Longitude = {-1.406289892, -0.486408852, 0.013425156,
                                                   0.004604573};
constexpr MalaysianPolynomial kGdm2006Height = {0.509956178, -0.015410494, -0.004768636,
                                                0.000142321};

// The double nearest to 1/30.
constexpr double kThirtieth = 0.03333333333333333;

// On the ground 1e-5 arc-seconds of latitude is about 0.3 mm, close to the 0.1 mm asked of the
// height.
constexpr double kAngleTolerance = 1e-5;     // arc-seconds
constexpr double kHeightTolerance = 0.0001;  // metres
constexpr int kMaxPass = 20;

// The coefficients are, in order, the constant, the latitude term, the longitude term and the
// product term. With kGdm2009Height at latitude 4 and longitude 102 the sum is -0.0154 - 0.4267 +
// 0.4779, about 0.0358 m.
double Evaluate(const MalaysianPolynomial& c, double latitudeDeg, double longitudeDeg) {
    return ((c[3] * longitudeDeg + c[1]) * latitudeDeg + c[2] * longitudeDeg) + c[0];
}

// An exact, case-sensitive comparison. The name must not be null, which Initialize checks first; a
// missing set matches nothing.
bool NameIs(const char16_t* name, const NamedGeodeticDatum* set) {
    return set != nullptr && std::u16string_view(name) == set->Name();
}

}  // namespace

MalaysianDatum::MalaysianDatum(std::u16string name, const MalaysianParameterSets& sets)
    : LocalDatum(std::move(name)), sets_(sets) {
    // A name that Initialize does not know leaves the status at DATUM_S_FALSE: the datum is still
    // registered, but Transform refuses.
    SetStatus(MalaysianDatum::Initialize(Name().c_str()));
    RegisterDatum(this);
}

MalaysianDatum::~MalaysianDatum() = default;

DatumStatus MalaysianDatum::Initialize(const char16_t* name) {
    // Cleared first, so that a repeated call with another name does not stay in polynomial mode.
    polynomialMode_ = false;
    if (name == nullptr) {
        return DATUM_S_FALSE;
    }
    const std::pair<const NamedGeodeticDatum*, const NamedGeodeticDatum*> pairs[] = {
        {sets_.bt68SabahToLocal, sets_.bt68SabahToGlobal},
        {sets_.bt68SarawakToLocal, sets_.bt68SarawakToGlobal},
        {sets_.mrt48ToLocal, sets_.mrt48ToGlobal},
    };
    // The name is compared with the global-to-local member of each pair, and a pair is taken only
    // when both members exist, so forward_ and inverse_ are replaced together.
    for (const auto& [toLocal, toGlobal] : pairs) {
        if (NameIs(name, toLocal) && toGlobal != nullptr) {
            inverse_ = *toGlobal;
            forward_ = *toLocal;
            return DATUM_OK;
        }
    }
    const std::u16string_view given(name);
    if (given == u"GDM2009") {
        latitudePolynomial_ = &kGdm2009Latitude;
        longitudePolynomial_ = &kGdm2009Longitude;
        heightPolynomial_ = &kGdm2009Height;
        polynomialMode_ = true;
        return DATUM_OK;
    }
    if (given == u"GDM2006") {
        latitudePolynomial_ = &kGdm2006Latitude;
        longitudePolynomial_ = &kGdm2006Longitude;
        heightPolynomial_ = &kGdm2006Height;
        polynomialMode_ = true;
        return DATUM_OK;
    }
    return DATUM_S_FALSE;
}

// Takes degrees and returns arc-seconds and metres. Call it only in polynomial mode, since the
// pointers are set there. For GDM2009 at latitude 4 and longitude 102 the longitude row gives
// -0.1398 thirtieths, so -0.00466 arc-seconds.
MalaysianDatum::Corrections MalaysianDatum::EvaluateCorrectionPolynomials(
    double latitudeDeg, double longitudeDeg) const {
    return Corrections{Evaluate(*latitudePolynomial_, latitudeDeg, longitudeDeg) * kThirtieth,
                       Evaluate(*longitudePolynomial_, latitudeDeg, longitudeDeg) * kThirtieth,
                       Evaluate(*heightPolynomial_, latitudeDeg, longitudeDeg)};
}

// Finds the position that, with its own correction added, gives the input position. Takes and
// returns radians and metres, and writes the results only after converging.
bool MalaysianDatum::InverseCorrection(double& latitude, double& longitude, double& height) const {
    if (!polynomialMode_) {
        return false;
    }
    const double lat0 = latitude * kArcSecondsPerRadian;
    const double lon0 = longitude * kArcSecondsPerRadian;
    const double h0 = height;
    double lat = lat0;
    double lon = lon0;
    double h = h0;
    // Starting residuals far above the tolerances force at least one evaluation.
    double rh = 2147483647.0;
    double rLat = 2147483647.0;
    double rLon = 2147483647.0;
    for (int pass = 0;; ++pass) {
        if (std::fabs(rh) <= kHeightTolerance && std::fabs(rLat) <= kAngleTolerance &&
            std::fabs(rLon) <= kAngleTolerance) {
            break;
        }
        // Passes 0 to 20 evaluate the polynomials, 21 times at most, and the last result is still
        // tested above before giving up. A NaN never meets a tolerance, so it ends here too.
        if (pass > kMaxPass) {
            return false;
        }
        const Corrections d =
            EvaluateCorrectionPolynomials(lat * kDegreesPerArcSecond, lon * kDegreesPerArcSecond);
        // Each residual is the input minus the corrected estimate. With a height of 10 m and a
        // correction of 0.0358 m, the first residual is -0.0358 and the estimate becomes 9.9642;
        // the next residual is then close to zero.
        rLon = lon0 - (d.longitude + lon);
        rLat = lat0 - (d.latitude + lat);
        rh = h0 - (d.height + h);
        // In the first pass the estimate still equals the input, so this is the same step as the
        // residual update below, apart from rounding. A component already within its tolerance is
        // left as it is.
        if (pass == 0) {
            if (std::fabs(rLon) > kAngleTolerance) lon = lon0 - d.longitude;
            if (std::fabs(rLat) > kAngleTolerance) lat = lat0 - d.latitude;
            if (std::fabs(rh) > kHeightTolerance) h = h0 - d.height;
        } else {
            if (std::fabs(rLon) > kAngleTolerance) lon = rLon + lon;
            if (std::fabs(rLat) > kAngleTolerance) lat = rLat + lat;
            if (std::fabs(rh) > kHeightTolerance) h = rh + h;
        }
    }
    latitude = lat * kRadiansPerArcSecond;
    longitude = lon * kRadiansPerArcSecond;
    height = h;
    return true;
}

bool MalaysianDatum::Transform(double& a, double& b, double& c, TransformDirection direction,
                               std::u16string_view) {
    if (Status() != DATUM_OK) {
        return false;
    }
    return polynomialMode_ ? TransformPolynomial(a, b, c, direction)
                           : TransformSevenParameter(a, b, c, direction);
}

bool MalaysianDatum::TransformSevenParameter(double& a, double& b, double& c,
                                             TransformDirection direction) {
    double x = a;
    double y = b;
    double z = c;
    // Directions 2 and 3 need this ellipsoid and fail when it is null; the two shifts do not look
    // at it here.
    const Ellipsoid* ellipsoid = forward_.GetEllipsoid();
    bool ok = false;
    switch (direction) {
        case GlobalToLocalCartesian:
            // Both shifts call ToGlobalCartesian; the direction lies in the parameters of forward_
            // and inverse_.
            ok = forward_.ToGlobalCartesian(x, y, z);
            break;
        case LocalToGlobalCartesian:
            ok = inverse_.ToGlobalCartesian(x, y, z);
            break;
        case LocalGeodeticToCartesian:
            ok = ellipsoid != nullptr && ellipsoid->GeodeticToCartesian(x, y, z);
            break;
        case LocalCartesianToGeodetic:
            ok = ellipsoid != nullptr && ellipsoid->CartesianToGeodetic(x, y, z);
            break;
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

bool MalaysianDatum::TransformPolynomial(double& a, double& b, double& c,
                                         TransformDirection direction) {
    const Ellipsoid& global = Grs1980Ellipsoid();
    // Without a reference datum directions 0 and 1 are refused, while 2 and 3 still work because
    // they use only GRS 1980.
    const GeodeticDatum* reference = sets_.reference;
    double x = a;
    double y = b;
    double z = c;
    switch (direction) {
        case GlobalToLocalCartesian: {
            // The steps convert x, y and z in place, from Cartesian to radians and metres, so
            // their order matters.
            if (reference == nullptr || !reference->FromGlobalCartesian(x, y, z) ||
                !global.CartesianToGeodetic(x, y, z)) {
                return false;
            }
            // The polynomials are evaluated at the position before correction, which is why the
            // reverse direction has to iterate.
            const Corrections d =
                EvaluateCorrectionPolynomials(x * kDegreesPerRadian, y * kDegreesPerRadian);
            x = (x * kArcSecondsPerRadian + d.latitude) * kRadiansPerArcSecond;
            y = (y * kArcSecondsPerRadian + d.longitude) * kRadiansPerArcSecond;
            z = d.height + z;
            if (!global.GeodeticToCartesian(x, y, z)) {
                return false;
            }
            break;
        }
        case LocalToGlobalCartesian:
            // Undoes direction 0 step by step in reverse order. A failure halfway leaves x, y and
            // z partly converted, but the caller's values are written only at the end.
            if (reference == nullptr || !global.CartesianToGeodetic(x, y, z) ||
                !InverseCorrection(x, y, z) || !global.GeodeticToCartesian(x, y, z) ||
                !reference->ToGlobalCartesian(x, y, z)) {
                return false;
            }
            break;
        case LocalGeodeticToCartesian:
            if (!global.GeodeticToCartesian(x, y, z)) {
                return false;
            }
            break;
        case LocalCartesianToGeodetic:
            if (!global.CartesianToGeodetic(x, y, z)) {
                return false;
            }
            break;
        default:
            return false;
    }
    a = x;
    b = y;
    c = z;
    return true;
}

}  // namespace datumshift
