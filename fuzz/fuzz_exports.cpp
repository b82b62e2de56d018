// The eight exported functions, as a host calls them: a sequence of calls chosen by the input, with
// datum names from the catalogue or arbitrary bytes, data files that are real grids, the fuzz
// input's own bytes written as a file, folders, missing paths or arbitrary bytes, and coordinates
// near the datums' areas or arbitrary doubles.
//
// The base folder is made before the library's datums are built at start-up (they read their
// files then): a constructor that runs ahead of the ordinary static constructors points
// DATUMSHIFT_BASE_DIR at a temporary folder whose datums/ holds proj-data's BETA2007 grid as
// DHDN90's and NTV2_USER's file. Datums are created only under a few fixed names (user tables),
// so that the registry stays small over millions of inputs.
//
// Invariants (the header's promises): `reserved` receives 0; a failed transformation leaves the
// coordinates unchanged to the bit, a successful one gives finite values and latitudes within
// ±90°; ellipsoids handed out are finite and positive; a datum found valid has a known status;
// IsDatumGeoidal is 0.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "datumshift/datumshift.h"
#include "fuzz_checks.h"

namespace api = datumshift_api;
using datumshift::fuzz::Check;

namespace {

// Plain arrays: set before the ordinary static constructors run, they must have none of their own.
char g_base[64];    // the base folder, removed at exit
char g_input[128];  // the file the input may write

__attribute__((constructor(101))) void MakeBaseFolder() {
    std::snprintf(g_base, sizeof g_base, "/tmp/datumshift-fuzz-exports-XXXXXX");
    if (::mkdtemp(g_base) == nullptr) {
        std::abort();
    }
    const std::filesystem::path datums = std::filesystem::path(g_base) / "datums";
    std::error_code ec;
    std::filesystem::create_directories(datums / "user", ec);
    const std::filesystem::path beta = std::filesystem::path(DATUMSHIFT_PROJ_DATA_DIR) / "BETA2007.gsb";
    std::filesystem::create_symlink(beta, datums / "DHDN90.gsb", ec);
    std::filesystem::create_symlink(beta, datums / "NTV2_USER.gsb", ec);
    std::snprintf(g_input, sizeof g_input, "%s/datums/user/input.gsb", g_base);
    ::setenv("DATUMSHIFT_BASE_DIR", g_base, 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_base, ignored);
    });
}

const char* const kNames[] = {
    "Amersfoort2004", "Amersfoort2008", "Soldner Netz88", "S_JTSK", "S_JTSK05", "SJTSK_SK",
    "Germany MV S42_83 (3)", "Germany MV RD_83", "EGSA87", "Ireland1965", "BT68(SABAH)", "BT68(SARAWAK)",
    "MRT48", "GDM2009", "GDM2006", "NZGD49", "PL_ETRF2000", "NTFgrille", "NAD27", "AK27", "PRVI27",
    "GDA94(2020)_CON_DIST", "GDA94(2020)_CON", "GDA94(2020)_CON_CHRI", "GDA94(2020)_CON_COCO",
    "NAD27(CSRS)", "NAD83(CSRS)", "ATS77(CSRS)", "DHDN90", "NTV2D73", "NTV2DLx", "NTV2_USER",
    "NTV2SPAIN", "NTV2BALE", "TH_PD83", "SA_S4283", "HS2TN15", "HS2TN02", "RDNAP2018", "RDCON2018",
    "dhdn90", "ntv2_user", "", "NO SUCH DATUM",
};
// The only names under which the input may create datums.
const char* const kUserNames[] = {"USER0", "user1", "USER2", "NTV2_USER", "DHDN90"};
// Where the datums' areas lie (degrees): points in them reach the grids.
const double kPlaces[][2] = {{52.1, 5.4},   {50.5, 10.2},  {52.5, 13.4},  {49.8, 15.5},  {38.0, 23.7},
                             {53.3, -7.9},  {3.1, 101.7},  {5.4, 117.0},  {-41.3, 174.8}, {52.2, 19.1},
                             {47.0, 2.4},   {39.0, -98.0}, {61.2, -149.9}, {-33.9, 151.2}, {40.4, -3.7},
                             {13.7, 100.5}, {21.3, -157.8}, {53.7, 11.6}, {90.0, 0.0},    {-90.0, 180.0}};

