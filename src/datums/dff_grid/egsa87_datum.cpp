#include "datums/dff_grid/egsa87_datum.h"

#include <cstdint>
#include <new>
#include <optional>

#include "core/datum_registry.h"
#include "formats/dff/value_holder.h"
#include "geodesy/grid_cell.h"
#include "geodesy/shared_frames.h"
#include "os/data_folder.h"
#include "os/strings.h"

namespace datumshift {

namespace {
constexpr double kDefaultA = 6378137.0;
constexpr double kDefaultInverseF = 298.257223563;
constexpr double kMetresPerCentimetre = 0.01;

// Five projection parameters of a shaped key, or nothing when the key is absent or ill-shaped.
bool ReadProjectionParameters(const SectionHandle& s, std::u16string_view key, double (&p)[5]) {
    if (!HasKeyShape(s, key, kValueFloat, 8, 5)) {
        return false;
    }
    for (std::uint32_t i = 0; i < 5; ++i) {
        p[i] = ReadDouble(s, key, 0.0, i);
    }
    return true;
}
}  // namespace

const GeodeticDatum& Egsa87ReferenceDatum() {
    static const GeodeticDatum d(Grs1980Ellipsoid(), -203.437, 73.461, 243.594, 0.17, 0.06, 0.151,
                                 2.9399999999999996e-07);
    return d;
}

Egsa87Datum::Egsa87Datum(std::u16string name)
    : LocalDatum(std::move(name)), ellipsoid_(kDefaultA, kDefaultInverseF, 0, Ellipsoid::kInverseFlattening) {
    // Created now, at start-up, so that no transformation creates it and it outlives this datum.
    Egsa87ReferenceDatum();
    SetStatus(Egsa87Datum::Initialize(u"EGSA87.dff"));
    RegisterDatum(this);
}

Egsa87Datum::~Egsa87Datum() = default;

DatumStatus Egsa87Datum::Initialize(const char16_t* name) {
    const std::u16string n = FromWide(name);
    dataFile_ = Concat(Concat(GetDataFolder(), u"/"), n);
    // A name that could lead outside the data folder opens nothing: the file counts as missing.
    return Load(IsUnsafeFileNameComponent(n) ? std::u16string() : dataFile_);
}

DatumStatus Egsa87Datum::Load(const std::u16string& path) {
    std::optional<DataSection> data;
    if (const DatumStatus opened = OpenDatumDataSection(container_, path, u"", data); opened != DATUM_OK) {
        return opened;
    }
    const SectionHandle& s = data->section;

    if (!HasKeyShape(s, u"DatumParameters", kValueFloat, 8, 7)) {
        return DATUM_E_DATA_MISSING;
    }
    double p[7];
    for (std::uint32_t i = 0; i < 7; ++i) {
        p[i] = ReadDouble(s, u"DatumParameters", 0.0, i);
    }
    const double a = s.HasKey(u"Ellipsoid_A") ? ReadDouble(s, u"Ellipsoid_A", 0.0) : kDefaultA;
    const double f = s.HasKey(u"Ellipsoid_F") ? ReadDouble(s, u"Ellipsoid_F", 0.0) : kDefaultInverseF;
    ellipsoid_ = Ellipsoid(a, f, 0, Ellipsoid::kInverseFlattening);
    ownDatum_ = GeodeticDatum(ellipsoid_, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);

    double projection[5];
    if (!ReadProjectionParameters(s, u"TableProjParameters", projection)) {
        return DATUM_E_DATA_MISSING;
    }
    gridProjection_.reset(new (std::nothrow) Projection(a, f, projection));
    if (!ReadProjectionParameters(s, u"Proj87Parameters", projection)) {
        return DATUM_E_DATA_MISSING;
    }
    correctionProjection_.reset(new (std::nothrow) Projection(a, f, projection));

    if (const DatumStatus g = ReadGridDefinition(s, kEgsa87GridKeys, grid_); g != DATUM_OK) {
        return g;
    }
    const std::int64_t bytes = GridByteCount(grid_.nLat, grid_.nLon, 4);
    const DatumStatus status = ReadGridArray(s, u"DataN", bytes, dN_);
    if (status != DATUM_OK) {
        return status;
    }
    return ReadGridArray(s, u"DataE", bytes, dE_);
}

bool Egsa87Datum::InGridArea(double northing, double easting) const {
    return northing >= grid_.south && northing <= grid_.north && easting >= grid_.west &&
           easting <= grid_.east;
}

bool Egsa87Datum::InterpolateGridCorrection(double northing, double easting, double& dN,
                                            double& dE) const {
    if (dN_ == nullptr || dE_ == nullptr) {
        return false;
    }
    const double y = (northing - grid_.south) / grid_.latStep;
    const double x = (easting - grid_.west) / grid_.lonStep;
    std::int64_t row = 0;
    std::int64_t col = 0;
    if (!LocateClampedCell(y, x, grid_.nLat, grid_.nLon, row, col)) {
        return false;
    }
    const std::int64_t cols = grid_.nLon;
    const double t = y - static_cast<double>(row);
    const double s = x - static_cast<double>(col);
    const std::int64_t i00 = row * cols + col;
    const std::int64_t i01 = i00 + 1;
    const std::int64_t i10 = i00 + cols;
    const std::int64_t i11 = i10 + 1;
    const auto bilinear = [&](const unsigned char* g) {
        const double v00 = LoadGridFloat(g, i00);
        const double v01 = LoadGridFloat(g, i01);
        const double v10 = LoadGridFloat(g, i10);
        const double v11 = LoadGridFloat(g, i11);
        return ((v01 * (1.0 - t) * s + v10 * (1.0 - s) * t) + v11 * s * t) + v00 * ((1.0 - s) * (1.0 - t));
    };
    dN = bilinear(dN_) * kMetresPerCentimetre;
    dE = bilinear(dE_) * kMetresPerCentimetre;
    return true;
}

bool Egsa87Datum::GetGridCorrection(double northing, double easting, double& dN, double& dE) const {
    if (dN_ == nullptr || dE_ == nullptr || grid_.nLat < 1 || grid_.nLon < 1 ||
        !InGridArea(northing, easting)) {
        return false;
    }
    return InterpolateGridCorrection(northing, easting, dN, dE);
}

bool Egsa87Datum::GetInverseGridCorrection(double northing, double easting, double& dN,
                                           double& dE) const {
    double firstN = 0.0;
    double firstE = 0.0;
    if (!GetGridCorrection(northing, easting, firstN, firstE)) {
        return false;
    }
    return InterpolateGridCorrection(northing - firstN, easting - firstE, dN, dE);
}

bool Egsa87Datum::Transform(double& a, double& b, double& c, TransformDirection direction,
                            std::u16string_view) {
    double x = a;
    double y = b;
    double z = c;
    switch (direction) {
        case GlobalToLocalCartesian:
            if (!ownDatum_.FromGlobalCartesian(x, y, z)) {
                return false;
            }
            break;
        case LocalToGlobalCartesian:
            if (!ownDatum_.ToGlobalCartesian(x, y, z)) {
                return false;
            }
            break;
        case LocalGeodeticToCartesian: {
            if (!gridProjection_ || !correctionProjection_) {
                return false;
            }
            // The lookup point: through the global frame into the reference datum, then onto the
            // grid projection.
            double n1 = a;
            double e1 = b;
            double h1 = c;
            if (!ownDatum_.GeodeticToCartesian(n1, e1, h1) || !ownDatum_.ToGlobalCartesian(n1, e1, h1) ||
                !Egsa87ReferenceDatum().FromGlobalCartesian(n1, e1, h1) ||
                !Egsa87ReferenceDatum().CartesianToGeodetic(n1, e1, h1) ||
                !gridProjection_->GeodeticToGrid(n1, e1)) {
                return false;
            }
            double dN = 0.0;
            double dE = 0.0;
            if (!GetInverseGridCorrection(n1, e1, dN, dE) || !correctionProjection_->GeodeticToGrid(x, y)) {
                return false;
            }
            x -= dN;
            y -= dE;
            if (!correctionProjection_->GridToGeodetic(x, y) || !ownDatum_.GeodeticToCartesian(x, y, z)) {
                return false;
            }
            break;
        }
        case LocalCartesianToGeodetic: {
            if (!gridProjection_ || !correctionProjection_) {
                return false;
            }
            // The lookup point: the global position on the own ellipsoid, on the grid projection.
            double n1 = a;
            double e1 = b;
            double h1 = c;
            if (!ownDatum_.ToGlobalCartesian(n1, e1, h1) || !ownDatum_.CartesianToGeodetic(n1, e1, h1) ||
                !gridProjection_->GeodeticToGrid(n1, e1)) {
                return false;
            }
            double dN = 0.0;
            double dE = 0.0;
            if (!GetGridCorrection(n1, e1, dN, dE) || !ownDatum_.CartesianToGeodetic(x, y, z) ||
                !correctionProjection_->GeodeticToGrid(x, y)) {
                return false;
            }
            x = dN + x;
            y = dE + y;
            if (!correctionProjection_->GridToGeodetic(x, y)) {
                return false;
            }
            break;
        }
        default:
            return false;
    }
    a = x;
    b = y;
    c = z;
    return true;
}

}  // namespace datumshift
