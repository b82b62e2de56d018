// The NTv2 datum base: sub-grid choice, bilinear interpolation, removal by iteration.
#include "datums/ntv2/ntv2_datum.h"

#include <cmath>
#include <utility>

#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "geodesy/vector3.h"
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

}  // namespace

Ntv2Datum::Ntv2Datum(std::u16string name) : LocalDatum(std::move(name)) {
    ResetGrid();
    SetStatus(DATUM_S_FALSE);
    NoteIdentityConversions();
}

void Ntv2Datum::SetHeightDatum(const GeodeticDatum& datum) {
    heightDatum_ = datum;
    NoteIdentityConversions();
}

void Ntv2Datum::SetLocalEllipsoid(const Ellipsoid& ellipsoid) {
    localEllipsoid_ = &ellipsoid;
    NoteIdentityConversions();
}

void Ntv2Datum::NoteIdentityConversions() {
    const GeodeticDatum& global = GlobalFrameDatum();
    globalUnshifted_ = IsUnshifted(global);
    heightUnshifted_ = IsUnshifted(heightDatum_);
    heightIsGlobalFrame_ = globalUnshifted_ && heightUnshifted_ &&
                           SameEllipsoid(heightDatum_.GetEllipsoid(), global.GetEllipsoid());
    localIsGlobalEllipsoid_ = SameEllipsoid(localEllipsoid_, global.GetEllipsoid());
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
                          std::u16string_view) {
    if (grid_.GlobalSide() == Ntv2GlobalSide::None) {
        return false;
    }
    const GeodeticDatum& global = GlobalFrameDatum();
    // The conversions NoteIdentityConversions found to return their input, or to repeat one done
    // already, are left out: the results are the same to the bit.
    switch (direction) {
        case LocalGeodeticToCartesian:
            return localEllipsoid_ != nullptr && localEllipsoid_->GeodeticToCartesian(a, b, c);
        case LocalCartesianToGeodetic:
            return localEllipsoid_ != nullptr && localEllipsoid_->CartesianToGeodetic(a, b, c);
        case GlobalToLocalCartesian: {
            const double x0 = a;
            const double y0 = b;
            const double z0 = c;
            if ((!globalUnshifted_ && !global.FromGlobalCartesian(a, b, c)) ||
                !global.CartesianToGeodetic(a, b, c) || !ApplyGridShift(false, a, b)) {
                return false;
            }
            // c holds the height on the global ellipsoid, which is the height datum's when that
            // is the global frame itself.
            if (!heightIsGlobalFrame_) {
                double x = x0;
                double y = y0;
                double z = z0;
                if (!heightDatum_.FromGlobalCartesian(x, y, z) ||
                    !heightDatum_.CartesianToGeodetic(x, y, z)) {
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
                !ApplyGridShift(true, a, b)) {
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
                if ((!heightUnshifted_ && !heightDatum_.ToGlobalCartesian(x, y, z)) ||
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
