// Plans between ends named by EPSG code: projected results against PROJ's own conversion of the
// geodetic coordinates our datum gives (the datum part stays ours, the map projection PROJ's), the
// kinds that geographic and geocentric codes stand for, and the CRSs that are refused.
#include <proj.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/local_datum.h"
#include "datumshift/batch.hpp"
#include "datumshift/datumshift.h"
#include "support/constant_gsb.h"
#include "support/geotiff_writer.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

// PROJ's conversion between two CRSs in the axis order each declares (no normalisation): an
// independent look at what our easting, northing must be.
class ProjReference {
public:
    ProjReference(const char* from, const char* to) : context_(proj_context_create()) {
        proj_context_set_enable_network(context_, 0);
        pj_ = proj_create_crs_to_crs(context_, from, to, nullptr);
    }
    ~ProjReference() {
        proj_destroy(pj_);
        proj_context_destroy(context_);
    }
    bool Valid() const { return pj_ != nullptr; }
    PJ_COORD Forward(double x, double y) const { return proj_trans(pj_, PJ_FWD, proj_coord(x, y, 0, 0)); }

private:
    PJ_CONTEXT* context_;
    PJ* pj_ = nullptr;
};

std::string Beta2007() { return std::string(DATUMSHIFT_PROJ_DATA_DIR) + "/BETA2007.gsb"; }

struct Points {
    std::vector<double> a, b, c;
    std::vector<std::uint8_t> ok;
};

Points Grid(double lat, double lon, double h) {
    Points p;
    for (int i = -2; i <= 2; ++i) {
        for (int j = -2; j <= 2; ++j) {
            p.a.push_back(lat + 0.3 * i);
            p.b.push_back(lon + 0.4 * j);
            p.c.push_back(h + 10.0 * i);
        }
    }
    p.ok.assign(p.a.size(), 0);
    return p;
}

std::size_t RunPlan(const Datum& datum, const Plan& plan, Points& p, const BatchOptions& options) {
    return Transform(datum, plan, p.a, p.b, p.c, p.ok, options);
}

BatchOptions Degrees() {
    BatchOptions options;
    options.angles = AngleUnit::kDegrees;
    return options;
}

Endpoint Kind(CoordinateKind kind) { return Endpoint{kind, 0}; }
Endpoint Epsg(int code) { return Endpoint{CoordinateKind::kGlobalLlh, code}; }

TEST(BatchCrs, ParsesKindsAndEpsgCodes) {
    EXPECT_EQ(Endpoint::Parse("local-llh"), Kind(CoordinateKind::kLocalLlh));
    EXPECT_EQ(Endpoint::Parse("EPSG:28992"), Epsg(28992));
    EXPECT_EQ(Endpoint::Parse("epsg:4289"), Epsg(4289));
    EXPECT_EQ(Endpoint::Parse("Epsg:5514"), Epsg(5514));
    for (const char* bad : {"EPSG:", "EPSG:0", "EPSG:-1", "EPSG:12a", "EPSG: 4289", "EPSG:4289 ", "ESRI:102100",
                            "EPSG:12345678901", "28992", "LOCAL-LLH"}) {
        EXPECT_FALSE(Endpoint::Parse(bad)) << bad;
    }
    EXPECT_EQ(Epsg(28992).Text(), "EPSG:28992");
}

