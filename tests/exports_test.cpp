// The exported functions, called in-process, on datums whose behaviour the test controls.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/datum_registry.h"
#include "core/local_datum.h"
#include "datumshift/datumshift.h"

namespace datumshift {
namespace {

// Scrambles its copies and then reports success or failure as asked; records what it was given.
class ScriptedDatum : public LocalDatum {
public:
    // Registers the address of the object itself, so an instance has to outlive every lookup by
    // its name. The status is set first, so the datum is complete once it can be found.
    ScriptedDatum(std::u16string name, DatumStatus status, bool succeed)
        : LocalDatum(std::move(name)), succeed_(succeed) {
        SetStatus(status);
        RegisterDatum(this);
    }
    // Overwrites all three coordinates even when it is going to return false. An export that
    // passed the caller's variables straight through would therefore show -1, -2, -3 after a
    // failure.
    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   DataFileView dataFile) override {
        lastDirection = direction;
        // Stored as a string of its own, so a test can still read it after the export has
        // returned.
        lastFile = dataFile.ToUtf16();
        a = -1.0;
        b = -2.0;
        c = -3.0;
        return succeed_;
    }
    DatumStatus SetDataFile(const std::u16string& path) override {
        lastSetFile = path;
        ++setFileCalls;
        // Only the return value is scripted. The status given to the constructor stays as it was,
        // so a test can vary the two independently.
        return setFileResult;
    }
    std::u16string GetDataFile() const override { return dataFile; }
    // Four different values, so a swapped or missing output can be told from a correct one.
    bool GetEllipsoids(double* sa, double* ss, double* ta, double* ts) override {
        *sa = 1.0;
        *ss = 2.0;
        *ta = 3.0;
        *ts = 4.0;
        return true;
    }

    // A direction and a file text that the tests here never pass. An empty lastFile after a call
    // thus means that an empty file was received, not that Transform was never reached.
    int lastDirection = -100;
    std::u16string lastFile = u"<none>";
    std::u16string lastSetFile;
    int setFileCalls = 0;
    // Tests change this on shared objects, so a test that sets an error here has to set DATUM_OK
    // again before others rely on the datum.
    DatumStatus setFileResult = DATUM_OK;
    std::u16string dataFile;

private:
    bool succeed_;
};

// Throws from every operation an export calls.
class ThrowingDatum : public LocalDatum {
public:
    explicit ThrowingDatum(std::u16string name) : LocalDatum(std::move(name)) { RegisterDatum(this); }
    bool Transform(double&, double&, double&, TransformDirection, DataFileView) override {
        throw std::runtime_error("boom");
    }
    DatumStatus SetDataFile(const std::u16string&) override { throw std::runtime_error("boom"); }
    DatumStatus GetStatus() const override { throw std::runtime_error("boom"); }
    std::u16string GetDataFile() const override { throw std::runtime_error("boom"); }
    bool SetSourceName(const std::u16string&) override { throw std::runtime_error("boom"); }
};

// The function-local static is built and registered on the first call and lives until the program
// ends, which keeps the registered pointer valid. All tests in the process share the one object,
// so recorded calls and scripted results carry over from test to test.
ScriptedDatum& Good() {
    static ScriptedDatum d(u"Test Good(1)", DATUM_OK, true);
    return d;
}
// Its status is good and only Transform fails, so a 0 from TransformDatum comes from the
// transformation and not from the status.
ScriptedDatum& Failing() {
    static ScriptedDatum d(u"Test Failing", DATUM_OK, false);
    return d;
}
// The reverse of Failing: Transform would succeed, but the status is not one that IsValidDatum
// accepts.
ScriptedDatum& NotSetUp() {
    static ScriptedDatum d(u"Test NotSetUp", DATUM_S_FALSE, true);
    return d;
}
ScriptedDatum& NoGlobal() {
    static ScriptedDatum d(u"Test NoGlobal", DATUM_W_NO_GLOBAL_FRAME, true);
    return d;
}
ThrowingDatum& Throwing() {
    static ThrowingDatum d(u"Test Throwing");
    return d;
}

class Exports : public ::testing::Test {
protected:
    // The exports find datums by name, so each one must be registered before a test body runs.
    // From the second test on these calls only return the existing objects.
    void SetUp() override {
        Good();
        Failing();
        NotSetUp();
        NoGlobal();
        Throwing();
    }
};

// Covers an unknown name, a datum that fails, one that succeeds and a null name. The names are
// spelled in other letter cases than the registered ones to show that the lookup ignores ASCII
// case.
TEST_F(Exports, TransformWritesBackOnlyOnSuccess) {
    double a = 1.0, b = 2.0, c = 3.0;
    // Starts at a value the export does not write, so reading 0 afterwards proves that the export
    // cleared it even though the call failed.
    std::int32_t reserved = 99;
    EXPECT_EQ(TransformDatum("no such datum", 0, &a, &b, &c, nullptr, &reserved), 0);
    EXPECT_EQ(reserved, 0);
    EXPECT_EQ(a, 1.0);

    reserved = 99;
    EXPECT_EQ(TransformDatum("TEST FAILING", 7, &a, &b, &c, nullptr, &reserved), 0);
    EXPECT_EQ(reserved, 0);
    // The datum has already written -1, -2, -3 to its arguments by now, so the unchanged 1, 2, 3
    // show that it was working on copies.
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 2.0);
    EXPECT_EQ(c, 3.0);

