// Opens arbitrary bytes as a grid-definition container, reads every key it offers in every way,
// describes it as `dff dump` does, and loads one container family from the same bytes, then
// transforms a few points with the datum, asserting the invariants of fuzz_checks.h on every
// success. Everything happens in memory: the families open their containers through
// OpenDatumContainer, which a container source set here serves from the input (the data folder
// holds only placeholder files, for the families that test that their file exists).
//
// Input: byte 0 chooses the family (modulo the number of families), so that each family's schema
// is mutated on its own corpus entries; the rest is the container.
//
// A family joins by adding its file to container_families.h, its loader (a function that
// constructs the datum and exercises it) to kFamilies and an example to the seed writer.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/local_datum.h"
#include "datums/dff_grid/egsa87_datum.h"
#include "datums/dff_grid/grid_correction_datum.h"
#include "datums/dff_grid/ntf_grid_datum.h"
#include "datums/dff_grid/nzgd49_datum.h"
#include "datums/dff_grid/pl_etrf2000_datum.h"
#include "datums/dff_grid/rdnap2018_datum.h"
#include "datums/ntv2/sa_s4283_datum.h"
#include "datums/ntv2/th_pd83_datum.h"
#include "dff/container_dump.h"
#include "formats/dff/grid_definition.h"
#include "formats/dff/keyed_container.h"
#include "container_families.h"
#include "fuzz_checks.h"
#include "geodesy/grid_cell.h"
#include "os/strings.h"

using namespace datumshift;

