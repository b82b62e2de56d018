// The NADCON datums: area selection, bilinear shift, inverse iteration, heights.
#include "datums/nadcon/nadcon_datum.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/datum_registry.h"
#include "datums/common/description.h"
#include "datums/common/geodetic_position.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "geodesy/vector3.h"
#include "os/data_folder.h"
#include "os/files.h"
#include "os/mapped_file.h"
#include "os/strings.h"

namespace datumshift {

namespace {

// Fractional grid positions beyond this cannot be turned into a cell index.
constexpr double kIndexLimit = 2147483647.0;
// Convergence of the inverse iteration, degrees.
constexpr double kInverseTolerance = 1e-9;
constexpr int kInverseMaxPass = 15;
// A shift may exceed the largest node magnitude of its file by this share and this many
// arc-seconds: the rounding of the single-precision differences, and the extrapolation of a
// smooth grid just outside its area, stay far below; a far extrapolation does not.
constexpr double kShiftLimitShare = 0.01;
constexpr double kShiftLimitFloor = 0.001;

}  // namespace

NadconDatum::NadconDatum(std::u16string name, NadconAreaTable& areas,
                         const GeodeticDatum& nad27Shift, const GeodeticDatum& ak27Shift,
                         const GeodeticDatum& prvi27Shift, const NadconGridFiles& files)
    : LocalDatum(std::move(name)),
      areas_(areas),
      nad27Shift_(nad27Shift),
      ak27Shift_(ak27Shift),
      prvi27Shift_(prvi27Shift),
      files_(files),
      shiftDatum_(&nad27Shift) {
    std::string why;
    const DatumStatus status = LoadAreas(why);
    SetStatus(status, std::move(why));
    RegisterDatum(this);
}

NadconDatum::~NadconDatum() = default;

// Hands back the status without storing it and drops the explanation; the constructor calls
// LoadAreas directly because it needs both for SetStatus.
DatumStatus NadconDatum::Initialize(const char16_t*) {
    std::string why;
    return LoadAreas(why);
}

DatumStatus NadconDatum::LoadAreas(std::string& why) {
    const std::u16string folder = Concat(GetDataFolder(), u"/NADCONdata/");
    std::size_t count = 0;
    std::string absent;   // files that do not exist
    std::string refused;  // files that exist but were not taken, and why
    // Areas left out because what their files hold was refused, and the others left out although
    // a file of theirs is there (one that cannot be opened, a pair without its .los).
    std::size_t damaged = 0;
    std::size_t otherwiseLeftOut = 0;
    const auto note = [](std::string& list, const std::string& item, const char* separator) {
        list += list.empty() ? "" : separator;
        list += item;
    };
    for (const NadconAreaName& names : kNadconAreaNames) {
        std::u16string basePath = Concat(folder, names.fileBaseName);
        const std::string base = ToUtf8(names.fileBaseName);
        NadconHeader las;
        NadconHeader los;
        std::string problem;
        std::u16string path = Concat(basePath, u".las");
        bool read = ReadNadconHeaderFile(files_, path, las, &problem);
        std::string file = base + ".las";
        const bool lasRead = read;
        if (read) {
            path = Concat(basePath, u".los");
            read = ReadNadconHeaderFile(files_, path, los, &problem);
            file = base + ".los";
        }
        if (!read) {
            if (files_.Exists(path)) {
                note(refused, file + ": " + problem, "; ");
                // Opened again only to tell damage from a file that cannot be read at all.
                if (files_.Open(path).IsOpen()) {
                    ++damaged;
                } else {
                    ++otherwiseLeftOut;
                }
            } else {
                note(absent, file, ", ");
                if (lasRead) {
                    ++otherwiseLeftOut;  // the .las is there, its .los is not
                }
            }
            continue;
        }
        if (las.rows != los.rows || las.columns != los.columns || las.dy != los.dy ||
            las.dx != los.dx || las.ymin != los.ymin || las.latExtent != los.latExtent ||
            las.xmin != los.xmin || las.lonExtent != los.lonExtent) {
            note(refused, base + ".las and " + base + ".los: the headers describe different grids", "; ");
            ++damaged;
            continue;
        }
        NadconArea& area = areas_[count++];
        area.rectangle = GeoRectangle(las.ymin * kRadiansPerDegree, las.latExtent * kRadiansPerDegree,
                                      las.xmin * kRadiansPerDegree, las.lonExtent * kRadiansPerDegree);
        area.basePath = std::move(basePath);
        area.displayName = names.displayName;
        area.rows = las.rows;
        area.columns = las.columns;
        area.rowSpacing = las.dy * kRadiansPerDegree;
        area.columnSpacing = las.dx * kRadiansPerDegree;
        area.recordLength = (las.columns + 1) * 4;
    }
    // Areas without files are usual (a folder holds the areas its users need); refused files are
    // worth a sentence even when other areas loaded.
    if (count == 0) {
        why = "no area loaded from " + ToUtf8(GetDataFile());
        if (!absent.empty()) {
            why += "; missing: " + absent;
        }
        if (!refused.empty()) {
            why += "; refused: " + refused;
        }
        // Every area whose files are there was refused for what they hold: the data is there but
        // damaged, not missing.
        return damaged > 0 && otherwiseLeftOut == 0 ? DATUM_E_DATA_INVALID : DATUM_E_DATA_MISSING;
    }
    if (!refused.empty()) {
        why = "refused in " + ToUtf8(GetDataFile()) + ": " + refused;
    }
    areaCount_ = count;
    if (Name() == u"AK27") {
        shiftDatum_ = &ak27Shift_;
    } else if (Name() == u"PRVI27") {
        shiftDatum_ = &prvi27Shift_;
    } else {
        shiftDatum_ = &nad27Shift_;
    }
    return DATUM_OK;
}

DatumDescription NadconDatum::Describe() const {
    DatumDescription d;
    d.family = "NADCON: latitude/longitude shift grids per area, three-parameter height datum";
    const Vector3& t = shiftDatum_->Translation();
    AddValues(d, "height datum translation (local to global)", {t.x, t.y, t.z}, "m");
    if (Status() == DATUM_OK) {
        for (std::size_t i = 0; i < areaCount_ && i < areas_.size(); ++i) {
            const NadconArea& a = areas_[i];
            // The table keeps a south-west corner and extents, while the description wants edges
            // in the order south, north, west, east: a south of 20° with an extent of 30° is
            // listed as 20 and 50.
            d.areas.push_back({ToUtf8(a.displayName), a.South() * kDegreesPerRadian,
                               (a.South() + a.LatitudeExtent()) * kDegreesPerRadian, a.West() * kDegreesPerRadian,
                               (a.West() + a.LongitudeExtent()) * kDegreesPerRadian});
        }
    }
    AddEllipsoid(d, "local", Grs1980Ellipsoid());
    AddEllipsoid(d, "height", *shiftDatum_);
    return d;
}

// Names a folder rather than a file, since an area needs two files; LoadAreas quotes it in its
// messages.
std::u16string NadconDatum::GetDataFile() const { return Concat(GetDataFolder(), u"/NADCONdata"); }

std::unique_ptr<NadconDatum::AreaGrids> NadconDatum::MapArea(std::size_t index) const {
    const NadconArea& area = areas_[index];
    auto grids = std::make_unique<AreaGrids>();
    grids->shape.south = area.South();
    grids->shape.west = area.West();
    grids->shape.rowSpacing = area.rowSpacing;
    grids->shape.columnSpacing = area.columnSpacing;
    grids->shape.rows = area.rows;
    grids->shape.columns = area.columns;
    grids->shape.recordLength = area.recordLength;
    grids->longitude = files_.Open(Concat(area.basePath, u".los"));
    grids->latitude = files_.Open(Concat(area.basePath, u".las"));
    // The files are opened again long after they were checked at load time: one that has become
    // too short for the area's records or holds a node value no datum shift can be (replaced
    // since, say), or a grid without a single cell, is never read.
    const GridShape& shape = grids->shape;
    NadconHeader layout;
    layout.columns = shape.columns;
    layout.rows = shape.rows;
    const auto usable = [&shape, &layout](const MappedFile& grid, double& limit) {
        double largest = 0.0;
        if (!grid.IsOpen() || shape.rows < 2 || shape.columns < 2 ||
            static_cast<std::uint64_t>(grid.Length()) < NadconRequiredLength(shape.columns, shape.rows) ||
            !CheckNadconValues(grid.Data(), grid.Length(), layout, nullptr, &largest)) {
            return false;
        }
        limit = largest * (1.0 + kShiftLimitShare) + kShiftLimitFloor;
        return true;
    };
    grids->usable = usable(grids->longitude, grids->longitudeLimit) && usable(grids->latitude, grids->latitudeLimit);
    return grids;
}

// Finds the area by a linear search, then tries to read its published grids under a pass alone;
// only when nothing is published does it take the lock and map them. The pass is handed to the
// caller, who must keep it for as long as the returned grids are read.
const NadconDatum::AreaGrids* NadconDatum::UseArea(double lat, double lon,
                                                   std::optional<ReaderGate::Pass>& pass) {
    // kNadconAreaCount is one past the last slot and stands for "no area", here and in
    // SelectedArea.
    std::size_t found = kNadconAreaCount;
    for (std::size_t i = 0; i < areaCount_; ++i) {
        if (areas_[i].rectangle.ContainsPoint(lat, lon, 0)) {
            found = i;
            break;
        }
    }
    // Written only when it changes, so that calls in one area write nothing shared.
    if (selected_.load(std::memory_order_relaxed) != found) {
        selected_.store(found, std::memory_order_relaxed);
    }
    if (found == kNadconAreaCount) {
        // No pass has been taken yet at this point. ReleaseAreas waits for readers to finish, so a
        // caller holding a pass would wait for itself.
        ReleaseAreas();
        return nullptr;
    }
    // The pass must come before the pointer is loaded. ReleaseAreas clears the pointers first and
    // then waits for passes, so a reader sees either null or grids that stay mapped until its pass
    // ends.
    pass.emplace(gate_);
    const AreaGrids* grids = mapped_[found].load();
    if (grids == nullptr) {
        // Given up before the lock is requested: a thread in ReleaseAreas holds changes_ while it
        // waits for readers, and with this pass still held the two would wait for each other.
        pass.reset();
        const std::lock_guard<std::mutex> lock(changes_);
        // Another thread may have mapped the area between the load above and the lock, so the
        // owner is checked again to map it only once.
        if (owned_[found] == nullptr) {
            owned_[found] = MapArea(found);
            // Published after MapArea has finished, so readers without the lock never see a
            // half-filled object.
            mapped_[found].store(owned_[found].get());
        }
        grids = owned_[found].get();
        // Taken under the lock: ReleaseAreas cannot let these files go before the pass ends.
        pass.emplace(gate_);
    }
    return grids->usable ? grids : nullptr;
}

void NadconDatum::ReleaseAreas() {
    // Checked without the lock, so that a run of points outside every area does not queue for it
    // when nothing is mapped.
    if (std::none_of(mapped_.begin(), mapped_.end(),
                     [](const std::atomic<const AreaGrids*>& m) { return m.load() != nullptr; })) {
        return;
    }
    // Declared before the lock guard and so destroyed after it: the files are unmapped once the
    // readers are gone and the lock is free again.
    std::array<std::unique_ptr<AreaGrids>, kNadconAreaCount> released;
    const std::lock_guard<std::mutex> lock(changes_);
    for (std::size_t i = 0; i < kNadconAreaCount; ++i) {
        // Clearing the pointer before the wait sends new readers to the locked path in UseArea, so
        // only those already holding a pass can still be using the old grids.
        mapped_[i].store(nullptr);
        released[i] = std::move(owned_[i]);
    }
    gate_.WaitForReaders();
}

// The pass ends on return, so the files may be let go again before the next call; ForwardShift and
// InverseShift therefore select the area themselves.
bool NadconDatum::SelectArea(double lat, double lon) {
    std::optional<ReaderGate::Pass> pass;
    return UseArea(lat, lon, pass) != nullptr;
}

bool NadconDatum::HoldsShift(const AreaGrids& area, double lat, double lon, double dLat, double dLon) {
    // Written so that a NaN fails.
    if (!(std::fabs(dLat) <= area.latitudeLimit) || !(std::fabs(dLon) <= area.longitudeLimit)) {
        return false;
    }
    const GridShape& shape = area.shape;
    const double latMargin = area.latitudeLimit * kRadiansPerArcSecond;
    const double lonMargin = area.longitudeLimit * kRadiansPerArcSecond;
    const double north = shape.south + (shape.rows - 1) * shape.rowSpacing;
    const double east = shape.west + (shape.columns - 1) * shape.columnSpacing;
    return lat >= shape.south - latMargin && lat <= north + latMargin && lon >= shape.west - lonMargin &&
           lon <= east + lonMargin;
}

bool NadconDatum::InterpolateShift(const AreaGrids& area, const MappedFile& grid, double lat,
                                   double lon, double& shift) {
    const GridShape& shape = area.shape;
    const double x = (lon - shape.west) / shape.columnSpacing;
    const double y = (lat - shape.south) / shape.rowSpacing;
    // Written as negated comparisons so that NaN fails as well. Converting NaN or a value beyond
    // the range of int32 to an integer is undefined behaviour.
    if (!(std::fabs(x) < kIndexLimit) || !(std::fabs(y) < kIndexLimit)) {
        return false;
    }
    // The cell is limited to the grid: a point on the north or east edge uses the last cell, and
    // an estimate of the inverse iteration outside the area extrapolates from the nearest cell.
    std::int32_t c = static_cast<std::int32_t>(x);
    std::int32_t r = static_cast<std::int32_t>(y);
    // With 5 columns, x = 4.0 on the east edge gives c = 4, which is limited to 3; dx is then 1.0
    // and the result comes from the last column. Without the limit, column c + 1 would lie outside
    // the grid.
    if (c > shape.columns - 2) {
        c = shape.columns - 2;
    } else if (c < 0) {
        c = 0;
    }
    if (r > shape.rows - 2) {
        r = shape.rows - 2;
    } else if (r < 0) {
        r = 0;
    }
    const unsigned char* data = grid.Data();
    const float f00 = ReadNadconValue(data, shape.recordLength, r, c);
    const float f01 = ReadNadconValue(data, shape.recordLength, r, c + 1);
    const float f10 = ReadNadconValue(data, shape.recordLength, r + 1, c);
    const float f11 = ReadNadconValue(data, shape.recordLength, r + 1, c + 1);
    // The fractions are not limited as the cell is: they run from 0 to 1 inside the grid and go
    // beyond that outside it, which is what extrapolates. With 5 columns, x = 4.2 gives c = 3 and
    // dx = 1.2.
    const double dx = x - c;
    const double dy = y - r;
    // For f00 = 1, f01 = 2, f10 = 3 and f11 = 5 this gives d = 1, e = 2 and g = 1; in the middle
    // of the cell the shift is 0.25 + 1 + 0.5 + 1 = 2.75, the mean of the corners. The differences
    // are taken in float and only the products and sums in double.
    const float d = ((f11 - f01) - f10) + f00;
    const float e = f10 - f00;
    const float g = f01 - f00;
    shift = ((static_cast<double>(d) * dy * dx + static_cast<double>(e) * dy) +
             static_cast<double>(g) * dx) +
            static_cast<double>(f00);
    return true;
}

bool NadconDatum::ForwardShift(double& lat, double& lon) {
    std::optional<ReaderGate::Pass> pass;
    const AreaGrids* area = UseArea(lat, lon, pass);
    if (area == nullptr) {
        return false;
    }
    double dLon = 0.0;
    double dLat = 0.0;
    if (!InterpolateShift(*area, area->longitude, lat, lon, dLon) ||
        !InterpolateShift(*area, area->latitude, lat, lon, dLat) || !HoldsShift(*area, lat, lon, dLat, dLon)) {
        return false;
    }
    lat = dLat * kRadiansPerArcSecond + lat;
    lon = lon - dLon * kRadiansPerArcSecond;
    return true;
}

bool NadconDatum::InverseShift(double& lat, double& lon) {
    std::optional<ReaderGate::Pass> pass;
    const AreaGrids* area = UseArea(lat, lon, pass);
    if (area == nullptr) {
        return false;
    }
    const double lat0 = lat * kDegreesPerRadian;
    const double lon0 = lon * kDegreesPerRadian;
    double latE = lat;
    double lonE = lon;
    double latRes = 2147483647.0;
    double lonRes = 2147483647.0;
    for (int pass = 0;; ++pass) {
        if (std::fabs(latRes) <= kInverseTolerance && std::fabs(lonRes) <= kInverseTolerance) {
            // The shift the answer applies, measured as the move from the NAD 83 point: an
            // iteration can settle far outside the area on a shift extrapolated beyond any node.
            if (!HoldsShift(*area, latE, lonE, (lat - latE) / kRadiansPerArcSecond,
                            (lonE - lon) / kRadiansPerArcSecond)) {
                return false;
            }
            lat = latE;
            lon = lonE;
            return true;
        }
        if (pass > kInverseMaxPass) {
            return false;
        }
        double dLat = 0.0;
        double dLon = 0.0;
        if (!InterpolateShift(*area, area->latitude, latE, lonE, dLat) ||
            !InterpolateShift(*area, area->longitude, latE, lonE, dLon)) {
            return false;
        }
        lonRes = lon0 - (lonE - dLon * kRadiansPerArcSecond) * kDegreesPerRadian;
        latRes = lat0 - (dLat * kRadiansPerArcSecond + latE) * kDegreesPerRadian;
        if (pass == 0) {
            if (std::fabs(lonRes) > kInverseTolerance) {
                lonE = (lon0 + dLon * kDegreesPerArcSecond) * kRadiansPerDegree;
            }
            if (std::fabs(latRes) > kInverseTolerance) {
                latE = (lat0 - dLat * kDegreesPerArcSecond) * kRadiansPerDegree;
            }
        } else {
            if (std::fabs(lonRes) > kInverseTolerance) {
                lonE = lonRes * kRadiansPerDegree + lonE;
            }
            if (std::fabs(latRes) > kInverseTolerance) {
                latE = latRes * kRadiansPerDegree + latE;
            }
        }
    }
}

LocalDatum::GeodeticShift NadconDatum::ShiftsGeodetic(bool) const {
    const GeodeticDatum& global = GlobalFrameDatum();
    const bool unshifted =
        global.Translation() == Vector3() && global.Rotation() == Vector3() && global.Scale() == 0.0;
    return unshifted ? GeodeticShift::kHeightConverted : GeodeticShift::kNone;
}

bool NadconDatum::ShiftGeodetic(double& latitude, double& longitude, double& height, bool toLocal,
                                DataFileView) {
    if (Status() != DATUM_OK || ShiftsGeodetic(toLocal) == GeodeticShift::kNone) {
        return false;
    }
    const GeodeticDatum& global = GlobalFrameDatum();
    double lat = latitude;
    double lon = longitude;
    double x = latitude;
    double y = longitude;
    double z = height;
    if (toLocal) {
        // Direction 3's height, from the global point, and its inverse shift.
        if (!global.GeodeticToCartesian(x, y, z) || !shiftDatum_->FromGlobalCartesian(x, y, z) ||
            !shiftDatum_->CartesianToGeodetic(x, y, z) || !InverseShift(lat, lon)) {
            return false;
        }
    } else {
        // Direction 2's height and its forward shift.
        if (!shiftDatum_->GeodeticToCartesian(x, y, z) || !shiftDatum_->ToGlobalCartesian(x, y, z) ||
            !global.CartesianToGeodetic(x, y, z) || !ForwardShift(lat, lon)) {
            return false;
        }
    }
    if (!IsGeodeticPosition(lat, lon, z)) {
        return false;
    }
    latitude = lat;
    longitude = lon;
    height = z;
    return true;
}

bool NadconDatum::Transform(double& a, double& b, double& c, TransformDirection direction,
                            DataFileView) {
    if (Status() != DATUM_OK) {
        return false;
    }
    const GeodeticDatum& global = GlobalFrameDatum();
    switch (direction) {
        // The two Cartesian cases apply no grid shift: local Cartesian coordinates already refer
        // to the shifted latitude and longitude, because the grids are applied in the geodetic
        // cases below.
        case GlobalToLocalCartesian:
            return global.FromGlobalCartesian(a, b, c);
        case LocalToGlobalCartesian:
            return global.ToGlobalCartesian(a, b, c);
        case LocalGeodeticToCartesian: {
            // The height through the three-parameter datum, then the NADCON shift.
            double x = a;
            double y = b;
            double z = c;
            if (!shiftDatum_->GeodeticToCartesian(x, y, z) || !shiftDatum_->ToGlobalCartesian(x, y, z) ||
                !global.FromGlobalCartesian(x, y, z) || !global.CartesianToGeodetic(x, y, z)) {
                return false;
            }
            c = z;
            if (!ForwardShift(a, b)) {
                return false;
            }
            return global.GeodeticToCartesian(a, b, c);
        }
        case LocalCartesianToGeodetic: {
            // CartesianToGeodetic overwrites its arguments, so the Cartesian input is saved for
            // the separate height chain.
            double x = a;
            double y = b;
            double z = c;
            if (!global.CartesianToGeodetic(a, b, c)) {
                return false;
            }
            if (!global.ToGlobalCartesian(x, y, z) || !shiftDatum_->FromGlobalCartesian(x, y, z) ||
                !shiftDatum_->CartesianToGeodetic(x, y, z)) {
                return false;
            }
            // The height comes from the three-parameter datum, while a and b still hold the global
            // latitude and longitude that InverseShift starts from.
            c = z;
            return InverseShift(a, b) && IsGeodeticPosition(a, b, c);
        }
    }
    // Reached only for a direction that is none of the four cases.
    return false;
}

}  // namespace datumshift
