// NTv2 tables whose grid file the caller chooses.
#include "datums/ntv2/configurable_ntv2_datum.h"

#include <algorithm>
#include <utility>

#include "geodesy/shared_frames.h"
#include "os/strings.h"

namespace datumshift {

ConfigurableNtv2Datum::ConfigurableNtv2Datum(std::u16string name, bool registerDatum)
    : GsbNtv2Datum(std::move(name),
                   {9, &Grs1980Ellipsoid(), &GlobalFrameDatum(),
                    Ntv2SideRule::kTargetLocalWithoutGlobalFrame},
                   registerDatum) {
    if (IsUsableStatus(Status())) {
        HoldCurrent();
    }
}

ConfigurableNtv2Datum::~ConfigurableNtv2Datum() = default;

DatumStatus ConfigurableNtv2Datum::SetDataFile(const std::u16string& path) {
    const auto lock = LockChanges();
    SwitchDataFile(path);
    return Status();
}

void ConfigurableNtv2Datum::SwitchDataFile(std::u16string_view path) {
    if (path == DataFilePath() && MutableGrid().HasFileObject()) {
        return;
    }
    sidesChosen_.store(false, std::memory_order_release);
    const auto held = std::find_if(held_.begin(), held_.end(),
                                   [path](const HeldGrid& h) { return h.view->path == path; });
    if (held != held_.end()) {
        std::rotate(held_.begin(), held, held + 1);
        // As after a reload, the sub-grid search starts afresh.
        held_.front().view->grid->lastSubGrid.store(-1, std::memory_order_relaxed);
        ShowView(held_.front().view, held_.front().why);
        return;
    }
    // A new grid, published only once it is complete.
    std::shared_ptr<Ntv2LoadedGrid> grid = NewGrid();
    std::u16string file(path);
    // A file that cannot be opened does not load either: DATUM_E_DATA_MISSING.
    grid->file.Open(file);
    std::string why;
    const DatumStatus status = LoadAndSettle(grid->file, why);
    const Ntv2GlobalSide side = grid->file.GlobalSide();
    auto view = std::make_shared<Ntv2View>();
    view->grid = std::move(grid);
    view->path = std::move(file);
    view->status = status;
    view->statusText = why;
    view->side = side;
    view->NotePathBytes();
    ShowView(std::move(view), std::move(why));
    if (IsUsableStatus(status)) {
        HoldCurrent();
    }
}

void ConfigurableNtv2Datum::HoldCurrent() {
    held_.insert(held_.begin(), HeldGrid{CurrentViewHandle(), StatusText()});
    if (held_.size() > kHeldGrids) {
        std::shared_ptr<const Ntv2View> oldest = std::move(held_.back().view);
        held_.pop_back();
        ReleaseView(std::move(oldest));
    }
}

bool ConfigurableNtv2Datum::SetSourceName(const std::u16string& name) {
    const auto lock = LockChanges();
    const Ntv2GridFile& grid = MutableGrid();
    bool source = name == grid.SourceSystemName();
    if (!source && name != grid.TargetSystemName()) {
        // Grid headers spell system names as their makers chose ("NTF", "ntf"): any letter case
        // names the system, unless it names both.
        const std::u16string wanted = UpperCaseAscii(name);
        source = wanted == UpperCaseAscii(grid.SourceSystemName());
        const bool target = wanted == UpperCaseAscii(grid.TargetSystemName());
        if (source == target) {
            return false;
        }
    }
    SetGlobalSide(source ? Ntv2GlobalSide::To : Ntv2GlobalSide::From);
    sidesChosen_.store(true, std::memory_order_release);
    return true;
}

bool ConfigurableNtv2Datum::Transform(double& a, double& b, double& c,
                                      TransformDirection direction,
                                      DataFileView dataFile) {
    {
        const ReaderGate::Pass pass(Gate());
        const Ntv2View& view = CurrentView();
        // An empty file means the file the datum holds; the file it holds costs no conversion,
        // whether it comes as bytes from an export or as text.
        const bool empty = dataFile.IsUtf8() ? dataFile.Utf8().empty() : dataFile.Utf16().empty();
        if (empty || view.Names(dataFile)) {
            return IsUsableStatus(view.status) && TransformIn(view, a, b, c, direction);
        }
    }
    const std::u16string path = dataFile.ToUtf16();
    auto lock = LockChanges();
    SwitchDataFile(path);
    // Taken before the lock is let go: the view the switch published stays valid for this call,
    // whatever other threads switch to meanwhile.
    const ReaderGate::Pass pass(Gate());
    const Ntv2View& view = CurrentView();
    lock.unlock();
    return IsUsableStatus(view.status) && TransformIn(view, a, b, c, direction);
}

}  // namespace datumshift
