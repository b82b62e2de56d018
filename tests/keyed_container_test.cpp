// The `.dff` reader (well-formed files, typed reads, a table of damaged files) and the writer.
#include "formats/dff/keyed_container.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dff/keyed_container_writer.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using Bytes = std::vector<unsigned char>;

// Assembles a little-endian number from its highest byte down, so b[at] ends up lowest whatever
// the byte order of the machine. The caller must make sure that eight bytes exist at the offset.
std::uint64_t GetU64(const Bytes& b, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    }
    return v;
}
// Overwrites four bytes in place, lowest byte first, without growing the buffer; the damage cases
// rely on the file keeping its length.
void SetU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}
void SetU64(Bytes& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// Opens bytes from a heap block of exactly their size, so that the address sanitizer reports any
// read past the end.
struct OpenedBytes {
    // An empty input still gets a one-byte block, while the container is told the true size 0. The
    // comma expression copies the bytes before the container's constructor receives the pointer to
    // them.
    explicit OpenedBytes(const Bytes& bytes)
        : block(new unsigned char[bytes.empty() ? 1 : bytes.size()]),
          container((std::memcpy(block.get(), bytes.data(), bytes.size()), block.get()), bytes.size()) {}
    // Must stay declared before the container: members are initialised in declaration order, and
    // the container is built from this block. The reverse order of destruction also keeps the
    // bytes alive until the container is gone.
    std::unique_ptr<unsigned char[]> block;
    KeyedContainer container;
};

// Two sections: "grid" (the data section) with scalars, a parameter list, an array, a string and
// an unknown type code; "notes" with one key. Offsets of the structures are found from the header.
Bytes SampleFile() {
    KeyedContainerWriter w;
    const auto s = w.AddSection("grid");
    // The damage table depends on this being the first key: its name has four bytes and its value
    // is a four-byte integer.
    w.AddInt32(s, "NLat", 3);
    w.AddInt8(s, "DataVariant", -2);
    w.AddFlag(s, "Direction", 1);
    w.AddDouble(s, "LatStep", 0.25);
    const double params[7] = {1.5, -2.5, 3.25, 0.1, -0.2, 0.3, 4e-6};
    w.AddDoubles(s, "DatumParameters", params);
    const float grid[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -12.5f};
    w.AddFloatArray(s, "DataDLat", grid);
    w.AddString(s, "Title", u"RD\u00e9");
    // Type code 9 with two elements of three bytes each, hence six bytes; element 1 starts at byte
    // 3.
    w.AddKey(s, "Odd", 9, 3, 2, {1, 2, 3, 4, 5, 6});
    w.AddKey(s, "Empty", 0, 0, 0, {});
    const auto n = w.AddSection("notes");
    // This value has to remain the last thing in the file, because the damage cases shorten the
    // file or lengthen the value to cross the end. DamagedFilesGiveTheirStatusAndNoKeys asserts
    // it.
    w.AddUInt32(n, "Count", 0xFFFFFFFFu);
    return w.Build();
}

TEST(KeyedContainerTest, MinimalExampleHasTheDocumentedLayout) {
    KeyedContainerWriter w;
    w.AddInt32(w.AddSection("data"), "NLat", 3);
    const Bytes b = w.Build();
    // The parts follow each other without gaps: 32 bytes of header, 24 for one section entry, 40
    // for one key entry, 4 + 4 for the names and 4 for the value, 108 in all.
    ASSERT_EQ(b.size(), 108u);
    EXPECT_EQ(std::memcmp(b.data(), kContainerMagic, 8), 0);
    EXPECT_EQ(GetU64(b, 16), 32u);    // section table
    EXPECT_EQ(GetU64(b, 24), 108u);   // length
    // A section entry holds its name offset at +0 and its key table offset at +16; a key entry
    // holds its name offset at +0 and its value offset at +24.
    EXPECT_EQ(GetU64(b, 32 + 16), 56u);  // key table
    EXPECT_EQ(GetU64(b, 32), 96u);    // section name
    EXPECT_EQ(GetU64(b, 56), 100u);   // key name
    EXPECT_EQ(GetU64(b, 56 + 24), 104u);  // value
    EXPECT_EQ(std::string(b.begin() + 96, b.begin() + 104), "dataNLat");
    EXPECT_EQ(b[104], 3);
}

TEST(KeyedContainerTest, WellFormedValuesComeBackExactly) {
    const Bytes bytes = SampleFile();
    OpenedBytes opened(bytes);
    const KeyedContainer& c = opened.container;
    ASSERT_EQ(c.GetContainerStatus(), CONTAINER_OK) << c.GetErrorText();
    ASSERT_EQ(c.SectionCount(), 2u);
    EXPECT_EQ(c.Section(0).Name(), "grid");
    EXPECT_EQ(c.Section(1).KeyCount(), 1u);
    // An index past the last section gives a section without keys instead of failing, so callers
    // can look up keys without checking the count first.
    EXPECT_EQ(c.Section(2).KeyCount(), 0u);
    const ContainerSection data = c.Section(0);

    EXPECT_TRUE(data.HasKey(u"NLat"));
    EXPECT_FALSE(data.HasKey(u"nlat"));  // case matters
    EXPECT_FALSE(data.HasKey(u"Count"));  // belongs to the second section
    EXPECT_EQ(data.ReadI32(u"NLat"), 3);
    EXPECT_EQ(data.ReadI8(u"DataVariant"), -2);
    EXPECT_EQ(data.ReadFlag(u"Direction"), 1);

    ContainerKey parameters;
    ASSERT_TRUE(data.FindKey(u"DatumParameters", parameters));
    EXPECT_EQ(parameters.type, 4u);
    EXPECT_EQ(parameters.elementSize, 8u);
    EXPECT_EQ(parameters.elementCount, 7u);
    const double expected[7] = {1.5, -2.5, 3.25, 0.1, -0.2, 0.3, 4e-6};
    for (std::uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(data.ReadF64(u"DatumParameters", i), expected[i]);
    }
    // Seven elements have the indices 0 to 6; index 7 yields an empty optional, not a read into
    // the neighbouring bytes.
    EXPECT_FALSE(data.ReadF64(u"DatumParameters", 7));

    // The array arrives as one value pointing into the container's memory.
    const std::span<const unsigned char> array = data.Array(u"DataDLat");
    // Twelve floats of four bytes make 48, so the last one starts at byte 44. The pointer checks
    // below prove that the span refers to the opened block and not to a copy.
    EXPECT_EQ(array.size(), 48u);
    const unsigned char* p = array.data();
    EXPECT_GE(p, opened.block.get());
    EXPECT_LE(p + 48, opened.block.get() + bytes.size());
    float last;
    std::memcpy(&last, p + 44, 4);
    EXPECT_EQ(last, -12.5f);

    // A scalar of the wrong width is refused by the typed read.
    EXPECT_FALSE(data.ReadF64(u"NLat"));

    // Strings and unknown type codes are kept as stored.
    ContainerKey title;
    ASSERT_TRUE(data.FindKey(u"Title", title));
    EXPECT_EQ(title.type, 5u);
    // Three UTF-16 units of text and a terminating zero unit.
    EXPECT_EQ(title.elementCount, 4u);
    ContainerKey odd;
    ASSERT_TRUE(data.FindKey(u"Odd", odd));
    EXPECT_EQ(odd.type, 9u);
    // Byte 3 · 1 = 3 of the values 1 to 6, which is 4.
    EXPECT_EQ(odd.value[odd.elementSize * 1], 4);  // element 1
    // A key without a value is still present; an empty span alone does not tell it from a missing
    // key.
    EXPECT_TRUE(data.HasKey(u"Empty"));
    EXPECT_TRUE(data.Array(u"Empty").empty());

    ContainerKey count;
    ASSERT_TRUE(c.Section(1).FindKey(u"Count", count));
    EXPECT_EQ(count.type, 3u);
}

TEST(KeyedContainerTest, ContainerWithoutSectionsOpensAndHasNoDataSection) {
    const Bytes bytes = KeyedContainerWriter().Build();
    OpenedBytes opened(bytes);
    ASSERT_EQ(opened.container.GetContainerStatus(), CONTAINER_OK);
    const KeyedContainer& c = opened.container;
    EXPECT_EQ(c.SectionCount(), 0u);
    // Even index 0 is out of range here, and the section handed back can be queried but reports
    // itself invalid.
    EXPECT_FALSE(c.Section(0).IsValid());
    EXPECT_FALSE(c.Section(0).HasKey(u"NLat"));
}

TEST(KeyedContainerTest, OpensFilesReadOnlyAndReportsMissingOnes) {
    test::TempDir dir;
    const auto path = dir.WriteFile("sample.dff", SampleFile());
    KeyedContainer c(path.u16string());
    ASSERT_EQ(c.GetContainerStatus(), CONTAINER_OK) << c.GetErrorText();
    EXPECT_EQ(c.Section(0).ReadI32(u"NLat"), 3);

    EXPECT_EQ(KeyedContainer((dir.Path() / "missing.dff").u16string()).GetContainerStatus(),
              CONTAINER_E_FILE_NOT_FOUND);
    // A path that exists but names a folder gets the same status as a missing file.
    EXPECT_EQ(KeyedContainer(dir.Path().u16string()).GetContainerStatus(), CONTAINER_E_FILE_NOT_FOUND);
    // A file of zero bytes is found and opened, so it fails at the header check and not as a
    // missing file.
    EXPECT_EQ(KeyedContainer(dir.WriteFile("empty.dff", {}).u16string()).GetContainerStatus(),
              CONTAINER_E_BAD_HEADER);
    // A file truncated on disk no longer matches its length field.
    Bytes cut = SampleFile();
    // The header still states the old length, one byte more than the file now has.
    cut.resize(cut.size() - 1);
    EXPECT_EQ(KeyedContainer(dir.WriteFile("cut.dff", cut).u16string()).GetContainerStatus(),
              CONTAINER_E_DAMAGED);
}

// Where the structures of SampleFile() lie, read from its own tables.
struct Layout {
    std::size_t sectionTable, keyTable0, key0, sectionName0, keyName0, value0, lastValue, length;
};
// Follows the offsets stored in an undamaged file, so the damage cases stay aimed at the right
// bytes if SampleFile() changes its sizes. It checks no bounds and must not be given a damaged
// file.
Layout LayoutOf(const Bytes& b) {
    Layout l{};
    l.sectionTable = static_cast<std::size_t>(GetU64(b, 16));
    l.sectionName0 = static_cast<std::size_t>(GetU64(b, l.sectionTable));
    l.keyTable0 = static_cast<std::size_t>(GetU64(b, l.sectionTable + 16));
    l.key0 = l.keyTable0;
    l.keyName0 = static_cast<std::size_t>(GetU64(b, l.key0));
    l.value0 = static_cast<std::size_t>(GetU64(b, l.key0 + 24));
    // Section entries are 24 bytes long, so +24 reaches the second one and +16 within it the
    // offset of its key table.
    const std::size_t keyTable1 = static_cast<std::size_t>(GetU64(b, l.sectionTable + 24 + 16));
    l.lastValue = static_cast<std::size_t>(GetU64(b, keyTable1 + 24));
    l.length = b.size();
    return l;
}

struct DamageCase {
    const char* what;
    ContainerStatus status;
    // A plain function pointer, so the table's lambdas cannot capture anything; what they need
    // comes in through the layout.
    void (*damage)(Bytes& b, const Layout& l);
};

// Truncates and rewrites the length field, so that the check reaches the structure that was cut.
void CutTo(Bytes& b, std::size_t n) {
    b.resize(n);
    // The length field occupies bytes 24 to 31, so a shorter buffer has no room for it.
    if (n >= 32) SetU64(b, 24, n);
}

// Wrong magic, version or header size gives the header status; a length mismatch and everything
// found behind the header count as damage. Several cases sit one byte over a limit: a 40-byte key
// entry placed at length - 39 ends one byte past the file. Offsets near 2^64 catch a bounds check
// that adds offset and size, since that sum wraps to a small number.
const DamageCase kDamage[] = {
    {"empty file", CONTAINER_E_BAD_HEADER, [](Bytes& b, const Layout&) { b.clear(); }},
    {"inside the header", CONTAINER_E_BAD_HEADER, [](Bytes& b, const Layout&) { b.resize(31); }},
    {"bad magic", CONTAINER_E_BAD_HEADER, [](Bytes& b, const Layout&) { b[3] = 'X'; }},
    {"magic line ending", CONTAINER_E_BAD_HEADER, [](Bytes& b, const Layout&) { b[5] = 0x0D; }},
    {"version 0", CONTAINER_E_BAD_HEADER, [](Bytes& b, const Layout&) { SetU32(b, 8, 0); }},
    {"version 2", CONTAINER_E_BAD_HEADER, [](Bytes& b, const Layout&) { SetU32(b, 8, 2); }},
    {"length field one short", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { SetU64(b, 24, l.length - 1); }},
    {"length field one long", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { SetU64(b, 24, l.length + 1); }},
    {"truncated file, length field kept", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { b.resize(l.value0); }},
    {"cut after the header", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout&) { CutTo(b, 32); }},
    {"cut in the section table", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { CutTo(b, l.sectionTable + 30); }},
    {"cut in the key table", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { CutTo(b, l.keyTable0 + 20); }},
    {"cut in the section name", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { CutTo(b, l.sectionName0 + 2); }},
    {"cut in a key name", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { CutTo(b, l.keyName0 + 2); }},
    {"cut in the first value", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { CutTo(b, l.value0 + 2); }},
    {"cut in the last value", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { CutTo(b, l.length - 1); }},
    {"section table past the end", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { SetU64(b, 16, l.length); }},
    {"section table offset near 2^64", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout&) { SetU64(b, 16, ~std::uint64_t{0} - 8); }},
    {"section count overflowing", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout&) { SetU32(b, 12, 0xFFFFFFFFu); }},
    {"section name past the end", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { SetU64(b, l.sectionTable, l.length - 1); }},
    {"section name near 2^64", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { SetU64(b, l.sectionTable, ~std::uint64_t{0}); }},
    {"section name longer than 255", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { SetU32(b, l.sectionTable + 8, 256); }},
    {"key table past the end", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { SetU64(b, l.sectionTable + 16, l.length - 39); }},
    {"key count overflowing", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { SetU32(b, l.sectionTable + 12, 0xFFFFFFFFu); }},
    {"key name past the end", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { SetU64(b, l.key0, l.length - 2); }},
    {"key name near 2^64", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { SetU64(b, l.key0, ~std::uint64_t{0} - 1); }},
    {"key name empty", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { SetU32(b, l.key0 + 8, 0); }},
    {"key name longer than 255", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { SetU32(b, l.key0 + 8, 300); }},
    {"value past the end", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { SetU64(b, l.key0 + 24, l.length - 3); }},
    {"value offset near 2^64", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { SetU64(b, l.key0 + 24, ~std::uint64_t{0} - 2); }},
    {"element count x size overflowing 32 bits", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) {
         // 0x10000 · 0x10000 is 2^32, which becomes 0 in 32-bit arithmetic and would make the
         // value look empty and in bounds.
         SetU32(b, l.key0 + 16, 0x10000); SetU32(b, l.key0 + 20, 0x10000); }},
    {"element count x size at the maximum", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) {
         // The largest product, (2^32 - 1)², still fits in 64 bits, so a 64-bit multiplication
         // gives the true size and the bounds check can refuse it.
         SetU32(b, l.key0 + 16, 0xFFFFFFFFu); SetU32(b, l.key0 + 20, 0xFFFFFFFFu); }},
    {"last value one byte too long", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) {
         (void)l; SetU32(b, static_cast<std::size_t>(GetU64(b, l.sectionTable + 24 + 16)) + 16, 5); }},
    {"duplicate key", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) {
         // The second key's name entry points at the first key's name.
         SetU64(b, l.key0 + 40, GetU64(b, l.key0)); SetU32(b, l.key0 + 48, 4); }},
    {"section name not UTF-8", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) { b[l.sectionName0] = 0xC0; }},
    {"key name with a lone surrogate", CONTAINER_E_DAMAGED, [](Bytes& b, const Layout& l) {
         // ED A0 80 has the form of a three-byte sequence but would encode U+D800, a surrogate,
         // which UTF-8 excludes.
         b[l.keyName0] = 0xED; b[l.keyName0 + 1] = 0xA0; b[l.keyName0 + 2] = 0x80; }},
};

