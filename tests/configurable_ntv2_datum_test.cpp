// Configurable and user NTv2 tables: loading from the data folder, re-pointing, reloading only on
// a new path, the per-call data file, and choosing the local system by name.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "datums/ntv2/configurable_ntv2_datum.h"
#include "datums/ntv2/user_ntv2_datum.h"
#include "os/strings.h"
#include "support/constant_gsb.h"
#include "support/gsb_writer.h"
#include "support/hand_geodesy.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using test::GsbFile;

// Checks how an NTv2 datum finds, loads and replaces its grid file, and which of the file's two
// systems it treats as local. Tests write small constant-shift grids to a temporary folder, build
// a datum, and then point it at files through SetDataFile or through the path passed to Transform.
// Most grids differ just in their shift or system names, so the shift measured by ShiftThrough
// tells which grid is in use and in which direction it is applied. The datum tries to load in its
// constructor, so a file it should find by name has to be written first.
constexpr double kRadPerDeg = 0.017453292519943295;
// One degree's radians divided by 3600; the shifts in the grid files are in arc-seconds while the
// geodetic helpers work in radians.
constexpr double kRadPerSec = 4.84813681109536e-6;


// The path's bytes are decoded as UTF-8, giving the UTF-16 form in which the datum takes and
// reports its path. Expected paths go through here so that they can be compared as exact strings.
std::u16string Wide(const std::filesystem::path& p) { return WidenUtf8(p.string()); }

class ConfigurableNtv2Test : public ::testing::Test {
protected:
    // The name carries its extension. The folder written to is the one DataDir() names, so a datum
    // can find the file from its own name.
    std::filesystem::path WriteData(const std::string& name, const GsbFile& file) {
        return fixture_.Dir().WriteFile("datums/" + name, test::WriteGsb(file));
    }
    // Files here lie outside the data folder, so a datum reaches them by an explicit path and not
    // by its name.
    std::filesystem::path WriteElsewhere(const std::string& name, const GsbFile& file) {
        return fixture_.Dir().WriteFile("other/" + name, test::WriteGsb(file));
    }

    // The latitude shift (arc-seconds) that LocalToGlobalCartesian applies at 50° N 10° E with
    // `file` as the per-call data file, or NaN when the transformation fails.
    static double ShiftThrough(ConfigurableNtv2Datum& datum, const std::u16string& file) {
        // Input and result are both taken on GRS 1980, so no change of ellipsoid enters the
        // latitude difference and it is the grid shift alone.
        const test::LatLonH local{50 * kRadPerDeg, 10 * kRadPerDeg, 0.0};
        const test::Xyz xyz = test::HandToCartesian(test::kGrs1980, local);
        double x = xyz.x, y = xyz.y, z = xyz.z;
        // Passing a file may make the datum reload, so this helper changes the datum's path,
        // status and grid as well as measuring.
        if (!datum.Transform(x, y, z, LocalToGlobalCartesian, file)) {
            // NaN equals nothing, itself included, so a failed call can't satisfy an EXPECT_EQ on
            // a shift; tests that expect failure use std::isnan.
            return std::nan("");
        }
        const test::LatLonH global = test::HandToGeodetic(test::kGrs1980, {x, y, z});
        // Rounding to a millionth of an arc-second takes off the noise of the Cartesian round
        // trip, so that callers can compare with exact literals: 1.0000000004 becomes 1.0.
        return std::round((global.lat - local.lat) / kRadPerSec * 1e6) / 1e6;
    }

    test::DataFolderFixture fixture_;
};

