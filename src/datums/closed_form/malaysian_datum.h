#pragma once

#include <array>
#include <string>

#include "core/local_datum.h"
#include "datums/closed_form/named_geodetic_datum.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// The static frames the Malaysian datums are configured from: the unshifted reference datum on
// the global frame's ellipsoid (polynomial mode) and, for each seven-parameter datum, its set
// from the global frame towards the local datum and its set for the other direction.
struct MalaysianParameterSets {
    const GeodeticDatum* reference = nullptr;
    const NamedGeodeticDatum* bt68SabahToLocal = nullptr;
    const NamedGeodeticDatum* bt68SabahToGlobal = nullptr;
    const NamedGeodeticDatum* bt68SarawakToLocal = nullptr;
    const NamedGeodeticDatum* bt68SarawakToGlobal = nullptr;
    const NamedGeodeticDatum* mrt48ToLocal = nullptr;
    const NamedGeodeticDatum* mrt48ToGlobal = nullptr;
};

// A bilinear correction c0 + c1·φ° + c2·λ° + c3·φ°·λ°.
using MalaysianPolynomial = std::array<double, 4>;

// The five Malaysian datums, in two modes chosen by name:
//  - "BT68(SABAH)", "BT68(SARAWAK)", "MRT48": a published seven-parameter set for each direction
//    on an Everest ellipsoid; directions 2 and 3 are conversions on that ellipsoid.
//  - "GDM2009", "GDM2006": bilinear corrections of latitude, longitude (arc-seconds / 30) and
//    height (m) on the global frame's ellipsoid, backwards by iteration; directions 2 and 3 are
//    conversions on the global frame's ellipsoid.
// Any other name leaves the status DATUM_S_FALSE and every Transform fails.
class MalaysianDatum : public LocalDatum {
public:
    MalaysianDatum(std::u16string name, const MalaysianParameterSets& sets);
    ~MalaysianDatum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   std::u16string_view dataFile) override;
    // Chooses the mode and parameters by `name`, compared exactly.
    DatumStatus Initialize(const char16_t* name) override;

    bool PolynomialMode() const { return polynomialMode_; }

    // Removes the polynomial corrections from (latitude, longitude, height) in radians and
    // metres, in place, by iteration (at most 21 passes). False, values untouched, when the
    // polynomial mode is off or the iteration does not settle.
    bool InverseCorrection(double& latitude, double& longitude, double& height) const;

private:
    struct Corrections {
        double latitude;   // arc-seconds
        double longitude;  // arc-seconds
        double height;     // metres
    };
    Corrections EvaluateCorrectionPolynomials(double latitudeDeg, double longitudeDeg) const;
    bool TransformSevenParameter(double& a, double& b, double& c, TransformDirection direction);
    bool TransformPolynomial(double& a, double& b, double& c, TransformDirection direction);

    bool polynomialMode_ = false;
    GeodeticDatum forward_;
    GeodeticDatum inverse_;
    const MalaysianPolynomial* latitudePolynomial_ = nullptr;
    const MalaysianPolynomial* longitudePolynomial_ = nullptr;
    const MalaysianPolynomial* heightPolynomial_ = nullptr;
    MalaysianParameterSets sets_;
};

}  // namespace datumshift
