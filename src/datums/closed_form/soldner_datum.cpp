// The Netz88 frame shift and the two pivot shifts of "Soldner Netz88".

#include "datums/closed_form/soldner_datum.h"

#include <utility>

#include "core/datum_registry.h"
#include "datums/common/description.h"
#include "datums/common/run_direction.h"
#include "geodesy/shared_frames.h"
#include "geodesy/vector3.h"

namespace datumshift {

namespace {

// Pivots subtracted before the shift of each direction (m). Each lies within a millimetre of the
// translation vector of the other direction's parameter set; both are used as published.
constexpr Vector3 kForwardPivot(3785729.42993, 902492.042699, 5036322.13903);
// Compare with kForwardTranslation: the X values 3785095.0961 and 3785095.09562 differ by 0.48 mm.
// Merging the two constants would shift results by that much.
constexpr Vector3 kReversePivot(3785095.0961, 902462.635023, 5035871.56228);

// A full geocentric position rather than a small offset, since the pivot has been subtracted
// first. At the pivot the net shift in X is 3785095.09562 - 3785729.42993 = -634.33431 m.
constexpr Vector3 kForwardTranslation(3785095.09562, 902462.635353, 5035871.56263);
constexpr Vector3 kForwardRotationRad(-3.484454149e-06, -8.562188915e-06, -3.492203893e-06);
// Acts on the distance from the pivot, not from the Earth's centre: 100 km away it amounts to
// about 2.4 cm.
constexpr double kForwardScale = 2.439e-07;

constexpr Vector3 kReverseTranslation(3785729.43041, 902492.042368, 5036322.13869);
// Nearly the negated forward rotations, but not exactly: the X components differ in size by about
// 3.4e-11 radians.
constexpr Vector3 kReverseRotationRad(3.4844203131e-06, 8.5621982245e-06, 3.4921775414e-06);
constexpr double kReverseScale = -2.43895e-07;

// Radians to arc-seconds the way the parameter sets were published: degrees first, then seconds
// (this can round differently from one multiplication by kArcSecondsPerRadian).
Vector3 ToArcSeconds(const Vector3& radians) { return (radians * 57.29577951308232) * 3600.0; }

// The fixed shift from the global frame into the Netz88 frame.
GeodeticDatum MakeNetz88FrameDatum() {
    // Translations in metres, rotations in arc-seconds, then the scale difference. These rotations
    // need no ToArcSeconds, unlike the pivot sets above.
    return GeodeticDatum(Grs1980Ellipsoid(), 30.438, 11.245, -21.716, -0.44478, 1.18644, 0.00213,
                         -4.1260000000000003e-07, 1, 0, 0, 0, 0);
}

}  // namespace

const GeodeticDatum& Netz88FrameDatum() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // C++ guarantees that concurrent first calls construct it once.
    static const GeodeticDatum d = MakeNetz88FrameDatum();
    return d;
}

SoldnerDatum::SoldnerDatum(std::u16string name)
    : LocalDatum(std::move(name)),
      netz88_(MakeNetz88FrameDatum()),
      reverseDatum_(GlobalFrameDatum()),
      localDatum_(GlobalFrameDatum()) {
    // The name plays no part in the setup, so null is passed and a datum of any name gets the same
    // parameters.
    SetStatus(SoldnerDatum::Initialize(nullptr));
    SetDirect(&DirectOf<SoldnerDatum>);
    RegisterDatum(this);
}

SoldnerDatum::~SoldnerDatum() = default;

