// The NTv2 datum base: sub-grid choice, bilinear interpolation, removal by iteration.
#include "datums/ntv2/ntv2_datum.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "datums/common/description.h"
#include "datums/common/geodetic_position.h"
#include "datums/ntv2/offset_grid_loading.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "geodesy/vector3.h"
#include "os/byte_reader.h"
#include "os/files.h"
#include "os/strings.h"
#include "os/data_folder.h"

namespace datumshift {

namespace {
// The removal is a fixed-point iteration whose error shrinks each time by the shift's rate of
// change with position, far below 1 in any real grid, so it settles in a few evaluations; 20
// stops only a grid whose shift never settles.
constexpr int kMaxRemovalEvaluations = 20;
// 1e-14 rad is about 0.06 µm on the ground: the removal is exact for every practical purpose.
constexpr double kRemovalTolerance = 1e-14;  // radians

// The UTF-8 bytes that decode to `path` into `bytes`; false, with `bytes` empty, when no bytes do.
bool ExactUtf8(const std::u16string& path, std::string& bytes) {
    std::string narrow;
    const bool exact = NarrowUtf8(path, narrow) && WidenUtf8(narrow) == path;
    bytes = exact ? std::move(narrow) : std::string();
    return exact;
}

// True when the seven parameters are all zero: both shifts of the datum return their input.
bool IsUnshifted(const GeodeticDatum& datum) {
    return datum.Translation() == Vector3() && datum.Rotation() == Vector3() && datum.Scale() == 0.0;
}

// True when both ellipsoids are usable with the same a and f, so that their conversions agree to
// the bit.
bool SameEllipsoid(const Ellipsoid* a, const Ellipsoid* b) {
    return a != nullptr && b != nullptr && a->IsUsable() && b->IsUsable() && a->A() == b->A() &&
           a->F() == b->F();
}

// The sub-grid search of one call. It starts where the grid's hint points and writes the hint
// back at the end only when its searches moved it, so that calls in one sub-grid write nothing
// shared.
class SubGridSearch {
public:
    explicit SubGridSearch(const Ntv2LoadedGrid& grid)
        : grid_(grid), start_(grid.lastSubGrid.load(std::memory_order_relaxed)), current_(start_) {}
    ~SubGridSearch() {
        if (current_ != start_) {
            grid_.lastSubGrid.store(current_, std::memory_order_relaxed);
        }
    }
    SubGridSearch(const SubGridSearch&) = delete;
    SubGridSearch& operator=(const SubGridSearch&) = delete;

    const Ntv2GridFile& File() const { return grid_.file; }
    // The current sub-grid, -1 for none.
    std::int32_t& Current() { return current_; }

private:
    const Ntv2LoadedGrid& grid_;
    const std::int32_t start_;
    std::int32_t current_;
};

// The deepest sub-grid below `root` (root included) that contains the point; ties at one depth go
// to the earlier sub-grid in file order.
std::int32_t DeepestContaining(const std::vector<Ntv2SubGrid>& list, std::int32_t root, double lat,
                               double lonWest) {
    const auto at = [&list](std::int32_t i) -> const Ntv2SubGrid& {
        return list[static_cast<std::size_t>(i)];
    };
    // Depth-first over the children that contain the point, without a stack: the parent and
    // sibling links lead back up.
    std::int32_t best = root;
    std::int32_t node = root;
    std::int32_t child = at(root).firstChild;
    for (;;) {
        while (child >= 0 && !at(child).area.ContainsPoint(lat, lonWest, 1)) {
            child = at(child).nextSibling;
        }
        if (child >= 0) {
            node = child;
            if (at(node).depth > at(best).depth ||
                (at(node).depth == at(best).depth && node < best)) {
                best = node;
            }
            child = at(node).firstChild;
            continue;
        }
        if (node == root) {
            return best;
        }
        child = at(node).nextSibling;
        node = at(node).parent;
    }
}

// SelectSubGrid on one grid, with the search's current sub-grid. The root is the first in file
// order that contains the point, whatever earlier points used: the hint (the root of the current
// sub-grid) is taken only when it contains the point and meets no earlier root, for then no
// earlier root can contain the point and the search in file order would end there too.
bool Select(const Ntv2View& view, SubGridSearch& search, double lat, double lonWest) {
    const Ntv2GridFile& grid = search.File();
    const auto& list = grid.SubGrids();
    const auto at = [&list](std::int32_t i) -> const Ntv2SubGrid& {
        return list[static_cast<std::size_t>(i)];
    };
    std::int32_t& current = search.Current();
    if (!IsUsableStatus(view.status) || list.empty()) {
        return false;
    }
    std::int32_t root = -1;
    std::int32_t refused = -1;  // the hint, when it was tested and does not contain the point
    if (current >= 0 && static_cast<std::size_t>(current) < list.size()) {
        std::int32_t hint = current;
        while (at(hint).parent >= 0) {
            hint = at(hint).parent;
        }
        if (!at(hint).meetsEarlierRoot) {
            if (at(hint).area.ContainsPoint(lat, lonWest, 1)) {
                root = hint;
            } else {
                refused = hint;
            }
        }
    }
    if (root < 0) {
        for (std::int32_t r = grid.FirstRoot(); r >= 0; r = at(r).nextSibling) {
            current = r;
            if (r != refused && at(r).area.ContainsPoint(lat, lonWest, 1)) {
                root = r;
                break;
            }
        }
        if (root < 0) {
            return false;  // the last root stays current
        }
    }
    current = at(root).firstChild < 0 ? root : DeepestContaining(list, root, lat, lonWest);
    return true;
}

// The cell of the grid that holds a point: its south-east node, the bytes from one row of nodes
// to the next, and the point's place in it (t northward, u westward, each in [0, 1]).
// (No member initialisers: a tile keeps an array of them that LocateCell fills.)
struct GridCell {
    const unsigned char* node;
    std::int64_t rowBytes;
    double t;
    double u;
};

// Two doubles the compiler keeps in one vector register, so that an operation on both is one
// instruction.
using CellPair = double __attribute__((vector_size(16)));

// What the cell search reads of a sub-grid, copied out of it so that a loop over many points
// keeps it in registers.
struct SubGridFrame {
    explicit SubGridFrame(const Ntv2SubGrid& g)
        : origin{g.South(), g.East()},
          step{g.latitudeStep, g.longitudeStep},
          north(g.South() + g.LatitudeExtent()),
          west(g.East() + g.LongitudeExtent()),
          rowCount(g.rows),
          columnCount(g.columns),
          rows(g.rows),
          columns(g.columns),
          rowBytes(static_cast<std::int64_t>(g.columns) * Ntv2GridFile::kNodeBytes),
          nodes(g.nodes) {}

