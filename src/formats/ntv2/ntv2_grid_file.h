#pragma once

// Reading NTv2 (.gsb) grid files: overview header, sub-grid headers and node records.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/datum_status.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geo_rectangle.h"
#include "os/mapped_file.h"

namespace datumshift {

class ByteReader;

// Which of a grid's two systems is the global frame. Values other than the three named ones may
// be stored (container grids take the side from a byte of the file); the shift direction rule
// treats every value other than From as To.
enum class Ntv2GlobalSide : std::int32_t {
    None = 0,  // no side is known to be global: the datum cannot transform
    From = 1,  // the source system is global, the target system is local
    To = 2,    // the target system is global, the source system is local
};

// The unit the accuracies of a sub-grid's nodes are stored in: arc-seconds (an NTv2 file, whose
// GS_TYPE is SECONDS; a GeoTIFF band in an angular UNITTYPE, converted as read) or metres on the
// ground (a GeoTIFF band whose UNITTYPE is metre).
enum class Ntv2AccuracyUnit : std::uint8_t { kArcSeconds, kMetres };

// One sub-grid of an NTv2 grid. The node records are not copied: `nodes` points into the block of
// the file (or container) the grid was read from, which its owner keeps alive.
struct Ntv2SubGrid {
    // South latitude, latitude extent, east longitude (positive west), longitude extent; radians.
    GeoRectangle area;
    double latitudeStep = 0.0;   // radians
    double longitudeStep = 0.0;  // radians
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::int32_t nodeCount = 0;
    // First node record: four little-endian floats (latitude shift, longitude shift positive west,
    // both arc-seconds, then two accuracies), rows south to north, each row east to west. A node
    // without data (a GeoTIFF nodata value) holds NaN shifts; the interpolation refuses its cells.
    // An accuracy that is zero, negative or NaN is unknown.
    const unsigned char* nodes = nullptr;
    // The units of the latitude and longitude accuracies of the nodes.
    Ntv2AccuracyUnit latitudeAccuracyUnit = Ntv2AccuracyUnit::kArcSeconds;
    Ntv2AccuracyUnit longitudeAccuracyUnit = Ntv2AccuracyUnit::kArcSeconds;

    // Nesting, from the SUB_NAME and PARENT records: a sub-grid whose parent names a sub-grid read
    // before it is a child of that sub-grid; every other sub-grid is a root. Indices into the
    // sub-grid list, -1 for none. Children of one parent, and the roots, are chained in file order.
    std::u16string name;
    std::u16string parentName;
    std::int32_t parent = -1;
    std::int32_t firstChild = -1;
    std::int32_t nextSibling = -1;
    std::int32_t depth = 0;  // 0 for a root
    // For a root: its area meets that of an earlier root (or may: see AppendSubGrid). A point in a
    // root that meets no earlier one lies in no earlier root, so that root is the first to hold it.
    bool meetsEarlierRoot = false;

    // S_LAT, N_LAT, E_LONG, W_LONG, LAT_INC, LONG_INC as the file stores them (arc-seconds,
    // longitudes positive west), before any rounding; zeros for a sub-grid that was not read from
    // a `.gsb` header. Kept for tools that write the grid out again; the datums use `area`.
    std::array<double, 6> header{};

