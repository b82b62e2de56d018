// NTv2 tables whose grid file the caller chooses.
#include "datums/ntv2/configurable_ntv2_datum.h"

#include <utility>

#include "geodesy/shared_frames.h"

namespace datumshift {

ConfigurableNtv2Datum::ConfigurableNtv2Datum(std::u16string name, bool registerDatum)
    : GsbNtv2Datum(std::move(name),
                   {9, &Grs1980Ellipsoid(), &GlobalFrameDatum(),
                    Ntv2SideRule::kTargetLocalWithoutGlobalFrame},
                   registerDatum) {}

ConfigurableNtv2Datum::~ConfigurableNtv2Datum() = default;

DatumStatus ConfigurableNtv2Datum::SetDataFile(const std::u16string& path) {
    return SwitchDataFile(path);
}

DatumStatus ConfigurableNtv2Datum::SwitchDataFile(std::u16string_view path) {
    if (path == DataFilePath() && Grid().HasFileObject()) {
        return GetStatus();
    }
    ResetGrid();
    SetDataFilePath(std::u16string(path));
    // A file that cannot be opened does not load either: DATUM_E_DATA_MISSING.
    OpenGridFile();
    return LoadAndSettle();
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
