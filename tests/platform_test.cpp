// Strings, rounding, files and the data folder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "geodesy/rounding.h"
#include "os/data_folder.h"
#include "os/files.h"
#include "os/mapped_file.h"
#include "os/processors.h"
#include "os/strings.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

// Checks the text, rounding, file and processor helpers on small inputs whose results are written
// out by hand. The text tests share one mapping: valid UTF-8 widens to UTF-16, and a byte that
// cannot be decoded becomes the code unit 0xDC00 plus that byte, so narrowing can restore the
// original bytes. Tests that need files build them in a temporary folder, and the data folder test
// sets DATUMSHIFT_BASE_DIR in separate scopes, so one setting ends before the next begins.
TEST(Strings, Utf8RoundTripsIncludingInvalidBytes) {
    const std::string cases[] = {
        "Germany MV S42_83 (3)",
        "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x8C\x8D",  // ü, €, a supplementary character
        std::string("bad\xFF\xC3(\x80" "tail"),             // stray bytes and a broken sequence
        std::string("\xED\xA0\x80"),                      // an encoded surrogate is not valid UTF-8
        "",
    };
    for (const auto& narrow : cases) {
        const std::u16string wide = WidenUtf8(narrow);
        // Differs from every case, the empty one included, so a conversion that returned true
        // without writing would be noticed.
        std::string back = "unchanged";
        ASSERT_TRUE(NarrowUtf8(wide, back)) << narrow;
        EXPECT_EQ(back, narrow);
    }
    EXPECT_EQ(WidenUtf8("\xC3\xBC"), std::u16string(u"\u00FC"));
    // 0xDC00 + 0xFF = 0xDCFF, and 0x80 below gives 0xDC80. A low surrogate on its own never comes
    // from valid text, so the two meanings cannot collide.
    EXPECT_EQ(WidenUtf8("\xFF"), std::u16string(1, char16_t(0xDCFF)));
    EXPECT_EQ(WidenUtf8("\x80"), std::u16string(1, char16_t(0xDC80)));
    // U+1F30D lies above U+FFFF, so its four bytes become a surrogate pair.
    EXPECT_EQ(WidenUtf8("\xF0\x9F\x8C\x8D").size(), 2u);
}