TEST(KeyedContainerTest, DamagedFilesGiveTheirStatusAndNoKeys) {
    const Bytes good = SampleFile();
    const Layout layout = LayoutOf(good);
    // Guards the cases aimed at the end of the file: they hold only while the four bytes of
    // "Count" come last.
    ASSERT_EQ(layout.lastValue + 4, layout.length);
    for (const DamageCase& d : kDamage) {
        SCOPED_TRACE(d.what);
        Bytes bytes = good;
        // The damage goes into a fresh copy, while the offsets come from the good file; each case
        // therefore tests one fault by itself.
        d.damage(bytes, layout);
        OpenedBytes opened(bytes);
        const KeyedContainer& c = opened.container;
        EXPECT_EQ(c.GetContainerStatus(), d.status) << c.GetErrorText();
        EXPECT_FALSE(c.GetErrorText().empty());
        EXPECT_EQ(c.SectionCount(), 0u);
        // Nothing can be read, whatever section is tried.
        for (std::size_t s = 0; s < 4; ++s) {
            // Indices 0 and 1 existed in the good file, 2 and 3 did not; after a refusal they must
            // all behave alike.
            EXPECT_FALSE(c.Section(s).ReadI32(u"NLat"));
        }
    }
}

// Sections may share a key table, but a file whose distinct key tables together hold more
// entries than the whole file could is refused: checking it would take time in proportion to the
// square of its length (here 64 sections overlapping on the first 64 - s keys; a few megabytes of
// such a file would hold the library's loading for hours).
TEST(KeyedContainerTest, KeyTablesClaimingMoreThanTheFileAreRefused) {
    // Builds one section with 64 keys, K100 to K163, and then points the other sections at its key
    // table. With shrinking set, each further section claims one key fewer, so the tables differ
    // although they start at the same offset.
    const auto shared = [](std::uint32_t sections, bool shrinking) {
        KeyedContainerWriter w;
        const auto first = w.AddSection("a");
        for (int k = 0; k < 64; ++k) {
            w.AddInt32(first, std::string("K") + std::to_string(100 + k), k);
        }
        for (std::uint32_t s = 1; s < sections; ++s) {
            w.AddSection("");
        }
        Bytes b = w.Build();
        const std::size_t table = static_cast<std::size_t>(GetU64(b, 16));
        for (std::uint32_t s = 1; s < sections; ++s) {
            // Key count at +12 and table offset at +16 of the section entry. When shrinking,
            // section 1 claims 63 keys and section 63 claims 1.
            SetU32(b, table + s * 24 + 12, shrinking ? 64 - s : 64);
            SetU64(b, table + s * 24 + 16, GetU64(b, table + 16));
        }
        return b;
    };

    const Bytes same = shared(64, false);
    OpenedBytes sharing(same);
    ASSERT_EQ(sharing.container.GetContainerStatus(), CONTAINER_OK) << sharing.container.GetErrorText();
    // The last key read through the last section shows that a shared table is usable from every
    // position, not just tolerated.
    EXPECT_EQ(sharing.container.Section(63).ReadI32(u"K163"), 63);

    const Bytes many = shared(64, true);
    // The claims add up to 64 + 63 + ... + 1 = 2080 entries, 83,200 bytes at 40 each. The
    // assertion makes sure the file really is smaller than that, otherwise the refusal below would
    // test nothing.
    ASSERT_LT(many.size(), std::size_t{64 * 65 / 2} * kContainerKeyEntrySize);
    OpenedBytes claiming(many);
    EXPECT_EQ(claiming.container.GetContainerStatus(), CONTAINER_E_DAMAGED);
    // The text ties the refusal to the entry total, as the same status is used for every other
    // kind of damage.
    EXPECT_NE(claiming.container.GetErrorText().find("key tables"), std::string::npos)
        << claiming.container.GetErrorText();
}

