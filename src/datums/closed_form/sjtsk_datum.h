#pragma once

// The Czech and Slovak S-JTSK datums: one published seven-parameter set per direction, Bessel 1841.

#include <string>

#include "core/local_datum.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// The Czech and Slovak S-JTSK datums ("S_JTSK", "S_JTSK05", "SJTSK_SK") on the Bessel 1841
// ellipsoid with the squared eccentricity 0.00667437223062 published with the sets. Each
// direction has its own published seven-parameter set, applied by FromGlobalCartesian: the
// reverse set is not the inverse of the forward one, so a round trip closes only to about a
// centimetre. Both sets are used as published rather than one derived from the other, so that
// each direction gives the published result.
//
// Sources: published for the Czech Republic ("S_JTSK", "S_JTSK05") and for Slovakia ("SJTSK_SK",
// no scale difference) by their national surveying authorities (ČÚZK and ÚGKK SR).
//
// Accuracy: one countrywide seven-parameter fit, which does not model the local distortions of
// the S-JTSK network: about a metre.
//
// A transformation only reads the datum, which fills cache lines of its own: any number of threads
// may use it at once.
class alignas(64) SjtskDatum final : public LocalDatum {
public:
    explicit SjtskDatum(std::u16string name);
    ~SjtskDatum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   DataFileView dataFile) override;
    // Transform on a block of points, through the vector kernels: the seven parameters bit for
    // bit, the local conversions within the batch's tolerances.
    void TransformBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n, TransformDirection direction,
                        DataFileView dataFile) override;
    // Transform without the file, which it does not read: the datum's DirectTransform.
    bool Convert(double& a, double& b, double& c, TransformDirection direction) const;
    // Chooses the parameter sets by the exact name; DATUM_E_UNKNOWN_DATUM (with both shifts left
    // at zero) for any other name.
    DatumStatus Initialize(const char16_t* name) override;
    // The two parameter sets and the ellipsoid with its published squared eccentricity.
    DatumDescription Describe() const override;

    const Ellipsoid& LocalEllipsoid() const { return localEllipsoid_; }

private:
    Ellipsoid localEllipsoid_;
    GeodeticDatum reverseDatum_;  // local to global, used by direction 1
    GeodeticDatum localDatum_;    // global to local, used by direction 0
};

}  // namespace datumshift
