// The loading rules the `.dff` grid datums share, written once as tables that run for each
// family: keys are read in order and the first failure is the status, a container that cannot be
// used passes its status on, and every refusal carries a sentence that says why.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "datums/dff_grid/egsa87_datum.h"
#include "datums/dff_grid/grid_correction_datum.h"
#include "datums/dff_grid/ntf_grid_datum.h"
#include "datums/dff_grid/nzgd49_datum.h"
#include "datums/dff_grid/pl_etrf2000_datum.h"
#include "datums/dff_grid/rdnap2018_datum.h"
#include "datums/ntv2/sa_s4283_datum.h"
#include "datums/ntv2/th_pd83_datum.h"
#include "formats/dff/keyed_container.h"
#include "os/strings.h"
#include "support/dff_fixtures.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using Change = std::function<void(KeyedContainerWriter&)>;

// A family as these tables see it: its file, a well-formed container, how the datum is built, and
// (for the key-order table) the names of its grid keys and arrays.
struct Family {
    // Also becomes the test name suffix, so it may hold only letters, digits and underscores and
    // must be unique within a suite.
    const char* label;
    // The name under the datums folder; it has to be the file that the datum from `make` opens, or
    // the tests would write one file and load another.
    const char* file;
    // Builds a new writer on each call, so a test can damage its copy without affecting the next
    // case.
    std::function<KeyedContainerWriter()> standard;
    std::function<std::unique_ptr<LocalDatum>()> make;
    // The negative count test reads the count names from here as well, so a family in that suite
    // needs the right names even when it leaves `arrays` and `grid` empty.
    GridDefinitionKeys keys = kLatLonGridKeys;
    std::vector<const char*> arrays = {};
    // The last two numbers of a GridDefinition are columns, then rows: {…, 3, 2} is 2 rows of 3
    // columns.
    GridDefinition grid = {};
};

// Test names and failure messages show the family by its label.
void PrintTo(const Family& family, std::ostream* os) { *os << family.label; }

// The function-local static is built on the first call and lives until the program ends, so the
// reference stays valid for any datum made from it.
const GeodeticDatum& Nzgd49Shift() {
    static const GeodeticDatum shift = MakeNzgd49ShiftDatum();
    return shift;
}
const GeodeticDatum& NtfShift() {
    static const GeodeticDatum ntf(Ellipsoid(kNtfEllipsoidA, kNtfEllipsoidInverseF), kNtfTranslationX,
                                   kNtfTranslationY, kNtfTranslationZ, 0.0, 0.0, 0.0, 0.0);
    return ntf;
}

// The same value at all nodes. The loading tests look only at sizes and plausibility, so the grid
// needs no shape.
std::vector<float> Values(std::size_t n, float v) { return std::vector<float>(n, v); }

// 2 × 2 nodes over 53°..54° N, 11°..12° E.
const GridDefinition kMv{53.0, 54.0, 11.0, 12.0, 1.0, 1.0, 2, 2};
// 2 rows × 3 columns over 50°..51° N, 19°..21° E.
const GridDefinition kPl{50.0, 51.0, 19.0, 21.0, 1.0, 1.0, 3, 2};
// 6 rows × 7 columns of 2 km on TM07 around Athens.
const GridDefinition kEgsa{2198000.0, 2208000.0, 470000.0, 482000.0, 2000.0, 2000.0, 7, 6};