    // The sub-grid's area as GeoRectangle::ContainsPoint tests it (the same sums, so the same
    // answers).
    bool Contains(double lat, double lonWest) const {
        return lat >= origin[0] && lat <= north && lonWest >= origin[1] && lonWest <= west;
    }

    CellPair origin;  // south latitude, east longitude (positive west)
    CellPair step;    // latitude and longitude steps
    double north;
    double west;
    double rowCount;     // rows and columns, as doubles for the tests of x and y
    double columnCount;
    std::int32_t rows;
    std::int32_t columns;
    std::int64_t rowBytes;
    const unsigned char* nodes;
};

// The cell of sub-grid `g` at (lat, lonWest), radians, longitude positive west; false when the
// sub-grid's nodes do not hold the point.
inline bool CellIn(const SubGridFrame& g, double lat, double lonWest, GridCell& cell) {
    // Both divisions in one instruction (each lane divides as the scalar division would).
    const CellPair xy = (CellPair{lat, lonWest} - g.origin) / g.step;
    const double x = xy[0];
    const double y = xy[1];
    // The cell's row and column are floor(x) and floor(y), which for values in [0, rows) and
    // [0, columns) the conversion to an integer gives. The tests also refuse NaN.
    if (!(x >= 0.0 && x < g.rowCount) || !(y >= 0.0 && y < g.columnCount)) {
        return false;
    }
    // A point on the north or west edge uses the last cell.
    const std::int32_t i = std::min(static_cast<std::int32_t>(x), g.rows - 2);
    const std::int32_t j = std::min(static_cast<std::int32_t>(y), g.columns - 2);
    if (i < 0 || j < 0) {
        return false;
    }
    cell.t = x - i;
    cell.u = y - j;
    cell.rowBytes = g.rowBytes;
    cell.node = g.nodes + (static_cast<std::int64_t>(i) * g.columns + j) * Ntv2GridFile::kNodeBytes;
    return true;
}

// The cell at (lat, lon), radians, longitude positive east, in the sub-grid Select chooses; false
// when no sub-grid holds the point.
bool LocateCell(const Ntv2View& view, SubGridSearch& search, double lat, double lon, GridCell& cell) {
    const double lonWest = -lon;
    if (!Select(view, search, lat, lonWest)) {
        return false;
    }
    return CellIn(SubGridFrame(search.File().SubGrids()[static_cast<std::size_t>(search.Current())]), lat, lonWest,
                  cell);
}

// The two shifts of a node (latitude, longitude positive west), arc-seconds, as one pair: the
// blend below works on both lanes at once, each with the arithmetic of the one shift alone.
using ShiftPair = CellPair;

inline ShiftPair LoadShifts(const unsigned char* node) {
    return ShiftPair{ByteReader::LoadF32(node), ByteReader::LoadF32(node + 4)};
}

// The bilinear shift in `cell`, radians, longitude positive east; false when a node of the cell
// has no data (NaN shifts).
inline bool BlendCell(const GridCell& cell, double& dLat, double& dLon) {
    const ShiftPair f00 = LoadShifts(cell.node);
    const ShiftPair f01 = LoadShifts(cell.node + Ntv2GridFile::kNodeBytes);
    const ShiftPair f10 = LoadShifts(cell.node + cell.rowBytes);
    const ShiftPair f11 = LoadShifts(cell.node + cell.rowBytes + Ntv2GridFile::kNodeBytes);
    const double t = cell.t;
    const double u = cell.u;
    const ShiftPair blend = f01 * (1.0 - t) * u + f10 * (1.0 - u) * t + f11 * u * t +
                            f00 * ((1.0 - t) * (1.0 - u));
    dLat = blend[0] * kRadiansPerArcSecond;
    dLon = blend[1] * -kRadiansPerArcSecond;
    return !std::isnan(dLat) && !std::isnan(dLon);
}

// InterpolateGridShift on one grid.
bool Interpolate(const Ntv2View& view, SubGridSearch& search, double lat, double lon, double& dLat,
                 double& dLon) {
    dLat = 0.0;
    dLon = 0.0;
    GridCell cell{};
    return LocateCell(view, search, lat, lon, cell) && BlendCell(cell, dLat, dLon);
}

// One accuracy of a cell (byte `offset` of the node records), as stored, blended as the shifts
// are; NaN unless all four nodes give one (a value above zero): a placeholder for an unknown
// accuracy (0 or -1) at one corner would otherwise pull the blend towards a figure nobody stated.
double CellAccuracy(const GridCell& cell, int offset) {
    const unsigned char* corner[4] = {cell.node, cell.node + Ntv2GridFile::kNodeBytes, cell.node + cell.rowBytes,
                                      cell.node + cell.rowBytes + Ntv2GridFile::kNodeBytes};
    double f[4] = {};
    for (int k = 0; k < 4; ++k) {
        f[k] = ByteReader::LoadF32(corner[k] + offset);
        if (!(f[k] > 0.0)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
    }
    const double t = cell.t;
    const double u = cell.u;
    return f[1] * (1.0 - t) * u + f[2] * (1.0 - u) * t + f[3] * u * t + f[0] * ((1.0 - t) * (1.0 - u));
}

// ApplyGridShift on one grid.
bool ApplyShift(const Ntv2View& view, SubGridSearch& search, bool toGlobal, double& lat, double& lon) {
    double dLat = 0.0;
    double dLon = 0.0;
    if (!Interpolate(view, search, lat, lon, dLat, dLon)) {
        return false;
    }
    const bool fromIsGlobal = view.side == Ntv2GlobalSide::From;
    if (toGlobal != fromIsGlobal) {
        lat += dLat;
        lon += dLon;
        return true;
    }
    const double lat0 = lat;
    const double lon0 = lon;
    for (int k = 0; k < kMaxRemovalEvaluations; ++k) {
        const double latK = lat0 - dLat;
        const double lonK = lon0 - dLon;
        if (!Interpolate(view, search, latK, lonK, dLat, dLon)) {
            return false;
        }
        if (std::fabs(latK + dLat - lat0) < kRemovalTolerance &&
            std::fabs(lonK + dLon - lon0) < kRemovalTolerance) {
            lat = latK;
            lon = lonK;
            return true;
        }
    }
    return false;
}

// The accuracy of the grid at a geodetic point of one side (radians, longitude east). The shift is
// interpolated on the grid's source system, so a point of the other side is first taken there
// (the shift added or removed as the transformations do); the accuracies are then blended over
// the cell that shift used. Angular accuracies become metres on the ground at that point on the
// source system's ellipsoid: a latitude accuracy times the meridian radius of curvature M, a
// longitude accuracy times the parallel's radius N cos(latitude).
PointAccuracy AccuracyAt(const Ntv2View& view, double lat, double lon, bool local, bool storedMetres) {
    PointAccuracy result;
    if (view.side == Ntv2GlobalSide::None) {
        return result;
    }
    SubGridSearch search(*view.grid);
    const bool sourceIsGlobal = view.side == Ntv2GlobalSide::From;
    if (local == sourceIsGlobal && !ApplyShift(view, search, local, lat, lon)) {
        return result;
    }
    GridCell cell{};
    double dLat = 0.0;
    double dLon = 0.0;
    if (!LocateCell(view, search, lat, lon, cell) || !BlendCell(cell, dLat, dLon)) {
        return result;
    }
    const Ntv2SubGrid& grid = search.File().SubGrids()[static_cast<std::size_t>(search.Current())];
    double latitude = CellAccuracy(cell, 8);
    double longitude = CellAccuracy(cell, 12);
    if (!storedMetres) {
        const CurvatureRadii radii = RadiiOfCurvature(view.grid->file.SourceEllipsoid(), lat);
        if (grid.latitudeAccuracyUnit == Ntv2AccuracyUnit::kArcSeconds) {
            latitude *= kRadiansPerArcSecond * radii.meridian;
        }
        if (grid.longitudeAccuracyUnit == Ntv2AccuracyUnit::kArcSeconds) {
            longitude *= kRadiansPerArcSecond * radii.parallel;
        }
    }
    result.latitude = latitude;
    result.longitude = longitude;
    result.horizontal = std::hypot(latitude, longitude);
    return result;
}

// Blocks of points are shifted a tile at a time: the cells of all the tile's points are located
// (and their nodes asked for) before any is read, so that the memory loads of many points
// overlap rather than one point waiting for its cell after the other, which is what a grid
// larger than the caches costs most.
constexpr std::size_t kTile = 256;

// Asks for the four nodes of `cell`: two pairs, each of which may straddle a cache line.
inline void PrefetchCell(const GridCell& cell) {
    constexpr std::int64_t kPairLast = 2 * Ntv2GridFile::kNodeBytes - 1;
    __builtin_prefetch(cell.node);
    __builtin_prefetch(cell.node + kPairLast);
    __builtin_prefetch(cell.node + cell.rowBytes);
    __builtin_prefetch(cell.node + cell.rowBytes + kPairLast);
}

// Interpolate at (lat[k], lon[k]) for the m tile positions k listed in `active`, handing each
// shift found to use(k, dLat, dLon) in the order of the list; a point that gets no shift has
// live[k] cleared instead. `use` may rewrite the list in place up to the entry being handed over.
// The cells' nodes are asked for as they are found, on the first evaluation of the points
// (`first`) and on a sub-grid larger than kCachedNodeBytes: the removal's later evaluations read
// the same cells or their neighbours, which on a smaller grid are in the caches by then.
template <class Use>
void InterpolateTile(const Ntv2View& view, SubGridSearch& search, const double* lat, const double* lon,
                     const std::uint16_t* active, std::size_t m, std::uint8_t* live, bool first, Use use) {
    GridCell cells[kTile];
    const std::vector<Ntv2SubGrid>& list = search.File().SubGrids();
    const bool usable = IsUsableStatus(view.status);
    // The current sub-grid when Select would keep it for every point it contains: a root without
    // children that meets no earlier root. Such points skip the search.
    std::optional<SubGridFrame> leaf;
    const auto findLeaf = [&] {
        leaf.reset();
        const std::int32_t current = search.Current();
        if (!usable || current < 0 || static_cast<std::size_t>(current) >= list.size()) {
            return;
        }
        const Ntv2SubGrid& g = list[static_cast<std::size_t>(current)];
        if (g.parent < 0 && g.firstChild < 0 && !g.meetsEarlierRoot) {
            leaf.emplace(g);
        }
    };
    constexpr std::int64_t kCachedNodeBytes = std::int64_t{1} << 20;
    findLeaf();
    for (std::size_t q = 0; q < m; ++q) {
        const std::size_t k = active[q];
        const double lonWest = -lon[k];
        bool found = false;
        bool prefetch = true;
        if (leaf.has_value() && leaf->Contains(lat[k], lonWest)) {
            found = CellIn(*leaf, lat[k], lonWest, cells[q]);
            prefetch = first || leaf->rowBytes * leaf->rows > kCachedNodeBytes;
        } else {
            found = LocateCell(view, search, lat[k], lon[k], cells[q]);
            findLeaf();
        }
        if (found) {
            if (prefetch) {
                PrefetchCell(cells[q]);
            }
        } else {
            cells[q].node = nullptr;
            live[k] = 0;
        }
    }
    for (std::size_t q = 0; q < m; ++q) {
        const std::size_t k = active[q];
        double dLat = 0.0;
        double dLon = 0.0;
        if (cells[q].node == nullptr) {
            continue;
        }
        if (BlendCell(cells[q], dLat, dLon)) {
            use(k, dLat, dLon);
        } else {
            live[k] = 0;
        }
    }
}

// ApplyShift on the points k < n (n ≤ kTile) of a tile whose live[k] is 1, in place; a point that
// gets no shift has live[k] cleared. The removal iterates on all points at once, a point leaving
// the iteration as it settles, with the per-point arithmetic and limits.
void ApplyShiftTile(const Ntv2View& view, SubGridSearch& search, bool toGlobal, double* lat, double* lon,
                    std::uint8_t* live, std::size_t n) {
    std::uint16_t active[kTile] = {};  // (filled below; zeroed for the compiler's flow analysis)
    std::size_t m = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (live[k] != 0) {
            active[m++] = static_cast<std::uint16_t>(k);
        }
    }
    const bool fromIsGlobal = view.side == Ntv2GlobalSide::From;
    if (toGlobal != fromIsGlobal) {
        InterpolateTile(view, search, lat, lon, active, m, live, true, [&](std::size_t k, double dLat, double dLon) {
            lat[k] += dLat;
            lon[k] += dLon;
        });
        return;
    }
    // lat[k], lon[k] stay the point to reach until it settles; (latK, lonK) is where the next
    // evaluation is made, the point less the last shift found. The points still iterating are
    // listed in `active`, which each evaluation rewrites as it goes.
    double latK[kTile];
    double lonK[kTile];
    std::size_t left = 0;
    const auto next = [&](std::size_t k, double dLat, double dLon) {
        active[left++] = static_cast<std::uint16_t>(k);
        latK[k] = lat[k] - dLat;
        lonK[k] = lon[k] - dLon;
    };
    InterpolateTile(view, search, lat, lon, active, m, live, true, next);
    m = left;
    for (int e = 0; e < kMaxRemovalEvaluations && m > 0; ++e) {
        left = 0;
        InterpolateTile(view, search, latK, lonK, active, m, live, false, [&](std::size_t k, double dLat, double dLon) {
            if (std::fabs(latK[k] + dLat - lat[k]) < kRemovalTolerance &&
                std::fabs(lonK[k] + dLon - lon[k]) < kRemovalTolerance) {
                lat[k] = latK[k];
                lon[k] = lonK[k];
            } else {
                next(k, dLat, dLon);
            }
        });
        m = left;
    }
    // Points that never settled fail, as ApplyShift fails them.
    for (std::size_t q = 0; q < m; ++q) {
        live[active[q]] = 0;
    }
}

// One tile of a block: the values of its points, copied so that a point that fails keeps its own.
struct Tile {
    double a[kTile];
    double b[kTile];
    double c[kTile];
    std::uint8_t live[kTile];
    std::size_t n = 0;

