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

// ---------------------------------------------------------------------------------------------
// Rows as spreadsheets write them

// The fields of `row` as SplitRow finds them, each as it stands in the row.
std::vector<std::string> Fields(std::string_view row, char delimiter) {
    std::vector<RowField> fields;
    SplitRow(row, delimiter, fields);
    std::vector<std::string> texts;
    for (const RowField& f : fields) {
        texts.emplace_back(row.substr(f.begin, f.end - f.begin));
    }
    return texts;
}

TEST(Rows, SplitQuotedFieldsAsSpreadsheetsWriteThem) {
    struct Case {
        std::string row;
        char delimiter;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"P1;\"Kirche; Turm\";52,1", ';', {"P1", "\"Kirche; Turm\"", "52,1"}},
        {"\"say \"\"hi\"\", then go\",1", ',', {"\"say \"\"hi\"\", then go\"", "1"}},
        {" \"a,b\" , c ,", ',', {"\"a,b\"", "c", ""}},
        {"", ',', {""}},
        {"a\t\t\"b\tc\"", '\t', {"a", "", "\"b\tc\""}},
        {"  \"Point A\"  52.1\t5.3 ", ' ', {"\"Point A\"", "52.1", "5.3"}},
        {"\"ab\"c,d", ',', {"\"ab\"c", "d"}},              // text after the closing quote stays in the field
        {"x,5\",6", ',', {"x", "5\"", "6"}},               // a quote inside a field is a byte like any other
        {"x,\"open, still", ',', {"x", "\"open, still"}},  // runs to the end
        {"\"a\nb\",1", ',', {"\"a\nb\"", "1"}},            // a record joined over a line break
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(Fields(c.row, c.delimiter), c.fields);
    }
    std::vector<RowField> fields;
    SplitRow("x,\"open, still", ',', fields);
    EXPECT_FALSE(fields.back().closed);
    SplitRow("\"ab\"c,d", ',', fields);
    EXPECT_TRUE(fields[0].textAfterQuote);

    // A quoted field runs on over line ends exactly while SplitRow would find it open.
    struct Lines {
        std::vector<std::string> lines;
        char delimiter;
        std::vector<bool> open;
    };
    for (const Lines& c : {Lines{{"a,\"b", "c\"\"", "d\",e"}, ',', {true, true, false}},
                           Lines{{"a;\"\"", "b"}, ';', {false, false}},
                           Lines{{"x 5\" y", "\"q \"\"", "\""}, ' ', {false, true, false}},
                           Lines{{"\"a\"\"", "\"\"\"", ""}, ',', {true, false, false}}}) {
        QuoteTracker tracker(c.delimiter);
        std::string joined;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            SCOPED_TRACE(c.lines[i]);
            joined += (i == 0 ? "" : "\n") + c.lines[i];
            const bool open = tracker.Feed(c.lines[i]);
            EXPECT_EQ(open, c.open[i]);
            SplitRow(joined, c.delimiter, fields);
            EXPECT_EQ(open, !fields.empty() && !fields.back().closed);
            if (!open) {
                joined.clear();
            }
        }
    }
}