Family MvFamily() {
    return {"GermanyMV", "Germany MV RD_83.dff",
            [] {
                // Four values an array, one for each of the 2 × 2 nodes.
                KeyedContainerWriter w = test::GridCorrectionContainer(kMv, Values(4, 1e-4f), Values(4, 2e-4f));
                w.AddDouble(0, "Ellipsoid_A", 6378137.0);
                w.AddDouble(0, "Ellipsoid_F", 298.257223563);
                return w;
            },
            [] { return std::make_unique<GridCorrectionDatum>(u"Germany MV RD_83"); },
            kLatLonGridKeys, {"DataDLat", "DataDLon"}, kMv};
}
Family PlFamily() {
    return {"PL_ETRF2000", "PL_ETRF2000.dff",
            [] { return test::GridCorrectionContainer(kPl, Values(6, 0.01f), Values(6, 0.02f), {}, Values(6, 0.5f)); },
            [] { return std::make_unique<PlEtrf2000Datum>(u"PL_ETRF2000"); },
            kLatLonGridKeys, {"DataDLat", "DataDLon", "DataDH"}, kPl};
}
// This family has its own grid key names and metric bounds. Its arrays are in centimetres, so 10
// and -5 are shifts of 0.10 m and -0.05 m; 42 is 6 rows × 7 columns.
Family EgsaFamily() {
    return {"EGSA87", "EGSA87.dff",
            [] {
                KeyedContainerWriter w = test::Egsa87Container(kEgsa, Values(42, 10.0f), Values(42, -5.0f),
                                                               {-199.87, 74.79, 246.62, 0.3, -0.2, 0.1, 5e-7});
                w.AddDouble(0, "Ellipsoid_A", 6378137.0);
                w.AddDouble(0, "Ellipsoid_F", 298.257222101);
                return w;
            },
            [] { return std::make_unique<Egsa87Datum>(u"EGSA87"); },
            kEgsa87GridKeys, {"DataN", "DataE"}, kEgsa};
}
// One array carries both corrections, so 3 × 3 nodes need 18 values. `arrays` and `grid` stay
// empty because this family is not in the key-order table.
Family Nzgd49Family() {
    return {"NZGD49", "nzgd2kgrid9911.dff",
            [] { return test::Nzgd49Container({-36.0, -34.0, 172.0, 174.0, 1.0, 1.0, 3, 3}, Values(18, 1e-3f)); },
            [] { return std::make_unique<Nzgd49Datum>(u"NZGD49", Nzgd49Shift()); }};
}
Family RdnapFamily() {
    return {"RDNAP2018", "RDNAP2018.dff",
            [] {
                // Bounds of 1° by 2° with steps of 0.5° give 3 rows and 5 columns, hence 15 values
                // an array.
                return test::Rdnap2018Container(1, {50.0, 51.0, 3.0, 5.0, 0.5, 0.5, 5, 3}, Values(15, 1e-5f),
                                                Values(15, 2e-5f), {}, {});
            },
            [] { return std::make_unique<Rdnap2018Datum>(u"RDNAP2018"); }};
}
Family NtfFamily() {
    return {"NTFgrille", "NTFgrille.dff",
            [] {
                // Radians in a degree: the region's bounds and steps are given in radians, unlike
                // the degrees of the other geographic grids here.
                const double rad = 0.017453292519943295;
                // The counts are NX 4 and NY 3, so each of the three arrays holds 12 values, in
                // metres.
                return test::NtfGridContainer({46.0 * rad, 0.0, 1.0 * rad, 0.0, rad, rad}, 4, 3, Values(12, -168.0f),
                                              Values(12, -60.0f), Values(12, 320.0f));
            },
            [] { return std::make_unique<NtfGridDatum>(u"NTFgrille", NtfShift()); }};
}

std::string Name(const testing::TestParamInfo<Family>& info) { return info.param.label; }

// Holds the data folder for one test. Write replaces the family's file, so a test can go through
// several versions of it in turn.
class GridLoadingTest : public ::testing::TestWithParam<Family> {
protected:
    // Must name the same file that Write produces, since the refusal test compares it with the
    // path the datum reports and opens it a second time.
    std::filesystem::path Path() const { return data_.DataDir() / GetParam().file; }
    void Write(const std::vector<unsigned char>& bytes) {
        data_.Dir().WriteFile(std::string("datums/") + GetParam().file, bytes);
    }
    test::DataFolderFixture data_;
};

// ---- the key order of the correction grids (Germany MV, PL_ETRF2000, EGSA87) ----

class GridKeyOrderTest : public GridLoadingTest {};

