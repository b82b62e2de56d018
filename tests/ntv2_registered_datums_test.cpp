// The registered NTv2 datums with fixed files: GDA94(2020), the Portuguese, Spanish and HS2
// grids. Each is built against a fixture data folder, as the catalogue builds it at load time.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "datums/ntv2/configurable_ntv2_datum.h"
#include "datums/ntv2/gda_ntv2_datum.h"
#include "datums/ntv2/hs2_ntv2_datum.h"
#include "datums/ntv2/ntv2_d73_datum.h"
#include "datums/ntv2/ntv2_spain_datum.h"
#include "geodesy/shared_frames.h"
#include "os/strings.h"
#include "support/gsb_writer.h"
#include "support/hand_geodesy.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using test::GsbFile;
using test::GsbSubGrid;

// Pi / 180 to full double precision. One test compares a sub-grid bound with 30.0 * kRadPerDeg
// exactly, so a shortened constant would break it.
constexpr double kRadPerDeg = 0.017453292519943295;

// The grid spans 30° to 60° N and 20° E to 20° W in steps of 5°, which gives 30 / 5 + 1 = 7 rows
// and 40 / 5 + 1 = 9 columns, 63 nodes. Only the two system names vary, so the tests can tie each
// outcome to them. Points used with this grid must lie inside that area.
GsbFile ZeroShiftFile(const std::string& from, const std::string& to) {
    GsbSubGrid g;
    g.sLat = 30 * 3600.0;
    g.nLat = 60 * 3600.0;
    // Longitudes are stored in arc-seconds, positive west, so the eastern limit is the negative
    // number.
    g.eLong = -20 * 3600.0;
    g.wLong = 20 * 3600.0;
    g.latInc = 5 * 3600.0;
    g.longInc = 5 * 3600.0;
    GsbFile file;
    file.systemF = from;
    file.systemT = to;
    file.subGrids = {g};
    return file;
}

// A sub-grid whose latitude spacing is 300.0000004": 13 rows when the header is rounded to 6
// decimals, 12 (and so a count mismatch) when rounded to 9.
GsbFile SpacingSensitiveFile() {
    // The limits set here give 7200 / 600 + 1 = 13 columns. With a spacing of 300", 3600 / 300 + 1
    // = 13 rows; at 300.0000004" the quotient falls just short of 12 and only 12 rows fit.
    GsbSubGrid g;
    g.nLat = 3600.0;
    g.latInc = 300.0000004;
    g.wLong = 7200.0;
    g.longInc = 600.0;
    // 169 is 13 x 13, the count that fits the coarser rounding. With 12 rows the header describes
    // 12 x 13 = 156 nodes and no longer agrees with it.
    g.gsCount = 169;
    g.nodesWritten = 169;
    GsbFile file;
    file.systemF = "GDA94";
    file.systemT = "GDA2020";
    file.subGrids = {g};
    return file;
}

std::u16string Wide(const std::filesystem::path& p) { return WidenUtf8(p.string()); }

// GoogleTest builds a new fixture object for each test, so a grid written by one test is not there
// in the next. Within a test, a datum's file has to be written before the datum that reads it is
// built.
class RegisteredNtv2Test : public ::testing::Test {
protected:
    void WriteData(const std::string& name, const GsbFile& file) {
        // The "datums/" folder under the fixture's root is the one DataDir() returns, and the
        // fixed-file datums look there for their own name plus ".gsb". The name passed in must
        // therefore equal the datum's name exactly.
        fixture_.Dir().WriteFile("datums/" + name + ".gsb", test::WriteGsb(file));
    }
    test::DataFolderFixture fixture_;
};

