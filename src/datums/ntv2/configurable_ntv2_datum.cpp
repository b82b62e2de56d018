// NTv2 tables whose grid file the caller chooses.
#include "datums/ntv2/configurable_ntv2_datum.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

ConfigurableNtv2Datum::ConfigurableNtv2Datum(std::u16string name, WithoutFile tag)
    : GsbNtv2Datum(std::move(name),
                   {9, &Grs1980Ellipsoid(), &GlobalFrameDatum(),
                    Ntv2SideRule::kTargetLocalWithoutGlobalFrame},
                   tag) {}

ConfigurableNtv2Datum::~ConfigurableNtv2Datum() = default;

namespace {

// The file a grid was read from, as it was opened; the default identity when none opened.
FileIdentity IdentityOf(const Ntv2GridFile& grid) {
    return grid.File() != nullptr ? grid.File()->Identity() : FileIdentity{};
}

// True when the path names a regular file (`onDisk`) other than the one `grid` was read from: it
// was replaced since, or is there now where none was. A path that names no file any more keeps
// the grid read from it, which stays mapped.
bool NamesAnotherFile(const Ntv2GridFile& grid, const FileIdentity& onDisk) {
    return onDisk != FileIdentity{} && onDisk != IdentityOf(grid);
}

}  // namespace

DatumStatus ConfigurableNtv2Datum::SetDataFile(const std::u16string& path) {
    const auto lock = LockChanges();
    AdoptShown();
    return SwitchDataFile(path);
}

DatumStatus ConfigurableNtv2Datum::DataFileStatus(const std::u16string& path, std::string& why) {
    const auto lock = LockChanges();
    AdoptShown();
    if (path == DataFilePath()) {
        why = StatusText();
        return Status();
    }
    if (heldOwner_ != nullptr) {
        for (const HeldGrid& held : *heldOwner_) {
            if (held.view->path == path) {
                why = held.why;
                return held.view->status;
            }
        }
    }
    if (refused_ != nullptr && refused_->path == path) {
        why = refused_->why;
        return refused_->status;
    }
    if (path.empty()) {
        why = StatusText();
        return Status();
    }
    why = ToUtf8(path) + " has not been tried";
    return DATUM_S_FALSE;
}

DatumStatus ConfigurableNtv2Datum::SwitchDataFile(std::u16string_view path) {
    // What the path names now: taken before the file is opened, so that a file replaced in
    // between is at worst read once more.
    const std::u16string file(path);
    const FileIdentity onDisk = IdentityOfFile(file);
    // The empty path names no file: a datum on it has nothing to read again.
    if (path == DataFilePath() && (MutableGrid().HasFileObject() || path.empty()) &&
        !NamesAnotherFile(MutableGrid(), onDisk)) {
        return Status();
    }
    chosen_.store(nullptr);
    if (heldOwner_ != nullptr) {
        auto list = std::make_shared<HeldList>(*heldOwner_);
        const auto held = std::find_if(list->begin(), list->end(),
                                       [path](const HeldGrid& h) { return h.view->path == path; });
        if (held != list->end()) {
            if (!NamesAnotherFile(held->view->grid->file, onDisk)) {
                std::rotate(list->begin(), held, held + 1);
                const HeldGrid front = list->front();
                // As after a reload, the sub-grid search starts afresh.
                front.view->grid->lastSubGrid.store(-1, std::memory_order_relaxed);
                ShowView(front.view, front.why);
                PublishHeld(std::move(list), {});
                return front.view->status;
            }
            // The path names another file since: the grid of the old one is let go (once no call
            // uses it) and the new file is read.
            std::shared_ptr<const Ntv2View> stale = std::move(held->view);
            list->erase(held);
            PublishHeld(std::move(list), {std::move(stale)});
        }
    }
    if (refused_ != nullptr && refused_->path == path && refused_->identity == onDisk) {
        return refused_->status;
    }
    // A new grid, published only once it is complete.
    std::shared_ptr<Ntv2LoadedGrid> grid = NewGrid();
    // A file that cannot be opened does not load either: DATUM_E_DATA_MISSING.
    grid->file.Open(file);
    std::string why;
    const DatumStatus status = LoadAndSettle(grid->file, why);
    if (!IsUsableStatus(status) && IsUsableStatus(Status())) {
        // The grid in use stays: calls without a file, and other threads, go on with it.
        refused_ = std::make_unique<RefusedFile>(RefusedFile{file, onDisk, status, std::move(why)});
        return status;
    }
    if (refused_ != nullptr && refused_->path == path) {
        refused_.reset();
    }
    const Ntv2GlobalSide side = grid->file.GlobalSide();
    auto view = std::make_shared<Ntv2View>();
    view->grid = std::move(grid);
    view->path = file;
    view->status = status;
    view->statusText = why;
    view->side = side;
    view->NotePathBytes();
    ShowView(std::move(view), std::move(why));
    if (IsUsableStatus(status)) {
        HoldCurrent();
    }
    return status;
}