    EXPECT_EQ(TransformDatum("test good(1)", 2, &a, &b, &c, "/grids/x.gsb", nullptr), 1);
    EXPECT_EQ(a, -1.0);
    EXPECT_EQ(c, -3.0);
    EXPECT_EQ(Good().lastDirection, 2);
    EXPECT_EQ(Good().lastFile, u"/grids/x.gsb");

    double d = 0.0;
    // One variable stands in for all three coordinates because only the return value and the
    // recorded file matter here.
    EXPECT_EQ(TransformDatum("Test Good(1)", 0, &d, &d, &d, nullptr, nullptr), 1);
    EXPECT_EQ(Good().lastFile, u"") << "a null file reaches the datum as an empty string";
    EXPECT_EQ(TransformDatum(nullptr, 0, &a, &b, &c, nullptr, nullptr), 0);
}

TEST_F(Exports, NullCoordinatePointersAreRefused) {
    double a = 5.0, b = 6.0;
    std::int32_t reserved = 99;
    EXPECT_EQ(TransformDatum("Test Good(1)", 0, &a, &b, nullptr, nullptr, &reserved), 0);
    EXPECT_EQ(TransformDatum("Test Good(1)", 0, nullptr, &a, &b, nullptr, nullptr), 0);
    // The second call passed no reserved pointer, so this 0 was written by the first call,
    // although that one was refused.
    EXPECT_EQ(reserved, 0);
    EXPECT_EQ(a, 5.0);
    EXPECT_EQ(b, 6.0);
    double v = 0.0;
    EXPECT_EQ(GetDatumEllipsoids("Test Good(1)", "", &v, &v, nullptr, &v), 0);
    // Good's GetEllipsoids would have stored values from 1 to 4, so 0 shows that one null pointer
    // keeps the other outputs from being written too.
    EXPECT_EQ(v, 0.0);
}

// The return value and the status are separate answers: DATUM_OK and DATUM_W_NO_GLOBAL_FRAME give
// 1, while DATUM_S_FALSE and DATUM_E_UNKNOWN_DATUM give 0, and the status is stored in either
// case. A null status pointer is accepted.
TEST_F(Exports, IsValidDatumStatuses) {
    std::int32_t status = 42;
    EXPECT_EQ(IsValidDatum("unknown thing", nullptr, &status, nullptr), 0);
    EXPECT_EQ(status, DATUM_E_UNKNOWN_DATUM);
    EXPECT_EQ(IsValidDatum("test good(1)", nullptr, &status, nullptr), 1);
    EXPECT_EQ(status, DATUM_OK);
    EXPECT_EQ(IsValidDatum("Test NotSetUp", nullptr, &status, nullptr), 0);
    EXPECT_EQ(status, DATUM_S_FALSE);
    EXPECT_EQ(IsValidDatum("Test NoGlobal", nullptr, &status, nullptr), 1);
    EXPECT_EQ(status, DATUM_W_NO_GLOBAL_FRAME);
    EXPECT_EQ(IsValidDatum("Test NoGlobal", nullptr, nullptr, nullptr), 1);

    // An empty name with a fallback validates the fallback.
    EXPECT_EQ(IsValidDatum("", nullptr, &status, "TEST good(1)"), 1);
    EXPECT_EQ(status, DATUM_OK);

    // The data file is set before the status is read, and only when one is given.
    const int calls = Good().setFileCalls;
    EXPECT_EQ(IsValidDatum("Test Good(1)", "/a/b.gsb", &status, nullptr), 1);
    // Compared with the count taken just before, because the datum is shared and other tests may
    // already have raised it.
    EXPECT_EQ(Good().setFileCalls, calls + 1);
    EXPECT_EQ(Good().lastSetFile, u"/a/b.gsb");
    EXPECT_EQ(IsValidDatum("Test Good(1)", nullptr, &status, nullptr), 1);
    EXPECT_EQ(Good().setFileCalls, calls + 1);
}