TEST_F(RegisteredNtv2Test, GdaDatumsAlwaysTakeTheTargetSystemAsGlobal) {
    WriteData("GDA94(2020)_CON", ZeroShiftFile("GDA94", "GDA2020"));
    GdaNtv2Datum datum(u"GDA94(2020)_CON");
    // The warning says that neither system in the file is ETRS89. The grid is still usable, and
    // the class settles the global side itself.
    EXPECT_EQ(datum.GetStatus(), DATUM_W_NO_GLOBAL_FRAME);
    EXPECT_EQ(datum.GlobalSide(), Ntv2GlobalSide::To);
    std::u16string s, t, l;
    datum.GetNames(s, t, l);
    EXPECT_EQ(s, u"GDA94");
    EXPECT_EQ(t, u"ETRS89");
    EXPECT_EQ(l, u"GDA94");
    EXPECT_EQ(datum.Precision(), 6);
    // Addresses are compared: the datum must point at the shared GRS 1980 object, not at an equal
    // copy.
    EXPECT_EQ(datum.LocalEllipsoid(), &Grs1980Ellipsoid());
    EXPECT_EQ(datum.HeightDatum().Translation(), Vector3(0.06155, -0.01087, -0.04019));
    EXPECT_EQ(datum.HeightDatum().Scale(), -9.994e-09);
    EXPECT_EQ(datum.GetDataFile(), Wide(fixture_.DataDir()) + u"/GDA94(2020)_CON.gsb");

    // Here the source system is ETRS89, so the file by itself would point to the From side. The
    // status is plain OK because the frame is present, yet the class still takes the target as
    // global.
    WriteData("GDA94(2020)_CON_COCO", ZeroShiftFile("ETRS89", "GDA2020"));
    GdaNtv2Datum reversed(u"GDA94(2020)_CON_COCO");
    EXPECT_EQ(reversed.GetStatus(), DATUM_OK);
    EXPECT_EQ(reversed.GlobalSide(), Ntv2GlobalSide::To);

    GdaNtv2Datum missing(u"GDA94(2020)_CON_CHRI");
    EXPECT_EQ(missing.GetStatus(), DATUM_E_DATA_MISSING);
    EXPECT_EQ(missing.GlobalSide(), Ntv2GlobalSide::None);
    // The strings still hold the first datum's names, so this also shows that GetNames overwrites
    // the target name when no grid was loaded.
    missing.GetNames(s, t, l);
    EXPECT_EQ(t, u"");
}

TEST_F(RegisteredNtv2Test, HeaderPrecisionDependsOnTheClass) {
    // The same grid goes to two classes. The GDA class rounds the header to 6 decimals and finds
    // 13 rows, matching the count of 169; the configurable datum below rounds to 9, finds 12 and
    // refuses the file.
    WriteData("GDA94(2020)_CON_DIST", SpacingSensitiveFile());
    GdaNtv2Datum gda(u"GDA94(2020)_CON_DIST");
    EXPECT_EQ(gda.GetStatus(), DATUM_W_NO_GLOBAL_FRAME);
    // Stops the test here if no sub-grid was loaded, because the next line indexes the first one.
    ASSERT_EQ(gda.Grid().SubGrids().size(), 1u);
    EXPECT_EQ(gda.Grid().SubGrids()[0].rows, 13);

    WriteData("SENSITIVE", SpacingSensitiveFile());
    ConfigurableNtv2Datum nine(u"SENSITIVE", false);
    EXPECT_EQ(nine.GetStatus(), DATUM_E_DATA_INVALID);

    // Bounds moved north by 4e-10": gone at 9 decimals, kept at 14.
    GsbFile file = ZeroShiftFile("OSGB36", "ETRS89");
    // Doubles near 108000 lie about 1.5e-11 apart, so adding 4e-10 is not lost in the sum. Both
    // bounds move together, which keeps the height of the area and its 7 rows.
    file.subGrids[0].sLat += 4e-10;
    file.subGrids[0].nLat += 4e-10;
    file.subGrids[0].gsCount = file.subGrids[0].Rows() * file.subGrids[0].Columns();
    WriteData("HS2TN15", file);
    WriteData("FINE", file);
    Hs2Ntv2Datum hs2(u"HS2TN15");
    ConfigurableNtv2Datum fine(u"FINE", false);
    ASSERT_EQ(hs2.GetStatus(), DATUM_OK);
    ASSERT_EQ(fine.GetStatus(), DATUM_OK);
    EXPECT_EQ(hs2.Precision(), 14);
    // The exact comparison is intended: after rounding to 9 decimals the bound is 108000" again.
    // At 14 decimals the extra 4e-10" remains, about 1.9e-15 radians, which is more than ten steps
    // of a double near 0.52 and so visible to the strict comparison below.
    EXPECT_EQ(fine.Grid().SubGrids()[0].South(), 30.0 * kRadPerDeg);
    EXPECT_GT(hs2.Grid().SubGrids()[0].South(), 30.0 * kRadPerDeg);
}

