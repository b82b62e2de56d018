#pragma once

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

// "BT68(SABAH)", "BT68(SARAWAK)", "MRT48": a published seven-parameter set for each direction,
// both applied as ToGlobalCartesian does, on an Everest ellipsoid; directions 2 and 3 are
// conversions on the ellipsoid of the datum's sets. Any other name leaves the status
// DATUM_S_FALSE and every Transform fails.
class MalaysianHelmertDatum : public LocalDatum {
public:
    MalaysianHelmertDatum(std::u16string name, const MalaysianHelmertSets& sets);
    ~MalaysianHelmertDatum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   std::u16string_view dataFile) override;
    // Chooses the two sets whose name is `name`, compared exactly.
    DatumStatus Initialize(const char16_t* name) override;

private:
    GeodeticDatum forward_;  // global to local, direction 0
    GeodeticDatum inverse_;  // local to global, direction 1
    MalaysianHelmertSets sets_;
};

}  // namespace datumshift
