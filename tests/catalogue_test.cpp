// The whole catalogue as a host sees it: the plugin loaded through its exported functions, once
// with an empty data folder and once with a folder holding a data file for every family.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "datumshift/datumshift.h"
#include "support/dff_fixtures.h"
#include "support/gsb_writer.h"
#include "support/hand_geodesy.h"
#include "support/nadcon_writer.h"
#include "support/plugin.h"
#include "support/temp_dir.h"

namespace datumshift::test {
namespace {

namespace api = datumshift_api;

constexpr std::int32_t kContainerMissing = static_cast<std::int32_t>(0x80030002u);
constexpr std::int32_t kDataMissing = api::DATUM_E_DATA_MISSING;
constexpr std::int32_t kOk = api::DATUM_OK;

// How a family goes from the global frame to local geodetic coordinates and back.
enum class Chain {
    Cartesian,  // 0 then 3 to local geodetic, 2 then 1 back
    Geodetic,   // 3 straight from global Cartesian, 2 straight back (RDNAP2018 family)
};

// How closely global -> local -> global returns to the start.
enum class Closure {
    // The way back inverts the way there: within 1 mm.
    Exact,
    // The way back is not the exact inverse of the way there (a separately published parameter
    // set, or a correction looked up at another point): within a few centimetres.
    Approximate,
    // Latitude and longitude come from the grid and are restored within 1 mm; the height comes
    // from the datum's seven-parameter model, which the fixture grid is not fitted to, so the way
    // back lands up to a few centimetres higher or lower.
    HeightModel,
};

// What the fixture folder holds for the datum.
enum class Data {
    None,       // needs no file
    Container,  // its example container (support/dff_fixtures)
    Gsb,        // a written NTv2 grid around its point
    Nadcon,     // the NADCON areas written below
};

struct Entry {
    const char* name;            // as registered
    Data data;
    std::int32_t emptyStatus;    // with an empty data folder
    double latDeg, lonDeg;       // a point of its area (of the fixture grid, where it has one)
    Closure closure = Closure::Exact;
    Chain chain = Chain::Cartesian;
};

constexpr auto kApprox = Closure::Approximate;
constexpr auto kHeight = Closure::HeightModel;

// The forty datums in catalogue order.
const Entry kCatalogue[] = {
    {"Amersfoort2004", Data::None, kOk, 52.156, 5.388},
    {"Amersfoort2008", Data::None, kOk, 52.156, 5.388},
    {"Soldner Netz88", Data::None, kOk, 52.5, 13.4},
    {"S_JTSK", Data::None, kOk, 50.0, 15.0, kApprox},
    {"S_JTSK05", Data::None, kOk, 50.0, 15.0, kApprox},
    {"SJTSK_SK", Data::None, kOk, 48.7, 19.1, kApprox},
    {"Germany MV S42_83 (3)", Data::Container, kContainerMissing, 54.2, 11.7, kHeight},
    {"Germany MV RD_83", Data::Container, kContainerMissing, 54.2, 11.7, kHeight},
    {"EGSA87", Data::Container, kContainerMissing, 37.975, 23.735, kApprox},
    {"Ireland1965", Data::None, kOk, 53.5, -7.7},
    {"BT68(SABAH)", Data::None, kOk, 5.5, 117.0, kApprox},
    {"BT68(SARAWAK)", Data::None, kOk, 2.5, 112.5, kApprox},
    {"MRT48", Data::None, kOk, 3.0, 101.7, kApprox},
    {"GDM2009", Data::None, kOk, 4.0, 110.0},
    {"GDM2006", Data::None, kOk, 4.0, 110.0},
    {"NZGD49", Data::Container, kContainerMissing, -35.2, 172.9, kHeight},
    {"PL_ETRF2000", Data::Container, kContainerMissing, 50.4, 20.1},
    {"NTFgrille", Data::Container, kContainerMissing, 47.2, 2.3},
    {"NAD27", Data::Nadcon, kDataMissing, 35.0, -95.0, kHeight},
    {"AK27", Data::Nadcon, kDataMissing, 64.0, -150.0, kHeight},
    {"PRVI27", Data::Nadcon, kDataMissing, 18.2, -66.5, kHeight},
    {"GDA94(2020)_CON_DIST", Data::Gsb, kDataMissing, -30.0, 135.0},
    {"GDA94(2020)_CON", Data::Gsb, kDataMissing, -30.0, 135.0},
    {"GDA94(2020)_CON_CHRI", Data::Gsb, kDataMissing, -10.5, 105.6},
    {"GDA94(2020)_CON_COCO", Data::Gsb, kDataMissing, -12.2, 96.8},
    {"NAD27(CSRS)", Data::Gsb, kDataMissing, 45.0, -75.0},
    {"NAD83(CSRS)", Data::Gsb, kDataMissing, 45.0, -75.0},
    {"ATS77(CSRS)", Data::Gsb, kDataMissing, 45.0, -64.0},
    {"DHDN90", Data::Gsb, kDataMissing, 50.0, 10.0},
    {"NTV2D73", Data::Gsb, kDataMissing, 39.5, -8.0, kHeight},
    {"NTV2DLx", Data::Gsb, kDataMissing, 39.5, -8.0, kHeight},
    {"NTV2_USER", Data::Gsb, kDataMissing, 45.0, 10.0},
    {"NTV2SPAIN", Data::Gsb, kDataMissing, 40.0, -4.0, kHeight},
    {"NTV2BALE", Data::Gsb, kDataMissing, 39.5, 3.0, kHeight},
    {"TH_PD83", Data::Container, kContainerMissing, 50.9, 11.0, kHeight},
    {"SA_S4283", Data::Container, kDataMissing, 52.0, 11.6, kHeight},
    {"HS2TN15", Data::Gsb, kDataMissing, 52.5, -1.5},
    {"HS2TN02", Data::Gsb, kDataMissing, 52.5, -1.5},
    {"RDNAP2018", Data::Container, kContainerMissing, 50.6, 4.1, Closure::Exact, Chain::Geodetic},
    {"RDCON2018", Data::Container, kContainerMissing, 50.6, 4.1, Closure::Exact, Chain::Geodetic},
};

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The per-call data file: what the datum reports it reads (the configurable NTv2 datums drop
// their grid for any other path, an empty one included).
std::string DataFileOf(const Plugin& p, const char* name) {
    std::string path;
    p.GetDatumFile(name, path);
    return path;
}

// Global (lat, lon, h) on GRS 1980 to the datum's local geodetic coordinates; false when a step
// is refused.
bool ToLocal(const Plugin& p, const Entry& e, const std::string& file, Xyz& v) {
    const char* f = file.empty() ? nullptr : file.c_str();
    if (e.chain == Chain::Cartesian &&
        !p.TransformDatum(e.name, api::GlobalToLocalCartesian, &v.x, &v.y, &v.z, f, nullptr)) {
        return false;
    }
    return p.TransformDatum(e.name, api::LocalCartesianToGeodetic, &v.x, &v.y, &v.z, f, nullptr) == 1;
}

bool ToGlobal(const Plugin& p, const Entry& e, const std::string& file, Xyz& v) {
    const char* f = file.empty() ? nullptr : file.c_str();
    if (!p.TransformDatum(e.name, api::LocalGeodeticToCartesian, &v.x, &v.y, &v.z, f, nullptr)) {
        return false;
    }
    return e.chain == Chain::Geodetic ||
           p.TransformDatum(e.name, api::LocalToGlobalCartesian, &v.x, &v.y, &v.z, f, nullptr) == 1;
}

Xyz StartOf(const Entry& e) {
    return HandToCartesian(kGrs1980, {Rad(e.latDeg), Rad(e.lonDeg), 100.0});
}

// Runs the round trip and checks that it comes back to the start.
void ExpectRoundTrip(const Plugin& p, const Entry& e) {
    const std::string file = DataFileOf(p, e.name);
    const Xyz start = StartOf(e);
    Xyz v = start;
    ASSERT_TRUE(ToLocal(p, e, file, v));
    // The local point is near the global one (datum shifts are at most some hundred metres).
    EXPECT_NEAR(Deg(v.x), e.latDeg, 0.05);
    EXPECT_NEAR(Deg(v.y), e.lonDeg, 0.05);
    ASSERT_TRUE(ToGlobal(p, e, file, v));
    const LatLonH got = HandToGeodetic(kGrs1980, v);
    const LatLonH want = HandToGeodetic(kGrs1980, start);
    const double r = kGrs1980.a;
    const double horizontal =
        std::hypot((got.lat - want.lat) * r, (got.lon - want.lon) * r * std::cos(want.lat));
    EXPECT_LT(horizontal, e.closure == Closure::Approximate ? 0.03 : 0.001);
    EXPECT_LT(std::fabs(got.h - want.h), e.closure == Closure::Exact ? 0.001 : 0.03);
}

TEST(CatalogueTest, HasFortyDatums) { EXPECT_EQ(std::size(kCatalogue), 40u); }

TEST(CatalogueTest, WithAnEmptyDataFolderEveryNameIsFoundAndOnlyTheDatumsWithoutFilesWork) {
    DataFolderFixture data;
    Plugin p;
    ASSERT_TRUE(p.Loaded()) << p.Error();
    int working = 0;
    for (const Entry& e : kCatalogue) {
        SCOPED_TRACE(e.name);
        for (const std::string& spelling : {std::string(e.name), Lower(e.name), Upper(e.name)}) {
            std::int32_t status = 12345;
            const std::int32_t valid = p.IsValidDatum(spelling.c_str(), nullptr, &status, nullptr);
            EXPECT_EQ(status, e.emptyStatus) << spelling;
            EXPECT_EQ(valid, e.emptyStatus == kOk ? 1 : 0) << spelling;
        }
        if (e.emptyStatus == kOk) {
            ++working;
            ExpectRoundTrip(p, e);
            continue;
        }
        // Refused both ways.
        const std::string file = DataFileOf(p, e.name);
        const Xyz start = StartOf(e);
        Xyz v = start;
        EXPECT_FALSE(ToLocal(p, e, file, v));
        Xyz w{Rad(e.latDeg), Rad(e.lonDeg), 100.0};
        EXPECT_FALSE(ToGlobal(p, e, file, w));
    }
    EXPECT_EQ(working, 12);
}

// A `.gsb` file of one sub-grid of 4 × 4 nodes 1° apart around (lat, lon), ETRS89 as its target
// system, with shifts of a few arc-seconds that vary over the grid.
std::vector<unsigned char> GsbAround(double latDeg, double lonDeg) {
    GsbSubGrid g;
    g.sLat = (std::floor(latDeg) - 1.0) * 3600.0;
    g.nLat = g.sLat + 3.0 * 3600.0;
    g.eLong = -(std::floor(lonDeg) + 2.0) * 3600.0;  // positive west
    g.wLong = g.eLong + 3.0 * 3600.0;
    g.latInc = 3600.0;
    g.longInc = 3600.0;
    g.shift = [](int r, int c) { return std::pair<float, float>(1.5f + 0.1f * r, -2.0f + 0.05f * c); };
    GsbFile file;
    file.systemF = "LOCAL";
    file.systemT = "ETRS89";
    file.subGrids = {g};
    return WriteGsb(file);
}

// A NADCON pair of 4 × 4 nodes at 1° spacing with its south-west node at (south, west).
void WriteNadconArea(const DataFolderFixture& data, const std::string& base, float south, float west) {
    const auto las = NadconGrid::Make(4, 4, west, 1.0f, south, 1.0f,
                                      [](int r, int c) { return 0.5f + 0.01f * static_cast<float>(r + c); });
    const auto los = NadconGrid::Make(4, 4, west, 1.0f, south, 1.0f,
                                      [](int r, int c) { return 1.0f - 0.02f * static_cast<float>(r * c); });
    WriteNadconPair(data.DataDir(), base, las, los);
}

TEST(CatalogueTest, WithADataFileForEveryFamilyEveryDatumIsValidAndTransformsThereAndBack) {
    DataFolderFixture data;
    for (const auto& [file, bytes] : ExampleContainers()) {
        data.Dir().WriteFile("datums/" + file, bytes);
    }
    for (const Entry& e : kCatalogue) {
        if (e.data == Data::Gsb) {
            data.Dir().WriteFile(std::string("datums/") + e.name + ".gsb", GsbAround(e.latDeg, e.lonDeg));
        }
    }
    WriteNadconArea(data, "conus", 33.0f, -97.0f);
    WriteNadconArea(data, "alaska", 62.0f, -152.0f);
    WriteNadconArea(data, "prvi", 17.0f, -68.0f);

    Plugin p;
    ASSERT_TRUE(p.Loaded()) << p.Error();
    for (const Entry& e : kCatalogue) {
        SCOPED_TRACE(e.name);
        std::int32_t status = 12345;
        EXPECT_EQ(p.IsValidDatum(e.name, nullptr, &status, nullptr), 1);
        EXPECT_EQ(status, kOk);
        // Every datum that reads data names a file (the NADCON datums their folder) of the fixture.
        const std::string file = DataFileOf(p, e.name);
        EXPECT_EQ(file.empty(), e.data == Data::None);
        EXPECT_TRUE(file.empty() || std::filesystem::exists(file)) << file;
        ExpectRoundTrip(p, e);
    }
}

}  // namespace
}  // namespace datumshift::test
