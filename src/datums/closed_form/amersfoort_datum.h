#pragma once

#include <string>

#include "core/local_datum.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"
#include "geodesy/vector3.h"

namespace datumshift {

// A seven-parameter shift about a pivot point (Molodensky-Badekas form) from the global frame to
// the Amersfoort datum. The translations, rotations and scale describe the global-to-local
// direction.
struct AmersfoortParameters {
    double pivotLatitude;   // degrees
    double pivotLongitude;  // degrees
    double pivotHeight;     // metres
    double tx, ty, tz;      // metres
    double rx, ry, rz;      // radians
    double s;               // scale difference, plain factor
};

// The published parameter sets of "Amersfoort2004" and "Amersfoort2008".
const AmersfoortParameters& Amersfoort2004Parameters();
const AmersfoortParameters& Amersfoort2008Parameters();

// The Dutch Amersfoort datum on the Bessel 1841 ellipsoid. The shift is applied to coordinates
// relative to the pivot: X_L = P_L + (1 + s)·R(r)·(X_G − P_G), where P_L is the pivot on the
// local ellipsoid and P_G = P_L − T the pivot in the global frame. The reverse direction applies
// the negated parameters about P_L, which is the first-order inverse only.
class AmersfoortDatum : public LocalDatum {
public:
    AmersfoortDatum(std::u16string name, const AmersfoortParameters& parameters);
    ~AmersfoortDatum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   std::u16string_view dataFile) override;
    // Sets up the Bessel ellipsoid and the two pivots; the name is not used. DATUM_E_FAIL when the
    // pivot cannot be converted to Cartesian coordinates.
    DatumStatus Initialize(const char16_t* name) override;

    const Vector3& LocalPivot() const { return localPivot_; }
    const Vector3& GlobalPivot() const { return globalPivot_; }
    const Ellipsoid& LocalEllipsoid() const { return localEllipsoid_; }

private:
    Vector3 rotation_;  // arc-seconds
    Ellipsoid localEllipsoid_;
    Vector3 localPivot_;
    Vector3 globalPivot_;
    GeodeticDatum toLocal_;   // (1 + s)·R(r) about P_L, direction 0
    GeodeticDatum toGlobal_;  // (1 − s)·R(−r) about P_G, direction 1
    AmersfoortParameters parameters_;
};

}  // namespace datumshift