TEST_F(ConfigurableNtv2Test, LoadsItsNamedFileFromTheDataFolder) {
    WriteData("CFG(X).gsb", test::ConstantShiftGsb(1.0f));
    ConfigurableNtv2Datum datum(u"CFG(X)", false);
    EXPECT_EQ(datum.GetStatus(), DATUM_OK);
    EXPECT_EQ(datum.GetDataFile(), Wide(fixture_.DataDir()) + u"/CFG(X).gsb");
    EXPECT_EQ(datum.GlobalSide(), Ntv2GlobalSide::To);
    EXPECT_EQ(datum.Precision(), 9);
    EXPECT_EQ(ShiftThrough(datum, datum.GetDataFile()), 1.0);

    // A failed load keeps the derived path, so a caller can still learn which file was looked for,
    // but no global side is chosen.
    ConfigurableNtv2Datum missing(u"ABSENT", false);
    EXPECT_EQ(missing.GetStatus(), DATUM_E_DATA_MISSING);
    EXPECT_EQ(missing.GetDataFile(), Wide(fixture_.DataDir()) + u"/ABSENT.gsb");
    EXPECT_EQ(missing.GlobalSide(), Ntv2GlobalSide::None);
}

TEST_F(ConfigurableNtv2Test, SamePathDoesNotReloadAndANewPathDoes) {
    const auto first = WriteElsewhere("first.gsb", test::ConstantShiftGsb(1.0f));
    const auto second = WriteElsewhere("second.gsb", test::ConstantShiftGsb(2.0f));
    ConfigurableNtv2Datum datum(u"CFG", false);
    ASSERT_EQ(datum.SetDataFile(Wide(first)), DATUM_OK);
    EXPECT_EQ(datum.SetDataFile(Wide(first)), DATUM_OK);
    // The file is gone, but the same path is not read again: the mapped grid stays in use.
    std::filesystem::remove(first);
    EXPECT_EQ(datum.SetDataFile(Wide(first)), DATUM_OK);
    EXPECT_EQ(ShiftThrough(datum, Wide(first)), 1.0);
    EXPECT_EQ(datum.SetDataFile(Wide(second)), DATUM_OK);
    EXPECT_EQ(datum.GetDataFile(), Wide(second));
    EXPECT_EQ(ShiftThrough(datum, Wide(second)), 2.0);
}

// A file replaced by rename (another inode) is read again when a host hands the path over
// (SetDataFile), as the current file or as one whose grid the datum holds; a transformation that
// names the current file or a held one uses the grid it has, without looking at the disk.
TEST_F(ConfigurableNtv2Test, ReplacedFileIsReadAgainWhenAskedFor) {
    const auto a = WriteElsewhere("a.gsb", test::ConstantShiftGsb(1.0f));
    const auto b = WriteElsewhere("b.gsb", test::ConstantShiftGsb(2.0f));
    const auto replace = [&](const std::filesystem::path& file, float shift) {
        const auto staged = WriteElsewhere("staged.gsb.new", test::ConstantShiftGsb(shift));
        std::filesystem::rename(staged, file);
    };
    ConfigurableNtv2Datum datum(u"CFG", false);
    ASSERT_EQ(ShiftThrough(datum, Wide(a)), 1.0);
    ASSERT_EQ(ShiftThrough(datum, Wide(b)), 2.0);
    replace(a, 3.0f);
    EXPECT_EQ(ShiftThrough(datum, Wide(a)), 1.0) << "a held grid, used without a look at the disk";
    EXPECT_EQ(datum.GetDataFile(), Wide(a));
    // The file in use, handed over again: read again.
    EXPECT_EQ(datum.SetDataFile(Wide(a)), DATUM_OK);
    EXPECT_EQ(ShiftThrough(datum, Wide(a)), 3.0);
    replace(a, 4.0f);
    EXPECT_EQ(ShiftThrough(datum, Wide(a)), 3.0);
    EXPECT_EQ(datum.SetDataFile(Wide(a)), DATUM_OK);
    EXPECT_EQ(ShiftThrough(datum, Wide(a)), 4.0);
    // A held file that is not the current one, handed over: read again too.
    replace(b, 5.0f);
    EXPECT_EQ(ShiftThrough(datum, Wide(b)), 2.0);  // still held, still the old file
    EXPECT_EQ(ShiftThrough(datum, Wide(a)), 4.0);
    EXPECT_EQ(datum.SetDataFile(Wide(b)), DATUM_OK);
    EXPECT_EQ(ShiftThrough(datum, Wide(a)), 4.0);
    EXPECT_EQ(ShiftThrough(datum, Wide(b)), 5.0);
}