    // Copies points [begin, begin + n) of the block.
    void Load(const double* a0, const double* b0, const double* c0, const std::uint8_t* ok, std::size_t begin,
              std::size_t count) {
        n = count;
        std::copy_n(a0 + begin, n, a);
        std::copy_n(b0 + begin, n, b);
        std::copy_n(c0 + begin, n, c);
        std::copy_n(ok + begin, n, live);
    }
    // Writes back the points that are still live; the others fail.
    void Store(double* a0, double* b0, double* c0, std::uint8_t* ok, std::size_t begin) const {
        for (std::size_t k = 0; k < n; ++k) {
            if (live[k] != 0) {
                a0[begin + k] = a[k];
                b0[begin + k] = b[k];
                c0[begin + k] = c[k];
            } else {
                ok[begin + k] = 0;
            }
        }
    }
};

}  // namespace

namespace {

// The height datum of a datum whose set-up gives none (a default one).
const GeodeticDatum& NoHeightDatum() {
    static const GeodeticDatum none;
    return none;
}

}  // namespace

Ntv2Datum::Ntv2Datum(std::u16string name) : LocalDatum(std::move(name)), heightDatum_(&NoHeightDatum()) {
    {
        const ChangeBatch batch(*this);
        ResetGrid();
        SetStatus(DATUM_S_FALSE);
    }
    NoteIdentityConversions();
}

Ntv2Datum::~Ntv2Datum() = default;

void Ntv2Datum::SetHeightDatum(const GeodeticDatum& datum) {
    // The global frame's own datum, which most NTv2 datums use, is shared rather than copied.
    if (&datum == &GlobalFrameDatum()) {
        ownHeightDatum_.reset();
        heightDatum_ = &datum;
    } else {
        ownHeightDatum_ = std::make_unique<GeodeticDatum>(datum);
        heightDatum_ = ownHeightDatum_.get();
    }
    NoteIdentityConversions();
}

void Ntv2Datum::SetLocalEllipsoid(const Ellipsoid& ellipsoid) {
    localEllipsoid_ = &ellipsoid;
    NoteIdentityConversions();
}

void Ntv2Datum::NoteIdentityConversions() {
    const GeodeticDatum& global = GlobalFrameDatum();
    globalUnshifted_ = IsUnshifted(global);
    heightUnshifted_ = IsUnshifted(*heightDatum_);
    heightIsGlobalFrame_ = globalUnshifted_ && heightUnshifted_ &&
                           SameEllipsoid(heightDatum_->GetEllipsoid(), global.GetEllipsoid());
    localIsGlobalEllipsoid_ = SameEllipsoid(localEllipsoid_, global.GetEllipsoid());
}

DatumStatus Ntv2Datum::Initialize(const char16_t* name) {
    const std::u16string_view text = name != nullptr ? std::u16string_view(name) : u"";
    baseName_.clear();
    if (!IsUnsafeFileNameComponent(text)) {
        baseName_ = Concat(Concat(GetDataFolder(), u"/"), text);
    }
    return DATUM_OK;
}

std::u16string Ntv2Datum::DerivedPath(std::u16string_view extension) const {
    return baseName_.empty() ? std::u16string() : Concat(baseName_, extension);
}

DatumStatus Ntv2Datum::GetStatus() const {
    const ViewPass pass(*this);
    return pass.View().status;
}

std::string Ntv2Datum::StatusText() const {
    const ViewPass pass(*this);
    return pass.View().statusText;
}

std::u16string Ntv2Datum::GetDataFile() const {
    const ViewPass pass(*this);
    return pass.View().path;
}

bool Ntv2Datum::GetNames(std::u16string& source, std::u16string& target, std::u16string& local) {
    const ViewPass pass(*this);
    const Ntv2View& view = pass.View();
    const Ntv2GridFile& grid = view.grid->file;
    source = grid.SourceSystemName();
    target = grid.TargetSystemName();
    switch (view.side) {
        case Ntv2GlobalSide::From:
            local = grid.TargetSystemName();
            break;
        case Ntv2GlobalSide::To:
            local = grid.SourceSystemName();
            break;
        default:
            local.clear();
            break;
    }
    return true;
}

bool Ntv2Datum::GetEllipsoids(double* sourceA, double* sourceSecond, double* targetA,
                              double* targetSecond) {
    const ViewPass pass(*this);
    const Ntv2GridFile& grid = pass.View().grid->file;
    const Ellipsoid& source = grid.SourceEllipsoid();
    const Ellipsoid& target = grid.TargetEllipsoid();
    if (sourceA != nullptr) *sourceA = source.A();
    if (sourceSecond != nullptr) *sourceSecond = source.SecondValue();
    if (targetA != nullptr) *targetA = target.A();
    if (targetSecond != nullptr) *targetSecond = target.SecondValue();
    return true;
}

const Ntv2GridFile& Ntv2Datum::Grid() const {
    // Outside set-up the published view may be one a call showed (ShowKept).
    return batchDepth_ > 0 ? grid_->file : view_.load()->grid->file;
}

Ntv2GlobalSide Ntv2Datum::GlobalSide() const {
    const ViewPass pass(*this);
    return pass.View().side;
}

std::int32_t Ntv2Datum::CurrentSubGrid() const {
    const ViewPass pass(*this);
    return pass.View().grid->lastSubGrid.load(std::memory_order_relaxed);
}

std::string Ntv2Datum::PointProblem(double lat, double lon) const {
    const ViewPass pass(*this);
    const Ntv2View& view = pass.View();
    SubGridSearch search(*view.grid);
    const double lonWest = -lon;
    if (!Select(view, search, lat, lonWest)) {
        return {};
    }
    const auto index = static_cast<std::size_t>(search.Current());
    const Ntv2SubGrid& g = search.File().SubGrids()[index];
    const double x = std::floor((lat - g.South()) / g.latitudeStep);
    const double y = std::floor((lonWest - g.East()) / g.longitudeStep);
    if (!(x >= 0.0 && x < g.rows) || !(y >= 0.0 && y < g.columns)) {
        return {};
    }
    // The nodes of the cell and of its neighbours: the removal of a shift may end in either.
    const auto i0 = static_cast<std::int64_t>(x);
    const auto j0 = static_cast<std::int64_t>(y);
    for (std::int64_t i = std::max<std::int64_t>(0, i0 - 1); i <= std::min<std::int64_t>(g.rows - 1, i0 + 2); ++i) {
        for (std::int64_t j = std::max<std::int64_t>(0, j0 - 1); j <= std::min<std::int64_t>(g.columns - 1, j0 + 2);
             ++j) {
            const Ntv2Node node = ReadNtv2Node(g, i * g.columns + j);
            if (std::isnan(node.latitudeShift) || std::isnan(node.longitudeShift)) {
                return "the grid has no data (nodata) at a node next to the point (sub-grid " +
                       std::to_string(index + 1) + ", row " + std::to_string(g.rows - 1 - i) + " from the north, column " +
                       std::to_string(g.columns - 1 - j) + " from the west): it gives no shift there";
            }
        }
    }
    return {};
}

bool Ntv2Datum::SelectSubGrid(double lat, double lonWest) {
    const ViewPass pass(*this);
    const Ntv2View& view = pass.View();
    SubGridSearch search(*view.grid);
    return Select(view, search, lat, lonWest);
}

bool Ntv2Datum::InterpolateGridShift(double lat, double lon, double& dLat, double& dLon) {
    const ViewPass pass(*this);
    const Ntv2View& view = pass.View();
    SubGridSearch search(*view.grid);
    return Interpolate(view, search, lat, lon, dLat, dLon);
}

bool Ntv2Datum::ApplyGridShift(bool toGlobal, double& lat, double& lon) {
    const ViewPass pass(*this);
    const Ntv2View& view = pass.View();
    SubGridSearch search(*view.grid);
    return ApplyShift(view, search, toGlobal, lat, lon);
}

std::shared_ptr<Ntv2LoadedGrid> Ntv2Datum::NewGrid() const {
    auto grid = std::make_shared<Ntv2LoadedGrid>();
    if (grid_ != nullptr) {
        grid->file.CopyNamesAndEllipsoids(grid_->file);
    }
    return grid;
}

void Ntv2Datum::ShareEmptyGrid() {
    // The datums that share it keep it alive, also the user tables that outlive the library.
    static const std::shared_ptr<Ntv2LoadedGrid> empty = std::make_shared<Ntv2LoadedGrid>();
    grid_ = empty;
    side_ = Ntv2GlobalSide::None;
    Publish();
}

void Ntv2Datum::ResetGrid() {
    grid_ = NewGrid();
    side_ = Ntv2GlobalSide::None;
    Publish();
}

DatumStatus Ntv2Datum::OpenGridFile() {
    std::shared_ptr<Ntv2LoadedGrid> grid = NewGrid();
    grid->file.SetGlobalSide(grid_->file.GlobalSide());
    grid->file.SetDeclaredSubGridCount(grid_->file.DeclaredSubGridCount());
    const DatumStatus result = grid->file.Open(dataFilePath_);
    grid_ = std::move(grid);
    Publish();
    return result;
}

DatumStatus Ntv2Datum::LoadGrid() {
    const DatumStatus result = LoadOffsetGrid(grid_->file, precision_);
    side_ = grid_->file.GlobalSide();
    Publish();
    return result;
}

void Ntv2Datum::SetDataFilePath(std::u16string path) {
    if (path != dataFilePath_) {
        dataFilePathHasUtf8_ = ExactUtf8(path, dataFilePathUtf8_);
        dataFilePath_ = std::move(path);
    }
    Publish();
}

void Ntv2Datum::SetGlobalSide(Ntv2GlobalSide side) {
    side_ = side;
    Publish();
}

void Ntv2Datum::SetStatus(DatumStatus s, std::string why) {
    LocalDatum::SetStatus(s, std::move(why));
    Publish();
}

bool Ntv2Datum::MakeSubGridCurrent(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= grid_->file.SubGrids().size()) {
        return false;
    }
    grid_->lastSubGrid.store(index, std::memory_order_relaxed);
    return true;
}

