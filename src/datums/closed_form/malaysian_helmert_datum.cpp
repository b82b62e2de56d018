// The Malaysian seven-parameter datums: the two sets chosen by name, and the four directions.

#include "datums/closed_form/malaysian_helmert_datum.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/datum_registry.h"
#include "datums/common/description.h"
#include "datums/common/run_direction.h"

namespace datumshift {

namespace {

bool NameIs(const char16_t* name, const NamedGeodeticDatum* set) {
    return set != nullptr && std::u16string_view(name) == set->Name();
}

}  // namespace

// The members start without parameters, and Initialize fills them from the sets. The status is
// stored before the datum registers itself, so it enters the registry fully configured, or already
// marked as unusable when no name matched.
MalaysianHelmertDatum::MalaysianHelmertDatum(std::u16string name, const MalaysianHelmertSets& sets)
    : LocalDatum(std::move(name)), sets_(sets) {
    // Reads the name back through Name(), because the parameter has been moved into the base class
    // by now.
    SetStatus(MalaysianHelmertDatum::Initialize(Name().c_str()));
    SetDirect(&DirectOf<MalaysianHelmertDatum>);
    RegisterDatum(this);
}

MalaysianHelmertDatum::~MalaysianHelmertDatum() = default;

DatumStatus MalaysianHelmertDatum::Initialize(const char16_t* name) {
    if (name == nullptr) {
        return DATUM_S_FALSE;
    }
    const std::pair<const NamedGeodeticDatum*, const NamedGeodeticDatum*> pairs[] = {
        {sets_.bt68SabahToLocal, sets_.bt68SabahToGlobal},
        {sets_.bt68SarawakToLocal, sets_.bt68SarawakToGlobal},
        {sets_.mrt48ToLocal, sets_.mrt48ToGlobal},
    };
    for (const auto& [toLocal, toGlobal] : pairs) {
        // Only the set towards the local datum is compared by name. A pair that lacks either set
        // is passed over, so a datum never ends up with one direction configured and the other
        // not.
        if (NameIs(name, toLocal) && toGlobal != nullptr) {
            // Assigning to a plain GeodeticDatum takes over just that part of the named set; the
            // name is dropped, since nothing needs it after the lookup.
            inverse_ = *toGlobal;
            forward_ = *toLocal;
            return DATUM_OK;
        }
    }
    // Both members stay as they were. The status is what stops their use: Convert and
    // TransformBlock test it before touching them.
    return DATUM_S_FALSE;
}

DatumDescription MalaysianHelmertDatum::Describe() const {
    DatumDescription d;
    d.family = "closed form: one seven-parameter set per direction";
    if (Status() != DATUM_OK) {
        return d;
    }
    AddSevenParameters(d, "global to local", forward_);
    AddSevenParameters(d, "local to global", inverse_);
    AddText(d, "how the sets apply", "each as X' = T + (1 + s)·R·X");
    AddEllipsoid(d, "local", forward_);
    return d;
}

bool MalaysianHelmertDatum::Transform(double& a, double& b, double& c, TransformDirection direction,
                                      DataFileView) {
    return Convert(a, b, c, direction);
}

void MalaysianHelmertDatum::TransformBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n,
                                           TransformDirection direction, DataFileView) {
    // One test covers the whole block: every point is marked as failed and the coordinates are
    // left alone.
    if (Status() != DATUM_OK) {
        std::fill(ok, ok + n, std::uint8_t{0});
        return;
    }
    RunDirectionBlockOnEllipsoid(
        a, b, c, ok, n, direction, forward_.GetEllipsoid(),
        [this](double* x, double* y, double* z, std::uint8_t* done, std::size_t m) {
            // Despite its name, ToGlobalCartesian leads to the local datum here. It applies T + (1
            // + s)·R·X with whatever set it is called on, and forward_ holds the global-to-local
            // numbers.
            forward_.ToGlobalCartesianBlock(x, y, z, done, m);
        },
        [this](double* x, double* y, double* z, std::uint8_t* done, std::size_t m) {
            inverse_.ToGlobalCartesianBlock(x, y, z, done, m);
        });
}

bool MalaysianHelmertDatum::Convert(double& a, double& b, double& c, TransformDirection direction) const {
    if (Status() != DATUM_OK) {
        return false;
    }
    // The conversions of directions 2 and 3 are those of the local sets' ellipsoid; they fail
    // when a set has none.
    return RunDirection(
        a, b, c, direction,
        [this](double& x, double& y, double& z) { return forward_.ToGlobalCartesian(x, y, z); },
        [this](double& x, double& y, double& z) { return inverse_.ToGlobalCartesian(x, y, z); },
        [this](double& x, double& y, double& z) { return forward_.GeodeticToCartesian(x, y, z); },
        [this](double& x, double& y, double& z) { return forward_.CartesianToGeodetic(x, y, z); });
}

}  // namespace datumshift