// Each call transforms with the file it names, and that file becomes the datum's current one:
// its path, status and sentence, and the grid of the calls without a file, also when its grid was
// held (no lock, no reading). Beyond the grids it holds the datum reads a file again.
TEST_F(ConfigurableNtv2Test, CallWithAHeldFileUsesItsGridAndMakesItCurrent) {
    std::vector<std::u16string> files;
    for (int f = 0; f < 6; ++f) {
        std::string name = "f";
        name += std::to_string(f);
        name += ".gsb";
        files.push_back(Wide(WriteElsewhere(name, test::ConstantShiftGsb(1.0f + static_cast<float>(f)))));
    }
    const auto noGlobal = Wide(WriteElsewhere("ntf.gsb", test::ConstantShiftGsb(7.0f, "NTF", "RGF93")));
    ConfigurableNtv2Datum datum(u"CFG", false);
    for (int round = 0; round < 3; ++round) {
        for (std::size_t f = 0; f < 3; ++f) {
            EXPECT_EQ(ShiftThrough(datum, files[f]), 1.0 + static_cast<double>(f)) << round;
            EXPECT_EQ(datum.GetDataFile(), files[f]);
            EXPECT_EQ(ShiftThrough(datum, u""), 1.0 + static_cast<double>(f));
        }
    }
    // The status and sentence follow the file (held ones too).
    EXPECT_EQ(ShiftThrough(datum, noGlobal), -7.0);
    EXPECT_EQ(datum.GetStatus(), DATUM_W_NO_GLOBAL_FRAME);
    const std::string noGlobalText = datum.StatusText();
    EXPECT_NE(noGlobalText.find("RGF93"), std::string::npos) << noGlobalText;
    EXPECT_EQ(ShiftThrough(datum, files[2]), 3.0);
    EXPECT_EQ(datum.GetStatus(), DATUM_OK);
    EXPECT_EQ(datum.StatusText().find("RGF93"), std::string::npos);
    EXPECT_EQ(ShiftThrough(datum, noGlobal), -7.0);
    EXPECT_EQ(datum.GetStatus(), DATUM_W_NO_GLOBAL_FRAME);
    EXPECT_EQ(datum.StatusText(), noGlobalText);
    // The same file as bytes (as the exports hand it over) names the same held grid.
    const std::string bytes = ToUtf8(files[1]);
    const test::Xyz xyz = test::HandToCartesian(test::kGrs1980, {50 * kRadPerDeg, 10 * kRadPerDeg, 0.0});
    double x = xyz.x, y = xyz.y, z = xyz.z;
    ASSERT_TRUE(datum.Transform(x, y, z, LocalToGlobalCartesian, DataFileView::FromUtf8(bytes)));
    EXPECT_EQ(datum.GetDataFile(), files[1]);
    // Six files, more than the datum holds: each call still gets its own file's shift.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t f = 0; f < files.size(); ++f) {
            EXPECT_EQ(ShiftThrough(datum, files[f]), 1.0 + static_cast<double>(f)) << round;
            EXPECT_EQ(datum.GetDataFile(), files[f]);
        }
    }
}

