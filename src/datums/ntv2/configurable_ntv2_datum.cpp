#include "datums/ntv2/configurable_ntv2_datum.h"

#include <utility>

#include "core/datum_registry.h"
#include "geodesy/shared_frames.h"

namespace datumshift {

ConfigurableNtv2Datum::ConfigurableNtv2Datum(std::u16string name, bool registerDatum)
    : Ntv2Datum(std::move(name)) {
    if (registerDatum) {
        RegisterDatum(this);
    }
    SetStatus(ConfigurableNtv2Datum::Initialize(Name().c_str()));
    SetStatus(LoadGrid());
    if (GetStatus() == DATUM_W_NO_GLOBAL_FRAME && GlobalSide() == Ntv2GlobalSide::None) {
        SetGlobalSide(Ntv2GlobalSide::From);
    }
}

ConfigurableNtv2Datum::~ConfigurableNtv2Datum() = default;

DatumStatus ConfigurableNtv2Datum::Initialize(const char16_t* name) {
    SetHeightDatum(GlobalFrameDatum());
    SetLocalEllipsoid(Grs1980Ellipsoid());
    Ntv2Datum::Initialize(name);
    if (DataFilePath().empty()) {
        SetDataFilePath(DerivedPath(u".gsb"));
    }
    return OpenGridFile();
}

DatumStatus ConfigurableNtv2Datum::SetDataFile(const std::u16string& path) {
    return SwitchDataFile(path);
}

DatumStatus ConfigurableNtv2Datum::SwitchDataFile(std::u16string_view path) {
    if (path == DataFilePath() && Grid().HasFileObject()) {
        return GetStatus();
    }
    ResetGrid();
    SetDataFilePath(std::u16string(path));
    if (OpenGridFile() != DATUM_OK) {
        SetStatus(DATUM_E_DATA_MISSING);
        return GetStatus();
    }
    SetStatus(LoadGrid());
    if (GetStatus() == DATUM_W_NO_GLOBAL_FRAME && GlobalSide() == Ntv2GlobalSide::None) {
        SetGlobalSide(Ntv2GlobalSide::From);
    }
    return GetStatus();
}

bool ConfigurableNtv2Datum::SetSourceName(const std::u16string& name) {
    const Ntv2GridFile& grid = Grid();
    if (name != grid.SourceSystemName() && name != grid.TargetSystemName()) {
        return false;
    }
    SetGlobalSide(name == grid.SourceSystemName() ? Ntv2GlobalSide::To : Ntv2GlobalSide::From);
    return true;
}

bool ConfigurableNtv2Datum::Transform(double& a, double& b, double& c,
                                      TransformDirection direction,
                                      std::u16string_view dataFile) {
    const DatumStatus r = SwitchDataFile(dataFile);
    if (!IsUsableStatus(r)) {
        return false;
    }
    return Ntv2Datum::Transform(a, b, c, direction, dataFile);
}

}  // namespace datumshift
