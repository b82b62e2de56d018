#pragma once

// The base of the NTv2 datums: sub-grid choice, bilinear shift and its removal.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/local_datum.h"
#include "datums/common/reader_gate.h"
#include "formats/ntv2/ntv2_grid_file.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// One loaded grid as the transformations read it. The grid file is not changed once a datum has
// published the grid (its own set-up excepted, see Ntv2Datum). `lastSubGrid` is a hint for the
// next sub-grid search: each call reads it once and writes back where its searches ended when
// that moved, so calls in several threads may overwrite each other's hint, which changes only how
// much a search tests, never the sub-grid it chooses.
struct Ntv2LoadedGrid {
    Ntv2GridFile file;
    alignas(64) mutable std::atomic<std::int32_t> lastSubGrid{-1};
};

// What a transformation reads of its datum, published as one piece: the grid, the data-file path
// it was read from, the status, its sentence and the global side. Never changed once published.
struct Ntv2View {
    std::shared_ptr<Ntv2LoadedGrid> grid;  // never null
    std::u16string path;
    DatumStatus status = DATUM_S_FALSE;
    std::string statusText;
    Ntv2GlobalSide side = Ntv2GlobalSide::None;
    // The UTF-8 bytes that decode to `path`, so that a file handed over as bytes is compared
    // without a conversion. A path that no bytes decode to (a lone surrogate other than an
    // escaped byte) has none, and then every byte path differs from it.
    std::string pathUtf8;
    bool pathHasUtf8 = false;

    // Sets pathUtf8 and pathHasUtf8 from path.
    void NotePathBytes();
    // True when `file` names this view's path: compared as bytes or as text, the form it came in.
    bool Names(DataFileView file) const {
        return file.IsUtf8() ? pathHasUtf8 && pathUtf8 == file.Utf8() : path == file.Utf16();
    }
};

// The base of every NTv2 datum. It holds one grid, picks the sub-grid that covers a point,
// interpolates the latitude and longitude shifts bilinearly there, applies them forward or removes
// them by fixed-point iteration, and takes the ellipsoidal height from a seven-parameter height
// datum. Subclasses decide where the grid comes from, the height datum, the local ellipsoid, the
// header precision and how the global side is settled.
//
// Accuracy: latitude and longitude are as good as the grid the datum reads, which its publisher
// states (in the nodes' accuracy fields, which GridAccuracy reports); the interpolation of single-precision nodes in
// double precision and the removal to 1e-14 rad add well under a millimetre. The height comes
// from a seven-parameter set and is much less accurate than the grid: decimetres to metres for
// the national sets, unless the set is the identity and the height passes through unchanged.
//
// Threads: the transformations and the queries (status and its sentence, data file, names,
// ellipsoids, global side, the current sub-grid) may run in any number of threads at once. Each
// reads the published view (Ntv2View) under a ReaderGate pass and writes nothing shared but the
// sub-grid hint (and, in a subclass that lets calls show views it keeps, the view, see ShowKept). Changes are made to writer-side copies and published as a new view; a view that
// is replaced is freed once no call uses it. Subclasses serialise their run-time changes with
// LockChanges(); the set-up calls (the constructors, Initialize, the protected set-up interface,
// ResetGrid) and Grid() are for one thread, before or between the transformations of others.
//
// The gate (some 2 KB of counters) is made when set-up publishes a usable grid, or by the first
// change made under LockChanges(), so that a datum that never holds a grid (a user table that was
// never given one, say) costs no more than its members. Until then readers take no pass: set-up
// replaces views only while no call runs, and a view shown when a change under the lock makes the
// gate is kept until the datum goes, since calls that started before may still read it.
//
// Grids from other sources (a grid-definition container, say) plug in through the protected
// interface: set the paths, height datum and local ellipsoid, append sub-grids whose nodes point
// into storage handed to MutableGrid().SetNodeStorage(), set the declared count and the global
// side, and make the first sub-grid current.
class Ntv2Datum : public LocalDatum {
public:
    explicit Ntv2Datum(std::u16string name);
    ~Ntv2Datum() override;

