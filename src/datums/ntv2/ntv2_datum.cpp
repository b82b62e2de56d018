// The NTv2 datum base: sub-grid choice, bilinear interpolation, removal by iteration.
#include "datums/ntv2/ntv2_datum.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "datums/common/description.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "os/byte_reader.h"
#include "os/data_folder.h"

namespace datumshift {

namespace {
// The removal is a fixed-point iteration whose error shrinks each time by the shift's rate of
// change with position, far below 1 in any real grid, so it settles in a few evaluations; 20
// stops only a grid whose shift never settles.
constexpr int kMaxRemovalEvaluations = 20;
// 1e-14 rad is about 0.06 µm on the ground: the removal is exact for every practical purpose.
constexpr double kRemovalTolerance = 1e-14;  // radians
}  // namespace

Ntv2Datum::Ntv2Datum(std::u16string name) : LocalDatum(std::move(name)) {
    ResetGrid();
    SetStatus(DATUM_S_FALSE);
}

Ntv2Datum::~Ntv2Datum() = default;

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

std::u16string Ntv2Datum::GetDataFile() const { return dataFilePath_; }

bool Ntv2Datum::GetNames(std::u16string& source, std::u16string& target, std::u16string& local) {
    source = grid_.SourceSystemName();
    target = grid_.TargetSystemName();
    switch (grid_.GlobalSide()) {
        case Ntv2GlobalSide::From:
            local = grid_.TargetSystemName();
            break;
        case Ntv2GlobalSide::To:
            local = grid_.SourceSystemName();
            break;
        default:
            local.clear();
            break;
    }
    return true;
}

bool Ntv2Datum::GetEllipsoids(double* sourceA, double* sourceSecond, double* targetA,
                              double* targetSecond) {
    const Ellipsoid& source = grid_.SourceEllipsoid();
    const Ellipsoid& target = grid_.TargetEllipsoid();
    if (sourceA != nullptr) *sourceA = source.A();
    if (sourceSecond != nullptr) *sourceSecond = source.SecondValue();
    if (targetA != nullptr) *targetA = target.A();
    if (targetSecond != nullptr) *targetSecond = target.SecondValue();
    return true;
}

DatumDescription Ntv2Datum::Describe() const {
    DatumDescription d;
    d.family = "NTv2 grid";
    // A zero shift on GRS 1980 is the global frame itself: the height passes through.
    const Ellipsoid* heightEllipsoid = heightDatum_.GetEllipsoid();
    const bool heightUnchanged = heightDatum_.Translation() == Vector3() && heightDatum_.Rotation() == Vector3() &&
                                 heightDatum_.Scale() == 0.0 && heightEllipsoid != nullptr &&
                                 heightEllipsoid->A() == Grs1980Ellipsoid().A() &&
                                 heightEllipsoid->F() == Grs1980Ellipsoid().F();
    if (heightUnchanged) {
        AddText(d, "height", "unchanged (the height datum is the global frame)");
    } else {
        AddSevenParameters(d, "height datum (local to global)", heightDatum_);
    }
    AddValues(d, "header decimals", {static_cast<double>(precision_)});
    const char* side = "none: the datum transforms nothing";
    if (grid_.GlobalSide() == Ntv2GlobalSide::From) {
        side = "the source system is global, the target system local";
    } else if (grid_.GlobalSide() != Ntv2GlobalSide::None) {
        side = "the target system is global, the source system local";
    }
    AddText(d, "sides", side);
    const auto& list = grid_.SubGrids();
    if (IsUsableStatus(GetStatus()) && !list.empty()) {
        std::size_t roots = 0;
        DatumArea area{"grid (root sub-grids)", 90.0, -90.0, 360.0, -360.0};
        for (std::int32_t r = grid_.FirstRoot(); r >= 0; r = list[static_cast<std::size_t>(r)].nextSibling) {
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
        AddEllipsoid(d, "height", heightDatum_);
    }
    return d;
}

DatumStatus Ntv2Datum::OpenGridFile() {
    const DatumStatus result = grid_.Open(dataFilePath_);
    if (grid_.SubGrids().empty()) {
        current_ = -1;
    }
    return result;
}

DatumStatus Ntv2Datum::LoadGrid() { return grid_.Load(precision_); }

void Ntv2Datum::ResetGrid() {
    grid_.Reset();
    current_ = -1;
}

bool Ntv2Datum::MakeSubGridCurrent(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= grid_.SubGrids().size()) {
        return false;
    }
    current_ = index;
    return true;
}

std::int32_t Ntv2Datum::DeepestContaining(std::int32_t root, double lat, double lonWest) const {
    const auto& list = grid_.SubGrids();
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

bool Ntv2Datum::SelectSubGrid(double lat, double lonWest) {
    const auto& list = grid_.SubGrids();
    if (!IsUsableStatus(GetStatus()) || list.empty()) {
        return false;
    }
    if (current_ < 0 && !MakeSubGridCurrent(0)) {
        return false;
    }
    std::int32_t root = current_;
    while (list[static_cast<std::size_t>(root)].parent >= 0) {
        root = list[static_cast<std::size_t>(root)].parent;
    }
    if (!list[static_cast<std::size_t>(root)].area.ContainsPoint(lat, lonWest, 1)) {
        if (list.size() == 1) {
            return false;
        }
        std::int32_t found = -1;
        for (std::int32_t r = grid_.FirstRoot(); r >= 0;
             r = list[static_cast<std::size_t>(r)].nextSibling) {
            MakeSubGridCurrent(r);
            if (list[static_cast<std::size_t>(r)].area.ContainsPoint(lat, lonWest, 1)) {
                found = r;
                break;
            }
        }
        if (found < 0) {
            return false;
        }
        root = found;
    }
    const std::int32_t chosen = list[static_cast<std::size_t>(root)].firstChild < 0
                                    ? root
                                    : DeepestContaining(root, lat, lonWest);
    return MakeSubGridCurrent(chosen);
}

bool Ntv2Datum::InterpolateGridShift(double lat, double lon, double& dLat, double& dLon) {
    dLat = 0.0;
    dLon = 0.0;
    const double lonWest = -lon;
    if (!SelectSubGrid(lat, lonWest)) {
        return false;
    }
    const Ntv2SubGrid& g = grid_.SubGrids()[static_cast<std::size_t>(current_)];
    const double x = (lat - g.South()) / g.latitudeStep;
    const double y = (lonWest - g.East()) / g.longitudeStep;
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    // Also refuses NaN and values whose index would not fit an integer.
    if (!(fx >= 0.0 && fx < g.rows) || !(fy >= 0.0 && fy < g.columns)) {
        return false;
    }
    auto i = static_cast<std::int32_t>(fx);
    auto j = static_cast<std::int32_t>(fy);
    // A point on the north or west edge uses the last cell.
    if (i == g.rows - 1) {
        i = g.rows - 2;
    }
    if (j == g.columns - 1) {
        j = g.columns - 2;
    }
    if (i < 0 || j < 0) {
        return false;
    }
    const double t = x - i;
    const double u = y - j;

    const auto node = [&g](std::int64_t m, std::int64_t n) {
        return g.nodes + (m * g.columns + n) * Ntv2GridFile::kNodeBytes;
    };
    const unsigned char* n00 = node(i, j);
    const unsigned char* n01 = node(i, j + 1);
    const unsigned char* n10 = node(i + 1, j);
    const unsigned char* n11 = node(i + 1, j + 1);
    const auto blend = [&](int offset) {
        const double f00 = ByteReader::LoadF32(n00 + offset);
        const double f01 = ByteReader::LoadF32(n01 + offset);
        const double f10 = ByteReader::LoadF32(n10 + offset);
        const double f11 = ByteReader::LoadF32(n11 + offset);
        return f01 * (1.0 - t) * u + f10 * (1.0 - u) * t + f11 * u * t +
               f00 * ((1.0 - t) * (1.0 - u));
    };
    dLat = blend(0) * kRadiansPerArcSecond;
    dLon = blend(4) * -kRadiansPerArcSecond;
    return true;
}

bool Ntv2Datum::ApplyGridShift(bool toGlobal, double& lat, double& lon) {
    double dLat = 0.0;
    double dLon = 0.0;
    if (!InterpolateGridShift(lat, lon, dLat, dLon)) {
        return false;
    }
    const bool fromIsGlobal = grid_.GlobalSide() == Ntv2GlobalSide::From;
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
        if (!InterpolateGridShift(latK, lonK, dLat, dLon)) {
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

bool Ntv2Datum::Transform(double& a, double& b, double& c, TransformDirection direction,
                          DataFileView) {
    if (grid_.GlobalSide() == Ntv2GlobalSide::None) {
        return false;
    }
    const GeodeticDatum& global = GlobalFrameDatum();
    switch (direction) {
        case LocalGeodeticToCartesian:
            return localEllipsoid_ != nullptr && localEllipsoid_->GeodeticToCartesian(a, b, c);
        case LocalCartesianToGeodetic:
            return localEllipsoid_ != nullptr && localEllipsoid_->CartesianToGeodetic(a, b, c);
        case GlobalToLocalCartesian: {
            double x0 = a;
            double y0 = b;
            double z0 = c;
            if (!global.FromGlobalCartesian(a, b, c) || !global.CartesianToGeodetic(a, b, c) ||
                !ApplyGridShift(false, a, b)) {
                return false;
            }
            if (!heightDatum_.FromGlobalCartesian(x0, y0, z0) ||
                !heightDatum_.CartesianToGeodetic(x0, y0, z0)) {
                return false;
            }
            c = z0;
            return localEllipsoid_ != nullptr && localEllipsoid_->GeodeticToCartesian(a, b, c);
        }
        case LocalToGlobalCartesian: {
            double x0 = a;
            double y0 = b;
            double z0 = c;
            if (localEllipsoid_ == nullptr || !localEllipsoid_->CartesianToGeodetic(a, b, c) ||
                !ApplyGridShift(true, a, b)) {
                return false;
            }
            if (!heightDatum_.ToGlobalCartesian(x0, y0, z0) ||
                !global.CartesianToGeodetic(x0, y0, z0)) {
                return false;
            }
            double z = z0;
            if (!global.GeodeticToCartesian(a, b, z)) {
                return false;
            }
            c = z;
            return global.ToGlobalCartesian(a, b, c);
        }
    }
    return false;
}

}  // namespace datumshift