// Our geodetic result of the datum, then PROJ from the base geographic CRS to the projected one,
// against the plan that ends at the projected CRS (and back from it), to 1 mm.
TEST(BatchCrs, ProjectedEndsAgreeWithProjOnOurGeodeticCoordinates) {
    struct Case {
        const char* datum;
        double lat, lon;         // around here, in the projected CRS's geographic base
        CoordinateKind geodetic;  // the kind of that base with this datum
        int projected;            // the projected CRS
        const char* base;         // its base geographic CRS, for PROJ
        bool northingFirst;       // the CRS declares northing before easting
    };
    const Case cases[] = {
        {"Amersfoort2008", 52.2, 5.4, CoordinateKind::kLocalLlh, 28992, "EPSG:4289", false},
        {"DHDN90", 50.5, 8.5, CoordinateKind::kLocalLlh, 31467, "EPSG:4314", true},
        {"DHDN90", 50.5, 8.5, CoordinateKind::kGlobalLlh, 25832, "EPSG:4258", false},
        {"S_JTSK", 49.8, 15.5, CoordinateKind::kLocalLlh, 5514, "EPSG:4156", false},
        {"S_JTSK", 49.8, 15.5, CoordinateKind::kGlobalLlh, 32633, "EPSG:4326", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.datum) + " EPSG:" + std::to_string(c.projected));
        const Datum datum = *FindDatum(c.datum);
        BatchOptions options = Degrees();
        const std::string beta = Beta2007();
        if (std::string(c.datum) == "DHDN90") {
            options.dataFile = beta;
        }
        const CoordinateKind other =
            c.geodetic == CoordinateKind::kLocalLlh ? CoordinateKind::kGlobalLlh : CoordinateKind::kLocalLlh;
        // Our geodetic coordinates in the projected CRS's base, from the other side.
        Points geodetic = Grid(c.lat, c.lon, 100.0);
        const Points input = geodetic;
        ASSERT_EQ(RunPlan(datum, Plan::Between(datum, other, c.geodetic), geodetic, options), 0u);
        // PROJ from that base to the projected CRS, in the axis orders EPSG declares (the
        // geographic bases latitude first).
        const std::string target = "EPSG:" + std::to_string(c.projected);
        const ProjReference proj(c.base, target.c_str());
        ASSERT_TRUE(proj.Valid());
        Points projected = input;
        const Plan toProjected = Plan::Between(datum, Kind(other), Epsg(c.projected));
        EXPECT_TRUE(toProjected.ProjectedTo());
        EXPECT_EQ(toProjected.To(), c.geodetic);
        ASSERT_EQ(RunPlan(datum, toProjected, projected, options), 0u);
        for (std::size_t i = 0; i < input.a.size(); ++i) {
            const PJ_COORD r = proj.Forward(geodetic.a[i], geodetic.b[i]);
            const double easting = c.northingFirst ? r.xy.y : r.xy.x;
            const double northing = c.northingFirst ? r.xy.x : r.xy.y;
            EXPECT_NEAR(projected.a[i], easting, 1e-3) << i;
            EXPECT_NEAR(projected.b[i], northing, 1e-3) << i;
            EXPECT_EQ(projected.c[i], geodetic.c[i]) << i;  // the height passes through
        }
        // And back: from the projected CRS to the other side, to the points we started from.
        Points back = projected;
        ASSERT_EQ(RunPlan(datum, Plan::Between(datum, Epsg(c.projected), Kind(other)), back, options), 0u);
        for (std::size_t i = 0; i < input.a.size(); ++i) {
            EXPECT_NEAR(back.a[i], input.a[i], 1e-8) << i;  // about 1 mm
            EXPECT_NEAR(back.b[i], input.b[i], 1e-8) << i;
            EXPECT_NEAR(back.c[i], input.c[i], 1e-3) << i;
        }
    }
}

