// The per-call data file of a configurable NTv2 datum handed over as UTF-8 bytes (as the exports
// hand it): the datum compares the bytes with those of its current path and behaves exactly as
// with the decoded path, for valid and invalid UTF-8, empty files and paths that no bytes decode to.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "datums/ntv2/configurable_ntv2_datum.h"
#include "os/strings.h"
#include "support/constant_gsb.h"
#include "support/gsb_writer.h"
#include "support/hand_geodesy.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

constexpr double kRadPerDeg = 0.017453292519943295;
constexpr double kRadPerSec = 4.84813681109536e-6;

// What one LocalToGlobalCartesian call at 50° N 10° E gives: success, the latitude shift in
// arc-seconds, and the datum's path and status afterwards.
struct Outcome {
    bool ok = false;
    double shift = 0.0;
    std::u16string path;
    DatumStatus status = DATUM_OK;
    std::string why;
};

Outcome Call(ConfigurableNtv2Datum& datum, DataFileView file) {
    const test::LatLonH local{50 * kRadPerDeg, 10 * kRadPerDeg, 0.0};
    const test::Xyz xyz = test::HandToCartesian(test::kGrs1980, local);
    double x = xyz.x, y = xyz.y, z = xyz.z;
    Outcome o;
    o.ok = datum.Transform(x, y, z, LocalToGlobalCartesian, file);
    if (o.ok) {
        const test::LatLonH global = test::HandToGeodetic(test::kGrs1980, {x, y, z});
        o.shift = std::round((global.lat - local.lat) / kRadPerSec * 1e6) / 1e6;
    }
    o.path = datum.GetDataFile();
    o.status = datum.GetStatus();
    o.why = datum.StatusText();
    return o;
}

class ConfigurableUtf8File : public ::testing::Test {
protected:
    // Writes a grid under the temporary folder; `name` is taken as bytes.
    std::string Write(const std::string& name, float latShift) {
        const auto gsb = test::WriteGsb(test::ConstantShiftGsb(latShift));
        return fixture_.Dir().WriteFile("grids/" + name, gsb).string();
    }
    std::string Missing(const std::string& name) const {
        return (fixture_.Dir().Path() / "grids" / name).string();
    }

    test::DataFolderFixture fixture_;
};

// Two datums take the same sequence of files, one as bytes and one decoded: every call has the
// same outcome, whether the file is new, the same again, gone from the disk in between, empty
// (the file the datum holds), non-ASCII or not valid UTF-8. A call whose file fails keeps the
// file the datum holds.
TEST_F(ConfigurableUtf8File, BytesBehaveAsTheDecodedPath) {
    const std::string one = Write("one.gsb", 1.0f);
    const std::string two = Write("two.gsb", 2.0f);
    const std::string accented = Write("gr\xC3\xBCn \xE2\x82\xAC.gsb", 3.0f);
    const std::string invalid = Write("bad\xFF\xC3(\xED\xA0\x80.gsb", 4.0f);
    const std::string removed = Write("removed.gsb", 5.0f);
    const std::string absent = Missing("absent.gsb");

    ConfigurableNtv2Datum bytes(u"CFG", false);
    ConfigurableNtv2Datum wide(u"CFG", false);

    struct Step {
        std::string file;
        bool removeFirst;       // removes `removed` before the call
        double expectedShift;  // NaN: the call fails
    };
    const double fails = std::nan("");
    const std::vector<Step> steps = {
        {one, false, 1.0},       {one, false, 1.0},       {two, false, 2.0},
        {"", false, 2.0},        {"", false, 2.0},        {one, false, 1.0},
        {accented, false, 3.0},  {accented, false, 3.0},  {invalid, false, 4.0},
        {invalid, false, 4.0},   {removed, false, 5.0},   {removed, true, 5.0},
        // `removed` is gone from the disk, but its grid is one the datum still holds.
        {one, false, 1.0},       {removed, false, 5.0},   {absent, false, fails},
        {absent, false, fails},  {two, false, 2.0},
    };
    std::u16string held;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.removeFirst) {
            std::filesystem::remove(removed);
        }
        const std::u16string decoded = WidenUtf8(s.file);
        const Outcome b = Call(bytes, DataFileView::FromUtf8(s.file));
        const Outcome w = Call(wide, decoded);
        EXPECT_EQ(b.ok, w.ok) << i;
        EXPECT_EQ(b.shift, w.shift) << i;
        EXPECT_EQ(b.path, w.path) << i;
        EXPECT_EQ(b.status, w.status) << i;
        EXPECT_EQ(b.why, w.why) << i;
        // An empty file, or one that fails, keeps the file the datum holds.
        if (!s.file.empty() && !std::isnan(s.expectedShift)) {
            held = decoded;
        }
        EXPECT_EQ(b.path, held) << i;
        if (std::isnan(s.expectedShift)) {
            EXPECT_FALSE(b.ok) << i;
        } else {
            EXPECT_TRUE(b.ok) << i;
            EXPECT_EQ(b.shift, s.expectedShift) << i;
        }
    }
}

// The current path may be one that no bytes decode to: a lone high surrogate, or two escaped
// bytes that together are valid UTF-8 (and so decode to one character). Bytes never match it.
TEST_F(ConfigurableUtf8File, APathThatNoBytesDecodeToIsNeverTakenAsTheSame) {
    const std::string e = "\xC3\xA9";
    const std::u16string escapedPair = {char16_t(0xDCC3), char16_t(0xDCA9)};
    ConfigurableNtv2Datum datum(u"CFG", false);

    ASSERT_EQ(datum.SetDataFile(escapedPair), DATUM_E_DATA_MISSING);
    EXPECT_EQ(Call(datum, DataFileView::FromUtf8(e)).path, u"\u00e9");

    const std::u16string loneSurrogate(1, char16_t(0xD800));
    ASSERT_EQ(datum.SetDataFile(loneSurrogate), DATUM_E_DATA_MISSING);
    // No file means the one the datum holds, which still cannot be opened.
    const Outcome empty = Call(datum, DataFileView::FromUtf8(""));
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.path, loneSurrogate);
}

// A path set through SetDataFile or by Initialize is the one the bytes are compared with.
TEST_F(ConfigurableUtf8File, ComparesWithThePathSetByAnyRoute) {
    const std::string one = Write("one.gsb", 1.0f);
    ConfigurableNtv2Datum datum(u"CFG", false);
    ASSERT_EQ(datum.SetDataFile(WidenUtf8(one)), DATUM_OK);
    std::filesystem::remove(one);
    EXPECT_TRUE(Call(datum, DataFileView::FromUtf8(one)).ok) << "the same path is not read again";

    // A datum without a usable grid takes the empty path; with no path set, Initialize derives
    // the data-folder path again.
    ConfigurableNtv2Datum fresh(u"CFG", false);
    ASSERT_EQ(fresh.SetDataFile(u""), DATUM_E_DATA_MISSING);
    ASSERT_EQ(fresh.GetDataFile(), u"");
    fresh.Initialize(u"CFG");
    const std::u16string derived = WidenUtf8((fixture_.DataDir() / "CFG.gsb").string());
    ASSERT_EQ(fresh.GetDataFile(), derived);
    EXPECT_EQ(Call(fresh, DataFileView::FromUtf8("")).path, derived);
}

}  // namespace
}  // namespace datumshift