TEST_P(GridKeyOrderTest, LoadingStopsAtTheFirstFailureInKeyOrderAndSaysWhy) {
    const Family& f = GetParam();
    const GridDefinitionKeys& k = f.keys;
    const auto key = [](const char16_t* name) { return ToUtf8(name); };
    const std::size_t bytes = static_cast<std::size_t>(f.grid.nLat) * static_cast<std::size_t>(f.grid.nLon) * 4;
    // What the sentence of an array of the wrong size says, counted here.
    const std::string size = std::to_string(bytes) + " bytes the grid needs (" + std::to_string(f.grid.nLat) + " x " +
                             std::to_string(f.grid.nLon) + " nodes of 4 bytes)";
    const auto remove = [](std::string name) -> Change {
        return [name](KeyedContainerWriter& w) { ASSERT_TRUE(test::RemoveKey(w, name)) << name; };
    };
    const auto resize = [](std::string name, std::size_t n) -> Change {
        return [name, n](KeyedContainerWriter& w) { test::ResizeKeyChange(name.c_str(), n)(w); };
    };
    const auto setDouble = [](std::string name, double v) -> Change {
        return [name, v](KeyedContainerWriter& w) { std::memcpy(test::FindKey(w, name)->value.data(), &v, 8); };
    };
    const auto setInt = [](std::string name, std::int32_t v) -> Change {
        return [name, v](KeyedContainerWriter& w) { std::memcpy(test::FindKey(w, name)->value.data(), &v, 4); };
    };
    struct Case {
        std::string what;
        Change change;
        DatumStatus status;
        std::string why;  // the status sentence
    };
    std::vector<Case> cases = {
        {"complete", [](KeyedContainerWriter&) {}, DATUM_OK, ""},
        {"no section", [](KeyedContainerWriter& w) { w.MutableSections().clear(); }, DATUM_E_NO_DATA_SECTION,
         "the container has no section"},
        {"no DatumParameters", remove("DatumParameters"), DATUM_E_DATA_MISSING, "DatumParameters is missing"},
        {"six DatumParameters",
         [](KeyedContainerWriter& w) {
             auto* p = test::FindKey(w, "DatumParameters");
             p->elementCount = 6;
             p->value.resize(48);
         },
         DATUM_E_DATA_MISSING, "DatumParameters is not 7 doubles (type 4, 8 bytes each)"},
        {"DatumParameters of 4 bytes",
         [](KeyedContainerWriter& w) {
             auto* p = test::FindKey(w, "DatumParameters");
             p->elementSize = 4;
             p->value.resize(28);
         },
         DATUM_E_DATA_MISSING, "DatumParameters is not 7 doubles (type 4, 8 bytes each)"},
    };
    for (const char16_t* name : {k.south, k.north, k.west, k.east, k.latStep, k.lonStep, k.nLat, k.nLon}) {
        cases.push_back({"no " + key(name), remove(key(name)), DATUM_E_DATA_MISSING, key(name) + " is missing"});
    }
    cases.push_back({"latitude step 0", setDouble(key(k.latStep), 0.0), DATUM_E_DATA_MISSING,
                     key(k.latStep) + " reads as 0"});
    cases.push_back({"longitude step 0", setDouble(key(k.lonStep), 0.0), DATUM_E_DATA_MISSING,
                     key(k.lonStep) + " reads as 0"});
    cases.push_back({"no rows", setInt(key(k.nLat), 0), DATUM_E_DATA_MISSING, key(k.nLat) + " reads as 0"});
    cases.push_back({"east bound on the west bound", setDouble(key(k.east), f.grid.west), DATUM_E_DATA_MISSING,
                     key(k.east) + " equals " + key(k.west)});
    for (const char* array : f.arrays) {
        const std::string a = array;
        cases.push_back({"no " + a, remove(a), DATUM_E_DATA_MISSING, a + " is missing or holds no value"});
        const std::string wrongSize = a + " does not hold the " + size;
        cases.push_back({a + " 4 bytes short", resize(a, bytes - 4), DATUM_E_DATA_INVALID, wrongSize});
        cases.push_back({a + " 4 bytes long", resize(a, bytes + 4), DATUM_E_DATA_INVALID, wrongSize});
    }
    const std::string first = f.arrays[0];
    const std::string second = f.arrays[1];
    // 65537 × 16384 × 4 is 2^32 + 65536: in 32 bits it would match an array of 65536 bytes. The
    // steps are chosen so that the bounds hold these counts.
    cases.push_back({"counts whose byte size wraps in 32 bits",
                     [=](KeyedContainerWriter& w) {
                         setInt(key(k.nLat), 65537)(w);
                         setInt(key(k.nLon), 16384)(w);
                         setDouble(key(k.latStep), (f.grid.north - f.grid.south) / 65536)(w);
                         setDouble(key(k.lonStep), (f.grid.east - f.grid.west) / 16383)(w);
                         for (const char* array : f.arrays) resize(array, 65536)(w);
                     },
                     DATUM_E_DATA_INVALID,
                     first + " does not hold the 4295032832 bytes the grid needs (65537 x 16384 nodes of 4 bytes)"});
    // The first failure counts, whatever follows: an array of 4 bytes or of one value too few.
    for (const std::size_t bad : {std::size_t{4}, bytes - 4}) {
        const std::string n = std::to_string(bad);
        cases.push_back({key(k.nLon) + " missing before a bad array of " + n + " bytes",
                         [=](KeyedContainerWriter& w) {
                             remove(key(k.nLon))(w);
                             resize(first, bad)(w);
                         },
                         DATUM_E_DATA_MISSING, key(k.nLon) + " is missing"});
        cases.push_back({"bad " + first + " of " + n + " bytes before a missing " + second,
                         [=](KeyedContainerWriter& w) {
                             resize(first, bad)(w);
                             remove(second)(w);
                         },
                         DATUM_E_DATA_INVALID, first + " does not hold the " + size});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyedContainerWriter w = f.standard();
        c.change(w);
        Write(w.Build());
        const std::unique_ptr<LocalDatum> datum = f.make();
        EXPECT_EQ(datum->GetStatus(), c.status);
        EXPECT_EQ(datum->StatusText(), c.why);
    }
}

// Only families that fill in `keys`, `arrays` and `grid` can run here, because the test builds its
// cases and expected sentences from those fields.
INSTANTIATE_TEST_SUITE_P(CorrectionGrids, GridKeyOrderTest, ::testing::Values(MvFamily(), PlFamily(), EgsaFamily()),
                         Name);

// ---- negative row and column counts (every correction-grid family) ----

class NegativeCountTest : public GridLoadingTest {};