// Gauss-Krüger zone 3 to UTM zone 32 through DHDN90: PROJ's inverse Gauss-Krüger, our datum, PROJ's
// UTM; and Krovák East North to global latitude, longitude: PROJ's inverse Krovák, our datum.
TEST(BatchCrs, ProjectedToProjectedAndProjectedToGeodetic) {
    const Datum dhdn = *FindDatum("DHDN90");
    BatchOptions options = Degrees();
    const std::string beta = Beta2007();
    options.dataFile = beta;
    Points local = Grid(50.5, 8.5, 100.0);
    const Points start = local;
    // Easting, northing of the DHDN points in zone 3, by PROJ (it declares northing first).
    const ProjReference gk("EPSG:4314", "EPSG:31467");
    Points gkPoints = local;
    for (std::size_t i = 0; i < local.a.size(); ++i) {
        const PJ_COORD r = gk.Forward(local.a[i], local.b[i]);
        gkPoints.a[i] = r.xy.y;
        gkPoints.b[i] = r.xy.x;
    }
    ASSERT_EQ(RunPlan(dhdn, Plan::Between(dhdn, CoordinateKind::kLocalLlh, CoordinateKind::kGlobalLlh), local, options), 0u);
    const ProjReference utm("EPSG:4258", "EPSG:25832");
    ASSERT_EQ(RunPlan(dhdn, Plan::Between(dhdn, Epsg(31467), Epsg(25832)), gkPoints, options), 0u);
    for (std::size_t i = 0; i < start.a.size(); ++i) {
        const PJ_COORD r = utm.Forward(local.a[i], local.b[i]);
        EXPECT_NEAR(gkPoints.a[i], r.xy.x, 1e-3) << i;
        EXPECT_NEAR(gkPoints.b[i], r.xy.y, 1e-3) << i;
    }

    const Datum sjtsk = *FindDatum("S_JTSK");
    const ProjReference krovak("EPSG:4156", "EPSG:5514");  // Krovák East North: easting first
    Points geodetic = Grid(49.8, 15.5, 300.0);
    Points en = geodetic;
    for (std::size_t i = 0; i < en.a.size(); ++i) {
        const PJ_COORD r = krovak.Forward(geodetic.a[i], geodetic.b[i]);
        en.a[i] = r.xy.x;
        en.b[i] = r.xy.y;
        EXPECT_LT(r.xy.x, 0.0);  // East North: both negative in Czechia
        EXPECT_LT(r.xy.y, 0.0);
    }
    ASSERT_EQ(RunPlan(sjtsk, Plan::Between(sjtsk, CoordinateKind::kLocalLlh, CoordinateKind::kGlobalLlh), geodetic,
                  Degrees()),
              0u);
    ASSERT_EQ(RunPlan(sjtsk, Plan::Between(sjtsk, Epsg(5514), Kind(CoordinateKind::kGlobalLlh)), en, Degrees()), 0u);
    for (std::size_t i = 0; i < en.a.size(); ++i) {
        EXPECT_NEAR(en.a[i], geodetic.a[i], 1e-8) << i;
        EXPECT_NEAR(en.b[i], geodetic.b[i], 1e-8) << i;
        EXPECT_NEAR(en.c[i], geodetic.c[i], 1e-3) << i;
    }
}

// A geographic or geocentric code is one of the kinds: the same plan, bit for bit, 2D and 3D alike;
// geographic ends keep the order and unit of the kinds (latitude first, as the options say).
TEST(BatchCrs, GeographicAndGeocentricCodesAreTheKinds) {
    const Datum datum = *FindDatum("Amersfoort2008");
    struct Case {
        int code;
        CoordinateKind kind;
    };
    const Case cases[] = {{4289, CoordinateKind::kLocalLlh},  {4258, CoordinateKind::kGlobalLlh},
                          {4937, CoordinateKind::kGlobalLlh}, {4326, CoordinateKind::kGlobalLlh},
                          {4979, CoordinateKind::kGlobalLlh}, {4936, CoordinateKind::kGlobalXyz},
                          {4978, CoordinateKind::kGlobalXyz}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const CoordinateKind other = c.kind == CoordinateKind::kLocalLlh ? CoordinateKind::kGlobalXyz
                                                                          : CoordinateKind::kLocalLlh;
        const Plan byCode = Plan::Between(datum, Epsg(c.code), Kind(other));
        EXPECT_EQ(byCode.From(), c.kind);
        EXPECT_FALSE(byCode.ProjectedFrom());
        Points p = Grid(52.2, 5.4, 40.0);
        if (c.kind == CoordinateKind::kGlobalXyz) {
            RunPlan(datum, Plan::Between(datum, CoordinateKind::kGlobalLlh, CoordinateKind::kGlobalXyz), p, Degrees());
        }
        Points q = p;
        ASSERT_EQ(RunPlan(datum, byCode, p, Degrees()), 0u);
        ASSERT_EQ(RunPlan(datum, Plan::Between(datum, c.kind, other), q, Degrees()), 0u);
        EXPECT_EQ(p.a, q.a);
        EXPECT_EQ(p.b, q.b);
        EXPECT_EQ(p.c, q.c);
    }
}