// Section names have 0 to 255 bytes, key names 1 to 255: both limits are inclusive.
TEST(KeyedContainerTest, NamesOfTheLongestLengthOpen) {
    // Build() writes names beyond the limits too, which is what allows the reader's own checks to
    // be tested here.
    const auto with = [](std::size_t sectionName, std::size_t keyName) {
        KeyedContainerWriter w;
        w.AddInt32(w.AddSection(std::string(sectionName, 's')), std::string(keyName, 'k'), 1);
        return w.Build();
    };
    const Bytes longest = with(255, 255);
    OpenedBytes opened(longest);
    ASSERT_EQ(opened.container.GetContainerStatus(), CONTAINER_OK) << opened.container.GetErrorText();
    EXPECT_TRUE(opened.container.Section(0).HasKey(std::u16string(255, u'k')));
    // Each file breaks a single limit and keeps the other name within its range, so neither check
    // can hide the other.
    for (const Bytes& b : {with(256, 1), with(0, 256)}) {
        OpenedBytes refused(b);
        EXPECT_EQ(refused.container.GetContainerStatus(), CONTAINER_E_DAMAGED);
    }
    OpenedBytes shortest(with(0, 1));
    EXPECT_EQ(shortest.container.GetContainerStatus(), CONTAINER_OK);
}

