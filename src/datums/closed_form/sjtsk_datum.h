#pragma once

#include <string>

#include "core/local_datum.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// The Czech and Slovak S-JTSK datums ("S_JTSK", "S_JTSK05", "SJTSK_SK") on the Bessel 1841
// ellipsoid with its published squared eccentricity 0.00667437223062. Each direction has its own
// published seven-parameter set, applied by FromGlobalCartesian: the reverse set is not the
// inverse of the forward one, so a round trip closes only to about a centimetre.
class SjtskDatum : public LocalDatum {
public:
    explicit SjtskDatum(std::u16string name);
    ~SjtskDatum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   std::u16string_view dataFile) override;
    // Chooses the parameter sets by the exact name; DATUM_E_UNKNOWN_DATUM (with both shifts left
    // at zero) for any other name.
    DatumStatus Initialize(const char16_t* name) override;

    const Ellipsoid& LocalEllipsoid() const { return localEllipsoid_; }

private:
    Ellipsoid localEllipsoid_;
    GeodeticDatum reverseDatum_;  // local to global, used by direction 1
    GeodeticDatum localDatum_;    // global to local, used by direction 0
};

}  // namespace datumshift