TEST(BatchCrs, RefusesCrsThatAreNotTheDatumsEnds) {
    struct Case {
        const char* datum;
        Endpoint from, to;
        std::vector<const char*> parts;  // in the message
    };
    const Case cases[] = {
        {"Amersfoort2008", Kind(CoordinateKind::kGlobalLlh), Epsg(31467),
         {"EPSG:31467 (DHDN / 3-degree Gauss-Kruger zone 3, based on EPSG:4314 DHDN)",
          "on the datum Deutsches Hauptdreiecksnetz", "datum \"Amersfoort2008\"", "its local CRS EPSG:4289 Amersfoort (datum Amersfoort)"}},
        {"S_JTSK", Epsg(4289), Kind(CoordinateKind::kGlobalLlh),
         {"EPSG:4289 (Amersfoort)", "datum Amersfoort,", "its local CRS EPSG:4156 S-JTSK"}},
        {"Amersfoort2008", Epsg(6350), Kind(CoordinateKind::kLocalLlh), {"on the datum NAD83"}},
        {"Amersfoort2008", Epsg(99999), Kind(CoordinateKind::kLocalLlh), {"EPSG:99999 is not a CRS in PROJ's database"}},
        {"Amersfoort2008", Kind(CoordinateKind::kGlobalLlh), Epsg(5709), {"NAP height) is a vertical CRS"}},
        {"Amersfoort2008", Kind(CoordinateKind::kGlobalLlh), Epsg(7415), {"is a compound CRS"}},
        {"Amersfoort2008", Kind(CoordinateKind::kGlobalLlh), Epsg(27572), {"from the Paris meridian"}},
        {"Amersfoort2008", Epsg(4289), Kind(CoordinateKind::kLocalLlh), {"are the same coordinates (local-llh)"}},
        {"Amersfoort2008", Epsg(28992), Epsg(28992), {"is both ends"}},
        {"NTV2_USER", Epsg(4289), Kind(CoordinateKind::kGlobalLlh), {"has no EPSG code for its local CRS"}},
        // Where the global side is another frame than ETRS89, WGS 84 and ETRS89 are not it.
        {"NAD27", Epsg(4326), Kind(CoordinateKind::kLocalLlh),
         {"EPSG:4326 (WGS 84) is on the datum World Geodetic System 1984 (not NAD83)", "datum \"NAD27\"",
          "leads between its global side NAD83 (EPSG:4269, datum North American Datum 1983) and its local CRS "
          "EPSG:4267 NAD27 (datum North American Datum 1927): choose a CRS on one of those"}},
        {"NAD27", Kind(CoordinateKind::kLocalLlh), Epsg(32615), {"(WGS 84 / UTM zone 15N, based on EPSG:4326 WGS 84)", "(not NAD83)"}},
        {"NAD27", Epsg(4258), Kind(CoordinateKind::kLocalLlh), {"on the datum European Terrestrial Reference System 1989", "its global side NAD83 (EPSG:4269"}},
        {"NAD27", Epsg(4617), Kind(CoordinateKind::kLocalLlh), {"on the datum NAD83 Canadian Spatial Reference System"}},
        {"AK27", Epsg(4979), Kind(CoordinateKind::kLocalLlh), {"(not NAD83)"}},
        {"PRVI27", Epsg(4978), Kind(CoordinateKind::kLocalLlh), {"(not NAD83)", "local CRS EPSG:4139 Puerto Rico"}},
        {"NZGD49", Epsg(4326), Kind(CoordinateKind::kLocalLlh), {"(not NZGD2000)", "its global side NZGD2000 (EPSG:4167"}},
        {"GDA94(2020)_CON", Epsg(4326), Kind(CoordinateKind::kLocalLlh), {"(not GDA2020)"}},
        {"NTFgrille", Epsg(4326), Kind(CoordinateKind::kLocalLlh), {"(not RGF93 v1)"}},
        {"NAD83(CSRS)", Epsg(4326), Kind(CoordinateKind::kLocalLlh), {"its global side NAD83(CSRS) (EPSG:4617"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.datum) + " " + c.from.Text() + " " + c.to.Text());
        const Datum datum = *FindDatum(c.datum);
        try {
            Plan::Between(datum, c.from, c.to);
            ADD_FAILURE() << "not refused";
        } catch (const std::invalid_argument& e) {
            for (const char* part : c.parts) {
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
            }
        }
    }
    // The global frame's codes serve a datum without a local CRS code.
    EXPECT_EQ(Plan::Between(*FindDatum("NTV2_USER"), Epsg(25832), Kind(CoordinateKind::kLocalLlh)).From(),
              CoordinateKind::kGlobalLlh);
    // A plan with CRS ends holds for the datum it was resolved for.
    const Datum amersfoort = *FindDatum("Amersfoort2008");
    const Datum amersfoort2004 = *FindDatum("Amersfoort2004");
    const Plan plan = Plan::Between(amersfoort, Kind(CoordinateKind::kGlobalLlh), Epsg(28992));
    Points p = Grid(52.2, 5.4, 0.0);
    EXPECT_THROW(RunPlan(amersfoort2004, plan, p, Degrees()), std::invalid_argument);
}

