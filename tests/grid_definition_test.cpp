// The families' container helpers: opening, the data section, key shapes, scalar and grid reads.
#include "formats/dff/grid_definition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "geodesy/grid_cell.h"
#include "support/dff_fixtures.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

// Tests the helpers that the grid families share for reading containers. The fixture writes a
// container to a file and opens it through OpenDatumContainer; the tests then follow the order a
// loader needs, from the open status to the data section, then key shapes, scalars with defaults
// and grid arrays. The plain tests below need no file and cover the arithmetic around a grid: byte
// counts, the validity of a definition and the conversion of a position to an index.
class GridDefinitionReadingTest : public ::testing::Test {
protected:
    // Opens the writer's container from a file through OpenDatumContainer.
    DatumStatus Open(const KeyedContainerWriter& w) {
        // The counter gives a new name per call (c1.dff, c2.dff), because container_ still holds
        // the previous container while the next file is written.
        const auto path = test::WriteContainer(dir_.Path() / (std::string("c") + std::to_string(++files_) + ".dff"), w);
        return OpenDatumContainer(container_, path.u16string());
    }
    test::TempDir dir_;
    int files_ = 0;
    // Declared after dir_, so it is destroyed first, while the directory object still exists.
    std::unique_ptr<KeyedContainer> container_;
};

TEST_F(GridDefinitionReadingTest, OpeningReplacesTheContainerAndReportsItsStatus) {
    KeyedContainerWriter w;
    w.AddInt32(w.AddSection("data"), "NLat", 3);
    ASSERT_EQ(Open(w), DATUM_OK);
    const KeyedContainer* first = container_.get();
    EXPECT_EQ(OpenDatumContainer(container_, (dir_.Path() / "missing.dff").u16string()),
              CONTAINER_E_FILE_NOT_FOUND);
    // A failed open still leaves a container object behind, so callers can query it without a null
    // check; it just has no data section.
    ASSERT_NE(container_.get(), nullptr);
    EXPECT_NE(container_.get(), first);
    EXPECT_FALSE(SelectDataSection(*container_).has_value());
}

TEST_F(GridDefinitionReadingTest, DataSectionIsTheFirstWhateverItsName) {
    KeyedContainerWriter w;
    w.AddInt32(w.AddSection("anything"), "NLat", 1);
    w.AddInt32(w.AddSection("data"), "NLat", 2);
    ASSERT_EQ(Open(w), DATUM_OK);
    const auto data = SelectDataSection(*container_);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(container_->SectionCount(), 2u);
    // The value 1 comes from the section "anything". A lookup by the name "data" would give 2.
    EXPECT_EQ(ReadInt32(data->section, u"NLat", 0), 1);

    // A container without sections opens with DATUM_OK, so a good status alone does not prove that
    // there is a data section.
    ASSERT_EQ(Open(KeyedContainerWriter()), DATUM_OK);
    EXPECT_FALSE(SelectDataSection(*container_).has_value());
}