    // Directions 0 and 1 convert between global and local Cartesian coordinates through the grid;
    // 2 and 3 convert on the local ellipsoid. Every direction fails while the global side is None.
    // A data file other than the one in use fails the call (see SetDataFile); none, or the file in
    // use by its own path, allocates nothing.
    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   DataFileView dataFile) override;
    // The grid is the one chosen at set-up and stays: only the file in use is accepted, so that
    // the data file the datum reports is always the one its grid came from. Its path, or another
    // path to the same file, gives the datum's status; any other file is refused and nothing
    // changes: DATUM_E_FAIL when it exists, DATUM_E_DATA_MISSING when it does not (or is empty).
    DatumStatus SetDataFile(const std::u16string& path) override;
    // What SetDataFile(path) reports, with the sentence: the datum's own for the file in use.
    DatumStatus DataFileStatus(const std::u16string& path, std::string& why) override;
    // Sets the base name (data folder + "/" + name). A name containing "/", "\\" or ".." gives no
    // base name, so no file path is derived from it.
    DatumStatus Initialize(const char16_t* name) override;
    DatumStatus GetStatus() const override;
    // The sentence of the published status.
    std::string StatusText() const override;
    std::u16string GetDataFile() const override;
    bool GetNames(std::u16string& source, std::u16string& target, std::u16string& local) override;
    bool GetEllipsoids(double* sourceA, double* sourceSecond, double* targetA,
                       double* targetSecond) override;
    // The height datum, the header precision, the local side and, once a grid loaded, its
    // sub-grids and the area of its roots.
    DatumDescription Describe() const override;
    // A node without data (a GeoTIFF nodata value) in the cell that holds the point or in one next
    // to it, named by its row and column and the grid's number: the grid gives no shift there.
    std::string PointProblem(double lat, double lon) const override;
    // The direct geodetic path: the grid shift of latitude and longitude, without the round trips
    // of the chain that cancel (GRS 1980 to X, Y, Z and back; the local ellipsoid to X, Y, Z and
    // back). The height: global to local unchanged when the height datum is the global frame, else
    // the height datum's of the global point (GRS 1980 to X, Y, Z, its shift, its ellipsoid);
    // local to global unchanged when, besides, the local ellipsoid is GRS 1980, else the height on
    // GRS 1980 of the local point (the local ellipsoid to X, Y, Z, the height datum's shift). These
    // are the conversions of the height that directions 0 and 1 make.
    GeodeticShift ShiftsGeodetic(bool toLocal) const override;
    // That path, on the view Transform would read for `dataFile`.
    bool ShiftGeodetic(double& latitude, double& longitude, double& height, bool toLocal,
                       DataFileView dataFile) override;
    // The accuracy fields of the nodes, on the view Transform would read for `dataFile`: the point
    // is taken to the grid's source system as the shift is (a local point when the source system
    // is the global one, and the other way round), and each of the two accuracies is blended
    // bilinearly over the cell of the sub-grid the shift uses there, as the shifts are; NaN for a
    // component where any of the cell's four nodes gives none (zero, negative, NaN), and for all
    // three where the grid gives no shift. Stored arc-seconds (an NTv2 file's GS_TYPE SECONDS, a
    // GeoTIFF band in an angular unit) become metres at that point on the grid's source
    // ellipsoid: latitude times the meridian radius of curvature, longitude times the prime
    // vertical radius times cos(latitude); a GeoTIFF band in metres, and every accuracy with
    // `storedMetres`, is taken as metres. The horizontal figure is the root-sum-square of the two.
    PointAccuracy GridAccuracy(double latitude, double longitude, bool local, bool storedMetres,
                               DataFileView dataFile) override;

    // The blocks of the batch: the same as ShiftGeodetic (or Transform) on each point, on the view
    // the file names, found once for the block and kept until the call returns. The points' cells
    // are located before any is read, so that their loads overlap, and the removal of the shift
    // runs on all points together, each until it settles; each point's arithmetic is the one of
    // the call on it alone, so the results are the same to the bit where the ellipsoid
    // conversions are (directions 0 to 3 convert through Ellipsoid's block forms).
    void ShiftGeodeticBlock(double* latitude, double* longitude, double* height, std::uint8_t* ok,
                            std::size_t n, bool toLocal, DataFileView dataFile) override;
    void TransformBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n,
                        TransformDirection direction, DataFileView dataFile) override;

    // Makes current the sub-grid to use at (lat, lonWest), radians with longitude positive west:
    // the first root sub-grid in file order that contains the point, then, when that root has
    // children, its deepest descendant containing the point (ties in file order). The choice does
    // not depend on earlier points: the current sub-grid only saves the search when its root
    // contains the point and meets no earlier root. False when none contains it; the last root
    // then stays current.
    bool SelectSubGrid(double lat, double lonWest);

    // The shift at (lat, lon), radians in and out, longitude positive east.
    bool InterpolateGridShift(double lat, double lon, double& dLat, double& dLon);
    // Adds the shift (forward) or removes it by iteration, as `toGlobal` and the global side say.
    bool ApplyGridShift(bool toGlobal, double& lat, double& lon);
    // Forgets the loaded grid; names, paths, ellipsoids, height datum and precision stay.
    void ResetGrid();
    // Forgets the loaded grid for one empty grid that every datum so set shares, and that none
    // changes (set-up code that builds a grid in place must not be used then): for a datum that
    // gets each grid it uses as a new one (NewGrid) and may never get one.
    void ShareEmptyGrid();

    // The grid in use, that of the published view (inside a ChangeBatch, the one being set up).
    // The reference is valid until the datum changes its grid: for one thread.
    const Ntv2GridFile& Grid() const;
    Ntv2GlobalSide GlobalSide() const;
    // Index of the current sub-grid in the list, -1 for none.
    std::int32_t CurrentSubGrid() const;
    int Precision() const { return precision_; }
    const std::u16string& BaseName() const { return baseName_; }
    const GeodeticDatum& HeightDatum() const { return *heightDatum_; }
    const Ellipsoid* LocalEllipsoid() const { return localEllipsoid_; }

