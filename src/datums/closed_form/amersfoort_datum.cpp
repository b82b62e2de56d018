// The Amersfoort parameter sets, the pivots on both sides and the two directions of the shift.

#include "datums/closed_form/amersfoort_datum.h"

#include <algorithm>
#include <utility>

#include "core/datum_registry.h"
#include "datums/common/description.h"
#include "datums/common/run_direction.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"

namespace datumshift {

// The rows hold the pivot (degrees, degrees, metres), the translation in metres, the rotation in
// radians and the scale difference. Static storage keeps the returned reference valid after the
// call.
const AmersfoortParameters& Amersfoort2004Parameters() {
    static constexpr AmersfoortParameters p{
        52.15616055555555, 5.3876388888888895, 0.0,
        -593.0297,         -26.0038,           -478.7534,
        -1.9725e-06,       1.7004e-06,         -9.0677e-06,
        -4.0812e-06};
    return p;
}

// Same pivot as the 2004 set; only the translation, rotation and scale differ.
const AmersfoortParameters& Amersfoort2008Parameters() {
    static constexpr AmersfoortParameters p{
        52.15616055555555, 5.3876388888888895, 0.0,
        -593.0248,         -25.9984,           -478.7459,
        -1.9342e-06,       1.6677e-06,         -9.1019e-06,
        -4.0725e-06};
    return p;
}

AmersfoortDatum::AmersfoortDatum(std::u16string name, const AmersfoortParameters& parameters)
    : LocalDatum(std::move(name)),
      toLocal_(GlobalFrameDatum()),
      toGlobal_(GlobalFrameDatum()),
      parameters_(parameters) {
    // The qualified call names the version that runs during construction. Its result decides
    // whether Convert and TransformBlock work at all.
    SetStatus(AmersfoortDatum::Initialize(nullptr));
    // Allowed because Convert reads no file, so leaving out the per-call file changes nothing.
    SetDirect(&DirectOf<AmersfoortDatum>);
    // Kept last: once registered, the datum can be found by lookups on other threads, so it must
    // be complete by then.
    RegisterDatum(this);
}

AmersfoortDatum::~AmersfoortDatum() = default;

DatumStatus AmersfoortDatum::Initialize(const char16_t*) {
    localEllipsoid_.Setup(6377397.155, 299.1528128, 0, Ellipsoid::kInverseFlattening);
    // The parameters are in radians, while the rotation is handed on in arc seconds: -1.9725e-06
    // rad becomes about -0.4069.
    rotation_ = Vector3(parameters_.rx, parameters_.ry, parameters_.rz) * kArcSecondsPerRadian;
    const Vector3 minusT = -Vector3(parameters_.tx, parameters_.ty, parameters_.tz);

    double x = parameters_.pivotLatitude * kRadiansPerDegree;
    double y = parameters_.pivotLongitude * kRadiansPerDegree;
    double z = parameters_.pivotHeight;
    // On failure the pivots and both parameter sets stay unset; the status returned here is what
    // keeps the conversions from using them.
    if (!localEllipsoid_.GeodeticToCartesian(x, y, z)) {
        return DATUM_E_FAIL;
    }
    localPivot_ = Vector3(x, y, z);
    // The translation leads from global to local, so the global pivot is the local one minus it:
    // with tx = -593.0297, its x is 593.0297 m larger.
    globalPivot_ = localPivot_ + minusT;

    // Both parameter sets are fixed here, once: a transformation only reads them.
    toLocal_.SetTranslation(localPivot_);
    toLocal_.SetRotation(rotation_);
    toLocal_.SetScale(parameters_.s);
    // The way back uses negated rotation and scale, not an inverted matrix, and takes the global
    // pivot as its translation because the local pivot is subtracted first.
    toGlobal_.SetScale(-parameters_.s);
    toGlobal_.SetRotation(-rotation_);
    toGlobal_.SetTranslation(globalPivot_);
    return DATUM_OK;
}

// The parameters are constants and not file data, so they are given whatever the status is.
DatumDescription AmersfoortDatum::Describe() const {
    DatumDescription d;
    d.family = "closed form: seven parameters about a pivot";
    const AmersfoortParameters& p = parameters_;
    AddValues(d, "pivot latitude, longitude", {p.pivotLatitude, p.pivotLongitude}, "degrees");
    AddValues(d, "pivot height", {p.pivotHeight}, "m");
    AddValues(d, "global to local translation", {p.tx, p.ty, p.tz}, "m");
    // Taken from the parameters because rotation_ holds the same angles in arc seconds.
    AddValues(d, "global to local rotation", {p.rx, p.ry, p.rz}, "rad");
    AddValues(d, "global to local scale difference", {p.s});
    AddEllipsoid(d, "local", localEllipsoid_);
    return d;
}

bool AmersfoortDatum::Transform(double& a, double& b, double& c, TransformDirection direction,
                                DataFileView) {
    return Convert(a, b, c, direction);
}

void AmersfoortDatum::TransformBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n,
                                     TransformDirection direction, DataFileView) {
    // Without a completed set-up every point is marked failed and the coordinates are left as they
    // came.
    if (Status() != DATUM_OK) {
        std::fill(ok, ok + n, std::uint8_t{0});
        return;
    }
    // The pairing of parameter set and pivot must match the one in Convert, or batches and single
    // points would disagree. Here the pivot is an argument of the block call instead of being
    // subtracted beforehand.
    RunDirectionBlockOnEllipsoid(
        a, b, c, ok, n, direction, &localEllipsoid_,
        [this](double* x, double* y, double* z, std::uint8_t* done, std::size_t m) {
            toLocal_.ToGlobalCartesianBlock(x, y, z, done, m, globalPivot_);
        },
        [this](double* x, double* y, double* z, std::uint8_t* done, std::size_t m) {
            toGlobal_.ToGlobalCartesianBlock(x, y, z, done, m, localPivot_);
        });
}

// Transform and the direct function both end here, which keeps their results identical. DirectOf
// is noexcept, so an exception escaping from this method would end the program.
bool AmersfoortDatum::Convert(double& a, double& b, double& c, TransformDirection direction) const {
    if (Status() != DATUM_OK) {
        return false;
    }
    // Directions 0 and 1 on the values as they come, written only when the shift succeeds.
    const auto shift = [&a, &b, &c](const GeodeticDatum& datum, const Vector3& pivot) {
        double x = a - pivot.x;
        double y = b - pivot.y;
        double z = c - pivot.z;
        // Serves both directions despite its name: the parameter set in `datum` decides which way
        // the shift goes.
        if (!datum.ToGlobalCartesian(x, y, z)) {
            return false;
        }
        a = x;
        b = y;
        c = z;
        return true;
    };
    switch (direction) {
        // A point at globalPivot_ becomes 0, 0, 0 after the subtraction, so only the translation
        // remains and it lands on localPivot_.
        case GlobalToLocalCartesian: return shift(toLocal_, globalPivot_);
        case LocalToGlobalCartesian: return shift(toGlobal_, localPivot_);
        default: return OnEllipsoid(a, b, c, direction);
    }
}

// Converts between geodetic and Cartesian coordinates on the local ellipsoid. The two refusing
// callbacks fill the places of the Cartesian shifts, which Convert has already handled itself.
bool AmersfoortDatum::OnEllipsoid(double& a, double& b, double& c, TransformDirection direction) const {
    const auto refused = [](double&, double&, double&) { return false; };
    return RunDirectionOnEllipsoid(a, b, c, direction, localEllipsoid_, refused, refused);
}

}  // namespace datumshift
