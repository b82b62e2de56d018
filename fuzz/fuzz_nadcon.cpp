// Loads arbitrary bytes as a NADCON .las/.los pair and transforms points in, on the edges of and
// around the area the header describes, in both directions, also after the files have been
// shortened or removed behind the datum's back.
//
// Every success is checked against the invariants of fuzz_checks.h. The datum reads its grid files
// from memory, through a NadconGridFiles that serves the input's images under the paths of the
// data folder (no file is written); fuzz_nadcon_grid reads the same images with the format's
// readers alone.
//
// Input: byte 0 chooses the variant (see fuzz::NadconImages), its bits 1-4 what happens to the
// files around the load.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "datums/nadcon/nadcon_datum.h"
#include "formats/nadcon/nadcon_area.h"
#include "fuzz_checks.h"
#include "fuzz_files.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "input_seed.h"
#include "os/mapped_file.h"
#include "os/strings.h"
#include "nadcon_images.h"

using namespace datumshift;

namespace {

// The grid files of the datum's NADCONdata folder, in memory, by file name: a file is there while
// it is in the table. The datum forms every path in that folder, so only the part after it is
// compared. Blocks handed out stay valid until the file is replaced or removed.
class MemoryGridFiles : public NadconGridFiles {
public:
    explicit MemoryGridFiles(std::size_t folderLength) : folderLength_(folderLength) {}

    MappedFile Open(const std::u16string& path) const override {
        const std::vector<std::uint8_t>* file = Find(path);
        return file == nullptr ? MappedFile() : MappedFile(file->data(), file->size());
    }
    bool Exists(const std::u16string& path) const override { return Find(path) != nullptr; }

    void Write(std::u16string_view name, const std::uint8_t* data, std::size_t size) {
        files_[std::u16string(name)].assign(data, data + size);
    }
    void Remove(std::u16string_view name) { files_.erase(std::u16string(name)); }

private:
    const std::vector<std::uint8_t>* Find(const std::u16string& path) const {
        if (path.size() <= folderLength_) {
            return nullptr;
        }
        const auto it = files_.find(std::u16string_view(path).substr(folderLength_));
        return it == files_.end() ? nullptr : &it->second;
    }