protected:
    // Gathers the set-up calls made while it lives into one change: the calls below that would
    // publish a view only note that one is owed, and the outermost batch publishes it as it ends
    // (also when it ends by an exception, as far as that is possible). Transformations in other
    // threads keep the previous view meanwhile, so they never see a set-up half done. For the
    // thread that sets the datum up (or holds LockChanges()).
    class ChangeBatch {
    public:
        explicit ChangeBatch(Ntv2Datum& datum);
        // Publishes, and so may throw what Publish throws, unless an exception is under way.
        ~ChangeBatch() noexcept(false);
        ChangeBatch(const ChangeBatch&) = delete;
        ChangeBatch& operator=(const ChangeBatch&) = delete;

    private:
        Ntv2Datum& datum_;
        int exceptions_;  // exceptions under way when the batch began
    };

    // The set-up interface. Each call that changes what a transformation reads publishes a new
    // view, or, inside a ChangeBatch, has the batch publish one as it ends.

    // Opens the data-file path as the grid file, in a new grid that keeps the names, ellipsoids,
    // global side and declared count of the previous one; DATUM_OK or DATUM_E_DATA_MISSING.
    DatumStatus OpenGridFile();
    // Reads the open grid file into the datum with the datum's precision.
    DatumStatus LoadGrid();

    void SetPrecision(int precision) { precision_ = precision; }
    // The writer-side data-file path.
    const std::u16string& DataFilePath() const { return dataFilePath_; }
    void SetDataFilePath(std::u16string path);
    // The base name followed by `extension`, or empty when the name gave no base name.
    std::u16string DerivedPath(std::u16string_view extension) const;
    void SetHeightDatum(const GeodeticDatum& datum);
    void SetLocalEllipsoid(const Ellipsoid& ellipsoid);
    // Sets the global side the transformations use (the grid file keeps the side it was read
    // with).
    void SetGlobalSide(Ntv2GlobalSide side);
    // Sets the status and its sentence (hides LocalDatum's, which the views would not see).
    void SetStatus(DatumStatus s, std::string why = {});
    // The writer-side grid, changed in place by set-up code that builds a grid.
    Ntv2GridFile& MutableGrid() { return grid_->file; }
    // Makes sub-grid `index` current; false for an index outside the list.
    bool MakeSubGridCurrent(std::int32_t index);

    // The run-time interface of subclasses that change their grid while other threads transform.

    // Serialises the changes made while other threads may transform; the protected calls above
    // and below that change the datum are then made with it held.
    std::unique_lock<std::mutex> LockChanges() {
        std::unique_lock<std::mutex> lock(changes_);
        changesUnderLock_ = true;
        return lock;
    }
    // The published view, and the right to read it until the pass ends (a pass of the gate, once
    // there is one). The view is the one published when the pass began.
    class ViewPass {
    public:
        explicit ViewPass(const Ntv2Datum& datum);
        ViewPass(const ViewPass&) = delete;
        ViewPass& operator=(const ViewPass&) = delete;
        const Ntv2View& View() const { return *view_; }
        // True when the pass counts in the gate: a view or other object the datum replaces under
        // LockChanges() stays valid until the pass ends. Without a gate nothing has been replaced
        // under the lock yet.
        bool Gated() const { return pass_.has_value(); }

    private:
        std::optional<ReaderGate::Pass> pass_;
        const Ntv2View* view_ = nullptr;
    };
    // What a call does on the view it reads: one direction, the direct geodetic path (see
    // ShiftsGeodetic), or the accuracy query at a local or global point (see GridAccuracy), which
    // gives the latitude, longitude and horizontal accuracies in the three values.
    struct Operation {
        enum class Kind { kDirection, kShiftToLocal, kShiftToGlobal, kAccuracyAtLocal, kAccuracyAtGlobal };
        Kind kind = Kind::kDirection;
        TransformDirection direction = GlobalToLocalCartesian;
        bool storedMetres = false;  // for the accuracy query
    };
    // Finds the view for `dataFile` and runs `operation` on it: what Transform and ShiftGeodetic
    // do. A subclass that chooses views by file overrides this.
    virtual bool RunCall(double& a, double& b, double& c, Operation operation, DataFileView dataFile);
    // `operation` on `view`.
    bool RunIn(const Ntv2View& view, double& a, double& b, double& c, Operation operation) const;
    // The points of a block call and what it does on them (see ShiftGeodeticBlock).
    struct BlockCall {
        double* a;
        double* b;
        double* c;
        std::uint8_t* ok;
        std::size_t n;
        Operation operation;
    };
    // Finds the view for `dataFile` as RunCall does, once, and runs the block on it with
    // RunBlockIn; false, with no point touched, when the file gives no view to run on. A subclass
    // that overrides RunCall overrides this the same way.
    virtual bool RunBlockCall(const BlockCall& call, DataFileView dataFile);
    // RunIn on each point of the block whose ok[i] is 1; a point that fails keeps its values and
    // gets ok[i] = 0.
    void RunBlockIn(const Ntv2View& view, const BlockCall& call) const;
    // The published view, owned: for a subclass that keeps views to show again.
    const std::shared_ptr<const Ntv2View>& CurrentViewHandle() const { return current_; }
    // The transformation of Transform, on `view`.
    bool TransformIn(const Ntv2View& view, double& a, double& b, double& c,
                     TransformDirection direction) const;
    // A new, empty grid that keeps the system names and ellipsoids of the current one (as a grid
    // that is reset and loaded again does).
    std::shared_ptr<Ntv2LoadedGrid> NewGrid() const;
    // Makes `view` current: its grid, path, status (with `why` as the sentence) and side become the
    // writer-side values, and it is published (a copy with `why` when the view's own sentence
    // differs).
    void ShowView(std::shared_ptr<const Ntv2View> view, std::string why);
    // Drops a view the subclass kept; when nothing else keeps it, waits until no call uses it.
    void ReleaseView(std::shared_ptr<const Ntv2View> view);

    // The views a subclass keeps may be shown by the calls themselves, without the change lock:
    // ShowKept makes `view`, one the subclass keeps and that the calling thread found under a
    // ViewPass, the published view (the datum's status, file and names are then its own). The
    // writer side learns of it through AdoptShownView, under LockChanges(), before it changes
    // anything; a kept view that the subclass lets go and that a call may still show is adopted
    // so (see WaitForReaders). A thread that showed `view` last and has seen no publish since
    // writes nothing: threads that keep naming their own views share no written cache line, and
    // the view shown is then the one a thread switched to last.
    void ShowKept(const Ntv2View& view) {
        thread_local struct {
            std::uint64_t publishes = 0;
            const Ntv2View* view = nullptr;
        } last;
        const std::uint64_t publishes = publishes_.load(std::memory_order_acquire);
        if (last.view == &view && last.publishes == publishes) {
            return;
        }
        view_.store(&view, std::memory_order_release);
        last.publishes = publishes;
        last.view = &view;
    }
    // The published view; compared, not read, by the writer side.
    const Ntv2View* ShownView() const { return view_.load(); }
    // Makes `view`, which ShowKept published, the writer-side view: its grid, path, status, the
    // status's sentence and side become the writer-side values; nothing is published.
    void AdoptShownView(std::shared_ptr<const Ntv2View> view);
    // For other objects a subclass publishes for calls that read them under a gated ViewPass:
    // MakeGateForChanges before the first is published under LockChanges(); WaitForReaders after
    // one is replaced returns once no call that may have read the old one is left.
    void MakeGateForChanges() {
        if (changesUnderLock_) {
            MakeGate(true);
        }
    }
    void WaitForReaders();

