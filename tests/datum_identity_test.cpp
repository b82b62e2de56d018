// The identities of the built-in datums against EPSG as Debian's proj.db records it, read through
// PROJ's C API with the network off: every code exists and is of its kind, the names written in
// the table are EPSG's, transformations start at the datum's local CRS, and each area and accuracy
// is the one EPSG gives.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <proj.h>

#include "api/datum_identity.h"
#include "core/datum_registry.h"
#include "core/local_datum.h"
#include "os/strings.h"

namespace datumshift {
namespace {

class Epsg : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = proj_context_create();
        ASSERT_NE(ctx_, nullptr);
        proj_context_set_enable_network(ctx_, 0);
        proj_log_level(ctx_, PJ_LOG_NONE);
    }
    void TearDown() override { proj_context_destroy(ctx_); }

    PJ* Crs(int code) { return Object(code, PJ_CATEGORY_CRS); }
    PJ* Operation(int code) { return Object(code, PJ_CATEGORY_COORDINATE_OPERATION); }
    PJ* Object(int code, PJ_CATEGORY category) {
        const std::string text = std::to_string(code);
        return proj_create_from_database(ctx_, "EPSG", text.c_str(), category, 0, nullptr);
    }
    // Whether the CRS `crs` is on the datum (or datum ensemble) of the CRS EPSG:code.
    bool SameDatum(PJ* crs, int code) {
        PJ* other = Crs(code);
        PJ* a = proj_crs_get_datum_forced(ctx_, crs);
        PJ* b = other != nullptr ? proj_crs_get_datum_forced(ctx_, other) : nullptr;
        const bool same = a != nullptr && b != nullptr && proj_is_equivalent_to(a, b, PJ_COMP_EQUIVALENT) != 0;
        proj_destroy(a);
        proj_destroy(b);
        proj_destroy(other);
        return same;
    }
    static int Code(PJ* object) {
        const char* code = object != nullptr ? proj_get_id_code(object, 0) : nullptr;
        return code != nullptr ? std::atoi(code) : 0;
    }

    PJ_CONTEXT* ctx_ = nullptr;
};

// The S-JTSK/05 transformation starts at S-JTSK/05, which EPSG defines as coincident with the
// S-JTSK the datum's local side is given as.
int ExpectedSource(const DatumIdentity& identity) {
    return identity.name == "S_JTSK05" ? 5228 : identity.localCrs;
}

TEST_F(Epsg, EveryCodeExistsWithTheKindNameSourceAndAccuracyOfTheTable) {
    for (const DatumIdentity& identity : DatumIdentities()) {
        SCOPED_TRACE(std::string(identity.name));
        if (identity.localCrs != 0) {
            PJ* crs = Crs(identity.localCrs);
            ASSERT_NE(crs, nullptr) << "EPSG:" << identity.localCrs;
            EXPECT_EQ(proj_get_type(crs), PJ_TYPE_GEOGRAPHIC_2D_CRS);
            EXPECT_EQ(std::string(proj_get_name(crs)), std::string(identity.localCrsName));
            proj_destroy(crs);
        } else {
            EXPECT_TRUE(identity.localCrsName.empty());
        }
        for (const int code : identity.transformations) {
            SCOPED_TRACE("EPSG:" + std::to_string(code));
            PJ* op = Operation(code);
            ASSERT_NE(op, nullptr);
            EXPECT_EQ(proj_get_type(op), PJ_TYPE_TRANSFORMATION);
            EXPECT_FALSE(proj_is_deprecated(op));
            PJ* source = proj_get_source_crs(ctx_, op);
            EXPECT_EQ(Code(source), ExpectedSource(identity));
            proj_destroy(source);
            // The target is the modern frame the datum's global side stands for (GRS 1980):
            // ETRS89, GDA2020, NZGD2000, NAD83 or RGF93 v1, not WGS 84's ensemble; it is the
            // global CRS, or a CRS on its datum.
            PJ* target = proj_get_target_crs(ctx_, op);
            const int targetCode = Code(target);
            EXPECT_TRUE(targetCode == 4258 || targetCode == 7844 || targetCode == 4167 || targetCode == 4269 ||
                        targetCode == 4171)
                << "target EPSG:" << targetCode;
            if (targetCode != identity.globalCrs) {
                EXPECT_TRUE(SameDatum(target, identity.globalCrs))
                    << "target EPSG:" << targetCode << ", global EPSG:" << identity.globalCrs;
            }
            proj_destroy(target);
            // The accuracy stated is that of the first transformation; "exact" is EPSG's 0.
            if (code == identity.transformations.front()) {
                const double accuracy = proj_coordoperation_get_accuracy(ctx_, op);
                const std::string text(identity.accuracy);
                ASSERT_FALSE(text.empty());
                const double stated = text.rfind("exact", 0) == 0 ? 0.0 : std::atof(text.c_str());
                EXPECT_DOUBLE_EQ(stated, accuracy) << text;
                EXPECT_TRUE(text.rfind("exact", 0) == 0 || text.ends_with(" m")) << text;
            }
            proj_destroy(op);
        }
        if (identity.transformations.empty()) {
            EXPECT_TRUE(identity.accuracy.empty()) << "an accuracy without a transformation that states it";
        }
        // The global CRS: a geographic 2D CRS of that name, on GRS 1980, not on the local datum.
        PJ* global = Crs(identity.globalCrs);
        ASSERT_NE(global, nullptr) << "EPSG:" << identity.globalCrs;
        EXPECT_EQ(proj_get_type(global), PJ_TYPE_GEOGRAPHIC_2D_CRS);
        EXPECT_EQ(std::string(proj_get_name(global)), std::string(identity.globalCrsName));
        PJ* ellipsoid = proj_get_ellipsoid(ctx_, global);
        EXPECT_EQ(Code(ellipsoid), 7019) << "GRS 1980";
        proj_destroy(ellipsoid);
        if (identity.localCrs != 0) {
            EXPECT_FALSE(SameDatum(global, identity.localCrs));
        }
        proj_destroy(global);
        EXPECT_EQ(identity.GlobalIsEtrs89(), identity.globalCrs == 4258);
    }
}

