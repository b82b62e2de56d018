// NTv2 tables whose grid file the caller chooses.
#include "datums/ntv2/configurable_ntv2_datum.h"

#include <utility>

#include "geodesy/shared_frames.h"
#include "os/strings.h"

namespace datumshift {

ConfigurableNtv2Datum::ConfigurableNtv2Datum(std::u16string name, bool registerDatum)
    : GsbNtv2Datum(std::move(name),
                   {9, &Grs1980Ellipsoid(), &GlobalFrameDatum(),
                    Ntv2SideRule::kTargetLocalWithoutGlobalFrame},
                   registerDatum) {
    NotePathBytes();
}

ConfigurableNtv2Datum::~ConfigurableNtv2Datum() = default;

DatumStatus ConfigurableNtv2Datum::SetDataFile(const std::u16string& path) {
    return SwitchDataFile(path);
}

DatumStatus ConfigurableNtv2Datum::Initialize(const char16_t* name) {
    const DatumStatus status = GsbNtv2Datum::Initialize(name);
    NotePathBytes();
    return status;
}

DatumStatus ConfigurableNtv2Datum::SwitchDataFile(std::u16string_view path) {
    if (path == DataFilePath() && Grid().HasFileObject()) {
        return GetStatus();
    }
    ResetGrid();
    SetDataFilePath(std::u16string(path));
    NotePathBytes();
    // A file that cannot be opened does not load either: DATUM_E_DATA_MISSING.
    OpenGridFile();
    return LoadAndSettle();
}

DatumStatus ConfigurableNtv2Datum::SwitchDataFileUtf8(std::string_view path) {
    if (pathHasBytes_ && path == pathBytes_ && Grid().HasFileObject()) {
        return GetStatus();
    }
    return SwitchDataFile(WidenUtf8(path));
}

void ConfigurableNtv2Datum::NotePathBytes() {
    std::string bytes;
    pathHasBytes_ = NarrowUtf8(DataFilePath(), bytes) && WidenUtf8(bytes) == DataFilePath();
    pathBytes_ = pathHasBytes_ ? std::move(bytes) : std::string();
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
                                      DataFileView dataFile) {
    const DatumStatus r = dataFile.IsUtf8() ? SwitchDataFileUtf8(dataFile.Utf8())
                                            : SwitchDataFile(dataFile.Utf16());
    if (!IsUsableStatus(r)) {
        return false;
    }
    return Ntv2Datum::Transform(a, b, c, direction, dataFile);
}

}  // namespace datumshift