    // The four values of `area` by name.
    double South() const { return area[0]; }
    double LatitudeExtent() const { return area[1]; }
    double East() const { return area[2]; }  // the smallest positive-west longitude
    double LongitudeExtent() const { return area[3]; }
};

// One node record of a sub-grid: the two shifts (arc-seconds, the longitude shift positive west)
// and the two accuracies, as stored.
struct Ntv2Node {
    float latitudeShift = 0.0f;
    float longitudeShift = 0.0f;
    float latitudeAccuracy = 0.0f;
    float longitudeAccuracy = 0.0f;
};

// Node `index` (row × columns + column; row 0 south, column 0 east) of a sub-grid whose nodes are
// present. The caller keeps the index below nodeCount.
Ntv2Node ReadNtv2Node(const Ntv2SubGrid& grid, std::int64_t index);

// A loaded NTv2 grid: the mapped `.gsb` file, the overview header values and the sub-grid list
// in file order. Every offset and count read from the file is checked against the file's length
// in 64-bit arithmetic before it is used.
//
// NTv2 ("National Transformation version 2") is the grid format of Natural Resources Canada's
// Geodetic Survey Division; national agencies publish their datum grids in it. A file is a
// sequence of 16-byte records (an 8-character keyword and an 8-byte value): an overview header
// of 11 records, then per sub-grid a header of 11 records and GS_COUNT node records of four
// floats, then a closing record. Only little-endian files with GS_TYPE "SECONDS" are read.
//
// Quirks, each on purpose:
// - Sub-grid headers are rounded to the caller's number of decimals (in arc-seconds, and again
//   in degrees) before rows and columns are counted, so that binary noise in the written values
//   does not change a count; 9 decimals of an arc-second is about 0.03 µm on the ground.
// - A sub-grid must start before the file's last byte and its nodes must end at least two bytes
//   before the end of the file: every real file ends with a closing record, so a file that stops
//   right after the nodes has been cut short.
// - The accuracy fields of the node records are not checked: the transformations read shifts
//   only, and only the accuracy query of the datums (LocalDatum::GridAccuracy) interpolates them,
//   taking a value that is not positive (published files hold 0 or -1 for an unknown accuracy)
//   or not a number as no accuracy.
// - The two header ellipsoids must be real ones (both axes finite and positive, the minor axis no
//   longer than the major) and every node's two shifts finite and within kMaxShiftArcSeconds:
//   anything else is a damaged file, refused when it is read rather than when a point meets it.
class Ntv2GridFile {
public:
    static constexpr std::int64_t kHeaderBytes = 176;  // 11 records of 16 bytes
    static constexpr std::int64_t kNodeBytes = 16;
    // The largest shift a node may hold, arc-seconds (10°). Datum shifts are metres to a few
    // kilometres (well under 0.1°); a value beyond this is damage, not a shift.
    static constexpr double kMaxShiftArcSeconds = 36000.0;

    Ntv2GridFile() = default;
    Ntv2GridFile(const Ntv2GridFile&) = delete;
    Ntv2GridFile& operator=(const Ntv2GridFile&) = delete;

    // Opens `path` as a new mapped file, which replaces (and closes) the previous one; sub-grids
    // that pointed into the previous file are dropped with it. A file that cannot be opened is
    // kept as an object that is not open. DATUM_OK or DATUM_E_DATA_MISSING.
    DatumStatus Open(const std::u16string& path);

    // Reads the overview header and the declared sub-grids of the open file, headers rounded to
    // `precision` decimals, appending to the sub-grid list. Values read before a failure stay.
    // Parse over the file's mapped bytes.
    DatumStatus Load(int precision);

    // Reads a grid held in memory as Load reads the open file (the status and its text alike).
    // The sub-grids point into `bytes`, which the caller keeps alive and unchanged for as long as
    // they are used (SetNodeStorage keeps an owner with the grid). The open file, if any, is not
    // read.
    DatumStatus Parse(std::span<const unsigned char> bytes, int precision);

    // Why the last Open or Load ended as it did, in words for people: the path that could not be
    // opened, or the record, offset and value that was refused (sub-grids numbered from 1 and
    // named by SUB_NAME). A file that loads may have a remark too (no system is ETRS89, no
    // sub-grids declared). Empty when there is nothing to say.
    const std::string& StatusText() const { return statusText_; }

    // Appends a sub-grid and links it under `parent` (an earlier index), or as a root for -1. A
    // root is compared with the earlier roots to set meetsEarlierRoot; past kMaxRootsCompared
    // roots it is set without comparing, so that a file of very many roots loads in linear time.
    void AppendSubGrid(Ntv2SubGrid grid, std::int32_t parent = -1);
    static constexpr std::int32_t kMaxRootsCompared = 1024;