TEST_F(Exports, DataFileAndNames) {
    std::string path = "untouched";
    EXPECT_EQ(GetDatumFile("nope", path), 0);
    EXPECT_EQ(path, "untouched");
    Good().dataFile.clear();
    // A known datum without a file also returns 0, but unlike an unknown name it does overwrite
    // the output, with an empty string.
    EXPECT_EQ(GetDatumFile("Test Good(1)", path), 0);
    EXPECT_EQ(path, "");
    Good().dataFile = u"/data/datums/T\u00fcst.gsb";
    EXPECT_EQ(GetDatumFile("Test Good(1)", path), 1);
    // The UTF-16 path comes back as UTF-8: the single unit U+00FC becomes the two bytes C3 BC.
    EXPECT_EQ(path, "/data/datums/T\xC3\xBCst.gsb");
    // A high surrogate without its partner has no UTF-8 form, so the conversion has to fail.
    Good().dataFile = std::u16string(1, char16_t(0xD800));
    path = "kept";
    EXPECT_EQ(GetDatumFile("Test Good(1)", path), 1) << "an unencodable path leaves the output alone";
    EXPECT_EQ(path, "kept");
    Good().dataFile.clear();

    std::string s = "s", t = "t", l = "l";
    EXPECT_EQ(GetDatumSourceTargetNames("test good(1)", "", s, t, l), 1);
    EXPECT_EQ(s, "WGS84");
    // The target is the name as registered, not the lower-case spelling used in the query.
    EXPECT_EQ(t, "Test Good(1)");
    EXPECT_EQ(l, "WGS84");

    NoGlobal().setFileResult = DATUM_W_NO_GLOBAL_FRAME;
    EXPECT_EQ(GetDatumSourceTargetNames("Test NoGlobal", "", s, t, l), 1);
    EXPECT_EQ(l, "") << "no global frame: the local side is emptied";

    // An error from setting the file must end both calls below before any output is written, so s
    // and v keep their starting values.
    Good().setFileResult = DATUM_E_DATA_MISSING;
    s = "s";
    EXPECT_EQ(GetDatumSourceTargetNames("Test Good(1)", "/x", s, t, l), 0);
    EXPECT_EQ(s, "s");
    double v[4] = {0, 0, 0, 0};
    EXPECT_EQ(GetDatumEllipsoids("Test Good(1)", "/x", &v[0], &v[1], &v[2], &v[3]), 0);
    EXPECT_EQ(v[0], 0.0);
    Good().setFileResult = DATUM_OK;
    EXPECT_EQ(GetDatumEllipsoids("Test Good(1)", "", &v[0], &v[1], &v[2], &v[3]), 1);
    // The fourth output gets the fourth scripted value, which confirms the order of the pointers.
    EXPECT_EQ(v[3], 4.0);
}

TEST_F(Exports, SourceNameUserTablesAndGeoidal) {
    // ScriptedDatum does not override SetSourceName, so the result comes from the LocalDatum
    // implementation.
    EXPECT_EQ(SetDatumSourceName("Test Good(1)", "whatever"), 1);
    EXPECT_EQ(SetDatumSourceName("nope", "whatever"), 0);
    EXPECT_EQ(IsDatumGeoidal(), 0);

    // A registered name only gets its data file set; the status decides the result.
    Good().setFileResult = DATUM_S_FALSE;
    // DATUM_S_FALSE counts as success here, whereas IsValidDatum returns 0 for it. Of the three
    // results tried, only DATUM_E_DATA_MISSING gives 0.
    EXPECT_EQ(RegisterUserTableDatum("test good(1)", "/grid.gsb"), 1);
    EXPECT_EQ(Good().lastSetFile, u"/grid.gsb");
    Good().setFileResult = DATUM_E_DATA_MISSING;
    EXPECT_EQ(RegisterUserTableDatum("Test Good(1)", "/grid.gsb"), 0);
    Good().setFileResult = DATUM_W_NO_GLOBAL_FRAME;
    EXPECT_EQ(RegisterUserTableDatum("Test Good(1)", "/grid.gsb"), 1);
    // Puts the shared datum back for tests that run later.
    Good().setFileResult = DATUM_OK;
}

// Each export has to turn an exception into its ordinary failure result of 0. IsValidDatum also
// reports DATUM_E_FAIL, and the coordinates stay untouched.
TEST_F(Exports, NoExceptionLeavesAnExport) {
    double a = 1.0, b = 2.0, c = 3.0;
    std::int32_t status = 0;
    std::string s, t, l;
    double v = 0.0;
    EXPECT_EQ(TransformDatum("Test Throwing", 0, &a, &b, &c, nullptr, nullptr), 0);
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(IsValidDatum("Test Throwing", nullptr, &status, nullptr), 0);
    EXPECT_EQ(status, DATUM_E_FAIL);
    EXPECT_EQ(GetDatumFile("Test Throwing", s), 0);
    EXPECT_EQ(GetDatumSourceTargetNames("Test Throwing", "", s, t, l), 0);
    EXPECT_EQ(GetDatumEllipsoids("Test Throwing", "", &v, &v, &v, &v), 0);
    EXPECT_EQ(SetDatumSourceName("Test Throwing", "x"), 0);
    EXPECT_EQ(RegisterUserTableDatum("Test Throwing", "x"), 0);
}

}  // namespace
}  // namespace datumshift
