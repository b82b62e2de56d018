#pragma once

// "Soldner Netz88": the Netz88 frame shift, then a seven-parameter shift about a pivot, Bessel 1841.

#include <string>

#include "core/local_datum.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// The fixed seven-parameter shift from the global frame into the Netz88 frame (GRS 1980), created
// on first use. The catalogue creates it right after "Soldner Netz88", so it is destroyed before
// that datum at unload.
const GeodeticDatum& Netz88FrameDatum();

// "Soldner Netz88": the global frame to a local datum on the Bessel 1841 ellipsoid by the Netz88
// frame shift followed by a seven-parameter shift about a pivot. Each direction has its own pivot
// and its own published parameter set, so a round trip closes only to the rounding of those
// values (millimetres).
//
// Source: the Soldner coordinates of Berlin (both pivots lie under the city, 52.49° N, 13.41° E),
// with parameters published by Berlin's surveying administration. Accuracy: that of the
// published fit, which is not restated here; the two directions agree to millimetres.
//
// A transformation only reads the datum (its copy of the Netz88 frame shift included), which fills
// cache lines of its own: any number of threads may use it at once.
class alignas(64) SoldnerDatum final : public LocalDatum {
public:
    explicit SoldnerDatum(std::u16string name);
    ~SoldnerDatum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   DataFileView dataFile) override;
    // Transform on a block of points, through the vector kernels: the two shifts of each direction
    // bit for bit, the local conversions within the batch's tolerances.
    void TransformBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n, TransformDirection direction,
                        DataFileView dataFile) override;
    // Transform without the file, which it does not read: the datum's DirectTransform.
    bool Convert(double& a, double& b, double& c, TransformDirection direction) const;
    // Sets up the Bessel ellipsoid and both parameter sets; cannot fail.
    DatumStatus Initialize(const char16_t* name) override;
    // The Netz88 frame shift, both pivots and parameter sets, and the ellipsoid.
    DatumDescription Describe() const override;

    const Ellipsoid& LocalEllipsoid() const { return localEllipsoid_; }

private:
    GeodeticDatum netz88_;        // Netz88FrameDatum(), copied
    Ellipsoid localEllipsoid_;
    GeodeticDatum reverseDatum_;  // local to global, used by direction 1
    GeodeticDatum localDatum_;    // global to local, used by direction 0
};

}  // namespace datumshift