    // Forgets the grid: closes the file, releases the node storage, empties the sub-grid list and
    // the status text, global side None, declared count 0. Names and ellipsoids stay.
    void Reset();

    // Takes the system names and ellipsoids of `other`, which a grid that is loaded in place of
    // `other` keeps where its own file does not give them.
    void CopyNamesAndEllipsoids(const Ntv2GridFile& other);

    // Keeps an object alive for as long as the sub-grids point into it (a grid container);
    // released by Reset and on destruction, after the sub-grids and before the file.
    void SetNodeStorage(std::shared_ptr<void> storage) { nodeStorage_ = std::move(storage); }
    void* NodeStorage() const { return nodeStorage_.get(); }

    bool HasFileObject() const { return file_ != nullptr; }
    const MappedFile* File() const { return file_.get(); }

    std::int32_t DeclaredSubGridCount() const { return declaredCount_; }
    void SetDeclaredSubGridCount(std::int32_t count) { declaredCount_ = count; }
    const std::u16string& SourceSystemName() const { return sourceName_; }
    const std::u16string& TargetSystemName() const { return targetName_; }
    void SetTargetSystemName(std::u16string name) { targetName_ = std::move(name); }
    // For readers of other formats that fill this model (formats/geotiff): the system names, the
    // ellipsoids and the sentence of the load.
    void SetSourceSystemName(std::u16string name) { sourceName_ = std::move(name); }
    void SetEllipsoids(const Ellipsoid& source, const Ellipsoid& target) {
        sourceEllipsoid_ = source;
        targetEllipsoid_ = target;
    }
    void SetStatusText(std::string text) { statusText_ = std::move(text); }
    Ntv2GlobalSide GlobalSide() const { return globalSide_; }
    void SetGlobalSide(Ntv2GlobalSide side) { globalSide_ = side; }
    const Ellipsoid& SourceEllipsoid() const { return sourceEllipsoid_; }
    const Ellipsoid& TargetEllipsoid() const { return targetEllipsoid_; }

    const std::vector<Ntv2SubGrid>& SubGrids() const { return subGrids_; }
    // First root sub-grid in file order, -1 when the list is empty.
    std::int32_t FirstRoot() const { return firstRoot_; }

private:
    // The one place where a failed check of Open or Load ends: records why and returns `status`.
    DatumStatus Refuse(DatumStatus status, std::string why);

    // Reads sub-grid `index` (from 0) of `bytes` whose header starts at `cursor` (bytes from the
    // start of the file) and advances the cursor past its nodes; `lastByte` is the offset of the
    // file's last byte. Yields the record in `out` only with DATUM_OK; DATUM_S_FALSE when too few
    // bytes remain for another sub-grid.
    DatumStatus ParseSubGrid(const ByteReader& bytes, std::int64_t& cursor, std::int64_t lastByte,
                             int precision, std::optional<Ntv2SubGrid>& out, std::int32_t index);

    // Members are destroyed in reverse order: the sub-grids first, then the node storage, then
    // the file they point into.
    std::unique_ptr<MappedFile> file_;
    std::shared_ptr<void> nodeStorage_;
    std::int32_t declaredCount_ = 0;
    std::u16string sourceName_;
    std::u16string targetName_;
    Ntv2GlobalSide globalSide_ = Ntv2GlobalSide::None;
    Ellipsoid sourceEllipsoid_;
    Ellipsoid targetEllipsoid_;
    std::vector<Ntv2SubGrid> subGrids_;
    std::int32_t firstRoot_ = -1;
    std::int32_t lastRoot_ = -1;
    std::int32_t rootCount_ = 0;
    std::vector<std::int32_t> lastChild_;  // per sub-grid, for appending children in file order
    std::string statusText_;
};

}  // namespace datumshift