// Two negative counts multiply to the node count the arrays hold; the grid still has no cell, so
// the datum refuses it at load instead of reporting DATUM_OK and failing every correction.
TEST_P(NegativeCountTest, GridWithNegativeCountsIsRefusedAtLoad) {
    const Family& f = GetParam();
    const std::string rows = ToUtf8(f.keys.nLat);
    const std::string columns = ToUtf8(f.keys.nLon);
    KeyedContainerWriter w = f.standard();
    // Both counts are negated so that their product stays the same: EGSA87's 6 and 7 become -6 and
    // -7, still 42 nodes. With one sign changed the size check could refuse the grid, and the sign
    // rule would go untested.
    for (const std::string& key : {rows, columns}) {
        auto* k = test::FindKey(w, key);
        ASSERT_NE(k, nullptr) << key;
        std::int32_t n = 0;
        // Copied out and back with memcpy because the value is a plain byte buffer with no promise
        // of alignment for an integer.
        std::memcpy(&n, k->value.data(), 4);
        n = -n;
        std::memcpy(k->value.data(), &n, 4);
    }
    Write(w.Build());
    const std::unique_ptr<LocalDatum> datum = f.make();
    EXPECT_EQ(datum->GetStatus(), DATUM_E_DATA_INVALID);
    // rfind from position 0 that returns 0 means "starts with". The rows are named although the
    // columns are negative too, so the row count is judged first; the number is left open because
    // it differs by family.
    EXPECT_EQ(datum->StatusText().rfind(rows + " is negative (-", 0), 0u) << datum->StatusText();
}

INSTANTIATE_TEST_SUITE_P(CorrectionGrids, NegativeCountTest,
                         ::testing::Values(MvFamily(), PlFamily(), EgsaFamily(), Nzgd49Family(), RdnapFamily()), Name);

// ---- grid values that cannot be datum shifts (every family) ----

// One array of a family, the unit its refusal names, and the family.
struct ShiftArray {
    Family family;
    const char* key;
    // Must match the unit at the end of the refusal sentence, as it is searched for together with
    // the closing parenthesis.
    const char* unit;
};
void PrintTo(const ShiftArray& a, std::ostream* os) { *os << a.family.label << " " << a.key; }
std::string ArrayName(const testing::TestParamInfo<ShiftArray>& info) {
    // The label alone would repeat, as Germany MV appears with two arrays, and GoogleTest requires
    // distinct names.
    return std::string(info.param.family.label) + "_" + info.param.key;
}

// A fixture of its own, since its parameter is an array of a family and GridLoadingTest is tied to
// Family.
class ImplausibleShiftTest : public ::testing::TestWithParam<ShiftArray> {
protected:
    // The family's standard container with the last value of the array changed by `change`.
    std::unique_ptr<LocalDatum> LoadWithLastValue(const std::function<void(unsigned char*)>& change) {
        const ShiftArray& a = GetParam();
        KeyedContainerWriter w = a.family.standard();
        KeyedContainerWriter::Key* k = test::FindKey(w, a.key);
        // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded
        // here and a null result stops the caller at its own assertion.
        EXPECT_NE(k, nullptr);
        if (k == nullptr) return nullptr;
        // Hands over the start of the last four bytes, the final float. Changing the last value
        // shows that the check runs to the end of the array.
        change(k->value.data() + k->value.size() - 4);
        data_.Dir().WriteFile(std::string("datums/") + a.family.file, w.Build());
        return a.family.make();
    }
    std::string Expected() const {
        const ShiftArray& a = GetParam();
        // The last value's index over the whole array.
        KeyedContainerWriter w = a.family.standard();
        // The index counts floats, not nodes. EGSA87's DataE has 168 bytes, so its last value is
        // 168 / 4 - 1 = 41; NZGD49's Data, with two values a node, ends at 17.
        const std::size_t last = test::FindKey(w, a.key)->value.size() / 4 - 1;
        return std::string(a.key) + " value " + std::to_string(last) + " is ";
    }
    test::DataFolderFixture data_;
};

// One flipped exponent bit (the highest that is clear) turns a shift of centimetres or less into
// one of 1e19 and more: such a grid, or one with a value that is not a number, is refused at load
// and says which value.
TEST_P(ImplausibleShiftTest, OneFlippedBitOrNanIsRefusedAtLoad) {
    const ShiftArray& a = GetParam();
    // The float is little-endian, so v[3] holds the sign and the upper seven exponent bits, with
    // 0x40 the highest. For 1e-4 that bit is clear, and setting it multiplies the value by 2^128.
    // For magnitudes of 2 and more, such as -5, it is already set, so 0x20 is flipped instead, a
    // factor of 2^64: -5 becomes about -9.2e19.
    const auto flipped = LoadWithLastValue([](unsigned char* v) { v[3] ^= (v[3] & 0x40) != 0 ? 0x20 : 0x40; });
    ASSERT_NE(flipped, nullptr);
    EXPECT_EQ(flipped->GetStatus(), DATUM_E_DATA_INVALID);
    const std::string why = flipped->StatusText();
    EXPECT_EQ(why.rfind(Expected(), 0), 0u) << why;
    // The limit after "at most" is not checked, only the wording around it and the unit, so this
    // test does not fix the limit's value.
    EXPECT_NE(why.find(std::string(": not a datum shift (at most ")), std::string::npos) << why;
    EXPECT_NE(why.find(std::string(" ") + a.unit + ")"), std::string::npos) << why;

    const auto nan = LoadWithLastValue([](unsigned char* v) {
        // NaN needs a case of its own: it compares false with any limit, so a test of the form
        // "greater than the maximum" would let it through.
        const float n = std::numeric_limits<float>::quiet_NaN();
        std::memcpy(v, &n, 4);
    });
    ASSERT_NE(nan, nullptr);
    EXPECT_EQ(nan->GetStatus(), DATUM_E_DATA_INVALID);
    EXPECT_EQ(nan->StatusText().rfind(Expected() + "nan", 0), 0u) << nan->StatusText();
}