TEST_F(GridDefinitionReadingTest, ShapeTestAndScalarReadsWithDefaults) {
    KeyedContainerWriter w;
    const auto s = w.AddSection("data");
    const double seven[7] = {1, 2, 3, 4, 5, 6, 7};
    w.AddDoubles(s, "Seven", seven);
    // Seven elements of type 4 like "Seven", but 4 bytes wide instead of 8, hence 28 bytes.
    w.AddKey(s, "SevenNarrow", 4, 4, 7, std::vector<unsigned char>(28));
    w.AddDoubles(s, "Six", std::span<const double>(seven, 6));
    w.AddInt8(s, "Minus", -5);
    w.AddInt32(s, "Count", 12);
    w.AddFlag(s, "Flag", 7);
    w.AddKey(s, "Nothing", 0, 8, 1, std::vector<unsigned char>(8, 0xFF));
    ASSERT_EQ(Open(w), DATUM_OK);
    const auto data = SelectDataSection(*container_);
    ASSERT_TRUE(data.has_value());
    const SectionHandle& h = data->section;

    EXPECT_TRUE(HasKeyShape(h, u"Seven", 4, 8, 7));
    // This refusal and the next two each differ from the accepted shape in one property: width,
    // count, then type. The absent key is refused even when zeros are asked for, so it cannot pass
    // as an empty one.
    EXPECT_FALSE(HasKeyShape(h, u"SevenNarrow", 4, 8, 7));
    EXPECT_FALSE(HasKeyShape(h, u"Six", 4, 8, 7));
    EXPECT_FALSE(HasKeyShape(h, u"Seven", 2, 8, 7));
    EXPECT_FALSE(HasKeyShape(h, u"Absent", 0, 0, 0));

    // Index 6 is the last of the seven elements; index 7 falls back to the default.
    EXPECT_EQ(ReadDouble(h, u"Seven", -1.0, 6), 7.0);
    EXPECT_EQ(ReadDouble(h, u"Seven", -1.0, 7), -1.0);      // no such element
    EXPECT_EQ(ReadDouble(h, u"Count", -1.0), -1.0);         // refused by the holder
    EXPECT_EQ(ReadDouble(h, u"Nothing", -1.0), -1.0);       // type 0: no value
    EXPECT_EQ(ReadInt8(h, u"Minus", 0), -5);                // sign-extended
    EXPECT_EQ(ReadInt32(h, u"Minus", 99), 99);              // wrong width
    EXPECT_EQ(ReadInt32(h, u"Count", 0), 12);
    EXPECT_EQ(ReadInt32(h, u"Flag", 0), 7);                 // flags are taken by Int32
    EXPECT_EQ(ReadFlag(h, u"Flag", 0), 7);
    EXPECT_EQ(ReadFlag(h, u"Count", 3), 3);                 // a type-2 value is not a flag
    EXPECT_EQ(ReadInt32(h, u"Absent", 42), 42);
}

TEST_F(GridDefinitionReadingTest, GridArraysAreCheckedByByteSizeAndServedInPlace) {
    KeyedContainerWriter w;
    const auto s = w.AddSection("data");
    // The required size is 3 x 4 x 4 = 48 bytes, or 12 floats. The next two arrays are one float
    // short and one float long, because an oversized array must be refused as well.
    w.AddFloatArray(s, "Grid48", std::vector<float>(12, 1.5f));
    w.AddFloatArray(s, "Grid44", std::vector<float>(11, 1.5f));
    w.AddFloatArray(s, "Grid52", std::vector<float>(13, 1.5f));
    const float two[2] = {3.5f, -4.25f};
    w.AddFloatArray(s, "Tiny", two);
    w.AddKey(s, "Hollow", 4, 0, 1, {});
    ASSERT_EQ(Open(w), DATUM_OK);
    const auto data = SelectDataSection(*container_);
    ASSERT_TRUE(data.has_value());
    const SectionHandle& h = data->section;
    const std::int64_t required = GridByteCount(3, 4, 4);

    const unsigned char* grid = nullptr;
    EXPECT_EQ(ReadGridArray(h, u"Grid44", required, grid), DATUM_E_DATA_INVALID);
    EXPECT_EQ(ReadGridArray(h, u"Grid52", required, grid), DATUM_E_DATA_INVALID);
    EXPECT_EQ(ReadGridArray(h, u"Absent", required, grid), DATUM_E_DATA_MISSING);
    // A key that exists but holds no bytes counts as missing, even though the required size of 0
    // would match it.
    EXPECT_EQ(ReadGridArray(h, u"Hollow", 0, grid), DATUM_E_DATA_MISSING);
    // The four failures above must not touch the output pointer.
    EXPECT_EQ(grid, nullptr);
    ASSERT_EQ(ReadGridArray(h, u"Grid48", required, grid), DATUM_OK);
    // Index 11 is the last float and covers bytes 44 to 47 of the 48.
    EXPECT_EQ(LoadGridFloat(grid, 11), 1.5f);

    // An array of up to 8 bytes still points into the container, not into a holder that is gone.
    const unsigned char* tiny = nullptr;
    ASSERT_EQ(ReadGridArray(h, u"Tiny", 8, tiny), DATUM_OK);
    ContainerKey entry;
    ASSERT_TRUE(h.FindKey(u"Tiny", entry));
    // Comparing addresses, not values, shows that nothing was copied: the pointer is the key's own
    // place in the container.
    EXPECT_EQ(tiny, entry.value);
    EXPECT_EQ(LoadGridFloat(tiny, 1), -4.25f);
}