// The global side is the frame the datum leads to: for NAD27 NAD83's CRSs (geographic 2D and 3D,
// geocentric, projected) are its global kinds, bit for bit the plan between the kinds; WGS 84 is
// not (refused above), except where the global side is ETRS89.
TEST(BatchCrs, CodesOnTheFrameTheDatumLeadsToAreItsGlobalKinds) {
    struct Case {
        const char* datum;
        int code;
        CoordinateKind kind;
        bool projected;
        double lat, lon;
    };
    const Case cases[] = {
        {"NAD27", 4269, CoordinateKind::kGlobalLlh, false, 40.0, -95.0},   // NAD83
        {"NAD27", 4267, CoordinateKind::kLocalLlh, false, 40.0, -95.0},    // NAD27
        {"NAD27", 26915, CoordinateKind::kGlobalLlh, true, 40.0, -93.0},   // NAD83 / UTM zone 15N
        {"NAD27", 26715, CoordinateKind::kLocalLlh, true, 40.0, -93.0},    // NAD27 / UTM zone 15N
        {"AK27", 4269, CoordinateKind::kGlobalLlh, false, 61.2, -149.9},
        {"PRVI27", 4269, CoordinateKind::kGlobalLlh, false, 18.2, -66.5},
        {"NZGD49", 4167, CoordinateKind::kGlobalLlh, false, -41.0, 174.0},  // NZGD2000
        {"NZGD49", 4959, CoordinateKind::kGlobalLlh, false, -41.0, 174.0},  // NZGD2000, 3D
        {"NZGD49", 4958, CoordinateKind::kGlobalXyz, false, -41.0, 174.0},  // NZGD2000, geocentric
        {"NZGD49", 2193, CoordinateKind::kGlobalLlh, true, -41.0, 174.0},   // NZGD2000 / NZTM
        {"GDA94(2020)_CON", 7844, CoordinateKind::kGlobalLlh, false, -33.9, 151.2},
        {"GDA94(2020)_CON", 4283, CoordinateKind::kLocalLlh, false, -33.9, 151.2},
        {"NTFgrille", 4171, CoordinateKind::kGlobalLlh, false, 47.0, 2.0},  // RGF93 v1
        {"NAD83(CSRS)", 4617, CoordinateKind::kGlobalLlh, false, 45.4, -75.7},
        {"Amersfoort2008", 4326, CoordinateKind::kGlobalLlh, false, 52.2, 5.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.datum) + " EPSG:" + std::to_string(c.code));
        const Datum datum = *FindDatum(c.datum);
        const CoordinateKind other =
            c.kind == CoordinateKind::kLocalLlh ? CoordinateKind::kGlobalLlh : CoordinateKind::kLocalLlh;
        const Plan byCode = Plan::Between(datum, Kind(other), Epsg(c.code));
        EXPECT_EQ(byCode.To(), c.kind);
        EXPECT_EQ(byCode.ProjectedTo(), c.projected);
        if (c.projected) {
            continue;
        }
        // Whether or not the datum's data is at hand, the same points come out, failures alike.
        Points p = Grid(c.lat, c.lon, 40.0);
        Points q = p;
        BatchOptions options = Degrees();
        options.nanOnFailure = true;
        RunPlan(datum, byCode, p, options);
        RunPlan(datum, Plan::Between(datum, other, c.kind), q, options);
        EXPECT_EQ(p.ok, q.ok);
        for (std::size_t i = 0; i < p.a.size(); ++i) {
            EXPECT_EQ(std::isnan(p.a[i]), std::isnan(q.a[i])) << i;
            if (!std::isnan(q.a[i])) {
                EXPECT_EQ(p.a[i], q.a[i]) << i;
                EXPECT_EQ(p.b[i], q.b[i]) << i;
                EXPECT_EQ(p.c[i], q.c[i]) << i;
            }
        }
    }
}

