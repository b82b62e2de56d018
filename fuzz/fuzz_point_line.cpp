// The point lines of `datumshift transform`: parses arbitrary text as a point line and, with a
// column layout and a row syntax chosen by the input, as a row of fields; writes every point back
// and parses it again, and every row as a failed row; and reads the whole input as a stream of
// lines and as a stream of records.
//
// Input: byte 0 chooses the column layout and the decimals, byte 1 the delimiter and decimal
// commas; the rest is the text.
//
// Invariants: a point holds three finite numbers, and its written form (FormatPoint for a point
// line, AppendColumnLine for a row) parses back to the same numbers; a row keeps every byte
// outside its chosen fields, and a failed row reads back with the same number of fields plus the
// reason, which reads back as it was; the stream gives no line longer than its limit and no line
// end; the records, with their line ends, are the input again (without a leading byte-order mark)
// when none was too long.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"
#include "point_text.h"

using namespace datumshift::cli;
using datumshift::fuzz::Check;

namespace {

constexpr const char* kLayouts[] = {"1,2,3", "2,3,4", "3,1,2", "2,3", "4,1", "1,2,3,4", "0,1", "2,2"};
constexpr char kDelimiters[] = {0, ',', ';', '\t', ' ', 0, ',', ';'};

RowSyntax SyntaxOf(std::uint8_t choice) { return RowSyntax{kDelimiters[choice & 7], (choice & 8) != 0}; }

void PointLine(std::string_view line) {
    const ParsedLine parsed = ParsePointLine(line);
    Check(parsed.kind != LineKind::kError || !parsed.error.empty(), "a refused point line without a reason");
    if (parsed.kind != LineKind::kPoint) {
        return;
    }
    const auto& v = parsed.values;
    datumshift::fuzz::CheckFinite(v[0], v[1], v[2], "point line numbers");
    const std::string written = FormatPoint(v, parsed.commaSeparated);
    const ParsedLine again = ParsePointLine(written);
    Check(again.kind == LineKind::kPoint && again.values == v && again.commaSeparated == parsed.commaSeparated,
          "a written point line does not read back", v[0], v[1], v[2]);
}

// A failed row splits into the fields it had (one more where a 2-D row gets its third value) and
// the reason, which reads back as it was written.
void FailedRow(std::string_view line, const ColumnLine& parsed, const ColumnLayout& layout, bool withThird) {
    if (parsed.kind == LineKind::kPassThrough || parsed.openQuote) {
        return;
    }
    constexpr std::string_view kReason = "column 2: \"x;\" is not, a number";
    std::string failed;
    AppendFailedRow(failed, line, parsed, layout, withThird, kReason);
    std::vector<RowField> before, after;
    SplitRow(line, parsed.separator, before);
    SplitRow(failed, parsed.separator, after);
    const bool third = layout.count == 2 && withThird && parsed.present[1];
    Check(after.size() == before.size() + 1 + (third ? 1 : 0), "a failed row changed its fields",
          static_cast<double>(before.size()), static_cast<double>(after.size()));
    const RowField& last = after.back();
    std::string reason;
    const std::string_view text = std::string_view(failed).substr(last.begin + 1, last.end - last.begin - 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        reason += text[i];
        i += text[i] == '"' ? 1 : 0;
    }
    Check(last.quoted && last.closed && reason == kReason, "a failed row's reason does not read back");
}

void ColumnRow(std::string_view line, std::uint8_t choice, std::uint8_t syntaxChoice) {
    std::string error;
    const auto layout = ParseColumns(kLayouts[choice % std::size(kLayouts)], error);
    if (!layout) {
        Check(!error.empty(), "a refused column list without a reason");
        return;
    }
    const RowSyntax syntax = SyntaxOf(syntaxChoice);
    const ColumnLine parsed = ParseColumnLine(line, *layout, 12.5, syntax);
    Check(parsed.kind != LineKind::kError || !parsed.error.empty(), "a refused row without a reason");
    FailedRow(line, parsed, *layout, layout->count == 2 && (choice & 0x10));
    if (parsed.kind != LineKind::kPoint) {
        return;
    }
    const auto& v = parsed.values;
    datumshift::fuzz::CheckFinite(v[0], v[1], v[2], "row numbers");
    // Written back with the shortest exact form, the row reads back as the same numbers.
    RowSyntax same = syntax;
    same.delimiter = parsed.separator;
    std::string out;
    AppendColumnLine(out, line, parsed, *layout, v, false, -1, syntax.decimalComma);
    const ColumnLine again = ParseColumnLine(out, *layout, 12.5, same);
    Check(again.kind == LineKind::kPoint && again.values == v, "a written row does not read back", v[0], v[1], v[2]);
    // Other results in place of the fields: the bytes between the fields stay.
    const std::array<double, 3> results{-1.25, 1e-300, 4e10};
    std::string replaced;
    AppendColumnLine(replaced, line, parsed, *layout, results, layout->count == 2 && (choice & 0x10), choice >> 5,
                     syntax.decimalComma);
    std::size_t first = line.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < layout->count; ++i) {
        first = std::min(first, parsed.begin[i]);
        last = std::max(last, parsed.end[i]);
    }
    const std::string_view head = line.substr(0, first);
    const std::string_view tail = line.substr(last);
    Check(std::string_view(replaced).substr(0, head.size()) == head && replaced.size() >= tail.size() &&
              std::string_view(replaced).substr(replaced.size() - tail.size()) == tail,
          "a row lost bytes outside its fields", static_cast<double>(first), static_cast<double>(last));
}

