#include "datums/dff_grid/ntf_grid_datum.h"

#include <optional>

#include "core/datum_registry.h"
#include "formats/dff/grid_definition.h"
#include "geodesy/grid_cell.h"
#include "geodesy/shared_frames.h"
#include "os/data_folder.h"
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

NtfGridDatum::NtfGridDatum(std::u16string name, const GeodeticDatum& ntfDatum)
    : LocalDatum(std::move(name)), ntfDatum_(ntfDatum) {
    SetStatus(NtfGridDatum::Initialize(Name().c_str()));
    SetStatus(ReadKeys());
    RegisterDatum(this);
}

NtfGridDatum::~NtfGridDatum() = default;

DatumStatus NtfGridDatum::Initialize(const char16_t* name) {
    const std::u16string n = FromWide(name);
    filePath_ = Concat(Concat(GetDataFolder(), u"/"), n);
    hasSection_ = false;
    section_ = SectionHandle();
    // A name that could lead outside the data folder opens nothing: the file counts as missing.
    const DatumStatus opened =
        OpenDatumContainer(container_, IsUnsafeFileNameComponent(n) ? std::u16string() : GetDataFile());
    if (opened != DATUM_OK) {
        return DATUM_E_DATA_MISSING;
    }
    const std::optional<DataSection> data = SelectDataSection(*container_);
    if (!data) {
        return DATUM_E_DATA_MISSING;
    }
    section_ = data->section;
    hasSection_ = true;
    return DATUM_OK;
}

std::u16string NtfGridDatum::GetDataFile() const { return Concat(filePath_, u".dff"); }

DatumStatus NtfGridDatum::ReadKeys() {
    if (!container_) {
        return DATUM_E_DATA_MISSING;
    }
    if (container_->GetContainerStatus() != CONTAINER_OK) {
        return container_->GetContainerStatus();
    }
    if (!hasSection_) {
        return DATUM_E_DATA_MISSING;
    }
    const SectionHandle& s = section_;
    DatumStatus result = DATUM_OK;

    if (HasKeyShape(s, u"Region", kValueFloat, 8, 6)) {
        for (std::uint32_t i = 0; i < 6; ++i) {
            region_[i] = ReadDouble(s, u"Region", 0.0, i);
        }
    } else {
        result = DATUM_E_DATA_MISSING;
    }

    nx_ = ReadInt32(s, u"NX", 0);
    ny_ = ReadInt32(s, u"NY", 0);
    if (nx_ < 1 || ny_ < 1) {
        result = DATUM_E_DATA_INVALID;
    }

    // The byte count in 64 bits: NX × NY × 4 does not fit 32 bits for large counts.
    const std::int64_t bytes = GridByteCount(ny_, nx_, 4);
    struct GridKey {
        const char16_t* key;
        const unsigned char* NtfGridDatum::*grid;
    };
    static constexpr GridKey kGrids[] = {
        {u"DataX", &NtfGridDatum::gridX_}, {u"DataY", &NtfGridDatum::gridY_}, {u"DataZ", &NtfGridDatum::gridZ_}};
    for (const GridKey& g : kGrids) {
        const unsigned char* data = nullptr;
        std::uint32_t size = 0;
        if (!ReadArrayInPlace(s, g.key, data, size)) {
            result = DATUM_E_DATA_INVALID;
        } else if (std::int64_t{size} == bytes) {
            this->*g.grid = data;
        }
    }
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
    const double y = (lat - region_[0]) / region_[4];
    const double x = (lon - region_[2]) / region_[5];
    std::int32_t i32 = 0;
    std::int32_t j32 = 0;
    if (!FloorToIndex(y, i32) || !FloorToIndex(x, j32)) {
        return false;
    }
    // 64-bit arithmetic: the counts come from the file and may be at the ends of their range.
    const std::int64_t ny = ny_;
    const std::int64_t nx = nx_;
    std::int64_t i = i32;
    std::int64_t j = j32;
    if (i == ny - 1) {
        i = ny - 2;
    }
    if (j == nx - 1) {
        j = nx - 2;
    }
    // After the two clamps a node that passes also has its neighbour inside the grid; a grid of
    // one node in either direction never interpolates.
    if (i < 0 || i >= ny || j < 0 || j >= nx) {
        return false;
    }
    const double t = y - static_cast<double>(i);
    const double s = x - static_cast<double>(j);
    const double w = (1.0 - t) * (1.0 - s);
    const std::int64_t e00 = j * ny + i;      // (i, j)
    const std::int64_t e10 = e00 + 1;         // (i + 1, j)
    const std::int64_t e01 = e00 + ny;        // (i, j + 1)
    const std::int64_t e11 = e01 + 1;         // (i + 1, j + 1)
    const auto bilinear = [&](const unsigned char* g) {
        const double v00 = LoadGridFloat(g, e00);
        const double v01 = LoadGridFloat(g, e01);
        const double v10 = LoadGridFloat(g, e10);
        const double v11 = LoadGridFloat(g, e11);
        return ((v01 * (1.0 - t) * s + v10 * (1.0 - s) * t) + v11 * s * t) + v00 * w;
    };
    tx = bilinear(gridX_);
    ty = bilinear(gridY_);
    tz = bilinear(gridZ_);
    return true;
}

bool NtfGridDatum::GlobalToLocal(double& x, double& y, double& z) const {
    double lat = x;
    double lon = y;
    double h = z;
    const GeodeticDatum& global = GlobalFrameDatum();
    if (!global.FromGlobalCartesian(lat, lon, h) || !global.CartesianToGeodetic(lat, lon, h)) {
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
    if (!TranslationDatum(tx, ty, tz).FromGlobalCartesian(a, b, c)) {
        return false;
    }
    x = a;
    y = b;
    z = c;
    return true;
}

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

bool NtfGridDatum::Transform(double& a, double& b, double& c, TransformDirection direction,
                             std::u16string_view) {
    switch (direction) {
        case GlobalToLocalCartesian:
            return GlobalToLocal(a, b, c);
        case LocalToGlobalCartesian:
            return LocalToGlobal(a, b, c);
        case LocalGeodeticToCartesian:
            return ntfDatum_.GeodeticToCartesian(a, b, c);
        case LocalCartesianToGeodetic:
            return ntfDatum_.CartesianToGeodetic(a, b, c);
    }
    return false;
}

}  // namespace datumshift