namespace {

std::filesystem::path g_base;   // the temporary base folder, removed at exit
std::u16string g_folder;        // its data folder, as the datums name it, with a trailing "/"
std::span<const unsigned char> g_container;  // the input's container, while one is loaded

// Every container in the data folder is the input's, in memory.
std::unique_ptr<KeyedContainer> InputContainer(const std::u16string& path) {
    if (path.compare(0, g_folder.size(), g_folder) != 0) {
        return nullptr;
    }
    return std::make_unique<KeyedContainer>(g_container.data(), g_container.size());
}

// One transformation, its success checked: Cartesian results finite, geodetic ones in range.
void TransformChecked(LocalDatum& datum, double a, double b, double c, int direction) {
    if (!datum.Transform(a, b, c, static_cast<TransformDirection>(direction), std::u16string_view())) {
        return;
    }
    if (direction == LocalCartesianToGeodetic) {
        fuzz::CheckGeodetic(a, b, c, "container datum: Cartesian to geodetic");
    } else {
        fuzz::CheckFinite(a, b, c, "container datum: Cartesian result");
    }
}

// Runs every direction on a few points of the grid (corners, centre, outside) and on odd values.
void Exercise(LocalDatum& datum, const GridDefinition& grid) {
    constexpr double kRad = 0.017453292519943295;
    const double points[][2] = {
        {grid.south, grid.west},
        {grid.north, grid.east},
        {(grid.south + grid.north) / 2, (grid.west + grid.east) / 2},
        {grid.south + grid.latStep * 0.5, grid.west + grid.lonStep * 1.5},
        {grid.north + 1.0, grid.west - 1.0},
        {NAN, 0.0},
        {1e300, -1e300},
    };
    for (const auto& p : points) {
        for (int direction = -1; direction <= 4; ++direction) {
            double a = p[0] * kRad;
            double b = p[1] * kRad;
            double c = 10.0;
            if (direction == 0 || direction == 1 || direction == 3) {
                // A Cartesian point near the surface in the same direction.
                a = 6378137.0 * std::cos(p[0] * kRad) * std::cos(p[1] * kRad);
                b = 6378137.0 * std::cos(p[0] * kRad) * std::sin(p[1] * kRad);
                c = 6356752.0 * std::sin(p[0] * kRad);
            }
            TransformChecked(datum, a, b, c, direction);
        }
    }
    (void)datum.GetDataFile();
}

// EGSA87's grid lies on a projection: its corrections at grid points (corners, centre, beyond the
// bounds, odd values), then every direction at the geodetic positions of those points.
void ExerciseEgsa87(Egsa87Datum& datum) {
    const GridDefinition& g = datum.Grid();
    const double points[][2] = {
        {g.south, g.west},
        {g.north, g.east},
        {(g.south + g.north) / 2, (g.west + g.east) / 2},
        {g.south + g.latStep * 0.5, g.west + g.lonStep * 1.5},
        {g.north + g.latStep, g.west - g.lonStep},
        {NAN, 0.0},
        {1e300, -1e300},
    };
    for (const auto& p : points) {
        double dN = 0.0;
        double dE = 0.0;
        if (datum.GetGridCorrection(p[0], p[1], dN, dE)) {
            fuzz::CheckFinite(dN, dE, 0.0, "EGSA87 grid correction");
        }
        if (datum.GetInverseGridCorrection(p[0], p[1], dN, dE)) {
            fuzz::CheckFinite(dN, dE, 0.0, "EGSA87 inverse grid correction");
        }
        double lat = p[0];
        double lon = p[1];
        if (datum.GridProjection() == nullptr || !datum.GridProjection()->GridToGeodetic(lat, lon)) {
            lat = 0.66;  // near Athens
            lon = 0.41;
        }
        for (int direction = -1; direction <= 4; ++direction) {
            double a = lat;
            double b = lon;
            double c = 10.0;
            if (direction == 0 || direction == 1 || direction == 3) {
                a = 6378137.0 * std::cos(lat) * std::cos(lon);
                b = 6378137.0 * std::cos(lat) * std::sin(lon);
                c = 6356752.0 * std::sin(lat);
            }
            TransformChecked(datum, a, b, c, direction);
        }
    }
    (void)datum.GetDataFile();
}

// The NTF grille's grid is given by its first node and spacings (radians): its translations and
// every direction at the first and last nodes, the centre, beyond the nodes and at odd values.
void ExerciseNtf(NtfGridDatum& datum) {
    const auto& r = datum.Region();
    const double lastLat = r[0] + r[4] * (static_cast<double>(datum.NY()) - 1.0);
    const double lastLon = r[2] + r[5] * (static_cast<double>(datum.NX()) - 1.0);
    const double points[][2] = {
        {r[0], r[2]},
        {lastLat, lastLon},
        {(r[0] + lastLat) / 2, (r[2] + lastLon) / 2},
        {r[0] + r[4] * 0.5, r[2] + r[5] * 1.5},
        {lastLat + r[4] * 0.5, r[2] - r[5]},
        {NAN, 0.0},
        {1e300, -1e300},
    };
    for (const auto& p : points) {
        double t[3];
        if (datum.InterpolateTranslations(p[0], p[1], t[0], t[1], t[2])) {
            fuzz::CheckFinite(t[0], t[1], t[2], "NTF grille translations");
        }
        for (int direction = -1; direction <= 4; ++direction) {
            double a = p[0];
            double b = p[1];
            double c = 10.0;
            if (direction != 2) {
                a = 6378137.0 * std::cos(p[0]) * std::cos(p[1]);
                b = 6378137.0 * std::cos(p[0]) * std::sin(p[1]);
                c = 6356752.0 * std::sin(p[0]);
            }
            TransformChecked(datum, a, b, c, direction);
        }
    }
    (void)datum.GetDataFile();
}

// The area of a container NTv2 datum's sub-grid as a grid definition in degrees (east positive),
// or all zero when no sub-grid was built.
GridDefinition Ntv2Area(const Ntv2Datum& datum) {
    GridDefinition g;
    if (datum.Grid().SubGrids().empty()) return g;
    constexpr double kDeg = 57.29577951308232;
    const Ntv2SubGrid& s = datum.Grid().SubGrids()[0];
    g.south = s.area[0] * kDeg;
    g.north = (s.area[0] + s.area[1]) * kDeg;
    g.east = -s.area[2] * kDeg;
    g.west = -(s.area[2] + s.area[3]) * kDeg;
    g.latStep = s.latitudeStep * kDeg;
    g.lonStep = s.longitudeStep * kDeg;
    g.nLat = s.rows;
    g.nLon = s.columns;
    return g;
}

// The container NTv2 datums also read their names and ellipsoids and interpolate directly.
void ExerciseNtv2(Ntv2Datum& datum) {
    const GridDefinition g = Ntv2Area(datum);
    Exercise(datum, g);
    std::u16string s, t, l;
    (void)datum.GetNames(s, t, l);
    double v[4];
    if (datum.GetEllipsoids(&v[0], &v[1], &v[2], &v[3])) {
        fuzz::CheckEllipsoid(v[0], v[1], "container NTv2 source ellipsoid");
        fuzz::CheckEllipsoid(v[2], v[3], "container NTv2 target ellipsoid");
    }
    double dLat = 0.0, dLon = 0.0;
    constexpr double kRad = 0.017453292519943295;
    for (const auto& [lat, lon] : {std::pair{g.north, g.west}, std::pair{g.south, g.east},
                                   std::pair{(g.north + g.south) / 2, (g.west + g.east) / 2}}) {
        if (datum.InterpolateGridShift(lat * kRad, lon * kRad, dLat, dLon)) {
            fuzz::CheckGridShift(dLat, dLon, "container NTv2 interpolated shift");
        }
    }
}

// The loaders in the order of kContainerFamilyFiles, whose files they read.
struct Family {
    void (*load)();
};

const Family kFamilies[] = {
    {[] {
         GridCorrectionDatum d(u"Germany MV RD_83");
         Exercise(d, d.Grid());
     }},
    {[] {
         Egsa87Datum d(u"EGSA87");
         ExerciseEgsa87(d);
     }},
    {[] {
         static const GeodeticDatum shift = MakeNzgd49ShiftDatum();
         Nzgd49Datum d(u"NZGD49", shift);
         Exercise(d, d.Grid());
     }},
    {[] {
         PlEtrf2000Datum d(u"PL_ETRF2000");
         Exercise(d, d.Grid());
     }},
    {[] {
         static const GeodeticDatum ntf(Ellipsoid(kNtfEllipsoidA, kNtfEllipsoidInverseF), kNtfTranslationX,
                                        kNtfTranslationY, kNtfTranslationZ, 0.0, 0.0, 0.0, 0.0);
         NtfGridDatum d(u"NTFgrille", ntf);
         ExerciseNtf(d);
     }},
    {[] {
         Rdnap2018Datum d(u"RDNAP2018");
         Exercise(d, d.Grid());
     }},
    {[] {
         ThPd83Datum d(u"TH_PD83");
         ExerciseNtv2(d);
     }},
    {[] {
         SaS4283Datum d(u"SA_S4283");
         ExerciseNtv2(d);
     }},
};

// Reads every element of every key with each typed read, directly and through the datum
// families' helpers, and every key as an array.
void ReadEverything(const KeyedContainer& c) {
    (void)DescribeContainer(c, "input");
    for (std::size_t s = 0; s < c.SectionCount(); ++s) {
        const ContainerSection section = c.Section(s);
        for (std::uint32_t k = 0; k < section.KeyCount() && k < 64; ++k) {
            const ContainerKey key = section.KeyAt(k);
            const std::u16string name = WidenUtf8(key.name);
            (void)HasKeyShape(section, name, key.type, key.elementSize, key.elementCount);
            for (std::uint32_t i = 0; i < key.elementCount && i < 16; ++i) {
                (void)section.ReadF64(name, i);
                (void)section.ReadFlag(name, i);
                (void)section.ReadI32(name, i);
                (void)section.ReadI8(name, i);
                (void)ReadDouble(section, name, 0.0, i);
                (void)ReadFlag(section, name, 0, i);
                (void)ReadInt32(section, name, 0, i);
                (void)ReadInt8(section, name, 0, i);
            }
            const std::span<const unsigned char> array = section.Array(name);
            if (!array.empty()) {
                (void)array.back();
            }
            const unsigned char* grid = nullptr;
            if (ReadGridArray(section, name, std::int64_t{key.elementSize}, grid) == DATUM_OK &&
                key.elementSize >= 4) {
                (void)LoadGridFloat(grid, key.elementSize / 4 - 1);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/datumshift-fuzz-XXXXXX";
    const char* base = ::mkdtemp(pattern);
    if (base == nullptr) std::abort();
    const std::filesystem::path folder = std::filesystem::path(base) / "datums";
    std::filesystem::create_directories(folder);
    static_assert(std::size(kFamilies) == fuzz::kContainerFamilyCount);
    for (const char* file : fuzz::kContainerFamilyFiles) {
        std::ofstream(folder / file).put('\0');
    }
    ::setenv("DATUMSHIFT_BASE_DIR", base, 1);
    g_folder = WidenUtf8(folder.string() + "/");
    SetDatumContainerSource(InputContainer);
    g_base = base;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_base, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const Family& family = kFamilies[data[0] % std::size(kFamilies)];
    // In memory: a block of exactly the container's size, so that any read past it is reported.
    std::vector<unsigned char> copy(data + 1, data + size);
    const KeyedContainer inMemory(copy.empty() ? nullptr : copy.data(), copy.size());
    ReadEverything(inMemory);

    // The same bytes through the family chosen, as its data file.
    g_container = std::span<const unsigned char>(copy.empty() ? nullptr : copy.data(), copy.size());
    family.load();
    g_container = {};
    return 0;
}