// The whole text as a stream through a pipe, with a small line limit.
void Stream(std::string_view text, std::size_t limit) {
    int fds[2];
    if (text.size() > 60000 || ::pipe(fds) != 0) {
        return;
    }
    if (::write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::abort();
    }
    ::close(fds[1]);
    LineReader reader(fds[0], limit);
    std::string_view line;
    bool tooLong = false;
    std::size_t lines = 0;
    while (reader.Next(line, tooLong)) {
        Check(line.size() <= limit && line.find('\n') == std::string_view::npos, "a streamed line",
              static_cast<double>(line.size()), static_cast<double>(limit));
        Check(!tooLong || line.empty(), "a line too long that is not empty");
        Check(++lines <= text.size() + 1, "more lines than bytes");
    }
    ::close(fds[0]);
}

// The whole text as records of rows: nothing is lost or added.
void Records(std::string_view text, std::size_t limit, const RowSyntax& syntax, bool rows) {
    int fds[2];
    if (text.size() > 60000 || ::pipe(fds) != 0) {
        return;
    }
    if (::write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::abort();
    }
    ::close(fds[1]);
    RecordReader reader(fds[0], limit, rows, syntax);
    Record record;
    std::string joined;
    bool whole = true;
    std::size_t lastLine = 0;
    while (reader.Next(record)) {
        Check(record.text.size() <= limit && record.line == lastLine + 1 && reader.LastLine() >= record.line,
              "a record", static_cast<double>(record.text.size()), static_cast<double>(record.line));
        lastLine = reader.LastLine();
        whole = whole && !record.tooLong;
        joined.append(record.text);
        joined.append(record.ending);
    }
    ::close(fds[0]);
    std::string_view expected = text;
    if (reader.ByteOrderMark()) {
        expected.remove_prefix(3);
    }
    // The reader drops a carriage return at the very end of the input, as it does before a line end.
    if (!expected.empty() && expected.back() == '\r' && joined.size() + 1 == expected.size()) {
        expected.remove_suffix(1);
    }
    Check(!whole || joined == expected, "the records are not the input", static_cast<double>(joined.size()),
          static_cast<double>(expected.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    std::size_t begin = 0;
    while (begin <= text.size()) {
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        const std::string_view line = text.substr(begin, end - begin);
        PointLine(line);
        ColumnRow(line, data[0], data[1]);
        begin = end + 1;
    }
    Stream(text, 8 + (data[0] & 0x3F));
    Records(text, 8 + (data[0] & 0x3F), SyntaxOf(data[1]), (data[1] & 0x10) == 0);
    return 0;
}