// A listed key must exist in the family's standard container, or the helper returns null. The NTF
// grille is included although it tolerates an array of the wrong size: an implausible value is
// still refused.
INSTANTIATE_TEST_SUITE_P(GridFamilies, ImplausibleShiftTest,
                         ::testing::Values(ShiftArray{MvFamily(), "DataDLat", "degrees"},
                                           ShiftArray{MvFamily(), "DataDLon", "degrees"},
                                           ShiftArray{PlFamily(), "DataDH", "m"},
                                           ShiftArray{EgsaFamily(), "DataE", "cm"},
                                           ShiftArray{Nzgd49Family(), "Data", "degrees"},
                                           ShiftArray{RdnapFamily(), "DataDLon", "degrees"},
                                           ShiftArray{NtfFamily(), "DataZ", "m"}),
                         ArrayName);

// ---- containers that cannot be used (every family) ----

class ContainerRefusalTest : public GridLoadingTest {};

// One path goes through five states: absent, bad first byte, one byte too long, no section,
// intact. The absent state must come first, because nothing removes the file once it is written.
TEST_P(ContainerRefusalTest, ContainerStatusPassesThroughWithTheContainersOwnWords) {
    const Family& f = GetParam();
    // What the container itself says about a file: the sentence the datum must repeat.
    const auto containerText = [&] { return KeyedContainer(Path().u16string()).GetErrorText(); };

    // containerText opens the file anew each time it is called, so each comparison has to be made
    // before the next Write changes what is on disk.
    const std::unique_ptr<LocalDatum> missing = f.make();
    EXPECT_EQ(missing->GetStatus(), CONTAINER_E_FILE_NOT_FOUND);
    // The path is reported even though nothing could be loaded from it, so a user can see which
    // file was looked for.
    EXPECT_EQ(missing->GetDataFile(), Path().u16string());
    // Without this check, two empty sentences would pass the comparison below.
    EXPECT_FALSE(missing->StatusText().empty());
    EXPECT_EQ(missing->StatusText(), containerText());

    std::vector<unsigned char> bytes = f.standard().Build();
    bytes[0] = 'X';
    Write(bytes);
    const std::unique_ptr<LocalDatum> badHeader = f.make();
    EXPECT_EQ(badHeader->GetStatus(), CONTAINER_E_BAD_HEADER);
    EXPECT_NE(badHeader->StatusText().find("magic"), std::string::npos) << badHeader->StatusText();
    EXPECT_EQ(badHeader->StatusText(), containerText());

    bytes = f.standard().Build();
    bytes.push_back(0);  // one byte more than the length field says
    Write(bytes);
    const std::unique_ptr<LocalDatum> damaged = f.make();
    EXPECT_EQ(damaged->GetStatus(), CONTAINER_E_DAMAGED);
    EXPECT_FALSE(damaged->StatusText().empty());
    EXPECT_EQ(damaged->StatusText(), containerText());

    KeyedContainerWriter none = f.standard();
    // The container itself is well formed and opens; it is the datum that finds nothing in it. The
    // expected text is therefore the datum's own sentence and not containerText().
    none.MutableSections().clear();
    Write(none.Build());
    const std::unique_ptr<LocalDatum> empty = f.make();
    // The NTF grille counts a container without a section as missing data.
    EXPECT_EQ(empty->GetStatus(), std::string(f.label) == "NTFgrille" ? DATUM_E_DATA_MISSING : DATUM_E_NO_DATA_SECTION);
    EXPECT_EQ(empty->StatusText(), "the container has no section");

    // The control at the end: once the same path holds an intact file, a new datum loads it, so
    // the earlier refusals leave nothing behind that affects later datums.
    Write(f.standard().Build());
    const std::unique_ptr<LocalDatum> loaded = f.make();
    EXPECT_EQ(loaded->GetStatus(), DATUM_OK);
    EXPECT_EQ(loaded->StatusText(), "");
}

