// SA_S4283: an NTv2 grid from SA_S4283.gsb, or else from SA_S4283.dff.
#include "datums/ntv2/sa_s4283_datum.h"

#include <string>
#include <string_view>
#include <utility>

#include "core/datum_registry.h"
#include "geodesy/vector3.h"
#include "os/data_folder.h"
#include "os/files.h"
#include "os/strings.h"

namespace datumshift {

// Supplies the shared ellipsoid and height datum, and loads a grid from one of two files. The
// constructor registers the object and runs LoadGridFiles, which sets up the base state, derives
// paths from the base name and tries the .gsb file before the .dff container. The outcome is a
// status plus a text in `why`; the constructor stores both, while Initialize returns the status
// and drops the text.
const Ellipsoid& Krassowsky1940Ellipsoid() {
    static const Ellipsoid ellipsoid(6378245.0, 298.3);
    return ellipsoid;
}

const GeodeticDatum& SaHeightDatum() {
    static const GeodeticDatum datum(Krassowsky1940Ellipsoid(), Vector3(24.0, -123.0, -94.0),
                                     Vector3(0.02, -0.25, -0.13), 1.1e-06);
    return datum;
}

SaS4283Datum::SaS4283Datum(std::u16string name) : ContainerNtv2Datum(std::move(name)) {
    RegisterDatum(this);
    const ChangeBatch batch(*this);
    std::string why;
    // The parameter `name` has been moved from by now, so the stored name is used.
    const DatumStatus status = LoadGridFiles(Name().c_str(), why);
    SetStatus(status, std::move(why));
}

SaS4283Datum::~SaS4283Datum() = default;

DatumStatus SaS4283Datum::Initialize(const char16_t* name) {
    std::string why;
    return LoadGridFiles(name, why);
}

DatumStatus SaS4283Datum::LoadGridFiles(const char16_t* name, std::string& why) {
    const ChangeBatch batch(*this);
    why.clear();
    Ntv2Datum::Initialize(name);
    SetDataFilePath(BaseName());
    SetLocalEllipsoid(Krassowsky1940Ellipsoid());
    SetHeightDatum(SaHeightDatum());

    // A name that gives no base name derives no path: the datum then finds neither file.
    if (const std::u16string gsb = DerivedPath(u".gsb"); !gsb.empty() && FileExists(gsb)) {
        // An existing .gsb settles the choice: if it fails to open or load, that status is
        // returned and the container is not tried.
        SetDataFilePath(gsb);
        const DatumStatus status = OpenGridFile() != DATUM_OK ? DATUM_E_DATA_MISSING : LoadGrid();
        why = Grid().StatusText();
        return status;
    }
    if (DataFilePath().empty()) {
        why = "the name \"" + ToUtf8(name != nullptr ? std::u16string_view(name) : u"") +
              "\" cannot name a file in the data folder";
        return DATUM_E_DATA_MISSING;
    }
    // The path is still the one set from BaseName(), because the branch that replaces it returns.
    const std::string base = ToUtf8(DataFilePath());
    const std::u16string dff = Concat(DataFilePath(), u".dff");
    if (!FileExists(dff)) {
        why = "neither " + base + ".gsb nor " + base + ".dff exists";
        return DATUM_E_DATA_MISSING;
    }
    SetDataFilePath(dff);
    if (OpenGridContainer(DataFilePath()) != 0) {
        why = ContainerProblem();
        return DATUM_E_DATA_MISSING;
    }
    return LoadContainerGrid(why);
}

}  // namespace datumshift
