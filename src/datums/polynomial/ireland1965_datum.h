#pragma once

// "Ireland1965": bicubic latitude and longitude corrections to the global frame, backwards by
// iteration.

#include <array>
#include <string>

#include "core/local_datum.h"

namespace datumshift {

// Coefficients of a bicubic correction in arc-seconds: T[4i + j] multiplies U^i · V^j.
using IrishCoefficients = std::array<double, 16>;

// The latitude and longitude corrections from the Irish 1965 datum to the global frame.
extern const IrishCoefficients kIrishLatitudeCoefficients;
extern const IrishCoefficients kIrishLongitudeCoefficients;

// Evaluates the bicubic Σ T[4i + j] · U^i · V^j in a fixed nesting, so every build rounds alike.
double EvaluateIrishPolynomial(const IrishCoefficients& t, double u, double v);

// "Ireland1965": latitude and longitude between the Irish 1965 datum and the global frame by two
// bicubic polynomials in arc-seconds, normalised about 53.5° N, 7.7° W. Heights pass through (the
// polynomials correct latitude and longitude only), and the Cartesian coordinates of this datum
// are those of the global frame: directions 0 and 1 are plain global-frame shifts, directions 2
// and 3 apply the corrections. Reads no data file.
//
// Source: the polynomials are published by Ordnance Survey Ireland and the Ordnance Survey of
// Northern Ireland. Accuracy: a fit over the island, better than a metre there; outside it the
// cubic terms grow quickly and the results are meaningless, so Irish points beyond the area the
// constants are normalised to (|U|, |V| <= 1) are refused in both directions.
class Ireland1965Datum : public LocalDatum {
public:
    explicit Ireland1965Datum(std::u16string name);
    ~Ireland1965Datum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   DataFileView dataFile) override;
    // The origin, scale and both sets of coefficients, the global frame's ellipsoid, and the area
    // where the polynomials are evaluated as normalised (|U|, |V| <= 1: 10° about the origin).
    DatumDescription Describe() const override;

    // Global latitude and longitude (radians) to Irish 1965, in place, by fixed-point iteration
    // (at most 20 passes, to 1e-11 degrees, about a micrometre). Over Ireland it settles in a few
    // passes; the limit ends points far away, where it diverges. False, values untouched, when it
    // does not converge or the Irish point lies outside the polynomials' area (see Describe).
    virtual bool BackwardCorrection(double& latitude, double& longitude) const;
    // Irish 1965 latitude and longitude (radians) to the global frame, in place. False, values
    // untouched, when the point lies outside the polynomials' area (see Describe; edges
    // included, longitudes from -17.7 to 2.3 degrees, not wrapped) or the result is not finite.
    virtual bool ForwardCorrection(double& latitude, double& longitude) const;
};

}  // namespace datumshift