DatumDescription Ntv2Datum::Describe() const {
    DatumDescription d;
    d.family = "NTv2 grid";
    // A zero shift on GRS 1980 is the global frame itself: the height passes through.
    const Ellipsoid* heightEllipsoid = heightDatum_->GetEllipsoid();
    const bool heightUnchanged = heightDatum_->Translation() == Vector3() && heightDatum_->Rotation() == Vector3() &&
                                 heightDatum_->Scale() == 0.0 && heightEllipsoid != nullptr &&
                                 heightEllipsoid->A() == Grs1980Ellipsoid().A() &&
                                 heightEllipsoid->F() == Grs1980Ellipsoid().F();
    if (heightUnchanged) {
        AddText(d, "height", "unchanged (the height datum is the global frame)");
    } else {
        AddSevenParameters(d, "height datum (local to global)", *heightDatum_);
    }
    AddValues(d, "header decimals", {static_cast<double>(precision_)});
    const ViewPass pass(*this);
    const Ntv2View& view = pass.View();
    const char* side = "none: the datum transforms nothing";
    if (view.side == Ntv2GlobalSide::From) {
        side = "the source system is global, the target system local";
    } else if (view.side != Ntv2GlobalSide::None) {
        side = "the target system is global, the source system local";
    }
    AddText(d, "sides", side);
    const Ntv2GridFile& grid = view.grid->file;
    const auto& list = grid.SubGrids();
    if (IsUsableStatus(view.status) && !list.empty()) {
        std::size_t roots = 0;
        DatumArea area{"grid (root sub-grids)", 90.0, -90.0, 360.0, -360.0};
        for (std::int32_t r = grid.FirstRoot(); r >= 0; r = list[static_cast<std::size_t>(r)].nextSibling) {
            const Ntv2SubGrid& g = list[static_cast<std::size_t>(r)];
            ++roots;
            // Longitudes are stored positive west: the east bound is the smallest of them.
            area.south = std::min(area.south, g.South() * kDegreesPerRadian);
            area.north = std::max(area.north, (g.South() + g.LatitudeExtent()) * kDegreesPerRadian);
            area.west = std::min(area.west, -(g.East() + g.LongitudeExtent()) * kDegreesPerRadian);
            area.east = std::max(area.east, -g.East() * kDegreesPerRadian);
        }
        AddValues(d, "sub-grids, of which roots",
                  {static_cast<double>(list.size()), static_cast<double>(roots)});
        d.areas.push_back(area);
    }
    if (localEllipsoid_ != nullptr) {
        AddEllipsoid(d, "local", *localEllipsoid_);
    }
    if (!heightUnchanged) {
        AddEllipsoid(d, "height", *heightDatum_);
    }
    return d;
}

