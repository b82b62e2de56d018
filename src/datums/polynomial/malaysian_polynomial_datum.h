#pragma once

// The Malaysian polynomial datums GDM2009 and GDM2006: bilinear corrections on GRS 1980.

#include <array>
#include <string>

#include "core/local_datum.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// A bilinear correction c0 + c1·φ° + c2·λ° + c3·φ°·λ°.
using MalaysianPolynomial = std::array<double, 4>;

// "GDM2009", "GDM2006": bilinear corrections of latitude, longitude (arc-seconds / 30) and height
// (m) on the global frame's ellipsoid, applied after the reference datum's shift and removed by
// iteration; directions 2 and 3 are conversions on the global frame's ellipsoid. Any other name
// leaves the status DATUM_S_FALSE and every Transform fails.
//
// Source: the polynomials are published by the Department of Survey and Mapping Malaysia (JUPEM).
// Accuracy: the fit's residuals are not restated here. The corrections themselves are a few
// decimetres (about 0.1 m at 4° N, 110° E); the inverse matches the forward direction to 1e-5
// arc-seconds and 0.1 mm.
class MalaysianPolynomialDatum : public LocalDatum {
public:
    // `reference` (the unshifted datum on the global frame's ellipsoid) must outlive the datum.
    MalaysianPolynomialDatum(std::u16string name, const GeodeticDatum& reference);
    ~MalaysianPolynomialDatum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   DataFileView dataFile) override;
    // Transform without the file, which it does not read: the datum's DirectTransform.
    bool Convert(double& a, double& b, double& c, TransformDirection direction) const;
    // Chooses the polynomials by `name`, compared exactly.
    DatumStatus Initialize(const char16_t* name) override;
    // The three polynomials (none for an unknown name) and the global frame's ellipsoid.
    DatumDescription Describe() const override;

    // Removes the polynomial corrections from (latitude, longitude, height) in radians and
    // metres, in place, by iteration (at most 21 passes). False, values untouched, when the datum
    // has no polynomials (an unknown name) or the iteration does not settle.
    bool InverseCorrection(double& latitude, double& longitude, double& height) const;

    // The latitude, longitude and height polynomials of one datum.
    struct Polynomials {
        MalaysianPolynomial latitude;   // thirtieths of an arc-second
        MalaysianPolynomial longitude;  // thirtieths of an arc-second
        MalaysianPolynomial height;     // metres
    };

private:
    struct Corrections {
        double latitude;   // arc-seconds
        double longitude;  // arc-seconds
        double height;     // metres
    };
    Corrections EvaluateCorrectionPolynomials(double latitudeDeg, double longitudeDeg) const;
    // Directions 0 and 1 (any other fails).
    [[gnu::noinline]] bool Shift(double& a, double& b, double& c, TransformDirection direction) const;

    const Polynomials* polynomials_ = nullptr;  // null for an unknown name
    const GeodeticDatum& reference_;
    const Ellipsoid& global_;  // the global frame's, which every direction converts on
};

}  // namespace datumshift