INSTANTIATE_TEST_SUITE_P(GridFamilies, ContainerRefusalTest,
                         ::testing::Values(MvFamily(), PlFamily(), EgsaFamily(), Nzgd49Family(), RdnapFamily(),
                                           NtfFamily()),
                         Name);

// ---- damaged definitions: bounds, steps, counts, ellipsoids and parameters (every family) ----

// Element `index` of a double key (a scalar, or one value of a parameter list) set to `v`.
Change SetElement(std::string key, std::size_t index, double v) {
    return [key, index, v](KeyedContainerWriter& w) {
        KeyedContainerWriter::Key* k = test::FindKey(w, key);
        ASSERT_NE(k, nullptr) << key;
        ASSERT_GE(k->value.size(), 8 * (index + 1)) << key;
        std::memcpy(k->value.data() + 8 * index, &v, 8);
    };
}
Change SetDouble(std::string key, double v) { return SetElement(std::move(key), 0, v); }
Change SetInt(std::string key, std::int32_t v) {
    return [key, v](KeyedContainerWriter& w) {
        KeyedContainerWriter::Key* k = test::FindKey(w, key);
        ASSERT_NE(k, nullptr) << key;
        std::memcpy(k->value.data(), &v, 4);
    };
}
Change Both(Change a, Change b) {
    return [a, b](KeyedContainerWriter& w) {
        a(w);
        b(w);
    };
}

Family ThPd83Family() {
    const double rad = 0.017453292519943295;
    return {"TH_PD83", "TH_PD83.dff",
            [rad] {
                // 3 rows over 14..16 N, 2 columns over 100..101 E (radians, longitudes positive west).
                return test::ContainerNtv2Container({14.0 * rad, 2.0 * rad, -101.0 * rad, 1.0 * rad, rad, rad}, 3, 2, 2,
                                                    Values(24, 0.5f));
            },
            [] { return std::make_unique<ThPd83Datum>(u"TH_PD83"); }};
}
Family SaS4283Family() {
    Family f = ThPd83Family();
    f.label = "SA_S4283";
    f.file = "SA_S4283.dff";
    f.make = [] { return std::make_unique<SaS4283Datum>(u"SA_S4283"); };
    return f;
}

// A damaged value of a family, and what the refusal must name.
struct Damage {
    std::string what;
    Change change;
    std::string key;    // the key (or words) the sentence names
    std::string value;  // and the value it names
};
struct DamagedFamily {
    Family family;
    std::vector<Damage> damages;
};
void PrintTo(const DamagedFamily& d, std::ostream* os) { *os << d.family.label; }
std::string DamagedName(const testing::TestParamInfo<DamagedFamily>& info) { return info.param.family.label; }

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The damages of a latitude/longitude definition under `k`, for a standard grid `g`.
std::vector<Damage> DefinitionDamages(const GridDefinitionKeys& k, const GridDefinition& g) {
    const auto key = [](const char16_t* name) { return ToUtf8(name); };
    // Rows of the standard grid and a count the bounds do not hold.
    const std::int32_t wrongRows = g.nLat == 2 ? 3 : 2;
    return {
        {"south bound NaN", SetDouble(key(k.south), kNan), key(k.south), "nan"},
        {"east bound infinite", SetDouble(key(k.east), kInf), key(k.east), "inf"},
        {"longitude step infinite", SetDouble(key(k.lonStep), kInf), key(k.lonStep), "inf"},
        {"latitude step NaN", SetDouble(key(k.latStep), kNan), key(k.latStep), "nan"},
        {"latitude step negative", SetDouble(key(k.latStep), -g.latStep), key(k.latStep), "-"},
        {"south above north",
         Both(SetDouble(key(k.south), g.north), SetDouble(key(k.north), g.south)), key(k.north),
         "is not above " + key(k.south)},
        {"west above east", Both(SetDouble(key(k.west), g.east), SetDouble(key(k.east), g.west)), key(k.east),
         "is not above " + key(k.west)},
        {"rows that the bounds do not hold", SetInt(key(k.nLat), wrongRows), key(k.nLat),
         "is " + std::to_string(wrongRows) + ", but"},
        {"half a step more in the bounds", SetDouble(key(k.north), g.north + 0.5 * g.latStep), key(k.nLat),
         "not a whole number"},
    };
}
std::vector<Damage> EllipsoidDamages() {
    return {
        {"semi-major axis 0", SetDouble("Ellipsoid_A", 0.0), "Ellipsoid_A", "is 0:"},
        {"semi-major axis negative", SetDouble("Ellipsoid_A", -6378137.0), "Ellipsoid_A", "-6378137"},
        {"semi-major axis NaN", SetDouble("Ellipsoid_A", kNan), "Ellipsoid_A", "nan"},
        {"inverse flattening infinite", SetDouble("Ellipsoid_F", kInf), "Ellipsoid_F", "inf"},
        {"inverse flattening 0.5 (f = 2)", SetDouble("Ellipsoid_F", 0.5), "Ellipsoid_F", "0.5"},
        {"inverse flattening negative", SetDouble("Ellipsoid_F", -298.0), "Ellipsoid_F", "-298"},
    };
}
std::vector<Damage> ParameterDamages(const std::string& key) {
    return {
        {key + " translation NaN", SetElement(key, 0, kNan), key + " value 1 of 7", "nan"},
        {key + " scale infinite", SetElement(key, 6, kInf), key + " value 7 of 7", "inf"},
    };
}
// An ellipsoid the container holds, so that the damages have keys to change.
Family WithEllipsoid(Family f) {
    const auto standard = f.standard;
    f.standard = [standard] {
        KeyedContainerWriter w = standard();
        if (test::FindKey(w, "Ellipsoid_A") == nullptr) {
            w.AddDouble(0, "Ellipsoid_A", 6377397.155);
            w.AddDouble(0, "Ellipsoid_F", 299.1528128);
        }
        return w;
    };
    return f;
}
template <class... Lists>
std::vector<Damage> Joined(Lists... lists) {
    std::vector<Damage> all;
    (all.insert(all.end(), lists.begin(), lists.end()), ...);
    return all;
}