TEST_F(RegisteredNtv2Test, Hs2DatumsTakeTheTargetSystemAsLocalWithoutTheGlobalFrame) {
    WriteData("HS2TN02", ZeroShiftFile("OSGB36", "SNAKEGRID"));
    Hs2Ntv2Datum datum(u"HS2TN02");
    EXPECT_EQ(datum.GetStatus(), DATUM_W_NO_GLOBAL_FRAME);
    EXPECT_EQ(datum.GlobalSide(), Ntv2GlobalSide::From);
    EXPECT_EQ(datum.LocalEllipsoid(), &Grs1980Ellipsoid());
    // Heights from the global frame: with a zero grid the local Cartesian point is the global one.
    const test::Xyz p =
        test::HandToCartesian(test::kGrs1980, {52 * kRadPerDeg, -1 * kRadPerDeg, 80.0});
    double x = p.x, y = p.y, z = p.z;
    ASSERT_TRUE(datum.Transform(x, y, z, GlobalToLocalCartesian, u""));
    EXPECT_NEAR(x, p.x, 1e-6);
    EXPECT_NEAR(y, p.y, 1e-6);
    EXPECT_NEAR(z, p.z, 1e-6);

    Hs2Ntv2Datum missing(u"HS2TN15");
    EXPECT_EQ(missing.GetStatus(), DATUM_E_DATA_MISSING);
    EXPECT_EQ(missing.GlobalSide(), Ntv2GlobalSide::None);
}

// These classes do not choose a side on their own. Without ETRS89 in the file the grid loads with
// a warning, the global side stays None, and Transform returns false in all four directions.
TEST_F(RegisteredNtv2Test, PortugueseAndSpanishDatumsNeedTheGlobalFrameInTheFile) {
    WriteData("NTV2DLx", ZeroShiftFile("DLX", "PT_TM06"));
    Ntv2D73Datum dlx(u"NTV2DLx", DlxHeightDatum());
    EXPECT_EQ(dlx.GetStatus(), DATUM_W_NO_GLOBAL_FRAME);
    EXPECT_EQ(dlx.GlobalSide(), Ntv2GlobalSide::None);
    EXPECT_EQ(dlx.GetDataFile(), Wide(fixture_.DataDir()) + u"/NTV2DLx.gsb");
    for (TransformDirection d : {GlobalToLocalCartesian, LocalToGlobalCartesian,
                                 LocalGeodeticToCartesian, LocalCartesianToGeodetic}) {
        double x = 0.7, y = -0.1, z = 10.0;
        EXPECT_FALSE(dlx.Transform(x, y, z, d, u"")) << d;
    }
    WriteData("NTV2BALE", ZeroShiftFile("ED50", "NAD83"));
    Ntv2SpainDatum bale(u"NTV2BALE");
    EXPECT_EQ(bale.GetStatus(), DATUM_W_NO_GLOBAL_FRAME);
    EXPECT_EQ(bale.GlobalSide(), Ntv2GlobalSide::None);

    Ntv2SpainDatum missing(u"NTV2SPAIN");
    EXPECT_EQ(missing.GetStatus(), DATUM_E_DATA_MISSING);
}

