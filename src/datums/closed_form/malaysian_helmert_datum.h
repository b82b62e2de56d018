#pragma once

// The Malaysian seven-parameter datums BT68(SABAH), BT68(SARAWAK) and MRT48.

#include <string>

#include "core/local_datum.h"
#include "datums/closed_form/named_geodetic_datum.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// The static seven-parameter sets the Malaysian Helmert datums are configured from: for each
// datum its set from the global frame towards the local datum and its set for the other direction.
struct MalaysianHelmertSets {
    const NamedGeodeticDatum* bt68SabahToLocal = nullptr;
    const NamedGeodeticDatum* bt68SabahToGlobal = nullptr;
    const NamedGeodeticDatum* bt68SarawakToLocal = nullptr;
    const NamedGeodeticDatum* bt68SarawakToGlobal = nullptr;
    const NamedGeodeticDatum* mrt48ToLocal = nullptr;
    const NamedGeodeticDatum* mrt48ToGlobal = nullptr;
};

// "BT68(SABAH)", "BT68(SARAWAK)" (Borneo Triangulation 1968, Everest 1830 of the 1967
// definition) and "MRT48" (Malayan Revised Triangulation 1948, Everest 1830 modified): a
// published seven-parameter set for each direction, both applied as ToGlobalCartesian does;
// directions 2 and 3 are conversions on the ellipsoid of the datum's sets. Both sets are used as
// published, so a round trip does not close exactly. Any other name leaves the status
// DATUM_S_FALSE and every Transform fails.
//
// Source: the sets are published by the Department of Survey and Mapping Malaysia (JUPEM).
// Accuracy: one seven-parameter fit per region, which does not model the distortions of the old
// triangulations: metre level.
//
// A transformation only reads the datum, which fills cache lines of its own: any number of threads
// may use it at once.
class alignas(64) MalaysianHelmertDatum final : public LocalDatum {
public:
    MalaysianHelmertDatum(std::u16string name, const MalaysianHelmertSets& sets);
    ~MalaysianHelmertDatum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   DataFileView dataFile) override;
    // Transform on a block of points, through the vector kernels: the seven parameters bit for
    // bit, the local conversions within the batch's tolerances.
    void TransformBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n, TransformDirection direction,
                        DataFileView dataFile) override;
    // Transform without the file, which it does not read: the datum's DirectTransform.
    bool Convert(double& a, double& b, double& c, TransformDirection direction) const;
    // Chooses the two sets whose name is `name`, compared exactly.
    DatumStatus Initialize(const char16_t* name) override;
    // The two sets and their ellipsoid (none for an unknown name).
    DatumDescription Describe() const override;

private:
    GeodeticDatum forward_;  // global to local, direction 0
    GeodeticDatum inverse_;  // local to global, direction 1
    MalaysianHelmertSets sets_;
};

}  // namespace datumshift