void Ntv2View::NotePathBytes() { pathHasUtf8 = ExactUtf8(path, pathUtf8); }

Ntv2Datum::ChangeBatch::ChangeBatch(Ntv2Datum& datum)
    : datum_(datum), exceptions_(std::uncaught_exceptions()) {
    ++datum_.batchDepth_;
}

Ntv2Datum::ChangeBatch::~ChangeBatch() noexcept(false) {
    if (--datum_.batchDepth_ > 0 || !datum_.publishOwed_) {
        return;
    }
    if (std::uncaught_exceptions() > exceptions_) {
        // What was set before the exception is shown if it can be; a second exception here would
        // end the program.
        try {
            datum_.Publish();
        } catch (...) {
        }
        return;
    }
    datum_.Publish();
}

void Ntv2Datum::Publish() {
    if (batchDepth_ > 0) {
        publishOwed_ = true;
        return;
    }
    auto view = std::make_shared<Ntv2View>();
    view->grid = grid_;
    view->path = dataFilePath_;
    view->status = Status();
    view->statusText = LocalDatum::StatusText();
    view->side = side_;
    view->pathUtf8 = dataFilePathUtf8_;
    view->pathHasUtf8 = dataFilePathHasUtf8_;
    Install(std::move(view));
}

void Ntv2Datum::ShowView(std::shared_ptr<const Ntv2View> view, std::string why) {
    if (view->statusText != why) {
        auto shown = std::make_shared<Ntv2View>(*view);
        shown->statusText = why;
        view = std::move(shown);
    }
    grid_ = view->grid;
    dataFilePath_ = view->path;
    dataFilePathUtf8_ = view->pathUtf8;
    dataFilePathHasUtf8_ = view->pathHasUtf8;
    side_ = view->side;
    LocalDatum::SetStatus(view->status, std::move(why));
    Install(std::move(view));
}

