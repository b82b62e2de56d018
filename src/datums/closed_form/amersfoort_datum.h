#pragma once

// The Dutch Amersfoort datum: a seven-parameter shift about the Amersfoort pivot, Bessel 1841.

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
    double pivotHeight;     // metres; 0: the pivot lies on the Bessel ellipsoid
    double tx, ty, tz;      // metres
    double rx, ry, rz;      // radians
    double s;               // scale difference, plain factor
};

// The parameter sets of "Amersfoort2004" and "Amersfoort2008", published by the Dutch Kadaster
// and Rijkswaterstaat as the seven-parameter step of their RDNAPTRANS procedure (2004 and 2008
// editions), about the Amersfoort pivot 52.156160556° N, 5.387638889° E.
const AmersfoortParameters& Amersfoort2004Parameters();
const AmersfoortParameters& Amersfoort2008Parameters();

// The Dutch Amersfoort datum on the Bessel 1841 ellipsoid. The shift is applied to coordinates
// relative to the pivot: X_L = P_L + (1 + s)·R(r)·(X_G − P_G), where P_L is the pivot on the
// local ellipsoid and P_G = P_L − T the pivot in the global frame.
//
// Accuracy: the seven parameters alone, without the correction grid of the full national
// procedure (see RDNAP2018), so no better than a few decimetres across the Netherlands.
//
// The reverse direction applies the negated parameters about P_L: the first-order inverse of a
// small rotation and scale, which keeps both directions closed-form and differs from the exact
// inverse by well under a millimetre across the Netherlands.
//
// A transformation only reads the datum, which fills cache lines of its own: any number of threads
// may use it at once.
class alignas(64) AmersfoortDatum final : public LocalDatum {
public:
    AmersfoortDatum(std::u16string name, const AmersfoortParameters& parameters);
    ~AmersfoortDatum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   DataFileView dataFile) override;
    // Transform on a block of points, through the vector kernels: the seven parameters bit for
    // bit, the local conversions within the batch's tolerances.
    void TransformBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n, TransformDirection direction,
                        DataFileView dataFile) override;
    // Transform without the file, which it does not read: the datum's DirectTransform.
    bool Convert(double& a, double& b, double& c, TransformDirection direction) const;
    // Sets up the Bessel ellipsoid and the two pivots; the name is not used. DATUM_E_FAIL when the
    // pivot cannot be converted to Cartesian coordinates.
    DatumStatus Initialize(const char16_t* name) override;
    // The pivot, the seven parameters as published (rotations in radians) and the ellipsoid.
    DatumDescription Describe() const override;

    const AmersfoortParameters& Parameters() const { return parameters_; }
    const Vector3& LocalPivot() const { return localPivot_; }
    const Vector3& GlobalPivot() const { return globalPivot_; }
    const Ellipsoid& LocalEllipsoid() const { return localEllipsoid_; }

private:
    // Directions 2 and 3 (any other is refused), apart from the shifts so that those pay nothing
    // for them.
    [[gnu::noinline]] bool OnEllipsoid(double& a, double& b, double& c, TransformDirection direction) const;

    // Arc-seconds, as GeodeticDatum takes them; the round trip from the radians of the parameters
    // may round in the last bit and is kept so that results stay as they have been.
    Vector3 rotation_;
    Ellipsoid localEllipsoid_;
    Vector3 localPivot_;
    Vector3 globalPivot_;
    GeodeticDatum toLocal_;   // P_L + (1 + s)·R(r)·v, v = X_G − P_G: direction 0
    GeodeticDatum toGlobal_;  // P_G + (1 − s)·R(−r)·v, v = X_L − P_L: direction 1
    AmersfoortParameters parameters_;
};

}  // namespace datumshift