void ConfigurableNtv2Datum::HoldCurrent() {
    auto list = heldOwner_ != nullptr ? std::make_shared<HeldList>(*heldOwner_) : std::make_shared<HeldList>();
    list->insert(list->begin(), HeldGrid{CurrentViewHandle(), StatusText()});
    std::vector<std::shared_ptr<const Ntv2View>> dropped;
    if (list->size() > kHeldGrids) {
        // The least recently read or handed over, unless a call shows it (then the one before).
        const Ntv2View* shown = ShownView();
        auto oldest = list->end() - 1;
        if (oldest->view.get() == shown) {
            --oldest;
        }
        dropped.push_back(std::move(oldest->view));
        list->erase(oldest);
    }
    PublishHeld(std::move(list), std::move(dropped));
}

void ConfigurableNtv2Datum::PublishHeld(std::shared_ptr<HeldList> list,
                                        std::vector<std::shared_ptr<const Ntv2View>> dropped) {
    MakeGateForChanges();
    std::shared_ptr<const HeldList> old = std::exchange(heldOwner_, std::move(list));
    held_.store(heldOwner_.get());
    if (old == nullptr) {
        return;
    }
    // Calls may still read the old list, and show a view that only it holds; once they are
    // gone, none can show one any more, and one shown now is adopted before it is let go.
    WaitForReaders();
    old.reset();
    for (std::shared_ptr<const Ntv2View>& view : dropped) {
        if (view.get() == ShownView()) {
            chosen_.store(nullptr);
            AdoptShownView(std::move(view));
        } else {
            ReleaseView(std::move(view));
        }
    }
}

void ConfigurableNtv2Datum::AdoptShown() {
    const Ntv2View* shown = ShownView();
    if (shown == CurrentViewHandle().get() || heldOwner_ == nullptr) {
        return;
    }
    // A call showed a held view: the only views calls show are those of the held list.
    for (const HeldGrid& held : *heldOwner_) {
        if (held.view.get() == shown) {
            chosen_.store(nullptr);
            AdoptShownView(held.view);
            return;
        }
    }
}

bool ConfigurableNtv2Datum::SetSourceName(const std::u16string& name) {
    const auto lock = LockChanges();
    AdoptShown();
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
    chosen_.store(CurrentViewHandle().get());
    return true;
}

bool ConfigurableNtv2Datum::Transform(double& a, double& b, double& c,
                                      TransformDirection direction,
                                      DataFileView dataFile) {
    // The file the datum holds (empty, or named as it holds it) goes straight to the direction on
    // the current view, and a held file to its view in the same pass, as RunCall would take them;
    // only a file that is not held goes through RunCall, to be read under the lock.
    {
        const ViewPass pass(*this);
        const Ntv2View& current = pass.View();
        const Ntv2View* view = dataFile.IsEmpty() || current.Names(dataFile) ? &current : FindView(pass, dataFile);
        if (view != nullptr) {
            return IsUsableStatus(view->status) && TransformIn(*view, a, b, c, direction);
        }
    }
    return RunCall(a, b, c, Operation{Operation::Kind::kDirection, direction}, dataFile);
}

bool ConfigurableNtv2Datum::RunCall(double& a, double& b, double& c, Operation operation,
                                    DataFileView dataFile) {
    {
        const ViewPass pass(*this);
        if (const Ntv2View* view = FindView(pass, dataFile)) {
            return IsUsableStatus(view->status) && RunIn(*view, a, b, c, operation);
        }
    }
    std::optional<ViewPass> pass;
    const Ntv2View* view = SwitchForCall(dataFile, pass);
    return view != nullptr && IsUsableStatus(view->status) && RunIn(*view, a, b, c, operation);
}

bool ConfigurableNtv2Datum::RunBlockCall(const BlockCall& call, DataFileView dataFile) {
    {
        const ViewPass pass(*this);
        if (const Ntv2View* view = FindView(pass, dataFile)) {
            if (!IsUsableStatus(view->status)) {
                return false;
            }
            RunBlockIn(*view, call);
            return true;
        }
    }
    std::optional<ViewPass> pass;
    const Ntv2View* view = SwitchForCall(dataFile, pass);
    if (view == nullptr || !IsUsableStatus(view->status)) {
        return false;
    }
    RunBlockIn(*view, call);
    return true;
}

const Ntv2View* ConfigurableNtv2Datum::FindView(const ViewPass& pass, DataFileView dataFile) {
    const Ntv2View& view = pass.View();
    // An empty file means the file the datum holds; the file it holds costs no conversion,
    // whether it comes as bytes from an export or as text.
    if (dataFile.IsEmpty() || view.Names(dataFile)) {
        return &view;
    }
    // A held file: its grid, without the lock, and it becomes the current file. The pass keeps
    // the list and its views until the call returns.
    const HeldList* list = pass.Gated() ? held_.load() : nullptr;
    if (list != nullptr) {
        for (const HeldGrid& held : *list) {
            if (held.view->Names(dataFile)) {
                ShowKept(*held.view);
                return held.view.get();
            }
        }
    }
    return nullptr;
}

const Ntv2View* ConfigurableNtv2Datum::SwitchForCall(DataFileView dataFile, std::optional<ViewPass>& pass) {
    const std::u16string path = dataFile.ToUtf16();
    auto lock = LockChanges();
    AdoptShown();
    // A file that does not load fails this call alone; the datum keeps the grid it had.
    if (!IsUsableStatus(SwitchDataFile(path))) {
        return nullptr;
    }
    // The view the switch made current, taken before the lock is let go: a view the datum lets
    // go later waits for this pass, whatever other threads make current meanwhile.
    pass.emplace(*this);
    return CurrentViewHandle().get();
}

}  // namespace datumshift