// Reads the input in order; zeros once it runs out.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Done() const { return pos_ >= size_; }
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Up to `most` (at most 255) bytes, as many as the next byte says.
    std::string Bytes(std::size_t most) { return Take(Byte() % (most + 1)); }
    // The next `count` bytes, or as many as are left.
    std::string Take(std::size_t count) {
        const std::size_t n = std::min(count, size_ - std::min(pos_, size_));
        std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return s;
    }
    double Raw() {
        double d = 0.0;
        for (int i = 0; i < 8; ++i) {
            reinterpret_cast<unsigned char*>(&d)[i] = Byte();
        }
        return d;
    }
    // A datum name: from the catalogue mostly, sometimes arbitrary bytes.
    std::string Name() {
        const std::uint8_t b = Byte();
        if (b < 0xF0) {
            return kNames[b % std::size(kNames)];
        }
        return Bytes(24);
    }
    std::string UserName() { return kUserNames[Byte() % std::size(kUserNames)]; }
    // A data file, or null for `nullptr`.
    std::string File(bool& null) {
        null = false;
        const std::string proj = DATUMSHIFT_PROJ_DATA_DIR;
        switch (Byte() % 10) {
            case 0: null = true; return {};
            case 1: return {};
            case 2: return proj + "/BETA2007.gsb";
            case 3: return proj + "/ntf_r93.gsb";
            case 4: return proj + "/nzgd2kgrid0005.gsb";
            case 5: return g_input;
            case 6: return std::string(g_base) + "/datums";
            case 7: return std::string(g_base) + "/datums/absent.gsb";
            case 8: return proj + "/CHENYX06_etrs.gsb";
            default: return Bytes(32);
        }
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void Transform(Input& in) {
    const std::string name = in.Name();
    const int direction = static_cast<int>(in.Byte() % 6) - 1;
    bool nullFile = false;
    const std::string file = in.File(nullFile);
    double p[3];
    const std::uint8_t how = in.Byte();
    if (how & 0x80) {
        p[0] = in.Raw(), p[1] = in.Raw(), p[2] = in.Raw();
    } else {
        constexpr double kRad = 0.017453292519943295;
        const auto& place = kPlaces[how % std::size(kPlaces)];
        const double lat = (place[0] + (static_cast<std::int8_t>(in.Byte()) / 256.0)) * kRad;
        const double lon = (place[1] + (static_cast<std::int8_t>(in.Byte()) / 256.0)) * kRad;
        const double h = static_cast<std::int8_t>(in.Byte()) * 10.0;
        if (direction == api::LocalGeodeticToCartesian) {
            p[0] = lat, p[1] = lon, p[2] = h;
        } else {
            const double r = 6378137.0 + h;
            p[0] = r * std::cos(lat) * std::cos(lon);
            p[1] = r * std::cos(lat) * std::sin(lon);
            p[2] = (6356752.314 + h) * std::sin(lat);
        }
    }
    double q[3] = {p[0], p[1], p[2]};
    std::int32_t reserved = 99;
    const bool withReserved = (how & 0x40) == 0;
    const std::int32_t ok = TransformDatum(name.c_str(), direction, &q[0], &q[1], &q[2],
                                           nullFile ? nullptr : file.c_str(), withReserved ? &reserved : nullptr);
    Check(!withReserved || reserved == 0, "TransformDatum: reserved is not 0", reserved);
    Check(ok == 0 || ok == 1, "TransformDatum: a result other than 0 or 1", ok);
    if (!ok) {
        Check(SameBits(q[0], p[0]) && SameBits(q[1], p[1]) && SameBits(q[2], p[2]),
              "TransformDatum: a failure changed the coordinates", q[0], q[1], q[2]);
    } else if (direction == api::LocalCartesianToGeodetic) {
        datumshift::fuzz::CheckGeodetic(q[0], q[1], q[2], "TransformDatum: Cartesian to geodetic");
    } else {
        datumshift::fuzz::CheckFinite(q[0], q[1], q[2], "TransformDatum: Cartesian result");
    }
}

void Call(Input& in) {
    bool nullFile = false;
    switch (in.Byte() % 9) {
        case 0:
        case 1:
            Transform(in);
            break;
        case 2: {
            const bool fallback = in.Byte() & 1;
            const std::string name = fallback ? in.UserName() : in.Name();
            const std::string fallbackName = in.UserName();
            const std::string file = in.File(nullFile);
            std::int32_t status = 12345;
            const std::int32_t ok = IsValidDatum(name.c_str(), nullFile ? nullptr : file.c_str(), &status,
                                                 fallback ? fallbackName.c_str() : nullptr);
            Check(!ok || status != api::DATUM_E_UNKNOWN_DATUM, "IsValidDatum: valid but unknown", status);
            Check(status != 12345, "IsValidDatum: no status", status);
            break;
        }
        case 3: {
            std::string path = "unchanged";
            if (GetDatumFile(in.Name().c_str(), path)) {
                Check(!path.empty(), "GetDatumFile: success with an empty path");
            }
            break;
        }
        case 4: {
            const std::string name = in.Name();
            std::string source, target, local;
            (void)GetDatumSourceTargetNames(name.c_str(), in.File(nullFile), source, target, local);
            break;
        }
        case 5: {
            const std::string name = in.Name();
            double e[4] = {-1, -1, -1, -1};
            const bool nulls = in.Byte() & 1;
            if (GetDatumEllipsoids(name.c_str(), in.File(nullFile), &e[0], nulls ? nullptr : &e[1], &e[2], &e[3])) {
                Check(!nulls, "GetDatumEllipsoids: success with a null output");
                datumshift::fuzz::CheckEllipsoid(e[0], e[1], "GetDatumEllipsoids: source");
                datumshift::fuzz::CheckEllipsoid(e[2], e[3], "GetDatumEllipsoids: target");
            }
            break;
        }
        case 6: {
            static const char* const kSides[] = {"ETRS89", "DHDN90", "NTF", "RGF93", "NZGD49", "NZGD2000", ""};
            const std::string name = in.Name();
            const std::uint8_t b = in.Byte();
            const std::string side = b < 0xE0 ? kSides[b % std::size(kSides)] : in.Bytes(12);
            (void)SetDatumSourceName(name.c_str(), (b & 1) && b >= 0xE0 ? nullptr : side.c_str());
            break;
        }
        case 7:
            (void)RegisterUserTableDatum(in.UserName().c_str(), in.File(nullFile));
            break;
        default: {
            Check(IsDatumGeoidal() == 0, "IsDatumGeoidal is not 0");
            // A new file under the input's path, of up to 4 KiB of the input's bytes.
            const std::size_t length = (in.Byte() | (std::size_t{in.Byte()} << 8)) % 4097;
            const std::string bytes = in.Take(length);
            ::unlink(g_input);
            if (FILE* f = std::fopen(g_input, "wb")) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            }
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    for (int calls = 0; calls < 64 && !in.Done(); ++calls) {
        Call(in);
    }
    return 0;
}