TEST(Rows, DelimitersAndDecimalCommasNeverGuessANumber) {
    const ColumnLayout layout = Columns("2,3,4");
    struct Case {
        std::string line;
        RowSyntax syntax;
        std::array<double, 3> read;  // when error is empty
        const char* error;
    };
    const RowSyntax semicolonComma{';', true};
    const Case cases[] = {
        {"P1;52,1;-5,25;4,5e1;x", semicolonComma, {52.1, -5.25, 45}, ""},
        {"\"P;1\";\" 52,1 \";5;0", semicolonComma, {52.1, 5, 0}, ""},
        {"P1;52.1;5;0", semicolonComma, {}, "column 2: \"52.1\" holds a point"},
        {"P1;1.052,5;5;0", semicolonComma, {}, "column 2: \"1.052,5\" holds a point"},
        {"P1;52,1,5;5;0", semicolonComma, {}, "column 2: \"52,1,5\" is not a number"},
        // Without a delimiter chosen, decimal commas separate by semicolons, tabs or blanks.
        {"P1;52,1;5;0", {0, true}, {52.1, 5, 0}, ""},
        {"P1\t52,1\t5\t0", {0, true}, {52.1, 5, 0}, ""},
        // With ',' between fields only quotes keep a decimal comma whole: 52,1 would be 52 and 1.
        {"P1,\"52,1\",\"5,3\",\"0\"", {',', true}, {52.1, 5.3, 0}, ""},
        {"P1,52,1,5,3,0", {',', true}, {}, "column 2: \"52\" is not quoted"},
        // A decimal comma unannounced is refused, with the option that reads it.
        {"P1;52,1;5;0", {';', false}, {}, "column 2: \"52,1\" is not a number (decimal commas are read with --decimal-comma)"},
        {"P1,\"52,1\",5,0", {',', false}, {}, "(decimal commas are read with --decimal-comma)"},
        {"P1;52.1;5;0", {}, {}, "expected at least 4 columns, found 1 (for fields separated by ';' choose --delimiter ';')"},
        {"P1,\"52.1\"x,5,0", {}, {}, "column 2: \"\"52.1\"x\" has text after its closing quote"},
        {"P1,\"52.1,5,0", {}, {}, "the quoted field in column 2 is not closed by the end of the input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ColumnLine parsed = ParseColumnLine(c.line, layout, 0.0, c.syntax);
        if (std::string(c.error).empty()) {
            ASSERT_EQ(parsed.kind, LineKind::kPoint) << parsed.error;
            EXPECT_EQ(parsed.values, c.read);
        } else {
            EXPECT_EQ(parsed.kind, LineKind::kError);
            EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
        }
    }
    // A byte-order mark left in a field is named, not invisible.
    EXPECT_NE(ParseColumnLine("P1,\xEF\xBB\xBF" "52.1,5,0", layout, 0.0).error.find("\"\\uFEFF52.1\" is not a number"),
              std::string::npos);
    // Empty rows as spreadsheets write them pass through.
    for (const char* empty : {";;;", " ; ;\t;"}) {
        EXPECT_EQ(ParseColumnLine(empty, layout, 0.0, semicolonComma).kind, LineKind::kPassThrough) << empty;
    }
}

TEST(Rows, WrittenBackQuotedAsTheyCameAndFailuresKeepEveryField) {
    struct Case {
        std::string line;
        const char* layout;
        RowSyntax syntax;
        bool withThird;
        std::string written;  // with 7.5, 8, 9.25 and 2 decimals
        std::string failed;   // with the reason "bad; \"x\""
    };
    const Case cases[] = {
        {"P1;52,1;\"5,3\";43;\"a;b\"", "2,3,4", {';', true}, false, "P1;7,50;\"8,00\";9,25;\"a;b\"",
         "P1;;\"\";;\"a;b\";\"bad; \"\"x\"\"\""},
        {"P1,\"52,1\",\"5,3\",x", "2,3", {',', true}, true, "P1,\"7,50\",\"8,00\",\"9,25\",x",
         "P1,\"\",\"\",\"\",x,\"bad; \"\"x\"\"\""},
        {"P1\t52.1\t5.3", "2,3", {'\t', false}, false, "P1\t7.50\t8.00", "P1\t\t\t\"bad; \"\"x\"\"\""},
        {"P1  52.1 5.3 0 \"the kerb\"", "2,3,4", {' ', false}, false, "P1  7.50 8.00 9.25 \"the kerb\"",
         "P1  \"\" \"\" \"\" \"the kerb\" \"bad; \"\"x\"\"\""},
        // Too few fields: those there are emptied; a quote left open is closed first.
        {"P1,52.1", "2,3,4", {',', false}, false, "", "P1,,\"bad; \"\"x\"\"\""},
        {"P1,\"52.1", "2,3,4", {',', false}, false, "", "P1,\"52.1\",\"bad; \"\"x\"\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ColumnLayout layout = Columns(c.layout);
        const ColumnLine parsed = ParseColumnLine(c.line, layout, 0.0, c.syntax);
        if (!c.written.empty()) {
            ASSERT_EQ(parsed.kind, LineKind::kPoint) << parsed.error;
            std::string out;
            AppendColumnLine(out, c.line, parsed, layout, {7.5, 8, 9.25}, c.withThird, 2, c.syntax.decimalComma);
            EXPECT_EQ(out, c.written);
        }
        std::string failed;
        AppendFailedRow(failed, c.line, parsed, layout, c.withThird, "bad; \"x\"");
        EXPECT_EQ(failed, c.failed);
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

// The records of `text` as "text|ending|first line-last line", "<too long>" for a refused one.
std::vector<std::string> Records(const std::string& text, bool rows, std::size_t maxRecord = 100,
                                 bool* byteOrderMark = nullptr, bool* utf16 = nullptr) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    RecordReader reader(fds[0], maxRecord, rows, RowSyntax{',', false});
    std::vector<std::string> records;
    Record r;
    while (reader.Next(r)) {
        records.push_back((r.tooLong ? std::string("<too long>") : std::string(r.text)) + "|" + std::string(r.ending) +
                          "|" + std::to_string(r.line) + "-" + std::to_string(reader.LastLine()));
    }
    if (byteOrderMark != nullptr) {
        *byteOrderMark = reader.ByteOrderMark();
    }
    if (utf16 != nullptr) {
        *utf16 = reader.Utf16();
    }
    ::close(fds[0]);
    return records;
}

TEST(RecordReader, KeepsLineEndsDropsTheByteOrderMarkAndJoinsQuotedLineBreaks) {
    bool bom = false;
    EXPECT_EQ(Records("\xEF\xBB\xBFP1,1\r\nP2,2\nP3", true, 100, &bom),
              (std::vector<std::string>{"P1,1|\r\n|1-1", "P2,2|\n|2-2", "P3||3-3"}));
    EXPECT_TRUE(bom);
    // Only rows join lines; a CR inside a quoted field is the field's own.
    EXPECT_EQ(Records("P1,\"a\r\nb\",1\r\nP2\n", true),
              (std::vector<std::string>{"P1,\"a\r\nb\",1|\r\n|1-2", "P2|\n|3-3"}));
    EXPECT_EQ(Records("P1,\"a\nb\",1\n", false),
              (std::vector<std::string>{"P1,\"a|\n|1-1", "b\",1|\n|2-2"}));
    // A quote never closed takes the rest of the input; past the limit the record ends where it
    // reached it, and reading goes on.
    EXPECT_EQ(Records("x,\"a\nb\n", true), (std::vector<std::string>{"x,\"a\nb|\n|1-2"}));
    EXPECT_EQ(Records("x,\"" + std::string(60, 'a') + "\n" + std::string(60, 'b') + "\nP,1\n", true),
              (std::vector<std::string>{"<too long>|\n|1-2", "P,1|\n|3-3"}));
    bool utf16 = false;
    EXPECT_EQ(Records("a\n", true, 100, &bom, &utf16).size(), 1u);
    EXPECT_FALSE(bom);
    EXPECT_FALSE(utf16);
    Records(std::string("\xFF\xFE" "1\0,\0", 6), true, 100, &bom, &utf16);
    EXPECT_TRUE(utf16);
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
