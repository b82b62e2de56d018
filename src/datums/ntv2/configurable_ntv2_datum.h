#pragma once

// NTv2 tables whose grid file the caller chooses.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datums/ntv2/gsb_ntv2_datum.h"
#include "os/files.h"

namespace datumshift {

// An NTv2 datum whose grid file the caller chooses: with SetDataFile, or with the data file that
// comes with every Transform. A path other than the current one makes its grid current: one of
// the few grids the datum holds, else the file is read. SetDataFile checks a held grid against
// what its path names now (device, inode, size and modification time): a file replaced since is
// read again (one that is gone leaves the grid read from it, still mapped). A Transform that names
// a held file uses its grid without looking at the disk. A file that cannot be loaded
// fails alone while the datum holds a usable grid: the datum keeps that grid, its path and
// status, and remembers the failure (asked again with the file unchanged, it answers without a
// new attempt). SetSourceName picks the local system by its name in the file (in any letter
// case). Heights come from the global frame; the local ellipsoid is GRS 1980; headers are
// rounded to 9 decimals.
//
// Held grids: the kHeldGrids that were read or handed to SetDataFile last (the one a call shows
// is never let go for another), and the current grid besides when it is not among them; each as
// loaded, with the sides the file gives (a SetSourceName choice stays with the current grid only).
//
// Threads: every call may run in many threads at once. A Transform whose file is the current
// path, or a file the datum holds, takes no lock: the held grids are published as one list that
// calls read under the gate's pass, which keeps the grids they use until they return. A call that
// names a held file other than the current one makes it current with one atomic store (GetStatus,
// GetDataFile and the calls without a file then use it, as after SetDataFile), so that N threads
// naming K held files scale as N threads naming one. Only a file the datum does not hold (read
// then, under a lock), SetDataFile, SetSourceName and DataFileStatus take the lock. Each call
// transforms with the grid of the file it named, whatever other threads make current meanwhile.
// A grid the datum lets go is freed once no call uses it.
//
// The grid is whatever file the host names, so its source and accuracy are the file's: for the
// built-in names, grids such as Natural Resources Canada's for NAD27 and the German surveying
// authorities' (AdV) BETA2007 for DHDN90. Quirks:
// - Target system local when neither is ETRS89, as for the HS2 grids; SetSourceName chooses the
//   other side where a file is laid out the other way.
// - Heights unchanged: an NTv2 grid carries no height, and these tables have no datum of their own.
class ConfigurableNtv2Datum : public GsbNtv2Datum {
public:
    // Loads data folder + "/" + name + ".gsb"; registers the datum as a static object when
    // `registerDatum` is set.
    ConfigurableNtv2Datum(std::u16string name, bool registerDatum);
    // A datum that starts with no data file (an empty path, status DATUM_E_DATA_MISSING) and reads
    // nothing until it is given one; not registered. Until it first holds a grid it costs little
    // more than its members (no grid, no gate).
    ConfigurableNtv2Datum(std::u16string name, WithoutFile);
    ~ConfigurableNtv2Datum() override;

    // SetDataFile(dataFile), then the NTv2 transformation when that left a usable status. An empty
    // `dataFile` means the current path: the datum keeps its grid. A file given as UTF-8 bytes is
    // compared with the bytes of the current path and decoded only when it differs, so that the
    // same file with every call costs neither a conversion nor an allocation.
    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   DataFileView dataFile) override;
    // The direct geodetic path (see Ntv2Datum) finds its grid as Transform does.
    bool RunCall(double& a, double& b, double& c, Operation operation, DataFileView dataFile) override;
    // The blocks of the batch find their grid as RunCall does, once a block.
    bool RunBlockCall(const BlockCall& call, DataFileView dataFile) override;
    // Makes `path` the current path and returns its status: nothing changes when it is the
    // current path already, a grid file object exists and the path names no other file than the
    // one it was read from; a grid held for it becomes current (with the status it loaded with)
    // under the same condition; otherwise the file is read. A file that does not load, while the datum has a
    // usable grid, changes nothing: the result is the file's failure, GetStatus stays the grid's.
    DatumStatus SetDataFile(const std::u16string& path) override;
    // What SetDataFile(path) found last, with its sentence: the current grid's for the current
    // path (or an empty one), a held grid's, the remembered failure's; DATUM_S_FALSE for a file not
    // tried.
    DatumStatus DataFileStatus(const std::u16string& path, std::string& why) override;
    // `name` must be one of the grid's two system names, matched with ASCII letters in either case
    // (an exact match first): the source system's name makes the source system local (global side
    // To), the target system's the target (From).
    bool SetSourceName(const std::u16string& name) override;
    // True when SetSourceName chose the sides of the current grid; false from the moment another
    // file becomes current, whose sides are the rule's again. Front ends that must not guess
    // refuse a grid naming no global frame while this is false.
    bool SidesChosen() const {
        const Ntv2View* chosen = chosen_.load();
        return chosen != nullptr && chosen == ShownView();
    }

    // How many loaded grids the datum holds at most.
    static constexpr std::size_t kHeldGrids = 4;

private:
    // A grid that loaded, with the view that shows it as read and the sentence of its status.
    struct HeldGrid {
        std::shared_ptr<const Ntv2View> view;
        std::string why;
    };

    // A file that did not load while the datum kept a usable grid.
    struct RefusedFile {
        std::u16string path;
        FileIdentity identity;  // what the path named when it was tried
        DatumStatus status = DATUM_E_FAIL;
        std::string why;
    };

    using HeldList = std::vector<HeldGrid>;  // most recently read or handed over first

    // The view a call on `dataFile` runs on without the lock, read under `pass`: the current one
    // for an empty file or the current path, a held one (which the call shows) for a held file;
    // null for a file the datum does not hold.
    const Ntv2View* FindView(const ViewPass& pass, DataFileView dataFile);
    // For a file FindView does not find: reads it under the change lock and makes it current;
    // the view then current, kept by `pass` (emplaced here), or null when the file does not load.
    const Ntv2View* SwitchForCall(DataFileView dataFile, std::optional<ViewPass>& pass);
    // SetDataFile with the change lock held (and the writer side brought up to date).
    DatumStatus SwitchDataFile(std::u16string_view path);
    // Keeps the current view as a held grid, the most recently used one.
    void HoldCurrent();
    // With the change lock: the writer side takes the view a call showed, if one did.
    void AdoptShown();
    // With the change lock: publishes `list` as the held grids, waits until no call reads the
    // previous list and lets go of `dropped`, views no longer held (adopting one a call showed).
    void PublishHeld(std::shared_ptr<HeldList> list, std::vector<std::shared_ptr<const Ntv2View>> dropped);

    // Writer side (under the lock, or set-up): the held grids.
    std::shared_ptr<const HeldList> heldOwner_;
    // What the calls read, under a gated pass: the same list, null while there is none.
    std::atomic<const HeldList*> held_{nullptr};
    // The view SetSourceName published: the sides are chosen while it is the published view.
    std::atomic<const Ntv2View*> chosen_{nullptr};
    std::unique_ptr<RefusedFile> refused_;  // the last such file, or null
};

}  // namespace datumshift