// The status text names a missing file, repeats what the grid file refused or lacks, and says how
// the class settled the global side when it did so against the file.
TEST_F(RegisteredNtv2Test, StatusTextSaysWhyAndHowTheGlobalSideWasSettled) {
    GdaNtv2Datum missing(u"GDA94(2020)_CON_CHRI");
    EXPECT_EQ(missing.StatusText(), "cannot open " + (fixture_.DataDir() / "GDA94(2020)_CON_CHRI.gsb").string() + " (no such file or directory)");

    // Builds a temporary datum on every call and returns its text by value, so the datum reads
    // whatever file is on disk at that moment.
    const auto gda = [](const char16_t* name) { return GdaNtv2Datum(name).StatusText(); };
    struct Case {
        const char* file;
        const char* from;
        const char* to;
        // Held as a function so that the datum is built only when the loop calls it, after
        // WriteData. A text computed while the table is filled would come from a datum whose file
        // does not exist yet.
        std::function<std::string()> statusText;
        std::string want;
    };
    // The cases separate the two parts of the text. The first part appears when ETRS89 is in
    // neither system, the second when the class picks a side the file does not give. The COCO case
    // has only the second, the Spanish one only the first, and the DIST case has neither because
    // its target really is ETRS89.
    const Case cases[] = {
        {"GDA94(2020)_CON", "GDA94", "GDA2020", [&] { return gda(u"GDA94(2020)_CON"); },
         "neither the source system \"GDA94\" nor the target system \"GDA2020\" is ETRS89; the target system is "
         "taken as global (reported as ETRS89)"},
        {"GDA94(2020)_CON_COCO", "ETRS89", "GDA2020", [&] { return gda(u"GDA94(2020)_CON_COCO"); },
         "the target system is taken as global (reported as ETRS89)"},
        {"GDA94(2020)_CON_DIST", "GDA94", "ETRS89", [&] { return gda(u"GDA94(2020)_CON_DIST"); }, ""},
        {"HS2TN02", "OSGB36", "SNAKE", [] { return Hs2Ntv2Datum(u"HS2TN02").StatusText(); },
         "neither the source system \"OSGB36\" nor the target system \"SNAKE\" is ETRS89; the source system is "
         "taken as global and the target system as local"},
        {"NTV2BALE", "ED50", "NAD83", [] { return Ntv2SpainDatum(u"NTV2BALE").StatusText(); },
         "neither the source system \"ED50\" nor the target system \"NAD83\" is ETRS89"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteData(c.file, ZeroShiftFile(c.from, c.to));
        EXPECT_EQ(c.statusText(), c.want);
    }
    GsbFile refused = ZeroShiftFile("D73", "ETRS89");
    // One less than the 7 x 9 = 63 nodes the bounds and spacings describe, so the reader refuses
    // the file and reports both numbers.
    refused.subGrids[0].gsCount = 62;
    WriteData("NTV2D73", refused);
    Ntv2D73Datum d73(u"NTV2D73", D73HeightDatum());
    EXPECT_EQ(d73.GetStatus(), DATUM_E_DATA_INVALID);
    EXPECT_EQ(d73.StatusText(), "sub-grid 1 of 1 (SUB): GS_COUNT 62 does not match 7 rows x 9 columns (63 nodes)");
}

// Latitude and longitude come from the grid, the height from the datum's own seven parameters,
// and the local Cartesian coordinates are formed on International 1924.
TEST_F(RegisteredNtv2Test, HeightComesFromTheHeightDatumAndCoordinatesFromTheGrid) {
    WriteData("NTV2D73", ZeroShiftFile("D73", "ETRS89"));
    WriteData("NTV2SPAIN", ZeroShiftFile("ED50", "ETRS89"));
    Ntv2D73Datum d73(u"NTV2D73", D73HeightDatum());
    Ntv2SpainDatum spain(u"NTV2SPAIN");
    ASSERT_EQ(d73.GetStatus(), DATUM_OK);
    ASSERT_EQ(spain.GetStatus(), DATUM_OK);
    EXPECT_EQ(d73.HeightDatum().Translation(), Vector3(-239.749, 88.181, 30.488));
    EXPECT_EQ(d73.HeightDatum().Rotation(), Vector3(-0.263, -0.082, -1.211));
    EXPECT_EQ(spain.HeightDatum().Translation(), Vector3(-136.65549, -141.4658, -167.29848));
    EXPECT_EQ(spain.HeightDatum().Scale(), 1.154611e-05);

    constexpr test::EllipsoidParams kIntl1924{6378388.0, 297.0};
    const test::LatLonH global{39.5 * kRadPerDeg, -8.2 * kRadPerDeg, 150.0};
    // The point is formed on GRS 1980 but read back below on International 1924. With zero shifts
    // the latitude and longitude must agree across the two ellipsoids; 1e-12 radians is a few
    // micrometres on the ground.
    const test::Xyz g = test::HandToCartesian(test::kGrs1980, global);
    // The casts give both list elements one type; without them the braced list mixes two pointer
    // types and the loop does not compile.
    for (Ntv2Datum* datum : {static_cast<Ntv2Datum*>(&d73), static_cast<Ntv2Datum*>(&spain)}) {
        double x = g.x, y = g.y, z = g.z;
        ASSERT_TRUE(datum->Transform(x, y, z, GlobalToLocalCartesian, u""));
        const test::LatLonH local = test::HandToGeodetic(kIntl1924, {x, y, z});
        EXPECT_NEAR(local.lat, global.lat, 1e-12);
        EXPECT_NEAR(local.lon, global.lon, 1e-12);
        // The height the seven-parameter datum gives the same point.
        double hx = g.x, hy = g.y, hz = g.z;
        // FromGlobalCartesian overwrites its arguments, hence the separate copy of the point. Only
        // the height of this result is compared, since latitude and longitude are the grid's part.
        ASSERT_TRUE(datum->HeightDatum().FromGlobalCartesian(hx, hy, hz));
        const test::LatLonH viaHeightDatum = test::HandToGeodetic(kIntl1924, {hx, hy, hz});
        EXPECT_NEAR(local.h, viaHeightDatum.h, 1e-6);
        EXPECT_GT(std::fabs(local.h - global.h), 1.0);  // the datum shift does change it
    }
}

}  // namespace
}  // namespace datumshift