std::vector<DamagedFamily> DamagedFamilies() {
    const GridDefinition nz{-36.0, -34.0, 172.0, 174.0, 1.0, 1.0, 3, 3};
    const GridDefinition rd{50.0, 51.0, 3.0, 5.0, 0.5, 0.5, 5, 3};
    const Family pl = WithEllipsoid(PlFamily());
    const Family rdnap = WithEllipsoid(RdnapFamily());
    const std::vector<Damage> ntf = {
        {"first latitude NaN", SetElement("Region", 0, kNan), "Region value 1", "nan"},
        {"first longitude infinite", SetElement("Region", 2, kInf), "Region value 3", "inf"},
        {"latitude spacing negative", SetElement("Region", 4, -0.01), "Region value 5", "-0.01"},
        {"longitude spacing infinite", SetElement("Region", 5, kInf), "Region value 6", "inf"},
    };
    const std::vector<Damage> container = {
        {"latitude step negative", SetElement("Region", 4, -0.01), "Region value 5", "-0.01"},
        {"latitude extent negative", SetElement("Region", 1, -0.02), "Region value 2", "-0.02"},
        {"longitude extent 0 over two columns", SetElement("Region", 3, 0.0), "Region value 4", "is 0:"},
        // With a Data array of the size the counts need, so that only the extent disagrees.
        {"rows that the extent does not hold", Both(SetInt("NLat", 2), test::ResizeKeyChange("Data", 2 * 2 * 16)),
         "NLat", "is 2, but"},
        {"columns that the extent does not hold", Both(SetInt("NLon", 5), test::ResizeKeyChange("Data", 3 * 5 * 16)),
         "NLon", "is 5, but"},
    };
    return {
        {MvFamily(), Joined(DefinitionDamages(kLatLonGridKeys, kMv), EllipsoidDamages(),
                            ParameterDamages("DatumParameters"))},
        {pl, Joined(DefinitionDamages(kLatLonGridKeys, kPl), EllipsoidDamages(), ParameterDamages("DatumParameters"))},
        {EgsaFamily(),
         Joined(DefinitionDamages(kEgsa87GridKeys, kEgsa), EllipsoidDamages(), ParameterDamages("DatumParameters"))},
        {Nzgd49Family(), DefinitionDamages(kLatLonGridKeys, nz)},
        {rdnap, Joined(DefinitionDamages(kLatLonGridKeys, rd), EllipsoidDamages(),
                       ParameterDamages("DatumParametersForward"), ParameterDamages("DatumParametersInverse"))},
        {NtfFamily(), ntf},
        {ThPd83Family(), container},
        {SaS4283Family(), container},
    };
}

class DamagedDefinitionTest : public ::testing::TestWithParam<DamagedFamily> {
protected:
    test::DataFolderFixture data_;
};

// A definition that passes the zero and equal-bounds tests but describes no grid, or another
// grid than its arrays hold, and an ellipsoid or parameter set that is not one, are refused at
// load with a sentence naming the key and value, not loaded to give wrong or no corrections.
TEST_P(DamagedDefinitionTest, IsRefusedAtLoadNamingTheKeyAndValue) {
    const Family& f = GetParam().family;
    const auto load = [&](const Change& change) {
        KeyedContainerWriter w = f.standard();
        change(w);
        data_.Dir().WriteFile(std::string("datums/") + f.file, w.Build());
        return f.make();
    };
    ASSERT_EQ(load([](KeyedContainerWriter&) {})->GetStatus(), DATUM_OK);
    for (const Damage& d : GetParam().damages) {
        SCOPED_TRACE(d.what);
        const std::unique_ptr<LocalDatum> datum = load(d.change);
        EXPECT_EQ(datum->GetStatus(), DATUM_E_DATA_INVALID);
        const std::string why = datum->StatusText();
        EXPECT_NE(why.find(d.key), std::string::npos) << why;
        EXPECT_NE(why.find(d.value, why.find(d.key)), std::string::npos) << why;
    }
}