void Ntv2Datum::AdoptShownView(std::shared_ptr<const Ntv2View> view) {
    grid_ = view->grid;
    dataFilePath_ = view->path;
    dataFilePathUtf8_ = view->pathUtf8;
    dataFilePathHasUtf8_ = view->pathHasUtf8;
    side_ = view->side;
    LocalDatum::SetStatus(view->status, view->statusText);
    ReleaseView(std::exchange(current_, std::move(view)));
}

void Ntv2Datum::WaitForReaders() {
    MakeGateForChanges();
    if (ReaderGate* gate = gate_.load(); gate != nullptr) {
        gate->WaitForReaders();
    }
}

void Ntv2Datum::Install(std::shared_ptr<const Ntv2View> view) {
    if (changesUnderLock_) {
        MakeGate(true);
    } else if (IsUsableStatus(view->status)) {
        MakeGate(false);  // set-up: no call runs
    }
    std::shared_ptr<const Ntv2View> old = std::exchange(current_, std::move(view));
    publishOwed_ = false;
    static std::atomic<std::uint64_t> publishes{0};
    publishes_.store(publishes.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
    view_.store(current_.get());
    ReleaseView(std::move(old));
}

void Ntv2Datum::ReleaseView(std::shared_ptr<const Ntv2View> view) {
    // Calls may still read a view that was published; the only owner waits for them before it
    // lets it go. A view another owner keeps stays valid, and that owner waits in turn. Set-up
    // (no gate, no change under the lock yet) runs while no call does.
    if (changesUnderLock_) {
        MakeGate(true);
    }
    ReaderGate* gate = gate_.load();
    if (view != nullptr && view.use_count() == 1 && gate != nullptr) {
        gate->WaitForReaders();
    }
}

void Ntv2Datum::MakeGate(bool keepShown) {
    if (gateStorage_ != nullptr) {
        return;
    }
    if (keepShown) {
        ungated_ = current_;
    }
    gateStorage_ = std::make_unique<ReaderGate>();
    gate_.store(gateStorage_.get());
}

Ntv2Datum::ViewPass::ViewPass(const Ntv2Datum& datum) {
    const ReaderGate* gate = datum.gate_.load();
    if (gate == nullptr) {
        view_ = datum.view_.load();
        // Still no gate: the view is one that no change frees while calls run. A gate made in
        // between was stored before any later view, so the view is loaded again under a pass.
        gate = datum.gate_.load();
        if (gate == nullptr) {
            return;
        }
    }
    pass_.emplace(*gate);
    view_ = datum.view_.load();
}

bool Ntv2Datum::Transform(double& a, double& b, double& c, TransformDirection direction,
                          DataFileView dataFile) {
    return RunCall(a, b, c, Operation{Operation::Kind::kDirection, direction}, dataFile);
}

bool Ntv2Datum::RunCall(double& a, double& b, double& c, Operation operation, DataFileView dataFile) {
    const ViewPass pass(*this);
    const Ntv2View& view = pass.View();
    // Another file is refused, as SetDataFile refuses it: the grid would not be the one named.
    if (!dataFile.IsEmpty() && !view.Names(dataFile) && !IsSameFile(dataFile.ToUtf16(), view.path)) {
        return false;
    }
    return RunIn(view, a, b, c, operation);
}

LocalDatum::GeodeticShift Ntv2Datum::ShiftsGeodetic(bool toLocal) const {
    // The global frame is unshifted on GRS 1980, the ellipsoid the batch converts global
    // coordinates on, so that its conversions cancel the batch's.
    if (!globalUnshifted_ || localEllipsoid_ == nullptr || !localEllipsoid_->IsUsable()) {
        return GeodeticShift::kNone;
    }
    const bool unchanged = toLocal ? heightIsGlobalFrame_ : heightUnshifted_ && localIsGlobalEllipsoid_;
    return unchanged ? GeodeticShift::kHeightUnchanged : GeodeticShift::kHeightConverted;
}

bool Ntv2Datum::ShiftGeodetic(double& latitude, double& longitude, double& height, bool toLocal,
                              DataFileView dataFile) {
    if (ShiftsGeodetic(toLocal) == GeodeticShift::kNone) {
        return false;
    }
    return RunCall(latitude, longitude, height,
                   Operation{toLocal ? Operation::Kind::kShiftToLocal : Operation::Kind::kShiftToGlobal,
                             GlobalToLocalCartesian},
                   dataFile);
}

PointAccuracy Ntv2Datum::GridAccuracy(double latitude, double longitude, bool local, bool storedMetres,
                                      DataFileView dataFile) {
    Operation operation{local ? Operation::Kind::kAccuracyAtLocal : Operation::Kind::kAccuracyAtGlobal,
                        GlobalToLocalCartesian};
    operation.storedMetres = storedMetres;
    double a = latitude;
    double b = longitude;
    double c = 0.0;
    if (!RunCall(a, b, c, operation, dataFile)) {
        return {};
    }
    return PointAccuracy{a, b, c};
}

bool Ntv2Datum::RunIn(const Ntv2View& view, double& a, double& b, double& c, Operation operation) const {
    if (operation.kind == Operation::Kind::kDirection) {
        return TransformIn(view, a, b, c, operation.direction);
    }
    if (operation.kind == Operation::Kind::kAccuracyAtLocal || operation.kind == Operation::Kind::kAccuracyAtGlobal) {
        const PointAccuracy accuracy =
            AccuracyAt(view, a, b, operation.kind == Operation::Kind::kAccuracyAtLocal, operation.storedMetres);
        a = accuracy.latitude;
        b = accuracy.longitude;
        c = accuracy.horizontal;
        return true;
    }
    if (view.side == Ntv2GlobalSide::None) {
        return false;
    }
    // The height as directions 0 and 1 convert it (see ShiftsGeodetic), from the point as given,
    // then the shift, and the test their last conversions make of the result (a latitude within
    // ±90°, finite values).
    const bool toLocal = operation.kind == Operation::Kind::kShiftToLocal;
    double h = c;
    if (!ShiftedHeight(a, b, c, toLocal, h)) {
        return false;
    }
    SubGridSearch search(*view.grid);
    double lat = a;
    double lon = b;
    if (!ApplyShift(view, search, !toLocal, lat, lon) || !IsGeodeticPosition(lat, lon, h)) {
        return false;
    }
    a = lat;
    b = lon;
    c = h;
    return true;
}

bool Ntv2Datum::ShiftedHeight(double a, double b, double c, bool toLocal, double& h) const {
    double x = a;
    double y = b;
    double z = c;
    if (toLocal && !heightIsGlobalFrame_) {
        const GeodeticDatum& global = GlobalFrameDatum();
        if (!global.GeodeticToCartesian(x, y, z) || !heightDatum_->FromGlobalCartesian(x, y, z) ||
            !heightDatum_->CartesianToGeodetic(x, y, z)) {
            return false;
        }
        h = z;
    } else if (!toLocal && (!heightUnshifted_ || !localIsGlobalEllipsoid_)) {
        if (localEllipsoid_ == nullptr || !localEllipsoid_->GeodeticToCartesian(x, y, z) ||
            (!heightUnshifted_ && !heightDatum_->ToGlobalCartesian(x, y, z)) ||
            !GlobalFrameDatum().CartesianToGeodetic(x, y, z)) {
            return false;
        }
        h = z;
    } else {
        h = c;
    }
    return true;
}

void Ntv2Datum::ShiftGeodeticBlock(double* latitude, double* longitude, double* height, std::uint8_t* ok,
                                   std::size_t n, bool toLocal, DataFileView dataFile) {
    if (ShiftsGeodetic(toLocal) == GeodeticShift::kNone) {
        std::fill_n(ok, n, std::uint8_t{0});  // as ShiftGeodetic fails each point
        return;
    }
    const Operation operation{toLocal ? Operation::Kind::kShiftToLocal : Operation::Kind::kShiftToGlobal,
                              GlobalToLocalCartesian};
    RunBlock(BlockCall{latitude, longitude, height, ok, n, operation}, dataFile);
}

void Ntv2Datum::TransformBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n,
                               TransformDirection direction, DataFileView dataFile) {
    RunBlock(BlockCall{a, b, c, ok, n, Operation{Operation::Kind::kDirection, direction}}, dataFile);
}

