// The GDM2009 and GDM2006 polynomials, their evaluation, their iterative inverse and the four
// directions.

#include "datums/polynomial/malaysian_polynomial_datum.h"

#include <cmath>
#include <string_view>
#include <utility>

#include "core/datum_registry.h"
#include "datums/common/fixed_point_iteration.h"
#include "datums/common/description.h"
#include "datums/common/run_direction.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"

namespace datumshift {

namespace {

constexpr MalaysianPolynomialDatum::Polynomials kGdm2009 = {
    {-0.283779333, -0.277188297, 0.003178903, 0.002601797},
    {-1.010584241, -0.56136927, 0.009333696, 0.005304495},
    {0.477911537, 0.16133548, -0.004183096, -0.001619512},
};
constexpr MalaysianPolynomialDatum::Polynomials kGdm2006 = {
    {-0.020042098, -0.336984026, 0.000748813, 0.003186699},
    {-1.406289892, -0.486408852, 0.013425156, 0.004604573},
    {0.509956178, -0.015410494, -0.004768636, 0.000142321},
};

// The latitude and longitude rows give thirtieths of an arc-second (an arc-second is about 30 m
// here, so they read roughly as metres). The division is a multiplication by the double nearest
// to 1/30, as it has always been computed, so that results stay bit for bit the same.
constexpr double kThirtieth = 0.03333333333333333;

// The inverse stops when every residual is within these, about 0.3 mm and 0.1 mm on the ground,
// far below the size of the corrections. Near Malaysia it settles in a few passes; the limit of
// 21 (passes 0 to 20) only ends points far away, where the iteration diverges.
constexpr double kAngleTolerance = 1e-5;     // arc-seconds
constexpr double kHeightTolerance = 0.0001;  // metres
constexpr int kMaxPasses = 21;

double Evaluate(const MalaysianPolynomial& c, double latitudeDeg, double longitudeDeg) {
    return ((c[3] * longitudeDeg + c[1]) * latitudeDeg + c[2] * longitudeDeg) + c[0];
}

}  // namespace

MalaysianPolynomialDatum::MalaysianPolynomialDatum(std::u16string name,
                                                   const GeodeticDatum& reference)
    : LocalDatum(std::move(name)), reference_(reference), global_(Grs1980Ellipsoid()) {
    SetStatus(MalaysianPolynomialDatum::Initialize(Name().c_str()));
    SetDirect(&DirectOf<MalaysianPolynomialDatum>);
    RegisterDatum(this);
}

MalaysianPolynomialDatum::~MalaysianPolynomialDatum() = default;

DatumStatus MalaysianPolynomialDatum::Initialize(const char16_t* name) {
    polynomials_ = nullptr;
    if (name == nullptr) {
        return DATUM_S_FALSE;
    }
    const std::u16string_view given(name);
    if (given == u"GDM2009") {
        polynomials_ = &kGdm2009;
        return DATUM_OK;
    }
    if (given == u"GDM2006") {
        polynomials_ = &kGdm2006;
        return DATUM_OK;
    }
    return DATUM_S_FALSE;
}

MalaysianPolynomialDatum::Corrections MalaysianPolynomialDatum::EvaluateCorrectionPolynomials(
    double latitudeDeg, double longitudeDeg) const {
    return Corrections{Evaluate(polynomials_->latitude, latitudeDeg, longitudeDeg) * kThirtieth,
                       Evaluate(polynomials_->longitude, latitudeDeg, longitudeDeg) * kThirtieth,
                       Evaluate(polynomials_->height, latitudeDeg, longitudeDeg)};
}

bool MalaysianPolynomialDatum::InverseCorrection(double& latitude, double& longitude,
                                                 double& height) const {
    if (polynomials_ == nullptr) {
        return false;
    }
    const double lat0 = latitude * kArcSecondsPerRadian;
    const double lon0 = longitude * kArcSecondsPerRadian;
    const double h0 = height;
    double lat = lat0;
    double lon = lon0;
    double h = h0;
    const bool settled = IterateFixedPoint(kMaxPasses, [&](int pass) {
        const Corrections d =
            EvaluateCorrectionPolynomials(lat * kDegreesPerArcSecond, lon * kDegreesPerArcSecond);
        const double rLon = lon0 - (d.longitude + lon);
        const double rLat = lat0 - (d.latitude + lat);
        const double rh = h0 - (d.height + h);
        // The first pass starts from the global value less its correction, later ones add the
        // residual; a component already within tolerance is left where it is. Each rule changes
        // the last bits of the result and is kept as it has always been.
        if (pass == 0) {
            if (std::fabs(rLon) > kAngleTolerance) lon = lon0 - d.longitude;
            if (std::fabs(rLat) > kAngleTolerance) lat = lat0 - d.latitude;
            if (std::fabs(rh) > kHeightTolerance) h = h0 - d.height;
        } else {
            if (std::fabs(rLon) > kAngleTolerance) lon = rLon + lon;
            if (std::fabs(rLat) > kAngleTolerance) lat = rLat + lat;
            if (std::fabs(rh) > kHeightTolerance) h = rh + h;
        }
        return std::fabs(rh) <= kHeightTolerance && std::fabs(rLat) <= kAngleTolerance &&
               std::fabs(rLon) <= kAngleTolerance;
    });
    if (!settled) {
        return false;
    }
    latitude = lat * kRadiansPerArcSecond;
    longitude = lon * kRadiansPerArcSecond;
    height = h;
    return true;
}

DatumDescription MalaysianPolynomialDatum::Describe() const {
    DatumDescription d;
    d.family = "polynomial: bilinear latitude, longitude and height corrections";
    if (polynomials_ == nullptr) {
        return d;
    }
    const auto add = [&d](const char* label, const MalaysianPolynomial& c, const char* unit) {
        d.parameters.push_back({label, {c.begin(), c.end()}, unit, {}});
    };
    AddText(d, "form", "c0 + c1·φ + c2·λ + c3·φ·λ, φ and λ in degrees");
    add("latitude c0 to c3", polynomials_->latitude, "1/30 arc-second");
    add("longitude c0 to c3", polynomials_->longitude, "1/30 arc-second");
    add("height c0 to c3", polynomials_->height, "m");
    AddEllipsoid(d, "local", Grs1980Ellipsoid());
    return d;
}

bool MalaysianPolynomialDatum::Transform(double& a, double& b, double& c,
                                         TransformDirection direction, DataFileView) {
    return Convert(a, b, c, direction);
}

bool MalaysianPolynomialDatum::Convert(double& a, double& b, double& c,
                                       TransformDirection direction) const {
    if (Status() != DATUM_OK) {
        return false;
    }
    // The plain conversions apart from the polynomials, so that they pay for none of their
    // set-up; the forward one leaves the values as they were when it fails, so it needs no copies.
    if (direction == LocalGeodeticToCartesian) {
        return global_.GeodeticToCartesian(a, b, c);
    }
    if (direction == LocalCartesianToGeodetic) {
        const auto unused = [](double&, double&, double&) { return false; };
        return RunDirectionOnEllipsoid(a, b, c, direction, global_, unused, unused);
    }
    return Shift(a, b, c, direction);
}

bool MalaysianPolynomialDatum::Shift(double& a, double& b, double& c,
                                     TransformDirection direction) const {
    const Ellipsoid& global = global_;
    return RunDirectionOnEllipsoid(
        a, b, c, direction, global,
        [this, &global](double& x, double& y, double& z) {
            if (!reference_.FromGlobalCartesian(x, y, z) || !global.CartesianToGeodetic(x, y, z)) {
                return false;
            }
            const Corrections d =
                EvaluateCorrectionPolynomials(x * kDegreesPerRadian, y * kDegreesPerRadian);
            x = (x * kArcSecondsPerRadian + d.latitude) * kRadiansPerArcSecond;
            y = (y * kArcSecondsPerRadian + d.longitude) * kRadiansPerArcSecond;
            z = d.height + z;
            return global.GeodeticToCartesian(x, y, z);
        },
        [this, &global](double& x, double& y, double& z) {
            return global.CartesianToGeodetic(x, y, z) && InverseCorrection(x, y, z) &&
                   global.GeodeticToCartesian(x, y, z) && reference_.ToGlobalCartesian(x, y, z);
        });
}

}  // namespace datumshift