TEST(Strings, ValidUtf8IsShortestFormUnicodeScalarValues) {
    // The text is a std::string with an explicit length where needed: a plain literal would end at
    // the embedded NUL.
    struct Case { std::string text; bool valid; };
    const Case cases[] = {
        {"", true},
        {std::string("a\0b", 3), true},
        {"\xC2\x80", true},           // U+0080, the first two-byte character
        {"\xEF\xBF\xBF", true},       // U+FFFF
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF, the last character
        {"\xC0\x80", false},          // overlong NUL
        {"\xE0\x9F\xBF", false},      // overlong U+07FF
        {"\xED\xA0\x80", false},      // an encoded surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE2\x82", false},          // cut short
        {"\x80", false},              // a continuation byte alone
        {"\xF8\x88\x80\x80\x80", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << ToUtf8(WidenUtf8(c.text));
    }
}

TEST(Strings, LoneSurrogateFailsAndLeavesOutputAlone) {
    std::string out = "previous";
    EXPECT_FALSE(NarrowUtf8(std::u16string(1, char16_t(0xD800)), out));
    EXPECT_EQ(out, "previous");
    // 0xDC10 would stand for byte 0x10, which is ASCII and never needs escaping, so it is refused.
    // The convertible "a" before it must not reach the output either.
    EXPECT_FALSE(NarrowUtf8(std::u16string(u"a") + char16_t(0xDC10), out));
    EXPECT_EQ(out, "previous");
}

TEST(Strings, BufferedWideningReportsOverflow) {
    char16_t buf[4];
    EXPECT_EQ(WidenUtf8("abc", buf, 4), 3u);
    // The result is the length the whole text needs, not the number of units written: 5 against a
    // capacity of 4 tells the caller that the text was cut.
    EXPECT_EQ(WidenUtf8("abcde", buf, 4), 5u);
    // The last unit holds text, so no room is kept for a terminator.
    EXPECT_EQ(buf[3], u'd');
}

TEST(Strings, UpperCasingTouchesAsciiLettersOnly) {
    EXPECT_EQ(UpperCaseAscii(u"gda94(2020)_con_dist \u00e9z"), std::u16string(u"GDA94(2020)_CON_DIST \u00e9Z"));
}

TEST(Rounding, NearestMultipleTiesAwayFromZero) {
    struct Case { double value; int decimals; double expected; };
    // 0.125 and 2.5 are exact in binary and therefore real ties: 0.125 becomes 12.5 hundredths,
    // then 13, giving 0.13. 1e300 and 2^52 + 1 are whole already and have no fraction to round.
    const Case cases[] = {
        {0.125, 2, 0.13}, {-0.125, 2, -0.13}, {1.23456789, 5, 1.23457}, {2.5, 0, 3.0},
        {-2.5, 0, -3.0}, {0.00833333333, 5, 0.00833}, {1e300, 8, 1e300},
        {4503599627370497.0, 0, 4503599627370497.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(RoundToDecimals(c.value, c.decimals), c.expected) << c.value;
    }
    EXPECT_TRUE(std::isnan(RoundToDecimals(std::nan(""), 8)));
    EXPECT_EQ(RoundToDecimals(std::numeric_limits<double>::infinity(), 8),
              std::numeric_limits<double>::infinity());
}

TEST(DataFolder, BaseFolderFollowedByDatums) {
    {
        test::ScopedEnv env("DATUMSHIFT_BASE_DIR", "/opt/x");
        EXPECT_EQ(GetDataFolder(), u"/opt/x/datums");
        EXPECT_EQ(Concat(Concat(GetDataFolder(), u"/Germany MV S42_83 (3)"), u".dff"),
                  u"/opt/x/datums/Germany MV S42_83 (3).dff");
    }
    {
        test::ScopedEnv env("DATUMSHIFT_BASE_DIR", "/opt/x/");
        // The base is joined to "/datums" as it stands, so its own trailing slash stays and the
        // separator doubles.
        EXPECT_EQ(GetDataFolder(), u"/opt/x//datums") << "the text is not normalised";
    }
    {
        // Empty means unset: the folder of the loaded program, which exists.
        test::ScopedEnv env("DATUMSHIFT_BASE_DIR", "");
        const std::u16string base = GetBaseFolder();
        EXPECT_FALSE(base.empty());
        EXPECT_NE(base.back(), u'/');
    }
}

TEST(DataFolder, UnsafeNameComponents) {
    EXPECT_FALSE(IsUnsafeFileNameComponent(u"NAD27(CSRS)"));
    EXPECT_FALSE(IsUnsafeFileNameComponent(u"Germany MV RD_83"));
    EXPECT_TRUE(IsUnsafeFileNameComponent(u"../etc"));
    EXPECT_TRUE(IsUnsafeFileNameComponent(u"A/B"));
    // A backslash counts as a separator too, whatever the platform uses in its paths.
    EXPECT_TRUE(IsUnsafeFileNameComponent(u"A\\B"));
}

TEST(Files, MappedFileAndExistence) {
    test::TempDir dir;
    const auto path = dir.WriteText("a b/grid.bin", "hello");
    const auto empty = dir.WriteText("empty.bin", "");
    const std::u16string wide = WidenUtf8(path.string());

    MappedFile f(wide);
    ASSERT_TRUE(f.IsOpen());
    ASSERT_EQ(f.Length(), 5u);
    // The mapping holds just the five bytes of the file with no terminator, so the length has to
    // be passed along.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.Data()), f.Length()), "hello");
    EXPECT_TRUE(FileExists(wide));

    // POSIX mmap refuses a length of zero, so an empty file is a case of its own: open, with
    // length 0. Callers cannot take a zero length as a failure to open.
    MappedFile z(WidenUtf8(empty.string()));
    EXPECT_TRUE(z.IsOpen());
    EXPECT_EQ(z.Length(), 0u);

    // The last path is a folder: it exists, but does not count as a file.
    for (const std::u16string& bad : {std::u16string(u"/no/such/file"), std::u16string(),
                                      WidenUtf8(dir.Path().string())}) {
        MappedFile m(bad);
        EXPECT_FALSE(m.IsOpen());
        EXPECT_FALSE(FileExists(bad));
    }

    MappedFile moved(std::move(f));
    EXPECT_TRUE(moved.IsOpen());
    // Reading the moved-from object is intended: it must have given up the mapping, so that only
    // one owner releases it.
    EXPECT_FALSE(f.IsOpen());
}

// The cgroup v2 quotas of a made-up hierarchy: the tightest of the group's and its parents'
// cpu.max, rounded up to whole processors; none without a quota or outside the unified hierarchy.
TEST(Processors, CgroupQuotaOfTheGroupAndItsParents) {
    test::TempDir root;
    root.WriteText("cpu.max", "max 100000\n");
    root.WriteText("user/cpu.max", "350000 100000\n");     // 3.5 processors' worth: 4
    root.WriteText("user/job/cpu.max", "150000 100000\n");  // 1.5: 2
    root.WriteText("user/job/task/cpu.max", "max 100000\n");
    root.WriteText("other/cpu.max", "50000 100000\n");      // half a processor: 1
    root.WriteText("bad/cpu.max", "lots 100000\n");
    // These groups have no cpu.max of their own, which leaves the root's "max": no limit.
    root.MakeDir("free/inner");
    struct Case {
        const char* cgroup;
        std::optional<std::size_t> limit;
    };
    // The task group says "max" itself, so its parents decide: 1.5 from job is tighter than 3.5
    // from user, and rounds up to 2. An unreadable quota counts as none, and a path with ".." is
    // refused, although the user folder has a quota.
    const Case cases[] = {
        {"0::/user/job/task\n", 2},
        {"0::/user\n", 4},
        {"12:cpu:/elsewhere\n0::/other\n", 1},
        {"0::/free/inner\n", std::nullopt},
        {"0::/bad\n", std::nullopt},
        {"0::/\n", std::nullopt},
        {"0::/../user\n", std::nullopt},
        {"4:memory:/user/job\n", std::nullopt},  // cgroup v1 only
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cgroup);
        EXPECT_EQ(CgroupProcessorLimit(root.Path(), c.cgroup), c.limit);
    }
    // The real count depends on the machine, so only the lower bound can be checked.
    EXPECT_GE(UsableProcessors(), 1u);
}

}  // namespace
}  // namespace datumshift
