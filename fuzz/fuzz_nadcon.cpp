// Loads arbitrary bytes as a NADCON .las/.los pair and transforms points in, on the edges of and
// around the area the header describes, in both directions, also after the files have been
// shortened or removed behind the datum's back.
//
// Input: byte 0 chooses the variant. Raw variants: bytes 1-2 split the rest into the .las and .los
// images (unless both files get the same image). Built variants: the following bytes choose a
// small well-formed header and the node values, so that most inputs reach the interpolation.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "datums/nadcon/nadcon_datum.h"
#include "formats/nadcon/nadcon_area.h"
#include "fuzz_files.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"

using namespace datumshift;

namespace {

// A base folder below the temporary folder with datums/NADCONdata, made once per process.
const std::string& GridFolder() {
    static const std::string folder = [] {
        const std::string grids = fuzz::MakeFuzzDataFolder("nadcon") + "NADCONdata";
        if (::mkdir(grids.c_str(), 0700) != 0) {
            std::abort();
        }
        return grids + "/";
    }();
    return folder;
}

using fuzz::WriteFile;

void PutU32(std::vector<std::uint8_t>& b, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
void PutF32(std::vector<std::uint8_t>& b, std::size_t offset, float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    PutU32(b, offset, u);
}

// A grid image from a few parameter bytes and node values from the rest of the input.
std::vector<std::uint8_t> BuildGrid(const std::uint8_t* p, std::size_t n, std::uint8_t variant) {
    auto at = [&](std::size_t i) -> std::uint8_t { return n == 0 ? 0 : p[i % n]; };
    const std::int32_t nc = 1 + at(0) % 48;
    const std::int32_t nr = 1 + at(1) % 48;
    const float dx = 0.05f * static_cast<float>(1 + at(2) % 20);
    const float dy = 0.05f * static_cast<float>(1 + at(3) % 20);
    const float xmin = -180.0f + static_cast<float>(at(4));
    const float ymin = -10.0f + 0.5f * static_cast<float>(at(5));
    const std::size_t record = (static_cast<std::size_t>(nc) + 1) * 4;
    std::vector<std::uint8_t> b(std::max<std::size_t>(record * (static_cast<std::size_t>(nr) + 1), 92), 0);
    std::size_t k = 6;
    for (std::int32_t r = 0; r < nr; ++r) {
        for (std::int32_t c = 0; c < nc; ++c) {
            const std::size_t offset = record * static_cast<std::size_t>(r + 1) + 4 + 4 * static_cast<std::size_t>(c);
            if (variant & 1) {
                PutU32(b, offset, static_cast<std::uint32_t>(at(k)) | (static_cast<std::uint32_t>(at(k + 1)) << 8) |
                                      (static_cast<std::uint32_t>(at(k + 2)) << 16) |
                                      (static_cast<std::uint32_t>(at(k + 3)) << 24));
                k += 4;
            } else {
                PutF32(b, offset, 0.5f * static_cast<float>(static_cast<std::int8_t>(at(k))));
                k += 1;
            }
        }
    }
    PutU32(b, 64, static_cast<std::uint32_t>(nc));
    PutU32(b, 68, static_cast<std::uint32_t>(nr));
    PutF32(b, 76, xmin);
    PutF32(b, 80, dx);
    PutF32(b, 84, ymin);
    PutF32(b, 88, dy);
    // Sometimes a few bytes short of the records.
    if (variant & 2) {
        b.resize(b.size() - std::min<std::size_t>(b.size(), at(6) % 8));
    }
    return b;
}

struct Random {
    std::uint64_t state;
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi).
    double Between(double lo, double hi) {
        return lo + (hi - lo) * static_cast<double>(Next() >> 11) * 0x1.0p-53;
    }
};

void TransformPoint(NadconDatum& datum, double lat, double lon, double h) {
    double a = lat, b = lon, c = h;
    if (datum.Transform(a, b, c, LocalGeodeticToCartesian, u"")) {
        datum.Transform(a, b, c, LocalCartesianToGeodetic, u"");
    }
    a = lat, b = lon, c = h;
    if (GlobalFrameDatum().GeodeticToCartesian(a, b, c)) {
        datum.Transform(a, b, c, LocalCartesianToGeodetic, u"");
    }
    a = lat, b = lon;
    datum.ForwardShift(a, b);
    a = lat, b = lon;
    datum.InverseShift(a, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::string& folder = GridFolder();
    const std::uint8_t mode = data[0];
    const std::uint8_t* body = data + 3;
    const std::size_t length = size - 3;
    std::vector<std::uint8_t> lasImage;
    std::vector<std::uint8_t> losImage;
    if (mode & 32) {
        lasImage = BuildGrid(body, length, data[1]);
        // The .los image: the same header (its values shifted), or one built from other bytes.
        losImage = (data[2] & 1) ? BuildGrid(body + length / 2, length - length / 2, data[2])
                                 : BuildGrid(body, length, static_cast<std::uint8_t>(data[2] & ~2u));
        if ((data[2] & 1) == 0) {
            for (std::size_t i = 92; i < losImage.size(); ++i) {
                losImage[i] = static_cast<std::uint8_t>(losImage[i] ^ data[2]);
            }
        }
    } else if (mode & 1) {
        lasImage.assign(body, body + length);
        losImage = lasImage;
    } else {
        std::size_t split = static_cast<std::size_t>(data[1]) | (static_cast<std::size_t>(data[2]) << 8);
        split = split < length ? split : length;
        lasImage.assign(body, body + split);
        losImage.assign(body + split, body + length);
    }
    const std::uint8_t* las = lasImage.data();
    const std::size_t lasLength = lasImage.size();
    const std::uint8_t* los = losImage.data();
    const std::size_t losLength = losImage.size();
    WriteFile(folder + "conus.las", las, lasLength);
    WriteFile(folder + "conus.los", los, losLength);
    // A second area with the same grid, so that points move between areas.
    if (mode & 2) {
        WriteFile(folder + "alaska.las", las, lasLength);
        WriteFile(folder + "alaska.los", los, losLength);
    } else {
        ::unlink((folder + "alaska.las").c_str());
        ::unlink((folder + "alaska.los").c_str());
    }

    static const Ellipsoid clarke(6378206.4, 294.9786982, 0, Ellipsoid::kInverseFlattening);
    static const GeodeticDatum nad27(clarke, -8.0, 160.0, 176.0, 0.0, 0.0, 0.0, 0.0);
    static const GeodeticDatum ak27(clarke, -5.0, 135.0, 172.0, 0.0, 0.0, 0.0, 0.0);
    static const GeodeticDatum prvi27(clarke, 11.0, 72.0, -101.0, 0.0, 0.0, 0.0, 0.0);
    NadconAreaTable areas;
    NadconDatum datum((mode & 4) ? u"AK27" : u"NAD27", areas, nad27, ak27, prvi27);

    // Damage the files after loading: the grids are mapped only when a point falls in the area.
    if (mode & 8) {
        const std::size_t cut = lasLength > 0 ? (static_cast<std::size_t>(data[1]) % lasLength) : 0;
        WriteFile(folder + "conus.las", las, cut);
    }
    if (mode & 16) {
        ::unlink((folder + "conus.los").c_str());
    }

    std::uint64_t seed = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) {
        seed = (seed ^ data[i]) * 1099511628211ull;
    }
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