// The Bessel ellipsoid is not given to localDatum_, which works on Cartesian coordinates here;
// Convert and TransformBlock hand it to the direction runner themselves.
DatumStatus SoldnerDatum::Initialize(const char16_t*) {
    localEllipsoid_.Setup(6377397.155, 299.1528128, 0, Ellipsoid::kInverseFlattening);

    localDatum_.SetScale(kForwardScale);
    localDatum_.SetTranslation(kForwardTranslation);
    // SetRotation expects arc-seconds while the constants are radians: the Y rotation of
    // -8.562188915e-06 becomes about -1.766 arc-seconds.
    localDatum_.SetRotation(ToArcSeconds(kForwardRotationRad));

    reverseDatum_.SetScale(kReverseScale);
    reverseDatum_.SetTranslation(kReverseTranslation);
    reverseDatum_.SetRotation(ToArcSeconds(kReverseRotationRad));
    return DATUM_OK;
}

DatumDescription SoldnerDatum::Describe() const {
    DatumDescription d;
    d.family = "closed form: Netz88 frame shift, then seven parameters about a pivot";
    AddSevenParameters(d, "Netz88 frame", Netz88FrameDatum());
    AddValues(d, "global to local pivot", {kForwardPivot.x, kForwardPivot.y, kForwardPivot.z}, "m");
    AddSevenParameters(d, "global to local", localDatum_);
    AddValues(d, "local to global pivot", {kReversePivot.x, kReversePivot.y, kReversePivot.z}, "m");
    AddSevenParameters(d, "local to global", reverseDatum_);
    AddEllipsoid(d, "local", localEllipsoid_);
    return d;
}

bool SoldnerDatum::Transform(double& a, double& b, double& c, TransformDirection direction,
                             DataFileView) {
    return Convert(a, b, c, direction);
}

void SoldnerDatum::TransformBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n,
                                  TransformDirection direction, DataFileView) {
    RunDirectionBlockOnEllipsoid(
        a, b, c, ok, n, direction, &localEllipsoid_,
        [this](double* x, double* y, double* z, std::uint8_t* done, std::size_t m) {
            // The wrapper spans both shifts because they work in place: a point refused by the
            // second has already been altered by the first.
            KeepingRefusedPoints(x, y, z, done, m,
                                 [this](double* u, double* v, double* w, std::uint8_t* k, std::size_t count) {
                                     netz88_.ToGlobalCartesianBlock(u, v, w, k, count);
                                     // The pivot goes in as an argument, taking the place of the
                                     // three subtractions in Convert.
                                     localDatum_.ToGlobalCartesianBlock(u, v, w, k, count, kForwardPivot);
                                 });
        },
        [this](double* x, double* y, double* z, std::uint8_t* done, std::size_t m) {
            KeepingRefusedPoints(x, y, z, done, m,
                                 [this](double* u, double* v, double* w, std::uint8_t* k, std::size_t count) {
                                     reverseDatum_.ToGlobalCartesianBlock(u, v, w, k, count, kReversePivot);
                                     netz88_.FromGlobalCartesianBlock(u, v, w, k, count);
                                 });
        });
}

bool SoldnerDatum::Convert(double& a, double& b, double& c, TransformDirection direction) const {
    return RunDirectionOnEllipsoid(
        a, b, c, direction, localEllipsoid_,
        [this](double& x, double& y, double& z) {
            if (!netz88_.ToGlobalCartesian(x, y, z)) {
                return false;
            }
            // The pivot is given in the Netz88 frame, so it may be subtracted only after the frame
            // shift. A point exactly on it becomes (0, 0, 0) and comes out as kForwardTranslation.
            x -= kForwardPivot.x;
            y -= kForwardPivot.y;
            z -= kForwardPivot.z;
            return localDatum_.ToGlobalCartesian(x, y, z);
        },
        [this](double& x, double& y, double& z) {
            x -= kReversePivot.x;
            y -= kReversePivot.y;
            z -= kReversePivot.z;
            // Undoes the forward chain from its far end: first back to the Netz88 frame, then out
            // of it to the global frame. The second step is skipped when the first fails.
            return reverseDatum_.ToGlobalCartesian(x, y, z) &&
                   netz88_.FromGlobalCartesian(x, y, z);
        });
}

}  // namespace datumshift