// A file that cannot be loaded fails alone: the datum keeps its grid, path and status, the
// failure is remembered (the same file unchanged is not read again) and tried again once the path
// names another file. Without a usable grid the failing file becomes the datum's own.
TEST_F(ConfigurableNtv2Test, PathThatCannotBeLoadedFailsAloneAndIsRetriedWhenItChanges) {
    const auto good = WriteElsewhere("good.gsb", test::ConstantShiftGsb(1.0f, "DHDN90", "NAD83"));
    const auto later = fixture_.Dir().Path() / "other" / "later.gsb";
    ConfigurableNtv2Datum datum(u"CFG", false);
    ASSERT_EQ(datum.SetDataFile(Wide(good)), DATUM_W_NO_GLOBAL_FRAME);
    EXPECT_EQ(datum.SetDataFile(Wide(later)), DATUM_E_DATA_MISSING);
    EXPECT_TRUE(std::isnan(ShiftThrough(datum, Wide(later))));
    EXPECT_EQ(datum.GetStatus(), DATUM_W_NO_GLOBAL_FRAME);
    EXPECT_EQ(datum.GetDataFile(), Wide(good));
    EXPECT_EQ(datum.GlobalSide(), Ntv2GlobalSide::From);
    EXPECT_EQ(ShiftThrough(datum, u""), -1.0);
    std::string why;
    EXPECT_EQ(datum.DataFileStatus(Wide(later), why), DATUM_E_DATA_MISSING);
    EXPECT_EQ(why, "cannot open " + later.string() + " (no such file or directory)");
    EXPECT_EQ(datum.DataFileStatus(Wide(good), why), DATUM_W_NO_GLOBAL_FRAME);
    // The file appears: the path names another file than when it failed, so it is read.
    std::filesystem::copy_file(good, later);
    EXPECT_EQ(datum.SetDataFile(Wide(later)), DATUM_W_NO_GLOBAL_FRAME);
    EXPECT_EQ(datum.GetDataFile(), Wide(later));

    // No usable grid: the failure is the datum's status, its file the one that failed, and the
    // names and ellipsoids of the previous file are not cleared.
    GsbFile cut = test::ConstantShiftGsb(1.0f, "DHDN90", "NAD83");
    cut.closingRecord = false;
    const auto bad = WriteElsewhere("bad.gsb", cut);
    const auto absent = fixture_.Dir().Path() / "other" / "absent.gsb";
    ConfigurableNtv2Datum none(u"NONE", false);
    ASSERT_EQ(none.SetDataFile(Wide(bad)), DATUM_E_DATA_INVALID);
    EXPECT_EQ(none.SetDataFile(Wide(absent)), DATUM_E_DATA_MISSING);
    EXPECT_EQ(none.GetStatus(), DATUM_E_DATA_MISSING);
    EXPECT_TRUE(none.Grid().SubGrids().empty());
    EXPECT_EQ(none.GlobalSide(), Ntv2GlobalSide::None);
    EXPECT_EQ(none.GetDataFile(), Wide(absent));
    std::u16string s, t, l;
    none.GetNames(s, t, l);
    EXPECT_EQ(s, u"DHDN90");
    double ea = 0.0, eb = 0.0, ec = 0.0, ed = 0.0;
    none.GetEllipsoids(&ea, &eb, &ec, &ed);
    EXPECT_EQ(ea, 6377397.155);
}

TEST_F(ConfigurableNtv2Test, EveryLoadReplacesTheStatusTextAndAFailedFileKeepsItsOwn) {
    const auto good = WriteElsewhere("good.gsb", test::ConstantShiftGsb(1.0f));
    GsbFile cut = test::ConstantShiftGsb(1.0f);
    cut.closingRecord = false;
    const auto bad = WriteElsewhere("bad.gsb", cut);
    const auto absent = fixture_.Dir().Path() / "other" / "absent.gsb";
    const std::string cutText = "sub-grid 1 of 1 (SUB): its 25 node records run to offset 752, but the file "
                                "(752 bytes) holds only 0 bytes after offset 752; a further record must follow "
                                "them";
    ConfigurableNtv2Datum datum(u"CFG", false);
    EXPECT_EQ(datum.StatusText(), "cannot open " + (fixture_.DataDir() / "CFG.gsb").string() + " (no such file or directory)");
    EXPECT_EQ(datum.SetDataFile(Wide(bad)), DATUM_E_DATA_INVALID);
    EXPECT_EQ(datum.StatusText(), cutText);
    EXPECT_EQ(datum.SetDataFile(Wide(good)), DATUM_OK);
    EXPECT_EQ(datum.StatusText(), "");
    // With a usable grid, a failing file's sentence is its own, not the datum's.
    EXPECT_TRUE(std::isnan(ShiftThrough(datum, Wide(bad))));
    EXPECT_EQ(datum.StatusText(), "");
    std::string why;
    EXPECT_EQ(datum.DataFileStatus(Wide(bad), why), DATUM_E_DATA_INVALID);
    EXPECT_EQ(why, cutText);
    EXPECT_EQ(datum.SetDataFile(Wide(absent)), DATUM_E_DATA_MISSING);
    EXPECT_EQ(datum.DataFileStatus(Wide(absent), why), DATUM_E_DATA_MISSING);
    EXPECT_EQ(why, "cannot open " + absent.string() + " (no such file or directory)");
    EXPECT_EQ(datum.SetDataFile(u""), DATUM_E_DATA_MISSING);
    EXPECT_EQ(datum.DataFileStatus(u"", why), DATUM_E_DATA_MISSING);
    EXPECT_EQ(why, "cannot open an empty path");
    const auto noGlobal = WriteElsewhere("noglobal.gsb", test::ConstantShiftGsb(1.0f, "NTF", "RGF93"));
    EXPECT_EQ(datum.SetDataFile(Wide(noGlobal)), DATUM_W_NO_GLOBAL_FRAME);
    EXPECT_EQ(datum.StatusText(), "neither the source system \"NTF\" nor the target system \"RGF93\" is ETRS89; "
                                  "the source system is taken as global and the target system as local");
}