// A point whose map projection fails fails alone, with PROJ's reason; the others go on.
TEST(BatchCrs, PointWhoseProjectionFailsFailsWithAReason) {
    const Datum datum = *FindDatum("Amersfoort2008");
    const Plan plan = Plan::Between(datum, Kind(CoordinateKind::kGlobalLlh), Epsg(25832));
    Points p;
    p.a = {52.2, 0.0, 52.2};
    p.b = {5.4, 100.0, std::nan("")};
    p.c = {0.0, 0.0, 0.0};
    p.ok.assign(3, 0);
    BatchOptions options = Degrees();
    options.nanOnFailure = true;
    EXPECT_EQ(RunPlan(datum, plan, p, options), 2u);
    EXPECT_EQ(p.ok, (std::vector<std::uint8_t>{1, 0, 0}));
    EXPECT_TRUE(std::isnan(p.a[1]));
    const std::string why = ExplainFailure(datum, plan, 0.0, 100.0, 0.0, Degrees());
    EXPECT_NE(why.find("the map projection to EPSG:25832 (ETRS89 / UTM zone 32N) failed"), std::string::npos) << why;
    EXPECT_NE(why.find("PROJ: "), std::string::npos) << why;
    EXPECT_EQ(ExplainFailure(datum, plan, 52.0, std::nan(""), 0.0, Degrees()), "the point holds a value that is not finite");
}

}  // namespace
}  // namespace datumshift

