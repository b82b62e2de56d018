// The shared set-up of the NTv2 datums that read one `.gsb` file.
#include "datums/ntv2/gsb_ntv2_datum.h"

#include <string>
#include <utility>

#include "core/datum_registry.h"
#include "datums/common/description.h"
#include "datums/ntv2/offset_grid_loading.h"

namespace datumshift {

GsbNtv2Datum::GsbNtv2Datum(std::u16string name, const GsbNtv2Config& config, bool registerDatum)
    : Ntv2Datum(std::move(name)), sideRule_(config.sideRule) {
    // Registration does not wait for the load, so a datum whose file is refused stays registered
    // and carries the refusal as its status.
    if (registerDatum) {
        RegisterDatum(this);
    }
    // Initialize and LoadAndSettle open batches of their own; nested in this one they only defer,
    // so one view is published when the constructor body ends.
    const ChangeBatch batch(*this);
    SetPrecision(config.precision);
    SetHeightDatum(*config.heightDatum);
    SetLocalEllipsoid(*config.localEllipsoid);
    // Opening puts a new grid object in place, which LoadAndSettle then fills using the precision
    // set above; its status replaces this one.
    SetStatus(GsbNtv2Datum::Initialize(Name().c_str()));
    LoadAndSettle();
}

GsbNtv2Datum::GsbNtv2Datum(std::u16string name, const GsbNtv2Config& config, WithoutFile)
    : Ntv2Datum(std::move(name)), sideRule_(config.sideRule) {
    const ChangeBatch batch(*this);
    SetPrecision(config.precision);
    SetHeightDatum(*config.heightDatum);
    SetLocalEllipsoid(*config.localEllipsoid);
    // The empty grid is one static object shared between datums, so nothing may be loaded into it:
    // OpenGridFile or ResetGrid must first give this datum its own.
    ShareEmptyGrid();
    SetStatus(DATUM_E_DATA_MISSING);
}

GsbNtv2Datum::~GsbNtv2Datum() = default;

DatumStatus GsbNtv2Datum::Initialize(const char16_t* name) {
    const ChangeBatch batch(*this);
    Ntv2Datum::Initialize(name);
    // An unsafe name leaves the base name empty, so the derived path is empty too. A path set
    // earlier wins over a new name.
    if (DataFilePath().empty()) {
        SetDataFilePath(DerivedPath(u".gsb"));
    }
    return OpenGridFile();
}

DatumDescription GsbNtv2Datum::Describe() const {
    DatumDescription d = Ntv2Datum::Describe();
    const char* rule = "the system named ETRS89 is global; with neither, none is and the datum transforms nothing";
    if (sideRule_ == Ntv2SideRule::kTargetLocalWithoutGlobalFrame) {
        rule = "the system named ETRS89 is global; with neither, the source system is global and the target local";
    } else if (sideRule_ == Ntv2SideRule::kTargetAlwaysGlobal) {
        rule = "the target system is global, reported as ETRS89";
    }
    AddText(d, "side rule", rule);
    return d;
}

DatumStatus GsbNtv2Datum::LoadAndSettle() {
    const ChangeBatch batch(*this);
    std::string why;
    const DatumStatus status = LoadAndSettle(MutableGrid(), why);
    // Transformations read the datum's own side, not the grid file's, so the settled side has to
    // be copied across.
    SetGlobalSide(MutableGrid().GlobalSide());
    SetStatus(status, std::move(why));
    return status;
}

DatumStatus GsbNtv2Datum::LoadAndSettle(Ntv2GridFile& grid, std::string& why) const {
    const DatumStatus status = LoadOffsetGrid(grid, Precision());
    const Ntv2GlobalSide asRead = grid.GlobalSide();
    switch (sideRule_) {
        case Ntv2SideRule::kAsRead:
            break;
        case Ntv2SideRule::kTargetLocalWithoutGlobalFrame:
            // A refused file may also have no global side; testing the status as well keeps the
            // rule off it. The warning is still returned after the override.
            if (status == DATUM_W_NO_GLOBAL_FRAME && asRead == Ntv2GlobalSide::None) {
                grid.SetGlobalSide(Ntv2GlobalSide::From);
            }
            break;
        case Ntv2SideRule::kTargetAlwaysGlobal:
            if (IsUsableStatus(status)) {
                grid.SetGlobalSide(Ntv2GlobalSide::To);
                grid.SetTargetSystemName(u"ETRS89");
            }
            break;
    }
    why = grid.StatusText();
    // A target that was already global adds no sentence, even though its name was replaced.
    if (grid.GlobalSide() != asRead) {
        why += why.empty() ? "" : "; ";
        why += grid.GlobalSide() == Ntv2GlobalSide::From
                   ? "the source system is taken as global and the target system as local"
                   : "the target system is taken as global (reported as ETRS89)";
    }
    return status;
}

}  // namespace datumshift