TEST_F(ConfigurableNtv2Test, PerCallDataFileReloadsWheneverItChanges) {
    const auto one = WriteElsewhere("one.gsb", test::ConstantShiftGsb(1.0f));
    const auto two = WriteElsewhere("two.gsb", test::ConstantShiftGsb(2.0f));
    ConfigurableNtv2Datum datum(u"CFG", false);
    // Later rounds return to files used before, so going back to an earlier path has to reload
    // just as a new one does.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(ShiftThrough(datum, Wide(one)), 1.0);
        EXPECT_EQ(datum.GetDataFile(), Wide(one));
        EXPECT_EQ(ShiftThrough(datum, Wide(two)), 2.0);
        EXPECT_EQ(datum.GetDataFile(), Wide(two));
    }
    // An empty per-call file means the file the datum holds: the grid stays in use.
    EXPECT_EQ(ShiftThrough(datum, u""), 2.0);
    EXPECT_EQ(datum.GetStatus(), DATUM_OK);
    EXPECT_EQ(datum.GetDataFile(), Wide(two));
    EXPECT_EQ(ShiftThrough(datum, u""), 2.0);
    EXPECT_EQ(ShiftThrough(datum, Wide(one)), 1.0);
}

TEST_F(ConfigurableNtv2Test, FileWithoutTheGlobalFrameTakesItsTargetSystemAsLocal) {
    const auto path = WriteData("NOGLOBAL.gsb", test::ConstantShiftGsb(1.0f, "NTF", "RGF93"));
    ConfigurableNtv2Datum datum(u"NOGLOBAL", false);
    EXPECT_EQ(datum.GetStatus(), DATUM_W_NO_GLOBAL_FRAME);
    // The shift leads from source to target. With neither system being ETRS89 the source counts as
    // global, which makes the target the local system.
    EXPECT_EQ(datum.GlobalSide(), Ntv2GlobalSide::From);
    std::u16string s, t, l;
    datum.GetNames(s, t, l);
    EXPECT_EQ(l, u"RGF93");
    // Local (RGF93) to global (NTF) removes the shift.
    EXPECT_EQ(ShiftThrough(datum, Wide(path)), -1.0);
}