private:
    // Publishes a view of the writer-side grid, path, status and side; inside a ChangeBatch, notes
    // that the batch owes one.
    void Publish();
    // Publishes `view` as the current one and releases the one it replaces.
    void Install(std::shared_ptr<const Ntv2View> view);

    // Makes the gate unless there is one; with `keepShown`, the view shown now is kept until the
    // datum goes.
    void MakeGate(bool keepShown);

    // The height the direct geodetic path gives the point (a, b, c) (see ShiftsGeodetic); false
    // when a conversion refuses the point.
    bool ShiftedHeight(double a, double b, double c, bool toLocal, double& h) const;
    // RunBlockIn for the direct geodetic path and for the directions; on tiles of points.
    void ShiftBlockIn(const Ntv2View& view, const BlockCall& call, bool toLocal) const;
    void TransformBlockIn(const Ntv2View& view, const BlockCall& call) const;
    // RunBlockCall, with every point of the block failing when it finds no view or throws.
    void RunBlock(const BlockCall& call, DataFileView dataFile);

    // Notes which conversions of the height path return their input exactly (see Transform).
    void NoteIdentityConversions();
    // SetDataFile's answer for a datum that keeps the file it was set up with.
    DatumStatus FixedFileStatus(const std::u16string& path, std::string& why);

    int precision_ = 9;
    std::u16string baseName_;
    // The height datum: the global frame's, shared, or the datum's own copy.
    const GeodeticDatum* heightDatum_;
    std::unique_ptr<GeodeticDatum> ownHeightDatum_;
    const Ellipsoid* localEllipsoid_ = nullptr;  // static, not owned
    // The global frame's seven parameters are all zero: its shifts return their input.
    bool globalUnshifted_ = false;
    // The height datum is the global frame's unshifted datum on the global frame's ellipsoid: its
    // conversion of a global point repeats the global frame's own.
    bool heightIsGlobalFrame_ = false;
    // The height datum's seven parameters are all zero: its shift returns its input.
    bool heightUnshifted_ = false;
    // The local ellipsoid is the global frame's (the same a and f).
    bool localIsGlobalEllipsoid_ = false;

    // Writer side: set-up, or under LockChanges().
    std::mutex changes_;
    std::shared_ptr<Ntv2LoadedGrid> grid_;
    std::u16string dataFilePath_;
    // The UTF-8 bytes of dataFilePath_ as Ntv2View keeps them, worked out once per path.
    std::string dataFilePathUtf8_;
    bool dataFilePathHasUtf8_ = true;
    Ntv2GlobalSide side_ = Ntv2GlobalSide::None;
    int batchDepth_ = 0;         // ChangeBatch objects alive
    bool publishOwed_ = false;   // a call inside them changed what the transformations read
    std::shared_ptr<const Ntv2View> current_;

    // A change has been made under LockChanges(): views are replaced through the gate from then on.
    bool changesUnderLock_ = false;
    std::unique_ptr<ReaderGate> gateStorage_;
    // The view shown when the gate was made, which calls without a pass may still read.
    std::shared_ptr<const Ntv2View> ungated_;

    // What the transformations read. The gate is stored before any view that needs it.
    std::atomic<ReaderGate*> gate_{nullptr};
    alignas(64) std::atomic<const Ntv2View*> view_{nullptr};
    // A number no other publish of any datum had, stored at each publish (Install), for ShowKept.
    std::atomic<std::uint64_t> publishes_{0};
};

}  // namespace datumshift