INSTANTIATE_TEST_SUITE_P(DffFamilies, DamagedDefinitionTest, ::testing::ValuesIn(DamagedFamilies()), DamagedName);

// ---- the refusals of the families' own keys ----

TEST(GridKeySentencesTest, EachFamilyNamesTheKeyItRefused) {
    // One data folder serves all blocks. Each block writes its own damaged file before making the
    // datum, so a file left by an earlier block is replaced, not reused.
    test::DataFolderFixture data;
    const auto write = [&](const char* file, const KeyedContainerWriter& w) {
        data.Dir().WriteFile(std::string("datums/") + file, w.Build());
    };
    {
        // NZGD49: two values a node.
        KeyedContainerWriter w = Nzgd49Family().standard();
        // 36 bytes is what 3 × 3 nodes would need with one float each. The grid needs 3 × 3 × 2 ×
        // 4 = 72, so a check that forgot the second value would accept this array.
        test::ResizeKeyChange("Data", 36)(w);
        write("nzgd2kgrid9911.dff", w);
        const auto d = Nzgd49Family().make();
        EXPECT_EQ(d->GetStatus(), DATUM_E_DATA_INVALID);
        EXPECT_EQ(d->StatusText(), "Data does not hold the 72 bytes the grid needs (3 x 3 nodes of 8 bytes)");
    }
    {
        KeyedContainerWriter w = RdnapFamily().standard();
        // Removed first so that the container does not end up with two entries of this name. The
        // new entry is a four-byte integer, and the refusal concerns its type and size, not the
        // number in it.
        test::RemoveKey(w, "DataVariant");
        w.AddInt32(0, "DataVariant", 1);
        write("RDNAP2018.dff", w);
        const auto d = RdnapFamily().make();
        EXPECT_EQ(d->GetStatus(), DATUM_E_DATA_MISSING);
        EXPECT_EQ(d->StatusText(), "DataVariant is not one signed byte (type 2, 1 byte)");
    }
    {
        KeyedContainerWriter w = RdnapFamily().standard();
        test::RemoveKey(w, "DatumParametersInverse");
        write("RDNAP2018.dff", w);
        const auto d = RdnapFamily().make();
        EXPECT_EQ(d->GetStatus(), DATUM_E_DATA_MISSING);
        EXPECT_EQ(d->StatusText(), "DatumParametersInverse is missing");
    }
    {
        KeyedContainerWriter w = EgsaFamily().standard();
        // Only the type tag changes; the bytes remain those of five doubles. The type is thus
        // checked for itself and not inferred from the length.
        test::FindKey(w, "Proj87Parameters")->type = 2;
        write("EGSA87.dff", w);
        const auto d = EgsaFamily().make();
        EXPECT_EQ(d->GetStatus(), DATUM_E_DATA_MISSING);
        EXPECT_EQ(d->StatusText(), "Proj87Parameters is not 5 doubles (type 4, 8 bytes each)");
    }
    {
        // The NTF grille reads on and reports its last failure; a grid of another size is left out
        // and said so, without a failure.
        KeyedContainerWriter w = NtfFamily().standard();
        // Two failures at once: the sentence names DataY, the later one, where the correction
        // grids would stop at the first. A missing array also counts as invalid data here, not as
        // missing data.
        test::RemoveKey(w, "Region");
        test::RemoveKey(w, "DataY");
        write("NTFgrille.dff", w);
        auto d = NtfFamily().make();
        EXPECT_EQ(d->GetStatus(), DATUM_E_DATA_INVALID);
        EXPECT_EQ(d->StatusText(), "DataY is missing or holds no value");

        w = NtfFamily().standard();
        // 44 bytes are 11 floats, one short of the 12 nodes. The status stays DATUM_OK while the
        // text is not empty, so for this family a sentence alone does not mean that loading
        // failed.
        test::ResizeKeyChange("DataZ", 44)(w);
        write("NTFgrille.dff", w);
        d = NtfFamily().make();
        EXPECT_EQ(d->GetStatus(), DATUM_OK);
        EXPECT_EQ(d->StatusText(),
                  "DataZ does not hold the 48 bytes the grid needs (3 x 4 nodes of 4 bytes); left out");

        w = NtfFamily().standard();
        std::int32_t zero = 0;
        // Only NX becomes 0 and NY stays 3, yet the sentence gives both counts, so the reader can
        // tell which one is wrong.
        std::memcpy(test::FindKey(w, "NX")->value.data(), &zero, 4);
        write("NTFgrille.dff", w);
        d = NtfFamily().make();
        EXPECT_EQ(d->GetStatus(), DATUM_E_DATA_INVALID);
        EXPECT_EQ(d->StatusText(), "NX and NY must be at least 1 (NX 0, NY 3)");
    }
}

}  // namespace
}  // namespace datumshift