    std::size_t folderLength_;
    std::map<std::u16string, std::vector<std::uint8_t>, std::less<>> files_;
};

// The datums' NADCONdata folder, with a trailing "/": below a temporary data folder that holds
// no file, so that the paths are the ones the datum forms.
const std::u16string& GridFolder() {
    static const std::u16string folder = [] {
        const std::string datums = fuzz::MakeFuzzDataFolder("nadcon");
        return WidenUtf8(datums + "NADCONdata/");
    }();
    return folder;
}

using fuzz::Random;

// The largest node magnitudes of the input's .las and .los (arc-seconds), which bound every shift
// the datum may keep; `known` is false when the images are refused (the datum then has no area).
struct ShiftBound {
    bool known = false;
    double lat = 0.0;
    double lon = 0.0;
};
ShiftBound bound;

ShiftBound BoundOf(const std::vector<std::uint8_t>& las, const std::vector<std::uint8_t>& los) {
    ShiftBound b;
    NadconHeader lasHeader;
    NadconHeader losHeader;
    b.known = ReadNadconHeader(las.data(), las.size(), lasHeader) &&
              CheckNadconValues(las.data(), las.size(), lasHeader, nullptr, &b.lat) &&
              ReadNadconHeader(los.data(), los.size(), losHeader) &&
              CheckNadconValues(los.data(), los.size(), losHeader, nullptr, &b.lon);
    return b;
}

// A success that moved (lat0, lon0) to (lat, lon) moved it by no more than the grid holds.
void CheckMove(double lat0, double lon0, double lat, double lon, const char* what) {
    if (bound.known) {
        fuzz::CheckNadconMove(lat0, lon0, lat, lon, bound.lat, bound.lon, what);
    }
}

// Every direction and both shifts at (lat, lon, h), checking each success.
void TransformPoint(NadconDatum& datum, double lat, double lon, double h) {
    double a = lat, b = lon, c = h;
    if (datum.Transform(a, b, c, LocalGeodeticToCartesian, u"")) {
        fuzz::CheckFinite(a, b, c, "NADCON geodetic to Cartesian");
        if (datum.Transform(a, b, c, LocalCartesianToGeodetic, u"")) {
            fuzz::CheckGeodetic(a, b, c, "NADCON Cartesian to geodetic");
        }
    }
    a = lat, b = lon, c = h;
    if (GlobalFrameDatum().GeodeticToCartesian(a, b, c)) {
        const double global[3] = {a, b, c};
        for (TransformDirection d : {GlobalToLocalCartesian, LocalToGlobalCartesian, LocalCartesianToGeodetic}) {
            a = global[0], b = global[1], c = global[2];
            if (datum.Transform(a, b, c, d, u"")) {
                if (d == LocalCartesianToGeodetic) {
                    fuzz::CheckGeodetic(a, b, c, "NADCON Cartesian to geodetic");
                    // Compared with the global point the Cartesian input stands for (the input
                    // latitude may lie beyond a pole, which the conversion folds back).
                    double lat0 = global[0], lon0 = global[1], h0 = global[2];
                    if (GlobalFrameDatum().CartesianToGeodetic(lat0, lon0, h0)) {
                        CheckMove(lat0, lon0, a, b, "NADCON Cartesian to geodetic moves no further than the grid holds");
                    }
                } else {
                    fuzz::CheckFinite(a, b, c, "NADCON Cartesian shift");
                }
            }
        }
    }
    a = lat, b = lon;
    if (datum.ForwardShift(a, b)) {
        fuzz::CheckShiftedPoint(lat, lon, a, b, "NADCON forward shift");
        CheckMove(lat, lon, a, b, "NADCON forward shift moves no further than the grid holds");
    }
    a = lat, b = lon;
    if (datum.InverseShift(a, b)) {
        fuzz::CheckShiftedPoint(lat, lon, a, b, "NADCON inverse shift");
        CheckMove(lat, lon, a, b, "NADCON inverse shift moves no further than the grid holds");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    MemoryGridFiles files(GridFolder().size());
    const std::uint8_t mode = data[0];
    std::vector<std::uint8_t> lasImage;
    std::vector<std::uint8_t> losImage;
    fuzz::NadconImages(data, size, lasImage, losImage);
    const std::uint8_t* las = lasImage.data();
    const std::size_t lasLength = lasImage.size();
    const std::uint8_t* los = losImage.data();
    const std::size_t losLength = losImage.size();
    // Taken before the first point, so that no point is checked against another input's bound.
    bound = BoundOf(lasImage, losImage);
    files.Write(u"conus.las", las, lasLength);
    files.Write(u"conus.los", los, losLength);
    // A second area with the same grid, so that points move between areas.
    if (mode & 2) {
        files.Write(u"alaska.las", las, lasLength);
        files.Write(u"alaska.los", los, losLength);
    }

    static const Ellipsoid clarke(6378206.4, 294.9786982, 0, Ellipsoid::kInverseFlattening);
    static const GeodeticDatum nad27(clarke, -8.0, 160.0, 176.0, 0.0, 0.0, 0.0, 0.0);
    static const GeodeticDatum ak27(clarke, -5.0, 135.0, 172.0, 0.0, 0.0, 0.0, 0.0);
    static const GeodeticDatum prvi27(clarke, 11.0, 72.0, -101.0, 0.0, 0.0, 0.0, 0.0);
    NadconAreaTable areas;
    NadconDatum datum((mode & 4) ? u"AK27" : u"NAD27", areas, nad27, ak27, prvi27, files);

    // Damage the files after loading: the grids are opened only when a point falls in the area.
    if (mode & 8) {
        const std::size_t cut = lasLength > 0 ? (static_cast<std::size_t>(data[1]) % lasLength) : 0;
        files.Write(u"conus.las", las, cut);
    }
    if (mode & 16) {
        files.Remove(u"conus.los");
    }

    const std::uint64_t seed = fuzz::InputSeed(data, size);
    Random random{seed};

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    TransformPoint(datum, nan, 0.1, 0.0);
    TransformPoint(datum, 0.1, inf, 0.0);
    TransformPoint(datum, 0.1, 1e300, 0.0);

    NadconHeader header;
    if (!ReadNadconHeader(las, lasLength, header)) {
        TransformPoint(datum, random.Between(-1.5, 1.5), random.Between(-3.2, 3.2), 0.0);
        return 0;
    }
    const double south = header.ymin * kRadiansPerDegree;
    const double north = south + header.latExtent * kRadiansPerDegree;
    const double west = header.xmin * kRadiansPerDegree;
    const double east = west + header.lonExtent * kRadiansPerDegree;
    const double dLat = north - south;
    const double dLon = east - west;
    // Corners and edges exactly, then points in and around the area: those in the area first and
    // those outside after them, so that the grids are opened once and let go once (a point in no
    // area lets them go; the next one in the area opens them again, checking every node), then
    // once more for the centre.
    const double corners[][2] = {{south, west}, {south, east}, {north, west}, {north, east}};
    for (const auto& c : corners) {
        TransformPoint(datum, c[0], c[1], 10.0);
    }
    struct Point {
        double lat, lon, h;
    };
    Point points[24];
    for (Point& p : points) {
        const double lat = random.Between(south - 0.1 * dLat, north + 0.1 * dLat);
        const double lon = random.Between(west - 0.1 * dLon, east + 0.1 * dLon);
        switch (random.Next() % 4) {
            case 0:
                p = {north, lon, 0.0};
                break;
            case 1:
                p = {lat, east, 0.0};
                break;
            default:
                p = {lat, lon, random.Between(-100.0, 4000.0)};
                break;
        }
    }
    for (const bool inside : {true, false}) {
        for (const Point& p : points) {
            if ((p.lat >= south && p.lat <= north && p.lon >= west && p.lon <= east) == inside) {
                TransformPoint(datum, p.lat, p.lon, p.h);
            }
        }
    }
    TransformPoint(datum, (south + north) / 2, (west + east) / 2, 0.0);
    return 0;
}
