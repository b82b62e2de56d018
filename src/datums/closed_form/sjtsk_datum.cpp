// The S-JTSK parameter sets by datum name and the four directions.

#include "datums/closed_form/sjtsk_datum.h"

#include <string_view>
#include <utility>

#include "core/datum_registry.h"
#include "datums/common/description.h"
#include "datums/common/run_direction.h"
#include "geodesy/shared_frames.h"
#include "geodesy/vector3.h"

namespace datumshift {

namespace {

// The published Bessel 1841 squared eccentricity of S-JTSK; it replaces the value that
// 1/f = 299.1528128 gives (0.006674372231802), so that the conversions use the value published with the sets
// (the two differ by a few micrometres in Z).
constexpr double kSjtskE2 = 0.00667437223062;

struct SevenParameters {
    Vector3 translation;  // metres
    Vector3 rotation;     // arc-seconds
    double scale;         // plain factor
};

// Both directions of a datum sit under one name, so a single match configures them together and
// they cannot come from different datums.
struct SjtskParameterSet {
    std::u16string_view name;
    SevenParameters local;    // global to local
    SevenParameters reverse;  // local to global
};

// The sets are applied as inverses, so the translation is subtracted: for S_JTSK, direction 0
// takes 570.83789 m off the global X before undoing rotation and scale. The reverse set is close
// to the negated local one but not equal to it: its X translation of -570.8285 differs in size by
// 9.39 mm. Deriving one from the other would therefore change results.
constexpr SjtskParameterSet kParameterSets[] = {
    {u"S_JTSK",
     {{570.83789, 85.682641, 462.84673}, {-4.9984501, -1.5867074, -5.2611106}, 3.5610256e-06},
     {{-570.8285, -85.676889, -462.84202},
      {4.9984037, 1.5867164, 5.2610779},
      -3.5623098999999997e-06}},
    {u"S_JTSK05",
     {{572.213, 85.334, 461.94}, {-4.97316164, -1.52899176, -5.24836073}, 3.5378e-06},
     {{-572.203, -85.328, -461.934},
      {4.97311727, 1.52900087, 5.24832714},
      -3.5392999999999997e-06}},
    {u"SJTSK_SK",
     {{485.021, 169.465, 483.839}, {-7.786342, -4.397554, -4.102655}, 0.0},
     {{-485.014055, -169.473618, -483.842943}, {7.78625433, 4.39770887, 4.10248899}, 0.0}},
};

// Leaves the ellipsoid of the datum alone, so the one given to localDatum_ at the start of
// Initialize survives.
void Apply(const SevenParameters& p, GeodeticDatum& datum) {
    datum.SetScale(p.scale);
    datum.SetTranslation(p.translation);
    datum.SetRotation(p.rotation);
}

}  // namespace

// Both shifts begin as copies of the global frame's datum. For an unknown name they stay that way,
// which is what lets Transform go on working without a status test.
SjtskDatum::SjtskDatum(std::u16string name)
    : LocalDatum(std::move(name)), reverseDatum_(GlobalFrameDatum()), localDatum_(GlobalFrameDatum()) {
    SetStatus(SjtskDatum::Initialize(Name().c_str()));
    SetDirect(&DirectOf<SjtskDatum>);
    RegisterDatum(this);
}

SjtskDatum::~SjtskDatum() = default;

DatumStatus SjtskDatum::Initialize(const char16_t* name) {
    localEllipsoid_.Setup(6377397.155, 299.1528128, 0, Ellipsoid::kInverseFlattening);
    // Has to follow Setup, which derives the eccentricity from the inverse flattening and would
    // overwrite the published value.
    localEllipsoid_.SetE2(kSjtskE2);
    // Only the local datum gets the Bessel ellipsoid; reverseDatum_ leads to the global frame and
    // keeps the ellipsoid it was copied with.
    localDatum_.SetEllipsoid(localEllipsoid_);

    // Tested only after the ellipsoid is ready, because conversions run even when this call fails.
    if (name == nullptr) {
        return DATUM_E_UNKNOWN_DATUM;
    }
    const std::u16string_view wanted(name);
    for (const SjtskParameterSet& set : kParameterSets) {
        // Compares whole strings, so S_JTSK does not match the entry S_JTSK05 and the order of the
        // table does not matter.
        if (wanted == set.name) {
            Apply(set.local, localDatum_);
            Apply(set.reverse, reverseDatum_);
            return DATUM_OK;
        }
    }
    return DATUM_E_UNKNOWN_DATUM;
}

DatumDescription SjtskDatum::Describe() const {
    DatumDescription d;
    d.family = "closed form: one seven-parameter set per direction";
    AddSevenParameters(d, "global to local set", localDatum_);
    AddSevenParameters(d, "local to global set", reverseDatum_);
    AddText(d, "how the sets apply", "each as the exact inverse of X' = T + (1 + s)·R·X");
    // Listed separately because it does not follow from the ellipsoid's inverse flattening.
    AddValues(d, "local squared eccentricity", {localEllipsoid_.E2()});
    AddEllipsoid(d, "local", localEllipsoid_);
    return d;
}

// No status test: a datum of an unknown name keeps converting with both shifts at zero.
bool SjtskDatum::Transform(double& a, double& b, double& c, TransformDirection direction,
                           DataFileView) {
    return Convert(a, b, c, direction);
}

void SjtskDatum::TransformBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n,
                                TransformDirection direction, DataFileView) {
    RunDirectionBlockOnEllipsoid(
        a, b, c, ok, n, direction, &localEllipsoid_,
        [this](double* x, double* y, double* z, std::uint8_t* done, std::size_t m) {
            // Both directions go through the From form, unlike the Malaysian datums, because these
            // sets are published for the inverse formula. Switching to the To form would turn the
            // shift around.
            localDatum_.FromGlobalCartesianBlock(x, y, z, done, m);
        },
        [this](double* x, double* y, double* z, std::uint8_t* done, std::size_t m) {
            reverseDatum_.FromGlobalCartesianBlock(x, y, z, done, m);
        });
}

bool SjtskDatum::Convert(double& a, double& b, double& c, TransformDirection direction) const {
    return RunDirectionOnEllipsoid(
        a, b, c, direction, localEllipsoid_,
        [this](double& x, double& y, double& z) { return localDatum_.FromGlobalCartesian(x, y, z); },
        [this](double& x, double& y, double& z) { return reverseDatum_.FromGlobalCartesian(x, y, z); });
}

}  // namespace datumshift
