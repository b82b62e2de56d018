#include "api/datum_identity.h"

#include "os/strings.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>

namespace datumshift {
namespace {

struct Box {
    int source = 0;  // the EPSG object whose area of use this is
    double south = 0.0, north = 0.0, west = 0.0, east = 0.0;
};

// The EPSG areas of use the table refers to, as EPSG records them (degrees, two decimals).
constexpr Box kNetherlands{4289, 50.75, 53.7, 3.2, 7.22};
constexpr Box kBerlin{3068, 52.33, 52.65, 13.09, 13.76};
constexpr Box kCzechia{1622, 48.58, 51.06, 12.09, 18.86};
constexpr Box kSlovakia{4827, 47.73, 49.61, 16.84, 22.56};
constexpr Box kGreece{4121, 34.88, 41.75, 19.57, 28.3};
constexpr Box kIreland{4300, 51.39, 55.43, -10.56, -5.34};
constexpr Box kEastMalaysia{4298, 0.85, 7.67, 109.31, 119.61};
constexpr Box kMalaysia{4742, 0.85, 7.81, 98.02, 119.61};
constexpr Box kNewZealand{1568, -47.65, -33.89, 165.87, 179.27};
constexpr Box kPoland{9702, 49.0, 55.93, 14.14, 24.15};
constexpr Box kFrance{9327, 41.31, 51.14, -4.87, 9.63};
constexpr Box kConus{1241, 23.81, 49.38, -129.17, -65.69};
constexpr Box kAlaska{1243, 47.88, 74.71, 167.65, -129.99};
constexpr Box kPuertoRico{1461, 17.62, 18.78, -67.97, -64.25};
constexpr Box kAustralia{8447, -43.7, -9.86, 112.85, 153.69};
constexpr Box kChristmasIsland{8444, -10.63, -10.36, 105.48, 105.77};
constexpr Box kCocosIslands{8445, -12.27, -11.76, 96.76, 96.99};
constexpr Box kGermany{15948, 47.27, 55.09, 5.86, 15.04};
constexpr Box kPortugal{6189, 36.95, 42.16, -9.56, -6.19};
constexpr Box kSpainMainland{9408, 35.82, 43.82, -9.37, 3.39};
constexpr Box kBalearicIslands{9409, 38.59, 40.15, 1.12, 4.39};
constexpr Box kThuringia{4746, 50.2, 51.64, 9.92, 12.56};
constexpr Box kHs2Route{9302, 51.45, 53.3, -2.75, 0.0};
constexpr Box kNone{};

// The geographic 2D CRSs a datum's global side stands for.
struct Global {
    int code;
    std::string_view name;  // EPSG's
};
constexpr Global kEtrs89{4258, "ETRS89"};  // and WGS 84, to the metre the same frame
constexpr Global kNad83{4269, "NAD83"};
constexpr Global kNad83Csrs{4617, "NAD83(CSRS)"};
constexpr Global kNzgd2000{4167, "NZGD2000"};
constexpr Global kGda2020{7844, "GDA2020"};
constexpr Global kRgf93{4171, "RGF93 v1"};

struct Entry {
    std::string_view name;
    int localCrs;
    std::string_view localCrsName;
    std::initializer_list<int> transformations;
    Global global;
    Box area;
    std::string_view accuracy;
    std::string_view country;
    std::string_view publisher;
};

// One line per built-in datum, in catalogue order. A local CRS is given only where the datum's
// name and ellipsoid leave no doubt which EPSG CRS its local side is; a transformation only where
// EPSG records the datum's own parameters or grid (the accuracy is then the one EPSG records from
// the publisher). The configurable tables take their grid per call, so they have a local CRS (the
// one their name states) and no transformation or area; NTV2_USER has nothing.
// The global side is the target CRS of the datum's transformations. Without one it is ETRS89
// (which WGS 84 stands for as well) unless the datum's model says otherwise: the three Canadian
// tables are for Natural Resources Canada's grids to NAD83(CSRS), as their names state (NAD27,
// NAD83 and ATS77 each to NAD83(CSRS)). Where nothing records another frame (the Malaysian
// datums, EGSA87, PL_ETRF2000, the German state grids, NTV2_USER) it stays ETRS89.
std::vector<DatumIdentity> Build() {
    static constexpr std::string_view kNsgi = "NSGI (Kadaster, Rijkswaterstaat)";
    static constexpr std::string_view kJupem = "JUPEM";
    static constexpr std::string_view kIcsm = "ICSM";
    static constexpr std::string_view kNgs = "U.S. National Geodetic Survey";
    static constexpr std::string_view kNrcan = "Natural Resources Canada";
    static constexpr std::string_view kDgt = "DGT (Portugal)";
    static constexpr std::string_view kIgnSpain = "IGN (Spain)";
    static constexpr std::string_view kHs2 = "High Speed Two Ltd";
    const Entry entries[] = {
        {"Amersfoort2004", 4289, "Amersfoort", {15740}, kEtrs89, kNetherlands, "0.5 m", "Netherlands", kNsgi},
        {"Amersfoort2008", 4289, "Amersfoort", {4831}, kEtrs89, kNetherlands, "0.5 m", "Netherlands", kNsgi},
        // Berlin's Netz88 is a realisation of its own, not EPSG's DHDN; the area is Berlin's.
        {"Soldner Netz88", 0, "", {}, kEtrs89, kBerlin, "", "Germany (Berlin)", "Berlin's surveying administration"},
        {"S_JTSK", 4156, "S-JTSK", {1622}, kEtrs89, kCzechia, "1 m", "Czechia", "ČÚZK"},
        // S-JTSK/05 (EPSG:5228) is by definition coincident with S-JTSK (EPSG:5241, zero offsets).
        {"S_JTSK05", 4156, "S-JTSK", {5226}, kEtrs89, kCzechia, "exact (defines S-JTSK/05)", "Czechia", "ČÚZK"},
        {"SJTSK_SK", 4156, "S-JTSK", {4827}, kEtrs89, kSlovakia, "1 m", "Slovakia", "ÚGKK SR"},
        // Mecklenburg-Vorpommern's own grids: EPSG records neither them nor the state's area.
        // EPSG's S-42/83 covers the state; its RD/83 is Saxony's alone, so RD_83 gets no code.
        {"Germany MV S42_83 (3)", 4178, "Pulkovo 1942(83)", {}, kEtrs89, kNone, "", "Germany (Mecklenburg-Vorpommern)",
         "Mecklenburg-Vorpommern's surveying authority"},
        {"Germany MV RD_83", 0, "", {}, kEtrs89, kNone, "", "Germany (Mecklenburg-Vorpommern)",
         "Mecklenburg-Vorpommern's surveying authority"},
        {"EGSA87", 4121, "GGRS87", {}, kEtrs89, kGreece, "", "Greece", "Ktimatologio S.A. (Hellenic Cadastre)"},
        // Which of EPSG's two Irish CRSs (TM65, TM75) the polynomials take is not settled; both
        // have this area.
        {"Ireland1965", 0, "", {}, kEtrs89, kIreland, "", "Ireland and Northern Ireland", "Ordnance Survey Ireland, Ordnance Survey of Northern Ireland"},
        {"BT68(SABAH)", 4298, "Timbalai 1948", {}, kEtrs89, kEastMalaysia, "", "Malaysia (Sabah)", kJupem},
        {"BT68(SARAWAK)", 4298, "Timbalai 1948", {}, kEtrs89, kEastMalaysia, "", "Malaysia (Sarawak)", kJupem},
        // EPSG has Kertau 1968 (MRT68), not the 1948 triangulation.
        {"MRT48", 0, "", {}, kEtrs89, kNone, "", "Malaysia (Peninsular)", kJupem},
        {"GDM2009", 0, "", {}, kEtrs89, kMalaysia, "", "Malaysia", kJupem},
        {"GDM2006", 0, "", {}, kEtrs89, kMalaysia, "", "Malaysia", kJupem},
        {"NZGD49", 4272, "NZGD49", {1568}, kNzgd2000, kNewZealand, "0.2 m", "New Zealand", "LINZ"},
        {"PL_ETRF2000", 0, "", {}, kEtrs89, kPoland, "", "Poland", "GUGiK"},
        {"NTFgrille", 4275, "NTF", {9327}, kRgf93, kFrance, "1 m", "France", "IGN (France)"},
        {"NAD27", 4267, "NAD27", {1241, 1243}, kNad83, kConus, "0.15 m", "United States", kNgs},
        {"AK27", 4267, "NAD27", {1243}, kNad83, kAlaska, "0.5 m", "United States (Alaska)", kNgs},
        {"PRVI27", 4139, "Puerto Rico", {1461}, kNad83, kPuertoRico, "0.05 m", "Puerto Rico and Virgin Islands", kNgs},
        {"GDA94(2020)_CON_DIST", 4283, "GDA94", {8447}, kGda2020, kAustralia, "0.05 m", "Australia", kIcsm},
        {"GDA94(2020)_CON", 4283, "GDA94", {8446}, kGda2020, kAustralia, "0.05 m", "Australia", kIcsm},
        {"GDA94(2020)_CON_CHRI", 4283, "GDA94", {8444}, kGda2020, kChristmasIsland, "0.05 m", "Christmas Island", kIcsm},
        {"GDA94(2020)_CON_COCO", 4283, "GDA94", {8445}, kGda2020, kCocosIslands, "0.05 m", "Cocos (Keeling) Islands", kIcsm},
        {"NAD27(CSRS)", 4267, "NAD27", {}, kNad83Csrs, kNone, "", "Canada", kNrcan},
        {"NAD83(CSRS)", 4269, "NAD83", {}, kNad83Csrs, kNone, "", "Canada", kNrcan},
        {"ATS77(CSRS)", 4122, "ATS77", {}, kNad83Csrs, kNone, "", "Canada (Maritime Provinces)", kNrcan},
        // Configurable as well; its file by name is BETA2007, whose transformation this is.
        {"DHDN90", 4314, "DHDN", {15948}, kEtrs89, kGermany, "0.9 m", "Germany", "AdV"},
        {"NTV2D73", 4274, "Datum 73", {6189}, kEtrs89, kPortugal, "0.1 m", "Portugal", kDgt},
        {"NTV2DLx", 4207, "Lisbon", {6188}, kEtrs89, kPortugal, "0.1 m", "Portugal", kDgt},
        {"NTV2_USER", 0, "", {}, kEtrs89, kNone, "", "", ""},
        {"NTV2SPAIN", 4230, "ED50", {9408}, kEtrs89, kSpainMainland, "0.2 m", "Spain (mainland)", kIgnSpain},
        {"NTV2BALE", 4230, "ED50", {9409}, kEtrs89, kBalearicIslands, "0.2 m", "Spain (Balearic Islands)", kIgnSpain},
        // The grids' provenance is not recorded; the names and ellipsoids (Bessel 1841,
        // Krassowsky 1940) state the local CRSs, Thuringia's PD/83 and Saxony's S-42/83.
        {"TH_PD83", 4746, "PD/83", {}, kEtrs89, kThuringia, "", "Germany (Thuringia)", ""},
        {"SA_S4283", 4178, "Pulkovo 1942(83)", {}, kEtrs89, kNone, "", "Germany (Saxony)", ""},
        {"HS2TN15", 9299, "HS2-IRF", {9302}, kEtrs89, kHs2Route, "exact (defines HS2-IRF)", "United Kingdom (HS2 route)", kHs2},
        // An earlier HS2 grid that EPSG does not record.
        {"HS2TN02", 0, "", {}, kEtrs89, kNone, "", "United Kingdom (HS2 route)", kHs2},
        {"RDNAP2018", 4289, "Amersfoort", {9282}, kEtrs89, kNetherlands, "0.001 m", "Netherlands", kNsgi},
        {"RDCON2018", 4289, "Amersfoort", {}, kEtrs89, kNetherlands, "", "Netherlands", kNsgi},
    };
    std::vector<DatumIdentity> all;
    for (const Entry& e : entries) {
        DatumIdentity identity;
        identity.name = e.name;
        identity.localCrs = e.localCrs;
        identity.localCrsName = e.localCrsName;
        identity.transformations.assign(e.transformations.begin(), e.transformations.end());
        identity.globalCrs = e.global.code;
        identity.globalCrsName = e.global.name;
        identity.areaSource = e.area.source;
        identity.south = e.area.south;
        identity.north = e.area.north;
        identity.west = e.area.west;
        identity.east = e.area.east;
        identity.accuracy = e.accuracy;
        identity.country = e.country;
        identity.publisher = e.publisher;
        all.push_back(std::move(identity));
    }
    return all;
}

}  // namespace

bool DatumIdentity::AreaContains(double latitude, double longitude) const {
    if (!HasArea() || !std::isfinite(latitude) || !std::isfinite(longitude)) {
        return false;
    }
    if (latitude < south || latitude > north) {
        return false;
    }
    // Longitude east of the west bound, in [0, 360).
    const auto eastOf = [](double lon, double from) {
        double d = std::fmod(lon - from, 360.0);
        return d < 0.0 ? d + 360.0 : d;
    };
    const double width = east >= west ? east - west : east - west + 360.0;
    return eastOf(longitude, west) <= width;
}

const std::vector<DatumIdentity>& DatumIdentities() {
    static const std::vector<DatumIdentity> all = Build();
    return all;
}

const DatumIdentity* FindDatumIdentity(std::string_view name) {
    for (const DatumIdentity& identity : DatumIdentities()) {
        if (SameAsciiText(identity.name, name)) {
            return &identity;
        }
    }
    return nullptr;
}

}  // namespace datumshift