namespace datumshift {
namespace {

// A datum of a fixed file keeps the grid it loaded: another file, even a valid grid, is refused
// through SetDataFile and with a transformation, and nothing changes; its own file is accepted by
// any path, with the datum's status.
TEST_F(RegisteredNtv2Test, FixedFileDatumsRefuseAnotherFile) {
    WriteData("NTV2SPAIN", ZeroShiftFile("ED50", "ETRS89"));
    // Neither name is ETRS89, so this datum carries the warning status while the Spanish one is
    // plain OK. The loop thus covers both usable statuses.
    WriteData("HS2TN15", ZeroShiftFile("OSGB36", "HS2TN15"));
    Ntv2SpainDatum spain(u"NTV2SPAIN");
    Hs2Ntv2Datum hs2(u"HS2TN15");
    // A well-formed grid that contains ETRS89, so its refusal can only come from its being a
    // different file.
    const std::u16string other = Wide(fixture_.Dir().WriteFile("other.gsb", test::WriteGsb(ZeroShiftFile("X", "ETRS89"))));
    const std::u16string nothing = Wide(fixture_.Dir().Path() / "nothing.gsb");
    const test::Xyz g = test::HandToCartesian(test::kGrs1980, {39.5 * kRadPerDeg, -8.2 * kRadPerDeg, 150.0});
    for (Ntv2Datum* datum : {static_cast<Ntv2Datum*>(&spain), static_cast<Ntv2Datum*>(&hs2)}) {
        SCOPED_TRACE(ToUtf8(datum->Name()));
        const std::u16string own = datum->GetDataFile();
        const DatumStatus status = datum->GetStatus();
        ASSERT_TRUE(IsUsableStatus(status));
        // Transform works in place, so each call starts from a fresh copy of the point.
        const auto transform = [&](std::u16string_view file) {
            double x = g.x, y = g.y, z = g.z;
            return datum->Transform(x, y, z, GlobalToLocalCartesian, file);
        };
        // An existing foreign file gives DATUM_E_FAIL, a path without a file DATUM_E_DATA_MISSING.
        // The refusals come first so that the checks after them can show that file name, status
        // and transformations are unaffected.
        EXPECT_EQ(datum->SetDataFile(other), DATUM_E_FAIL);
        EXPECT_EQ(datum->SetDataFile(nothing), DATUM_E_DATA_MISSING);
        EXPECT_EQ(datum->SetDataFile(u""), DATUM_E_DATA_MISSING);
        std::string why;
        EXPECT_EQ(datum->DataFileStatus(other, why), DATUM_E_FAIL);
        EXPECT_EQ(why, ToUtf8(other) + " is refused: datum \"" + ToUtf8(datum->Name()) +
                           "\" reads only its own file, " + ToUtf8(own));
        EXPECT_FALSE(transform(other));
        EXPECT_FALSE(transform(nothing));
        EXPECT_EQ(datum->GetDataFile(), own);
        EXPECT_EQ(datum->GetStatus(), status);
        EXPECT_TRUE(transform(u""));
        EXPECT_TRUE(transform(own));
        // Adds a "." component: the same file under a different spelling, which a plain comparison
        // of path strings would refuse.
        const std::u16string respelled = Wide(fixture_.DataDir() / "." / std::filesystem::path(ToUtf8(own)).filename());
        EXPECT_TRUE(transform(respelled));
        // Naming its own file returns the status from loading, which for the HS2 datum is the
        // warning and not DATUM_OK.
        EXPECT_EQ(datum->SetDataFile(own), status);
        EXPECT_EQ(datum->SetDataFile(respelled), status);
    }
}

}  // namespace
}  // namespace datumshift