TEST(KeyedContainerTest, ZeroSizedValueAtTheVeryEndIsInside) {
    KeyedContainerWriter w;
    const auto s = w.AddSection("");
    // Eight-byte elements, but zero of them: the value occupies no bytes, and its offset may equal
    // the file length. A check asking for an offset strictly below the length would refuse this
    // file.
    w.AddKey(s, "Nothing", 4, 8, 0, {});
    Bytes b = w.Build();
    OpenedBytes opened(b);
    ASSERT_EQ(opened.container.GetContainerStatus(), CONTAINER_OK) << opened.container.GetErrorText();
    ContainerKey nothing;
    ASSERT_TRUE(opened.container.Section(0).FindKey(u"Nothing", nothing));
    EXPECT_EQ(nothing.elementCount, 0u);
}

// Each typed read takes its own type code or the flag code, with exactly its own element size;
// every other shape gives nothing (and the families' readers their fallback).
TEST(KeyedContainerTest, TypedReadsAcceptOnlyTheirOwnWidth) {
    enum Read { kF64, kFlag, kI32, kI8 };
    struct Case {
        Read read;
        std::uint8_t type;
        std::uint32_t size;
        bool accepted;
    };
    // The flag code is accepted by each read at that read's own width, for instance eight bytes
    // for kF64, whereas an unsigned value of the right width is refused by kI32.
    const Case cases[] = {
        {kF64, kValueFloat, 8, true},     {kF64, kValueFlag, 8, true},
        {kF64, kValueFloat, 4, false},    {kF64, kValueSigned, 8, false},
        {kFlag, kValueFlag, 4, true},     {kFlag, kValueSigned, 4, false},
        {kI32, kValueSigned, 4, true},    {kI32, kValueFlag, 4, true},
        {kI32, kValueUnsigned, 4, false}, {kI32, kValueSigned, 8, false},
        {kI32, kValueNone, 4, false},
        {kI8, kValueSigned, 1, true},     {kI8, kValueFlag, 1, true},
        {kI8, kValueSigned, 4, false},
    };
    // Every element holds -7 (or -7.0) in its own width: two's complement and IEEE 754 by hand.
    const auto element = [](std::uint8_t type, std::uint32_t size) -> Bytes {
        // -7 is -1.75 · 2², which gives 0xC01C000000000000 as a double and 0xC0E00000 as a float,
        // stored lowest byte first.
        if (type == kValueFloat && size == 8) return {0, 0, 0, 0, 0, 0, 0x1C, 0xC0};
        if (type == kValueFloat && size == 4) return {0, 0, 0xE0, 0xC0};
        return Bytes(size, 0xFF);  // -1 in any width
    };
    KeyedContainerWriter w;
    const auto s = w.AddSection("data");
    // Key i is named "K<i>" (built by append: GCC 12 at -O3 warns on `"literal" + std::string`).
    const auto keyName = [](std::size_t i) {
        std::string name("K");
        name += std::to_string(i);
        return name;
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        w.AddKey(s, keyName(i), cases[i].type, cases[i].size, 1, element(cases[i].type, cases[i].size));
    }
    const Bytes bytes = w.Build();
    OpenedBytes opened(bytes);
    ASSERT_EQ(opened.container.GetContainerStatus(), CONTAINER_OK) << opened.container.GetErrorText();
    const ContainerSection data = opened.container.Section(0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string narrow = keyName(i);
        // Widening character by character is enough because these names are plain ASCII.
        const std::u16string name(narrow.begin(), narrow.end());
        bool accepted = false;
        switch (c.read) {
            case kF64: {
                const std::optional<double> v = data.ReadF64(name);
                accepted = v.has_value();
                // The flag row carries eight 0xFF bytes, which form a NaN and compare unequal to
                // everything, so the number is checked for the float row alone.
                if (accepted && c.type == kValueFloat) {
                    EXPECT_EQ(*v, -7.0);
                }
                break;
            }
            // Comparing with a filled optional covers two failures at once: a refused read is
            // empty and differs from -1, and so does a wrong number.
            case kFlag: accepted = data.ReadFlag(name) == std::optional<std::int32_t>(-1); break;
            case kI32: accepted = data.ReadI32(name) == std::optional<std::int32_t>(-1); break;
            case kI8: accepted = data.ReadI8(name) == std::optional<std::int8_t>(-1); break;
        }
        EXPECT_EQ(accepted, c.accepted) << "case " << i << ": type " << int{c.type} << " size " << c.size;
    }
}