void Ntv2Datum::RunBlock(const BlockCall& call, DataFileView dataFile) {
    bool ran = false;
    try {
        ran = RunBlockCall(call, dataFile);
    } catch (...) {
        // Thrown while the view was looked for (a file read for the call, say): before any point
        // was touched.
        ran = false;
    }
    if (!ran) {
        std::fill_n(call.ok, call.n, std::uint8_t{0});
    }
}

bool Ntv2Datum::RunBlockCall(const BlockCall& call, DataFileView dataFile) {
    const ViewPass pass(*this);
    const Ntv2View& view = pass.View();
    if (!dataFile.IsEmpty() && !view.Names(dataFile) && !IsSameFile(dataFile.ToUtf16(), view.path)) {
        return false;
    }
    RunBlockIn(view, call);
    return true;
}

void Ntv2Datum::RunBlockIn(const Ntv2View& view, const BlockCall& call) const {
    if (view.side == Ntv2GlobalSide::None) {
        std::fill_n(call.ok, call.n, std::uint8_t{0});
        return;
    }
    if (call.operation.kind == Operation::Kind::kDirection) {
        TransformBlockIn(view, call);
    } else {
        ShiftBlockIn(view, call, call.operation.kind == Operation::Kind::kShiftToLocal);
    }
}

void Ntv2Datum::ShiftBlockIn(const Ntv2View& view, const BlockCall& call, bool toLocal) const {
    // Where the height passes through, ShiftedHeight gives each point its own.
    const bool heightConverted = ShiftsGeodetic(toLocal) != GeodeticShift::kHeightUnchanged;
    SubGridSearch search(*view.grid);
    Tile tile;
    for (std::size_t begin = 0; begin < call.n; begin += kTile) {
        tile.Load(call.a, call.b, call.c, call.ok, begin, std::min(kTile, call.n - begin));
        for (std::size_t k = 0; k < tile.n && heightConverted; ++k) {
            if (tile.live[k] != 0 && !ShiftedHeight(tile.a[k], tile.b[k], tile.c[k], toLocal, tile.c[k])) {
                tile.live[k] = 0;
            }
        }
        ApplyShiftTile(view, search, !toLocal, tile.a, tile.b, tile.live, tile.n);
        for (std::size_t k = 0; k < tile.n; ++k) {
            if (tile.live[k] != 0 && !IsGeodeticPosition(tile.a[k], tile.b[k], tile.c[k])) {
                tile.live[k] = 0;
            }
        }
        tile.Store(call.a, call.b, call.c, call.ok, begin);
    }
}