// Where the datum's global side is not ETRS89 (which WGS 84 stands for as well), it is a frame of
// its own: its datum is neither ETRS89's nor WGS 84's, so a WGS 84 end is refused for that datum.
TEST_F(Epsg, AGlobalCrsOtherThanEtrs89IsOnNeitherEtrs89NorWgs84) {
    std::set<int> others;
    for (const DatumIdentity& identity : DatumIdentities()) {
        if (identity.globalCrs != 4258) {
            others.insert(identity.globalCrs);
        }
    }
    EXPECT_EQ(others, (std::set<int>{4167, 4171, 4269, 4617, 7844}));
    for (const int code : others) {
        SCOPED_TRACE("EPSG:" + std::to_string(code));
        PJ* crs = Crs(code);
        ASSERT_NE(crs, nullptr);
        EXPECT_FALSE(SameDatum(crs, 4258));
        EXPECT_FALSE(SameDatum(crs, 4326));
        proj_destroy(crs);
    }
}

TEST_F(Epsg, EveryAreaIsTheAreaOfUseOfItsEpsgObject) {
    for (const DatumIdentity& identity : DatumIdentities()) {
        SCOPED_TRACE(std::string(identity.name));
        if (!identity.HasArea()) {
            EXPECT_EQ(identity.areaSource, 0);
            continue;
        }
        ASSERT_NE(identity.areaSource, 0);
        // A datum with a transformation has its area of use; else one with a local CRS that
        // CRS's; else the area of the EPSG object the table names.
        const int code = !identity.transformations.empty() ? identity.transformations.front()
                         : identity.localCrs != 0          ? identity.localCrs
                                                           : identity.areaSource;
        PJ* object = Crs(code);
        if (object == nullptr) {
            object = Operation(code);
        }
        ASSERT_NE(object, nullptr) << "EPSG:" << code;
        double west = 0, south = 0, east = 0, north = 0;
        const char* areaName = nullptr;
        ASSERT_TRUE(proj_get_area_of_use(ctx_, object, &west, &south, &east, &north, &areaName));
        SCOPED_TRACE(areaName != nullptr ? areaName : "");
        EXPECT_NEAR(identity.south, south, 1e-9);
        EXPECT_NEAR(identity.north, north, 1e-9);
        EXPECT_NEAR(identity.west, west, 1e-9);
        EXPECT_NEAR(identity.east, east, 1e-9);
        proj_destroy(object);
    }
}