// Values are read from wherever they lie: here a double placed 3 bytes past an 8-byte boundary.
TEST(KeyedContainerTest, ValuesAreReadFromAnyAlignment) {
    KeyedContainerWriter w;
    const auto s = w.AddSection("data");
    Bytes raw(16, 0);
    const Bytes minusTwo = {0, 0, 0, 0, 0, 0, 0, 0xC0};  // -2.0
    std::copy(minusTwo.begin(), minusTwo.end(), raw.begin() + 3);
    // Sixteen bytes leave room for a double at offset 3, which ends at byte 11.
    w.AddKey(s, "Raw", 9, 16, 1, raw);
    // The key's own value is 0.0, so the final comparison fails if the redirected offset is not
    // used.
    w.AddKey(s, "D", kValueFloat, 8, 1, Bytes(8, 0));
    Bytes b = w.Build();
    // Two steps: the header's field at 16 leads to the section table, and the first entry's field
    // at +16 leads to the key table.
    const std::size_t keyTable = static_cast<std::size_t>(GetU64(b, static_cast<std::size_t>(GetU64(b, 16)) + 16));
    // Key entries are 40 bytes apart, so this changes the second key's value offset. Two values
    // may overlap without the file being refused.
    SetU64(b, keyTable + 40 + 24, GetU64(b, keyTable + 24) + 3);  // D's value: inside Raw's
    OpenedBytes opened(b);
    ASSERT_EQ(opened.container.GetContainerStatus(), CONTAINER_OK) << opened.container.GetErrorText();
    EXPECT_EQ(opened.container.Section(0).ReadF64(u"D"), -2.0);
}