namespace datumshift {
namespace {

// A table whose grid is chosen at run time takes its EPSG ends from the grid it holds: ETRS89 (and
// WGS 84) for a grid naming its global side ETRS89, the CRS of an "EPSG:<code>" name, no EPSG end
// for another name; the identity's local CRS only where the grid's local name is that CRS's.
TEST(BatchCrs, TablesOfRunTimeGridsTakeTheirEndsFromTheGrid) {
    const test::TempDir dir;
    const auto gsb = [&](const std::string& file, const std::string& from, const std::string& to) {
        return dir.WriteFile(file, test::WriteGsb(test::ConstantShiftGsb(1.0f, from, to))).string();
    };
    const std::string etrs89 = gsb("etrs89.gsb", "LOCAL", "ETRS89");
    const std::string ntf = gsb("ntf.gsb", "NTF", "RGF93");
    const std::string nad27Etrs = gsb("nad27etrs.gsb", "NAD27", "ETRS89");
    const std::string nad27Nad83 = gsb("nad27nad83.gsb", "NAD27", "NAD83");
    bool ok = false;
    const test::TiffGridFile tiff = test::GeoTiffFromGsb(ntf, 4275, 4171, ok);
    ASSERT_TRUE(ok);
    const std::string epsg = (dir.Path() / "ntf_rgf93.tif").string();
    ASSERT_EQ(test::WriteGeoTiff(epsg, tiff), "");

    // A table of the file, its local side chosen where the file names no ETRS89.
    const auto table = [](const std::string& name, const std::string& file, const char16_t* local) {
        EXPECT_EQ(RegisterUserTableDatum(name.c_str(), file), 1) << name;
        const Datum datum = *FindDatum(name);
        if (local != nullptr) {
            EXPECT_TRUE(datum.Implementation().SetSourceName(local)) << name;
        }
        return datum;
    };
    const Datum user = table("crs ends etrs89", etrs89, nullptr);
    const Datum guessed = table("crs ends ntf guessed", ntf, nullptr);
    const Datum named = table("crs ends ntf", ntf, u"NTF");
    const Datum coded = table("crs ends epsg", epsg, u"EPSG:4275");
    // A built-in configurable table with a local CRS: NAD27(CSRS), EPSG:4267 NAD27.
    const Datum csrs = *FindDatum("NAD27(CSRS)");

    struct Case {
        const Datum* datum;
        const char* file;  // handed to NAD27(CSRS) first; null for the others
        const char16_t* local;
        int code;
        int kind;  // the kind of the code's end; -1 refused
        std::vector<const char*> parts;  // in the refusal
    };
    constexpr int kGlobal = static_cast<int>(CoordinateKind::kGlobalLlh);
    constexpr int kLocal = static_cast<int>(CoordinateKind::kLocalLlh);
    const Case cases[] = {
        {&user, nullptr, nullptr, 4326, kGlobal, {}},
        {&user, nullptr, nullptr, 25832, kGlobal, {}},
        {&user, nullptr, nullptr, 4275, -1, {"has no EPSG code for its local CRS", "local \"LOCAL\", global \"ETRS89\""}},
        {&guessed, nullptr, nullptr, 4326, -1, {"from \"NTF\" to \"RGF93\"", "of which the local side is not known", "global-llh"}},
        {&guessed, nullptr, nullptr, 4275, -1, {"of which the local side is not known"}},
        {&named, nullptr, nullptr, 4326, -1, {"EPSG:4326 (WGS 84)", "from \"NTF\" to \"RGF93\" (local \"NTF\", global \"RGF93\")",
                                              "named neither ETRS89 nor EPSG:<code>", "global-llh or global-xyz"}},
        {&named, nullptr, nullptr, 4171, -1, {"named neither ETRS89 nor EPSG:<code>"}},
        {&named, nullptr, nullptr, 4275, -1, {"named neither ETRS89 nor EPSG:<code>", "local-llh or local-xyz"}},
        {&coded, nullptr, nullptr, 4171, kGlobal, {}},   // RGF93 v1
        {&coded, nullptr, nullptr, 2154, kGlobal, {}},   // RGF93 v1 / Lambert-93
        {&coded, nullptr, nullptr, 4275, kLocal, {}},    // NTF
        {&coded, nullptr, nullptr, 4326, -1, {"(not RGF93 v1)", "local \"EPSG:4275\", global \"EPSG:4171\""}},
        {&coded, nullptr, nullptr, 4258, -1, {"European Terrestrial Reference System 1989"}},
        {&csrs, nad27Etrs.c_str(), nullptr, 4267, kLocal, {}},
        {&csrs, nad27Etrs.c_str(), nullptr, 4326, kGlobal, {}},
        {&csrs, nad27Etrs.c_str(), nullptr, 4617, -1, {"the global frame (ETRS89 or WGS 84)"}},
        {&csrs, nad27Nad83.c_str(), u"NAD27", 4267, kLocal, {}},
        {&csrs, nad27Nad83.c_str(), u"NAD27", 4269, -1, {"named neither ETRS89 nor EPSG:<code>", "EPSG:4267 NAD27"}},
        {&csrs, nad27Nad83.c_str(), u"NAD27", 4617, -1, {"named neither ETRS89 nor EPSG:<code>"}},
        {&csrs, etrs89.c_str(), nullptr, 4267, -1, {"has no EPSG code for its local CRS"}},
        {&csrs, etrs89.c_str(), nullptr, 4258, kGlobal, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datum->Name() + " " + (c.file != nullptr ? c.file : "") + " EPSG:" + std::to_string(c.code));
        if (c.file != nullptr) {
            ASSERT_EQ(c.datum->Implementation().SetDataFile(std::u16string(c.file, c.file + std::char_traits<char>::length(c.file))),
                      c.local != nullptr ? DATUM_W_NO_GLOBAL_FRAME : DATUM_OK);
            if (c.local != nullptr) {
                ASSERT_TRUE(c.datum->Implementation().SetSourceName(c.local));
            }
        }
        const CoordinateKind other = c.kind == kLocal ? CoordinateKind::kGlobalLlh : CoordinateKind::kLocalLlh;
        try {
            const Plan plan = Plan::Between(*c.datum, Kind(other), Epsg(c.code));
            EXPECT_EQ(static_cast<int>(plan.To()), c.kind);
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(c.kind, -1) << e.what();
            for (const char* part : c.parts) {
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
            }
        }
    }
}

}  // namespace
}  // namespace datumshift