TEST(DatumIdentities, OneForEachBuiltInDatumFoundInAnyLetterCase) {
    std::set<std::string> registered;
    GetRegistry().ForEach([&registered](const std::u16string&, LocalDatum& datum) {
        std::string name;
        ASSERT_TRUE(NarrowUtf8(datum.Name(), name));
        registered.insert(name);
    });
    std::set<std::string> identified;
    for (const DatumIdentity& identity : DatumIdentities()) {
        identified.insert(std::string(identity.name));
        std::string lower(identity.name);
        for (char& c : lower) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        EXPECT_EQ(FindDatumIdentity(lower), &identity);
    }
    EXPECT_EQ(identified.size(), 40u);
    EXPECT_EQ(registered, identified);
    EXPECT_EQ(FindDatumIdentity("Amersfoort2008")->localCrs, 4289);
    EXPECT_EQ(FindDatumIdentity("amersfoort2008"), FindDatumIdentity("AMERSFOORT2008"));
    EXPECT_EQ(FindDatumIdentity("MY_TABLE"), nullptr);
}

// docs/datums.md lists the identities: its rows say what the table says.
TEST(DatumIdentities, TheDocumentedTableAgreesWithTheTable) {
    std::ifstream in(std::string(DATUMSHIFT_SOURCE_DIR) + "/docs/datums.md");
    ASSERT_TRUE(in.good());
    std::string line;
    bool inTable = false;
    std::map<std::string, std::string> documented;  // name -> "local CRS | transformations | global CRS"
    while (std::getline(in, line)) {
        if (line.find("<!-- identity rows") != std::string::npos) {
            inTable = true;
            continue;
        }
        if (!inTable || line.rfind("| ", 0) != 0 || line.rfind("| Datum |", 0) == 0) {
            continue;
        }
        std::vector<std::string> cells;
        std::stringstream row(line.substr(2));
        for (std::string cell; std::getline(row, cell, '|');) {
            cells.push_back(cell.substr(cell.find_first_not_of(' '), cell.find_last_not_of(' ') + 1 -
                                                                         cell.find_first_not_of(' ')));
        }
        ASSERT_GE(cells.size(), 4u) << line;
        documented[cells[0]] = cells[1] + " | " + cells[2] + " | " + cells[3];
    }
    EXPECT_EQ(documented.size(), DatumIdentities().size());
    for (const DatumIdentity& identity : DatumIdentities()) {
        std::string crs = identity.localCrs != 0 ? "EPSG:" + std::to_string(identity.localCrs) + " (" +
                                                       std::string(identity.localCrsName) + ")"
                                                 : "-";
        std::string codes;
        for (const int code : identity.transformations) {
            codes += (codes.empty() ? "EPSG:" : ", EPSG:") + std::to_string(code);
        }
        const std::string global =
            "EPSG:" + std::to_string(identity.globalCrs) + " (" + std::string(identity.globalCrsName) + ")";
        EXPECT_EQ(documented[std::string(identity.name)], crs + " | " + (codes.empty() ? "-" : codes) + " | " + global)
            << identity.name;
    }
}

TEST(DatumIdentities, AreaContainsClosedBoundsAndAreasAcrossTheAntimeridian) {
    const DatumIdentity& netherlands = *FindDatumIdentity("Amersfoort2008");
    const DatumIdentity& alaska = *FindDatumIdentity("AK27");
    const DatumIdentity& none = *FindDatumIdentity("NTV2_USER");
    struct Case {
        const DatumIdentity* identity;
        double lat, lon;
        bool inside;
    } cases[] = {
        {&netherlands, 52.1, 5.3, true},
        {&netherlands, -52.1, 5.3, false},
        {&netherlands, 50.75, 3.2, true},    // the south-west corner
        {&netherlands, 53.7, 7.22, true},    // the north-east corner
        {&netherlands, 52.1, 7.23, false},
        {&netherlands, 52.1, 365.3, true},   // another turn
        {&netherlands, NAN, 5.3, false},
        {&netherlands, 52.1, INFINITY, false},
        {&alaska, 61.2, -149.9, true},       // Anchorage
        {&alaska, 52.9, 173.2, true},        // Attu, west of the antimeridian
        {&alaska, 52.9, 180.0, true},
        {&alaska, 52.9, -180.0, true},
        {&alaska, 52.9, 160.0, false},
        {&alaska, 52.9, -120.0, false},
        {&none, 0.0, 0.0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.identity->AreaContains(c.lat, c.lon), c.inside)
            << c.identity->name << " " << c.lat << " " << c.lon;
    }
}

}  // namespace
}  // namespace datumshift