TEST(KeyedContainerWriterTest, ValidateNamesEveryProblemWithItsKey) {
    KeyedContainerWriter w;
    const auto s = w.AddSection("data");
    w.AddInt32(s, "NLat", 1);
    w.AddInt32(s, "NLat", 2);
    // Two elements of eight bytes need 16 bytes, but 8 are supplied.
    w.AddKey(s, "Short", 4, 8, 2, Bytes(8));
    w.AddKey(s, "", 2, 4, 1, Bytes(4));
    // The explicit length takes in the 0xFF byte, which cannot occur in UTF-8.
    w.AddInt8(s, std::string("Bad\xFF", 4), 1);
    const std::vector<std::string> problems = w.Validate();
    // Problems of single keys come first, in the order the keys were added; the duplicate is
    // reported after them although its keys were added first.
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_NE(problems[0].find("\"Short\""), std::string::npos);
    EXPECT_NE(problems[1].find("1 to 255"), std::string::npos);
    EXPECT_NE(problems[2].find("UTF-8"), std::string::npos);
    EXPECT_NE(problems[3].find("\"NLat\": the key appears more than once"), std::string::npos);
}

// Every number is stored little-endian: the expected bytes are the IEEE 754 and two's complement
// encodings written out by hand.
TEST(KeyedContainerWriterTest, TypedKeysAreStoredLittleEndian) {
    KeyedContainerWriter w;
    const auto s = w.AddSection("data");
    w.AddFlag(s, "Flag", 1);
    w.AddInt8(s, "Int8", -3);
    w.AddInt32(s, "Int32", -2);
    w.AddUInt32(s, "UInt32", 0x01020304u);
    w.AddDouble(s, "Double", 1.0);
    const double two[2] = {2.0, -0.5};
    w.AddDoubles(s, "Doubles", two);
    const float floats[2] = {1.0f, -2.0f};
    w.AddFloatArray(s, "Floats", floats);
    w.AddString(s, "Text", u"A\u00e9");
    // Listed in the order of the calls above, as the loop pairs them by index. The text holds two
    // UTF-16 units and a zero unit, six bytes in all, and the flag takes four bytes like an Int32.
    const Bytes expected[] = {
        {0x01, 0x00, 0x00, 0x00},
        {0xFD},
        {0xFE, 0xFF, 0xFF, 0xFF},
        {0x04, 0x03, 0x02, 0x01},
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F},
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0xBF},
        {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0},
        {0x41, 0x00, 0xE9, 0x00, 0x00, 0x00},
    };
    // Looks at the writer's stored sections directly, so a fault in Build() or in the reader
    // cannot influence the result.
    const auto& keys = w.Sections()[0].keys;
    ASSERT_EQ(keys.size(), std::size(expected));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].value, expected[i]) << keys[i].name;
    }
}

