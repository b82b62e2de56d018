// The pieces of `datumshift transform` that need no datum: chosen columns and their splicing, fixed
// decimals and the chunked line reader.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../tools/point_text.h"
#include "support/temp_dir.h"

namespace datumshift::cli {
namespace {

// Parses a layout the test expects to be valid. A failure is recorded with the parser's message,
// and an empty layout is returned so that the caller never reads an empty optional.
ColumnLayout Columns(const char* text) {
    std::string error;
    const auto layout = ParseColumns(text, error);
    EXPECT_TRUE(layout.has_value()) << text << ": " << error;
    return layout.value_or(ColumnLayout{});
}

TEST(ChosenColumns, PositionsAreOneBasedDistinctAndTwoOrThree) {
    const ColumnLayout three = Columns("2,3,4");
    EXPECT_EQ(three.count, 3u);
    // Positions count from 1 in the text but are stored from 0, so "2,3,4" becomes 1, 2, 3.
    EXPECT_EQ(three.fields, (std::array<std::size_t, 3>{1, 2, 3}));
    // Positions need not ascend; their order says which value each column holds.
    EXPECT_EQ(Columns("5,1").count, 2u);
    struct Bad {
        const char* text;
        const char* errorPart;
    };
    // Parsing is strict: a sign or a space after the comma makes the piece invalid. Only part of
    // each message is compared, which leaves the rest of the wording free.
    for (const Bad& c : {Bad{"", "not a position"}, Bad{"0,1,2", "\"0\" is not a position"},
                         Bad{"1,,2", "not a position"}, Bad{"1,2,x", "\"x\""}, Bad{"1,2,2", "named twice"},
                         Bad{"1", "2 or 3 columns"}, Bad{"1,2,3,4", "at most 3"}, Bad{"-1,2", "not a position"},
                         Bad{"1, 2", "not a position"}}) {
        std::string error;
        EXPECT_FALSE(ParseColumns(c.text, error).has_value()) << c.text;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.text << ": " << error;
    }
}

// Each line is read by the chosen fields and written back with only them replaced.
TEST(ChosenColumns, ReadAndSpliceKeepEveryOtherByte) {
    struct Case {
        const char* layout;
        std::string line;
        std::array<double, 3> read;
        std::string written;  // with the values 7, 8, 9
    };
    // A comma or tab line is split at that character alone, so "P 1" and "id;x" are single
    // columns; otherwise a run of spaces is one separator. With "4,2,3" the first value belongs to
    // column 4, so writing 7, 8, 9 over "id 1 2 3" gives "id 8 9 7".
    const Case cases[] = {
        {"2,3,4", "P1,52.1,5.3,43,code A", {52.1, 5.3, 43}, "P1,7,8,9,code A"},
        {"2,3,4", "P 1 , 52.1 ,5.3,  43 ,", {52.1, 5.3, 43}, "P 1 , 7 ,8,  9 ,"},
        {"2,3,4", "P1\t52.1\t5.3\t43\tx y", {52.1, 5.3, 43}, "P1\t7\t8\t9\tx y"},
        {"2,3,4", "  P1   52.1  5.3 43   tail  ", {52.1, 5.3, 43}, "  P1   7  8 9   tail  "},
        // Another order, and a 2-D point whose height is given.
        {"4,2,3", "id 1 2 3", {3, 1, 2}, "id 8 9 7"},
        {"3,2", "id;x,1.5,2.5", {2.5, 1.5, -4}, "id;x,8,7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ColumnLayout layout = Columns(c.layout);
        // The -4 is the height for layouts with two columns; with three, the line's own value is
        // used.
        const ColumnLine parsed = ParseColumnLine(c.line, layout, -4.0);
        ASSERT_EQ(parsed.kind, LineKind::kPoint) << parsed.error;
        EXPECT_EQ(parsed.values, c.read);
        std::string out;
        // Decimals of -1 mean the shortest form, so 7 is not padded with zeros. With false, a
        // two-column layout drops the third value: the last case writes 8 and 7 but no 9.
        AppendColumnLine(out, c.line, parsed, layout, {7, 8, 9}, false, -1);
        EXPECT_EQ(out, c.written);
    }
    // A 2-D point with a Cartesian result gets its third value after the second field.
    const ColumnLayout twoD = Columns("2,3");
    const std::string line = "P1,52.1,5.3,rest";
    const ColumnLine parsed = ParseColumnLine(line, twoD, 0.0);
    std::string out;
    // The inserted value takes the line's own separator and pushes "rest" one column to the right.
    AppendColumnLine(out, line, parsed, twoD, {7, 8, 9.25}, true, 2);
    EXPECT_EQ(out, "P1,7.00,8.00,9.25,rest");
}

TEST(ChosenColumns, PassesCommentsAndRefusesWhatIsNotThere) {
    const ColumnLayout layout = Columns("2,3,4");
    // A # counts as a comment even after leading spaces, and blank lines are not errors, so both
    // can be copied through.
    for (const char* pass : {"", "   ", "# P1,1,2,3", "  # note"}) {
        EXPECT_EQ(ParseColumnLine(pass, layout, 0.0).kind, LineKind::kPassThrough) << pass;
    }
    struct Bad {
        const char* line;
        const char* error;
    };
    // The number of columns required is the highest position, 4, not the three that are chosen.
    // Two commas in a row enclose an empty field instead of merging, and messages count columns
    // from 1 like the option does.
    for (const Bad& c : {Bad{"P1,52.1,5.3", "expected at least 4 columns, found 3"},
                         Bad{"P1 52.1", "expected at least 4 columns, found 2"},
                         Bad{"P1,52.1,,43", "column 3: the field is empty"},
                         Bad{"P1\t52.1\tx\t43", "column 3: \"x\" is not a number"},
                         Bad{"P1,52.1,5.3,inf", "column 4: \"inf\" is not a finite number"}}) {
        const ColumnLine parsed = ParseColumnLine(c.line, layout, 0.0);
        EXPECT_EQ(parsed.kind, LineKind::kError) << c.line;
        EXPECT_EQ(parsed.error, c.error) << c.line;
    }
}

TEST(PointText, FixedDecimalsRoundAsPrinted) {
    std::string out;
    AppendNumber(out, 52.156188256426, 6);
    out += ' ';
    // The sign survives rounding to zero, giving "-0.000".
    AppendNumber(out, -0.0004, 3);
    out += ' ';
    AppendNumber(out, 3903453.1479613483, 0);
    out += ' ';
    // Without a number of decimals the shortest form is written, here "0.1". Each call adds to the
    // text and clears nothing.
    AppendNumber(out, 0.1);
    EXPECT_EQ(out, "52.156188 -0.000 3903453 0.1");
}

// ---------------------------------------------------------------------------------------------
// The line reader

class LineReaderTest : public ::testing::Test {
protected:
    // The lines of `text`, read back with a limit of `maxLine` bytes; "<too long>" for a refused one.
    std::vector<std::string> Lines(const std::string& text, std::size_t maxLine) {
        const auto path = dir_.WriteText("in.txt", text);
        const int fd = ::open(path.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        LineReader reader(fd, maxLine);
        std::vector<std::string> lines;
        std::string_view line;
        bool tooLong = false;
        while (reader.Next(line, tooLong)) {
            // The line is a view that does not own its bytes, so it is copied before the next read
            // can reuse them.
            lines.push_back(tooLong ? std::string("<too long>") : std::string(line));
        }
        // The loop also ends when reading fails, so this check tells a real end of file from an
        // error.
        EXPECT_FALSE(reader.Failed());
        ::close(fd);
        return lines;
    }
    test::TempDir dir_;
};

TEST_F(LineReaderTest, SplitsLinesAcrossChunksAndEndsWithoutALineEnd) {
    EXPECT_EQ(Lines("", 100), std::vector<std::string>{});
    // The carriage return is dropped with the line end, a blank line is kept, and the last line
    // counts without a line end.
    EXPECT_EQ(Lines("a\r\n\nb", 100), (std::vector<std::string>{"a", "", "b"}));
    // A final line end does not start another, empty line.
    EXPECT_EQ(Lines("a\n", 100), std::vector<std::string>{"a"});
    // Lines that straddle the chunk boundary many times over come back whole.
    std::string text;
    std::vector<std::string> expected;
    for (int i = 0; i < 40000; ++i) {
        // Padding of 0 to 12 characters varies the line lengths, so that chunk boundaries fall at
        // different places within a line.
        expected.push_back("line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 13), 'x'));
        text += expected.back() + "\n";
    }
    // Guards the test itself: if the chunk size grew, the text might no longer cross enough
    // boundaries.
    ASSERT_GT(text.size(), 4 * LineReader::kChunk);
    EXPECT_EQ(Lines(text, 100), expected);
}

TEST_F(LineReaderTest, ALineOverTheLimitIsSkippedWholeAndReadingGoesOn) {
    // The extra 17 bytes keep the line from ending exactly on a chunk boundary.
    const std::string huge(5 * LineReader::kChunk + 17, 'z');  // several buffers' worth
    // An overlong line is reported once, however many chunks it fills, and the next line is read
    // from its true start. The last one is cut off by the end of the file and is still reported.
    EXPECT_EQ(Lines("a\n" + std::string(101, 'y') + "\nb\n" + huge + "\nc\n" + huge, 100),
              (std::vector<std::string>{"a", "<too long>", "b", "<too long>", "c", "<too long>"}));
    // Exactly at the limit is still a line.
    EXPECT_EQ(Lines(std::string(100, 'y') + "\n", 100), std::vector<std::string>{std::string(100, 'y')});
}

}  // namespace
}  // namespace datumshift::cli
