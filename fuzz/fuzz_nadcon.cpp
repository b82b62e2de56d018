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
#include <filesystem>
#include <limits>
#include <map>
#include <string>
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

// The grid files of the data folder's NADCONdata, in memory: a path names a file while it is in
// the map. Blocks handed out stay valid until the file is replaced or removed.
class MemoryGridFiles : public NadconGridFiles {
public:
    MappedFile Open(const std::u16string& path) const override {
        const auto it = files_.find(path);
        return it == files_.end() ? MappedFile() : MappedFile(it->second.data(), it->second.size());
    }
    bool Exists(const std::u16string& path) const override { return files_.count(path) != 0; }

    void Write(const std::u16string& path, const std::uint8_t* data, std::size_t size) {
        files_[path].assign(data, data + size);
    }
    void Remove(const std::u16string& path) { files_.erase(path); }

private:
    std::map<std::u16string, std::vector<std::uint8_t>> files_;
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
                } else {
                    fuzz::CheckFinite(a, b, c, "NADCON Cartesian shift");
                }
            }
        }
    }
    a = lat, b = lon;
    if (datum.ForwardShift(a, b)) {
        fuzz::CheckShiftedPoint(lat, lon, a, b, "NADCON forward shift");
    }
    a = lat, b = lon;
    if (datum.InverseShift(a, b)) {
        fuzz::CheckShiftedPoint(lat, lon, a, b, "NADCON inverse shift");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::u16string& folder = GridFolder();
    MemoryGridFiles files;
    const std::uint8_t mode = data[0];
    std::vector<std::uint8_t> lasImage;
    std::vector<std::uint8_t> losImage;
    fuzz::NadconImages(data, size, lasImage, losImage);
    const std::uint8_t* las = lasImage.data();
    const std::size_t lasLength = lasImage.size();
    const std::uint8_t* los = losImage.data();
    const std::size_t losLength = losImage.size();
    files.Write(folder + u"conus.las", las, lasLength);
    files.Write(folder + u"conus.los", los, losLength);
    // A second area with the same grid, so that points move between areas.
    if (mode & 2) {
        files.Write(folder + u"alaska.las", las, lasLength);
        files.Write(folder + u"alaska.los", los, losLength);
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
        files.Write(folder + u"conus.las", las, cut);
    }
    if (mode & 16) {
        files.Remove(folder + u"conus.los");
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
    // Corners and edges exactly, then points in and around the area.
    const double corners[][2] = {{south, west}, {south, east}, {north, west}, {north, east}};
    for (const auto& c : corners) {
        TransformPoint(datum, c[0], c[1], 10.0);
    }
    for (int i = 0; i < 24; ++i) {
        const double lat = random.Between(south - 0.1 * dLat, north + 0.1 * dLat);
        const double lon = random.Between(west - 0.1 * dLon, east + 0.1 * dLon);
        switch (random.Next() % 4) {
            case 0:
                TransformPoint(datum, north, lon, 0.0);
                break;
            case 1:
                TransformPoint(datum, lat, east, 0.0);
                break;
            default:
                TransformPoint(datum, lat, lon, random.Between(-100.0, 4000.0));
                break;
        }
    }
    return 0;
}