TEST(KeyedContainerWriterTest, WriteFileIsAllOrNothing) {
    test::TempDir dir;
    const std::string path = (dir.Path() / "out.dff").string();
    KeyedContainerWriter bad;
    // Declares two elements of four bytes but passes four bytes, so the write must fail before a
    // file appears, with the key named in the error.
    bad.AddKey(bad.AddSection("data"), "X", 2, 4, 2, Bytes(4));
    std::string error;
    EXPECT_FALSE(bad.WriteFile(path, error));
    EXPECT_NE(error.find("\"X\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));

    KeyedContainerWriter good;
    good.AddInt32(good.AddSection("data"), "NLat", 7);
    ASSERT_TRUE(good.WriteFile(path, error)) << error;
    // The same shape as the minimal example, one Int32 key "NLat" in a section "data", and
    // therefore the same 108 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 108u);
    // Only the output file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    // A missing parent folder makes the write fail; it is not created on the way.
    EXPECT_FALSE(good.WriteFile((dir.Path() / "no-such-folder" / "x.dff").string(), error));
}

// The output gets the mode a newly created file would have under the caller's umask.
TEST(KeyedContainerWriterTest, WrittenFileFollowsTheUmask) {
    test::TempDir dir;
    const std::vector<unsigned char> bytes = {1, 2, 3};
    // The expected modes are 0666 & ~022 = 0644 and 0666 & ~077 = 0600. An output fixed at 0600
    // would pass the second case but fail the first.
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        // The umask belongs to the whole process, so the old value is put back right after the
        // write and before any assertion can leave the test early.
        const mode_t previous = ::umask(mask);
        // The mask goes into the name in decimal, giving out-18.dff and out-63.dff, so the second
        // round also creates a new file instead of replacing one with an existing mode.
        const std::string path = (dir.Path() / ("out-" + std::to_string(mask) + ".dff")).string();
        std::string error;
        const bool written = WriteFileAtomically(path, bytes, error);
        ::umask(previous);
        ASSERT_TRUE(written) << error;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The & 0777 drops the file type bits that st_mode carries besides the permissions.
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
}

}  // namespace
}  // namespace datumshift
