#pragma once

// NTv2 tables whose grid file the caller chooses.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datums/ntv2/gsb_ntv2_datum.h"
#include "os/files.h"

namespace datumshift {

// An NTv2 datum whose grid file the caller chooses: with SetDataFile, or with the data file that
// comes with every Transform. A path other than the current one makes its grid current: one of
// the few grids the datum holds (the last kHeldGrids that loaded), else the file is read. A held
// grid is used again unless its path names another file than the one it was read from (device,
// inode, size and modification time): a file replaced since is read again (one that is gone
// leaves the grid read from it, still mapped). A file that cannot be loaded
// fails alone while the datum holds a usable grid: the datum keeps that grid, its path and
// status, and remembers the failure (asked again with the file unchanged, it answers without a
// new attempt). SetSourceName picks the local system by its name in the file (in any letter
// case). Heights come from the global frame; the local ellipsoid is GRS 1980; headers are
// rounded to 9 decimals.
//
// Threads: every call may run in many threads at once. A Transform whose file is the current
// path takes no lock; one that names another file switches the datum under a lock and then
// transforms with the grid of the file it named, whatever other threads switch to meanwhile. A
// grid the datum lets go is freed once no call uses it.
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
    bool SidesChosen() const { return sidesChosen_.load(std::memory_order_acquire); }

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

    // SetDataFile with the change lock held.
    DatumStatus SwitchDataFile(std::u16string_view path);
    // Keeps the current view as a held grid, the most recently used one.
    void HoldCurrent();

    std::vector<HeldGrid> held_;  // most recently used first
    std::atomic<bool> sidesChosen_{false};
    std::unique_ptr<RefusedFile> refused_;  // the last such file, or null
};

}  // namespace datumshift