TEST(GridDefinitionTest, ByteCountsDoNotOverflow) {
    // 2^16 x 2^16 x 4 = 2^34, which would be lost in 32-bit arithmetic.
    EXPECT_EQ(GridByteCount(65536, 65536, 4), std::int64_t{1} << 34);
    // (2^31 - 1)^2 x 16 is beyond 64 bits: the count saturates instead of wrapping.
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(GridByteCount(kMax, kMax, 16), std::numeric_limits<std::int64_t>::max());
    // A negative product saturates at the lower limit, so the sign survives.
    EXPECT_EQ(GridByteCount(std::numeric_limits<std::int32_t>::min(), kMax, 4), std::numeric_limits<std::int64_t>::min());
    // (2^31 - 1)^2 is about 4.6e18, below the 64-bit limit of about 9.2e18, so here the count must
    // be exact and not saturated.
    EXPECT_EQ(GridByteCount(kMax, kMax, 1), std::int64_t{kMax} * kMax);
    // Such a size can never match an array (whose size is a 32-bit field).
    EXPECT_GT(GridByteCount(40000, 40000, 4), std::int64_t{std::numeric_limits<std::uint32_t>::max()});
    // A negative count gives -48, which cannot equal the size of an array.
    EXPECT_LT(GridByteCount(-3, 4, 4), 0);
}

TEST(GridDefinitionTest, ValidityNeedsCountsStepsAndDistinctBounds) {
    const GridDefinition good{53.0, 54.0, 11.0, 12.0, 1.0, 1.0, 2, 2};
    EXPECT_TRUE(IsValidGridDefinition(good));
    GridDefinition g = good;
    g.nLat = -1;  // signs play no part
    g.latStep = -0.5;
    // North now lies below south (50 against 53). Distinct bounds are enough for validity; their
    // order is not checked.
    g.north = 50.0;
    EXPECT_TRUE(IsValidGridDefinition(g));
    // Applies one change to a fresh copy of the good definition, so each refusal below has a
    // single cause.
    const auto broken = [&](auto change) {
        GridDefinition d = good;
        change(d);
        return IsValidGridDefinition(d);
    };
    EXPECT_FALSE(broken([](GridDefinition& d) { d.nLat = 0; }));
    EXPECT_FALSE(broken([](GridDefinition& d) { d.nLon = 0; }));
    EXPECT_FALSE(broken([](GridDefinition& d) { d.latStep = 0.0; }));
    // Negative zero compares equal to zero, so it is refused like 0.0.
    EXPECT_FALSE(broken([](GridDefinition& d) { d.lonStep = -0.0; }));
    EXPECT_FALSE(broken([](GridDefinition& d) { d.east = d.west; }));
    EXPECT_FALSE(broken([](GridDefinition& d) { d.north = d.south; }));
}

TEST(GridDefinitionTest, FloorToIndexRefusesWhatDoesNotFit) {
    std::int32_t i = 7;
    EXPECT_TRUE(FloorToIndex(-0.5, i));
    // Rounding goes down, not towards zero: truncating -0.5 would give 0 and place a point just
    // outside the grid in its first cell.
    EXPECT_EQ(i, -1);
    EXPECT_TRUE(FloorToIndex(2147483647.9, i));
    // The fraction is dropped before the range check, so a value slightly above the largest index
    // still fits.
    EXPECT_EQ(i, 2147483647);
    // The last two values are whole numbers one step beyond either end of the 32-bit range, and a
    // double holds both exactly.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -1e300, 2147483648.0,
                             -2147483649.0}) {
        EXPECT_FALSE(FloorToIndex(bad, i)) << bad;
    }
}

}  // namespace
}  // namespace datumshift