void Ntv2Datum::TransformBlockIn(const Ntv2View& view, const BlockCall& call) const {
    const GeodeticDatum& global = GlobalFrameDatum();
    const Ellipsoid* globalEllipsoid = global.GetEllipsoid();
    const TransformDirection direction = call.operation.direction;
    const bool global3d = direction == GlobalToLocalCartesian || direction == LocalToGlobalCartesian;
    if (localEllipsoid_ == nullptr || (global3d && globalEllipsoid == nullptr)) {
        std::fill_n(call.ok, call.n, std::uint8_t{0});
        return;
    }
    // Each step of TransformIn in turn on the whole tile, the conversions in their block forms.
    SubGridSearch search(*view.grid);
    Tile tile;
    double h[kTile];
    for (std::size_t begin = 0; begin < call.n; begin += kTile) {
        tile.Load(call.a, call.b, call.c, call.ok, begin, std::min(kTile, call.n - begin));
        const double* a0 = call.a + begin;
        const double* b0 = call.b + begin;
        const double* c0 = call.c + begin;
        double* a = tile.a;
        double* b = tile.b;
        double* c = tile.c;
        std::uint8_t* live = tile.live;
        const std::size_t n = tile.n;
        // Runs `step` on each live point and clears the points it refuses.
        const auto each = [&](auto step) {
            for (std::size_t k = 0; k < n; ++k) {
                if (live[k] != 0 && !step(k)) {
                    live[k] = 0;
                }
            }
        };
        switch (direction) {
            case LocalGeodeticToCartesian:
                localEllipsoid_->GeodeticToCartesianBlock(a, b, c, live, n);
                break;
            case LocalCartesianToGeodetic:
                localEllipsoid_->CartesianToGeodeticBlock(a, b, c, live, n);
                each([&](std::size_t k) { return IsGeodeticPosition(a[k], b[k], c[k]); });
                break;
            case GlobalToLocalCartesian:
                if (!globalUnshifted_) {
                    each([&](std::size_t k) { return global.FromGlobalCartesian(a[k], b[k], c[k]); });
                }
                globalEllipsoid->CartesianToGeodeticBlock(a, b, c, live, n);
                ApplyShiftTile(view, search, false, a, b, live, n);
                if (!heightIsGlobalFrame_) {
                    each([&](std::size_t k) {
                        double x = a0[k];
                        double y = b0[k];
                        double z = c0[k];
                        if (!heightDatum_->FromGlobalCartesian(x, y, z) ||
                            !heightDatum_->CartesianToGeodetic(x, y, z)) {
                            return false;
                        }
                        c[k] = z;
                        return true;
                    });
                }
                localEllipsoid_->GeodeticToCartesianBlock(a, b, c, live, n);
                break;
            case LocalToGlobalCartesian:
                localEllipsoid_->CartesianToGeodeticBlock(a, b, c, live, n);
                ApplyShiftTile(view, search, true, a, b, live, n);
                std::copy_n(c, n, h);
                if (!heightUnshifted_ || !localIsGlobalEllipsoid_) {
                    each([&](std::size_t k) {
                        double x = a0[k];
                        double y = b0[k];
                        double z = c0[k];
                        if ((!heightUnshifted_ && !heightDatum_->ToGlobalCartesian(x, y, z)) ||
                            !global.CartesianToGeodetic(x, y, z)) {
                            return false;
                        }
                        h[k] = z;
                        return true;
                    });
                }
                globalEllipsoid->GeodeticToCartesianBlock(a, b, h, live, n);
                std::copy_n(h, n, c);
                if (!globalUnshifted_) {
                    each([&](std::size_t k) { return global.ToGlobalCartesian(a[k], b[k], c[k]); });
                }
                break;
            default:
                std::fill_n(live, n, std::uint8_t{0});
                break;
        }
        tile.Store(call.a, call.b, call.c, call.ok, begin);
    }
}

DatumStatus Ntv2Datum::SetDataFile(const std::u16string& path) {
    std::string why;
    return FixedFileStatus(path, why);
}

DatumStatus Ntv2Datum::DataFileStatus(const std::u16string& path, std::string& why) {
    return FixedFileStatus(path, why);
}

DatumStatus Ntv2Datum::FixedFileStatus(const std::u16string& path, std::string& why) {
    const auto lock = LockChanges();
    if (!path.empty() && (path == dataFilePath_ || IsSameFile(path, dataFilePath_))) {
        why = StatusText();
        return Status();
    }
    const bool exists = !path.empty() && FileExists(path);
    why = path.empty() ? std::string("an empty path") : ToUtf8(path);
    why += exists ? " is refused" : " names no readable file";
    why += ": datum \"" + ToUtf8(Name()) + "\" reads only its own file, ";
    why += dataFilePath_.empty() ? std::string("and has none") : ToUtf8(dataFilePath_);
    return exists ? DATUM_E_FAIL : DATUM_E_DATA_MISSING;
}

bool Ntv2Datum::TransformIn(const Ntv2View& view, double& a, double& b, double& c,
                            TransformDirection direction) const {
    if (view.side == Ntv2GlobalSide::None) {
        return false;
    }
    const GeodeticDatum& global = GlobalFrameDatum();
    SubGridSearch search(*view.grid);
    // The conversions NoteIdentityConversions found to return their input, or to repeat one done
    // already, are left out: the results are the same to the bit.
    switch (direction) {
        case LocalGeodeticToCartesian:
            return localEllipsoid_ != nullptr && localEllipsoid_->GeodeticToCartesian(a, b, c);
        case LocalCartesianToGeodetic:
            return localEllipsoid_ != nullptr && localEllipsoid_->CartesianToGeodetic(a, b, c) &&
                   IsGeodeticPosition(a, b, c);
        case GlobalToLocalCartesian: {
            const double x0 = a;
            const double y0 = b;
            const double z0 = c;
            if ((!globalUnshifted_ && !global.FromGlobalCartesian(a, b, c)) ||
                !global.CartesianToGeodetic(a, b, c) || !ApplyShift(view, search, false, a, b)) {
                return false;
            }
            // c holds the height on the global ellipsoid, which is the height datum's when that
            // is the global frame itself.
            if (!heightIsGlobalFrame_) {
                double x = x0;
                double y = y0;
                double z = z0;
                if (!heightDatum_->FromGlobalCartesian(x, y, z) ||
                    !heightDatum_->CartesianToGeodetic(x, y, z)) {
                    return false;
                }
                c = z;
            }
            return localEllipsoid_ != nullptr && localEllipsoid_->GeodeticToCartesian(a, b, c);
        }
        case LocalToGlobalCartesian: {
            const double x0 = a;
            const double y0 = b;
            const double z0 = c;
            if (localEllipsoid_ == nullptr || !localEllipsoid_->CartesianToGeodetic(a, b, c) ||
                !ApplyShift(view, search, true, a, b)) {
                return false;
            }
            // c holds the height on the local ellipsoid; the height datum's on the global one is
            // the same number when the height datum leaves the point unshifted and the two
            // ellipsoids are one.
            double h = c;
            if (!heightUnshifted_ || !localIsGlobalEllipsoid_) {
                double x = x0;
                double y = y0;
                double z = z0;
                if ((!heightUnshifted_ && !heightDatum_->ToGlobalCartesian(x, y, z)) ||
                    !global.CartesianToGeodetic(x, y, z)) {
                    return false;
                }
                h = z;
            }
            if (!global.GeodeticToCartesian(a, b, h)) {
                return false;
            }
            c = h;
            return globalUnshifted_ || global.ToGlobalCartesian(a, b, c);
        }
    }
    return false;
}

}  // namespace datumshift
