// "NTFgrille": geocentric translations interpolated from IGN's latitude/longitude grid.
#include "datums/dff_grid/ntf_grid_datum.h"

#include "core/datum_registry.h"
#include "datums/common/description.h"
#include "datums/common/run_direction.h"
#include "datums/common/shift_plausibility.h"
#include "datums/dff_grid/correction_grid.h"
#include "formats/dff/grid_definition.h"
#include "geodesy/grid_cell.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "os/strings.h"

namespace datumshift {

namespace {
// A datum with the interpolated translations and nothing else. Only its Cartesian shifts are
// used, so it needs no ellipsoid, and building it allocates nothing.
GeodeticDatum TranslationDatum(double tx, double ty, double tz) {
    GeodeticDatum d;
    d.SetTranslation(Vector3{tx, ty, tz});
    return d;
}
}  // namespace

// The base class is built first and takes the string, so the load reads Name() and not the
// moved-from parameter. A failed load does not throw: the status and its reason are stored, and
// the datum is registered either way.
NtfGridDatum::NtfGridDatum(std::u16string name, const GeodeticDatum& ntfDatum)
    : LocalDatum(std::move(name)), ntfDatum_(ntfDatum) {
    std::string why;
    const DatumStatus status = Load(Name().c_str(), why);
    SetStatus(status, std::move(why));
    RegisterDatum(this);
}

NtfGridDatum::~NtfGridDatum() = default;

// Uses the same loading path as the constructor but hands back the status alone; the explanation
// text stays in a local string and is dropped.
DatumStatus NtfGridDatum::Initialize(const char16_t* name) {
    std::string why;
    return Load(name, why);
}

// The lambda receives the data section once the container is open, so ReadKeys fills the members
// as part of the load. The grid pointers it sets refer to data inside container_, which therefore
// has to live as long as they are used.
DatumStatus NtfGridDatum::Load(const char16_t* name, std::string& why) {
    const DatumStatus status =
        LoadDataFolderContainer(container_, dataFile_, FromWide(name), u".dff", why,
                                [this](const DataKeys& s, std::string& w) { return ReadKeys(s, w); });
    return status == DATUM_E_NO_DATA_SECTION ? DATUM_E_DATA_MISSING : status;
}

// Nothing returns early: dimensions and grids are still read after a bad Region. With Region
// absent and NX = 0, for example, the first status is DATUM_E_DATA_MISSING, then the dimension
// test replaces it with DATUM_E_DATA_INVALID and its own text.
DatumStatus NtfGridDatum::ReadKeys(const DataKeys& s, std::string& why) {
    DatumStatus result = DATUM_OK;
    std::string failure;
    if (!ReadDoubles(s, u"Region", region_, failure)) {
        result = DATUM_E_DATA_MISSING;
    } else {
        // The first node and the spacings place every node: each finite, the spacings above 0
        // (elements 2 and 4 are not used, so they are not checked).
        const GridAxis axes[] = {
            {"Region value 1 (latitude of the first node)", region_[0], {}, 0.0, false,
             "Region value 5 (latitude spacing)", region_[4], {}, 0},
            {"Region value 3 (longitude of the first node)", region_[2], {}, 0.0, false,
             "Region value 6 (longitude spacing)", region_[5], {}, 0},
        };
        for (const GridAxis& axis : axes) {
            // Stops at the first bad axis, so a latitude problem is reported ahead of a longitude
            // one. The positive spacing enforced here is what lets InterpolateTranslations divide
            // by it.
            if (const DatumStatus checked = CheckGridAxis(axis, failure); checked != DATUM_OK) {
                result = checked;
                break;
            }
        }
    }

    // The fallback 0 makes an absent count fail the same test as a count that is present but too
    // small.
    nx_ = ReadInt32(s, u"NX", 0);
    ny_ = ReadInt32(s, u"NY", 0);
    if (nx_ < 1 || ny_ < 1) {
        result = DATUM_E_DATA_INVALID;
        failure = "NX and NY must be at least 1 (NX ";
        failure += std::to_string(nx_);
        failure += ", NY ";
        failure += std::to_string(ny_);
        failure += ")";
    }

    // The byte count in 64 bits: NX × NY × 4 does not fit 32 bits for large counts.
    const std::int64_t bytes = GridByteCount(ny_, nx_, 4);
    // A pointer to member lets one loop fill the three grid pointers under the same rules.
    struct GridKey {
        const char16_t* key;
        const unsigned char* NtfGridDatum::*grid;
    };
    // The order matters for messages: if DataX and DataZ both fail, the text kept is the one for
    // DataZ.
    static constexpr GridKey kGrids[] = {
        {u"DataX", &NtfGridDatum::gridX_}, {u"DataY", &NtfGridDatum::gridY_}, {u"DataZ", &NtfGridDatum::gridZ_}};
    std::string leftOut;
    for (const GridKey& g : kGrids) {
        const DatumStatus read = ReadGridArray(s, g.key, bytes, this->*g.grid);
        if (read == DATUM_OK) {
            // Translations in metres; one that cannot be a datum's leaves the grid unusable.
            std::string implausible = ImplausibleShiftRefusal(g.key, this->*g.grid, std::int64_t{nx_} * ny_, 1, 1,
                                                              kMetreShiftLimit);
            if (!implausible.empty()) {
                // Clearing the pointer makes HasGrids() false, so an implausible array cannot be
                // interpolated even if a caller goes on despite the status.
                this->*g.grid = nullptr;
                result = DATUM_E_DATA_INVALID;
                failure = std::move(implausible);
            }
        } else if (read == DATUM_E_DATA_MISSING) {
            // An absent array counts as invalid data, whereas an absent Region gives
            // DATUM_E_DATA_MISSING.
            result = DATUM_E_DATA_INVALID;
            failure = GridArrayRefusal(g.key, ny_, nx_, 4, read);
        } else if (read != DATUM_OK) {
            // Of another size: left out without a failure.
            leftOut = GridArrayRefusal(g.key, ny_, nx_, 4, read) + "; left out";
        }
    }
    // A successful load can still carry text: the note about an array that was left out. It is
    // dropped when there is a real failure to report.
    why = result == DATUM_OK ? leftOut : failure;
    return result;
}

bool NtfGridDatum::InterpolateTranslations(double lat, double lon, double& tx, double& ty,
                                           double& tz) const {
    tx = 0.0;
    ty = 0.0;
    tz = 0.0;
    if (!HasGrids()) {
        return false;
    }
    // Position in node units, counted from the first node. With a first latitude of 0.70, a
    // spacing of 0.01 and lat = 0.725, y is 2.5: halfway between latitude nodes 2 and 3.
    const double y = (lat - region_[0]) / region_[4];
    const double x = (lon - region_[2]) / region_[5];
    std::int64_t i = 0;
    std::int64_t j = 0;
    if (!LocateClampedCell(y, x, ny_, nx_, i, j)) {
        return false;
    }
    // The weights are taken from the clamped cell, so they can leave the range 0 to 1. With NY =
    // 10 and y = 9.3 the last cell starts at i = 8 and t is 1.3, which extrapolates from nodes 8
    // and 9.
    const double t = y - static_cast<double>(i);
    const double s = x - static_cast<double>(j);
    // Widened to 64 bits so that j * ny is not computed in 32 bits. With NY = 5, i = 2 and j = 3
    // the four elements are 17, 18, 22 and 23: the next latitude is one element on, the next
    // longitude a whole NY.
    const std::int64_t ny = ny_;
    const std::int64_t e00 = j * ny + i;  // (i, j)
    const std::int64_t e10 = e00 + 1;     // (i + 1, j)
    const std::int64_t e01 = e00 + ny;    // (i, j + 1)
    const std::int64_t e11 = e01 + 1;     // (i + 1, j + 1)
    // (i, j) is GridCell's (row, column): t weighs node i + 1, s node j + 1.
    const auto bilinear = [&](const unsigned char* g) {
        // The nodes go in row by row, so e01 comes before e10. Values 10, 20, 30, 40 in this order
        // with t = 0.5 and s = 0.25 give 12.5 on row i, 32.5 on row i + 1 and 22.5 as the result.
        return BlendNodes({LoadGridFloat(g, e00), LoadGridFloat(g, e01), LoadGridFloat(g, e10), LoadGridFloat(g, e11)},
                          t, s);
    };
    tx = bilinear(gridX_);
    ty = bilinear(gridY_);
    tz = bilinear(gridZ_);
    return true;
}

// The point is needed in two forms: as latitude and longitude to look up the grid, and as the
// original Cartesian values to be shifted. Both are worked out on copies, so x, y and z change
// only after the last step has succeeded.
bool NtfGridDatum::GlobalToLocal(double& x, double& y, double& z) const {
    double lat = x;
    double lon = y;
    double h = z;
    const GeodeticDatum& global = GlobalFrameDatum();
    // Despite their names, the three variables hold Cartesian values until CartesianToGeodetic has
    // run, so these two calls cannot change places.
    if (!global.FromGlobalCartesian(lat, lon, h) || !global.CartesianToGeodetic(lat, lon, h)) {
        return false;
    }
    double tx = 0.0;
    double ty = 0.0;
    double tz = 0.0;
    if (!InterpolateTranslations(lat, lon, tx, ty, tz)) {
        return false;
    }
    // Starts again from the input, because lat, lon and h now hold geodetic values.
    double a = x;
    double b = y;
    double c = z;
    if (!TranslationDatum(tx, ty, tz).FromGlobalCartesian(a, b, c)) {
        return false;
    }
    x = a;
    y = b;
    z = c;
    return true;
}

// The grid is indexed by position in the global frame, which a local point does not have yet. The
// fixed translations of ntfDatum_ supply an approximate one, used for the lookup only; the shift
// itself is then applied to the untouched input, so the fixed and interpolated translations are
// not added together.
bool NtfGridDatum::LocalToGlobal(double& x, double& y, double& z) const {
    double lat = x;
    double lon = y;
    double h = z;
    const GeodeticDatum& global = GlobalFrameDatum();
    if (!ntfDatum_.ToGlobalCartesian(lat, lon, h) || !global.FromGlobalCartesian(lat, lon, h) ||
        !global.CartesianToGeodetic(lat, lon, h)) {
        return false;
    }
    double tx = 0.0;
    double ty = 0.0;
    double tz = 0.0;
    if (!InterpolateTranslations(lat, lon, tx, ty, tz)) {
        return false;
    }
    double a = x;
    double b = y;
    double c = z;
    if (!TranslationDatum(tx, ty, tz).ToGlobalCartesian(a, b, c) || !global.ToGlobalCartesian(a, b, c)) {
        return false;
    }
    x = a;
    y = b;
    z = c;
    return true;
}

DatumDescription NtfGridDatum::Describe() const {
    DatumDescription d;
    d.sample = IsSampleContainer(container_.get());
    d.family = ".dff grid: geocentric translations interpolated from a latitude/longitude grid";
    const Vector3& t = ntfDatum_.Translation();
    AddValues(d, "fixed translation (first position of a local point)", {t.x, t.y, t.z}, "m");
    // Both tests are needed: a load can succeed with an array left out, and such a datum has no
    // working grid to describe.
    if (IsUsableStatus(Status()) && HasGrids()) {
        AddValues(d, "grid latitude nodes, longitude nodes", {static_cast<double>(ny_), static_cast<double>(nx_)});
        AddValues(d, "grid steps (latitude, longitude)", {region_[4] * kDegreesPerRadian, region_[5] * kDegreesPerRadian}, "degrees");
        // The bounds are the first and last nodes, hence the count minus one: 11 nodes from 0.70
        // in steps of 0.01 end at 0.80 radians. The rim where points are extrapolated is not part
        // of this area.
        d.areas.push_back({"grid", region_[0] * kDegreesPerRadian, (region_[0] + (ny_ - 1) * region_[4]) * kDegreesPerRadian,
                           region_[2] * kDegreesPerRadian, (region_[2] + (nx_ - 1) * region_[5]) * kDegreesPerRadian});
    }
    AddEllipsoid(d, "local", ntfDatum_);
    return d;
}

// The four callables stand for directions 0 to 3 in that order. The first two go through the
// virtual methods, so an override in a derived class takes effect here; the last two need no grid
// and work even when loading failed.
bool NtfGridDatum::Transform(double& a, double& b, double& c, TransformDirection direction,
                             DataFileView) {
    return RunDirection(
        a, b, c, direction, [this](double& x, double& y, double& z) { return GlobalToLocal(x, y, z); },
        [this](double& x, double& y, double& z) { return LocalToGlobal(x, y, z); },
        [this](double& x, double& y, double& z) { return ntfDatum_.GeodeticToCartesian(x, y, z); },
        [this](double& x, double& y, double& z) { return ntfDatum_.CartesianToGeodetic(x, y, z); });
}

}  // namespace datumshift