TEST_F(ConfigurableNtv2Test, SourceNameChoosesTheLocalSystem) {
    const auto path = WriteData("DHDN90.gsb", test::ConstantShiftGsb(1.0f, "DHDN90", "ETRS89"));
    ConfigurableNtv2Datum datum(u"DHDN90", false);
    ASSERT_EQ(datum.GlobalSide(), Ntv2GlobalSide::To);
    EXPECT_EQ(ShiftThrough(datum, Wide(path)), 1.0);
    EXPECT_TRUE(datum.SetSourceName(u"ETRS89"));
    EXPECT_EQ(datum.GlobalSide(), Ntv2GlobalSide::From);
    EXPECT_EQ(ShiftThrough(datum, Wide(path)), -1.0);  // now removed by iteration
    EXPECT_TRUE(datum.SidesChosen());
    for (const char16_t* other : {u"WGS84", u"ETRS8", u"DHDN90 ", u""}) {
        EXPECT_FALSE(datum.SetSourceName(other));
        EXPECT_EQ(datum.GlobalSide(), Ntv2GlobalSide::From);
    }
    // Names in any letter case.
    EXPECT_TRUE(datum.SetSourceName(u"dhdn90"));
    EXPECT_EQ(datum.GlobalSide(), Ntv2GlobalSide::To);
    EXPECT_TRUE(datum.SetSourceName(u"etrs89"));
    EXPECT_EQ(datum.GlobalSide(), Ntv2GlobalSide::From);
    EXPECT_TRUE(datum.SetSourceName(u"DHDN90"));
    EXPECT_EQ(datum.GlobalSide(), Ntv2GlobalSide::To);
    // The choice lasts until the next reload, which decides the side from the file again.
    EXPECT_TRUE(datum.SetSourceName(u"ETRS89"));
    const auto copy = WriteElsewhere("copy.gsb", test::ConstantShiftGsb(1.0f, "DHDN90", "ETRS89"));
    EXPECT_EQ(datum.SetDataFile(Wide(copy)), DATUM_OK);
    EXPECT_EQ(datum.GlobalSide(), Ntv2GlobalSide::To);
    EXPECT_FALSE(datum.SidesChosen());
    // So does a switch back to a grid the datum holds: it comes back with the file's sides.
    EXPECT_TRUE(datum.SetSourceName(u"ETRS89"));
    EXPECT_TRUE(datum.SidesChosen());
    EXPECT_EQ(datum.SetDataFile(Wide(path)), DATUM_OK);
    EXPECT_EQ(datum.GlobalSide(), Ntv2GlobalSide::To);
    EXPECT_FALSE(datum.SidesChosen());

    // Two equal system names: the source rule applies.
    const auto same = WriteElsewhere("same.gsb", test::ConstantShiftGsb(1.0f, "LOCAL", "LOCAL"));
    ASSERT_EQ(datum.SetDataFile(Wide(same)), DATUM_W_NO_GLOBAL_FRAME);
    EXPECT_EQ(datum.GlobalSide(), Ntv2GlobalSide::From);
    EXPECT_TRUE(datum.SetSourceName(u"LOCAL"));
    EXPECT_EQ(datum.GlobalSide(), Ntv2GlobalSide::To);
}

TEST_F(ConfigurableNtv2Test, UserTableNamesWithPathCharactersDeriveNoFilePath) {
    // Files where the unsafe names would lead, inside and outside the data folder.
    fixture_.Dir().WriteFile("EVIL.gsb", test::WriteGsb(test::ConstantShiftGsb(1.0f)));
    fixture_.Dir().WriteFile("datums/sub/X.gsb", test::WriteGsb(test::ConstantShiftGsb(1.0f)));
    // Where a backslash is not a separator, this is a single file lying directly in the data
    // folder, and the name must still be refused.
    fixture_.Dir().WriteFile("datums/A\\B.gsb", test::WriteGsb(test::ConstantShiftGsb(1.0f)));
    fixture_.Dir().WriteFile("datums/..X.gsb", test::WriteGsb(test::ConstantShiftGsb(1.0f)));
    for (const char16_t* name : {u"../EVIL", u"SUB/X", u"A\\B", u"..X"}) {
        UserNtv2Datum datum(name, false);
        EXPECT_EQ(datum.GetStatus(), DATUM_E_DATA_MISSING) << ToUtf8(name);
        // Unlike a well-formed name whose file is absent, a refused name leaves no path at all,
        // not even one to report.
        EXPECT_TRUE(datum.GetDataFile().empty());
        EXPECT_TRUE(datum.BaseName().empty());
        // A path given explicitly is opened as given.
        const auto explicitPath = Wide(fixture_.Dir().Path() / "EVIL.gsb");
        // The same file loads when its full path is given, so the refusal above concerns the name
        // and not the file.
        EXPECT_EQ(datum.SetDataFile(explicitPath), DATUM_OK);
    }
}

}  // namespace
}  // namespace datumshift
