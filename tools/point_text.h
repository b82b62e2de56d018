// Reading and writing the point lines of `datumshift transform`. Header-only and free of the
// library, so that the tests can check it directly.
//
// A point line holds three numbers separated by blanks (spaces or tabs) or by commas, which may
// have blanks around them. Blank lines and lines whose first non-blank character is '#' pass
// through unchanged.
//
// With chosen columns (`--columns 2,3,4`) a line is a row of fields instead: separated by the
// chosen delimiter (',', ';', tab, or runs of blanks), or, when none is chosen, by commas when the
// line holds one outside quotes, else by tabs when it holds one, else by runs of blanks. A field
// that starts with a double quote is quoted as spreadsheets write it (RFC 4180): it runs to the
// closing quote, delimiters and line breaks inside it are its own, and a doubled quote stands for
// one. The chosen fields are read as the coordinates, in the order given, and replaced by the
// results in place; every other byte of the row (identifiers, codes, further columns, the
// separators, the quotes) is written back as it was. Standard input is read in chunks, so that
// memory stays bounded however long the stream.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace datumshift::cli {

enum class LineKind {
    kPassThrough,  // blank or comment: written back unchanged
    kPoint,        // three finite numbers
    kError,        // anything else; `error` says why
};

struct ParsedLine {
    LineKind kind = LineKind::kPassThrough;
    std::array<double, 3> values{};
    bool commaSeparated = false;  // the numbers were separated by commas
    std::string error;
};

namespace detail {

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The field as it is quoted in a message: shortened when it is long, control bytes as \xNN and
// a byte-order mark, which would show as nothing, as \uFEFF.
inline std::string Quote(std::string_view field) {
    constexpr std::size_t kMax = 32;
    constexpr char kHex[] = "0123456789ABCDEF";
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    const std::string_view shown = field.substr(0, kMax);
    std::string q = "\"";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const char c = shown[i];
        const auto byte = static_cast<unsigned char>(c);
        if (field.substr(i, kByteOrderMark.size()) == kByteOrderMark) {
            q += "\\uFEFF";
            i += kByteOrderMark.size() - 1;
        } else if (byte < 0x20 || byte == 0x7F) {
            q += "\\x";
            q += kHex[byte >> 4];
            q += kHex[byte & 0xF];
        } else {
            q += c;
        }
    }
    if (field.size() > kMax) {
        q += "...";
    }
    q += '"';
    return q;
}

// Parses one whole field as a finite double; on failure fills `error`. With `decimalComma` the
// decimal separator is a comma, and a point is refused: it could be a thousands separator, and a
// wrong guess would give a plausible wrong coordinate.
inline bool ParseNumber(std::string_view field, double& value, std::string& error, bool decimalComma = false) {
    std::string_view digits = field;
    std::string swapped;
    if (decimalComma) {
        if (field.find('.') != std::string_view::npos) {
            error = Quote(field) + " holds a point: with --decimal-comma a number is written as 52,1, and a point "
                                   "(a thousands separator?) is not read";
            return false;
        }
        if (field.find(',') != std::string_view::npos) {
            swapped.assign(field);
            std::replace(swapped.begin(), swapped.end(), ',', '.');
            digits = swapped;
        }
    }
    // from_chars does not take an explicit plus sign; people write one.
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-' && digits[1] != '+') {
        digits.remove_prefix(1);
    }
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        error = Quote(field) + " is out of range";
        return false;
    }
    if (ec != std::errc() || end != last) {
        error = Quote(field) + " is not a number";
        if (!decimalComma && field.find(',') != std::string_view::npos) {
            error += " (decimal commas are read with --decimal-comma)";
        }
        return false;
    }
    if (!std::isfinite(value)) {
        error = Quote(field) + " is not a finite number";
        return false;
    }
    return true;
}

}  // namespace detail

inline ParsedLine ParsePointLine(std::string_view line) {
    ParsedLine result;
    std::size_t pos = 0;
    const std::size_t n = line.size();
    auto skipBlanks = [&] {
        while (pos < n && detail::IsBlank(line[pos])) {
            ++pos;
        }
    };
    skipBlanks();
    if (pos == n || line[pos] == '#') {
        return result;
    }
    auto fail = [&](std::string message) {
        result.kind = LineKind::kError;
        result.error = std::move(message);
        return result;
    };

    std::size_t count = 0;
    bool blankSeparated = false;  // two numbers were separated by blanks alone
    while (true) {
        // A field: everything up to the next blank or comma.
        const std::size_t start = pos;
        while (pos < n && !detail::IsBlank(line[pos]) && line[pos] != ',') {
            ++pos;
        }
        if (pos == start) {
            return fail(count == 0 ? "the line starts with a comma" : "empty field between commas");
        }
        if (count < result.values.size()) {
            std::string error;
            if (!detail::ParseNumber(line.substr(start, pos - start), result.values[count], error)) {
                return fail("number " + std::to_string(count + 1) + ": " + error);
            }
        }
        ++count;
        skipBlanks();
        if (pos == n) {
            break;
        }
        if (line[pos] == ',') {
            result.commaSeparated = true;
            ++pos;
            skipBlanks();
            if (pos == n) {
                return fail("the line ends with a comma");
            }
        } else {
            blankSeparated = true;
        }
        // "52,1 5" would read as three numbers: never guess which commas are decimal commas.
        if (blankSeparated && result.commaSeparated) {
            return fail("numbers separated partly by commas, partly by blanks alone (decimal commas are read with "
                        "--decimal-comma)");
        }
    }
    if (count != result.values.size()) {
        return fail("expected 3 numbers, found " + std::to_string(count));
    }
    result.kind = LineKind::kPoint;
    return result;
}

// Appends `value` to `out`: the shortest text that reads back as exactly the same double, or with
// exactly `decimals` digits after the point when `decimals` is 0 or more.
inline void AppendNumber(std::string& out, double value, int decimals = -1) {
    std::array<char, 400> buffer;
    const auto [end, ec] = decimals < 0
                               ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), value)
                               : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                               std::chars_format::fixed, decimals);
    if (ec != std::errc()) {
        out += "nan";
        return;
    }
    out.append(buffer.data(), end);
}

// The shortest text that reads back as exactly the same double.
inline std::string FormatNumber(double value) {
    std::string text;
    AppendNumber(text, value);
    return text;
}

// Three numbers, separated by ", " when the input used commas and by one space otherwise.
inline std::string FormatPoint(const std::array<double, 3>& values, bool commaSeparated) {
    const char* separator = commaSeparated ? ", " : " ";
    std::string out = FormatNumber(values[0]);
    out += separator;
    out += FormatNumber(values[1]);
    out += separator;
    out += FormatNumber(values[2]);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Chosen columns

// The fields that hold the coordinates: 0-based positions, in the order the coordinates are read.
// Two fields make a 2-D point whose height is given separately.
struct ColumnLayout {
    std::array<std::size_t, 3> fields{};
    std::size_t count = 0;
};

// "2,3,4" or "2,3": distinct 1-based positions, two or three of them. On failure fills `error`.
inline std::optional<ColumnLayout> ParseColumns(std::string_view text, std::string& error) {
    ColumnLayout layout;
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string_view item = text.substr(pos, comma - pos);
        unsigned long value = 0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        if (item.empty() || ec != std::errc() || end != item.data() + item.size() || value == 0 || value > 100000) {
            error = "column " + detail::Quote(item) + " is not a position from 1 on";
            return std::nullopt;
        }
        if (layout.count == layout.fields.size()) {
            error = "at most 3 columns can be read";
            return std::nullopt;
        }
        const std::size_t field = value - 1;
        if (std::find(layout.fields.begin(), layout.fields.begin() + static_cast<std::ptrdiff_t>(layout.count),
                      field) != layout.fields.begin() + static_cast<std::ptrdiff_t>(layout.count)) {
            error = "column " + std::to_string(value) + " is named twice";
            return std::nullopt;
        }
        layout.fields[layout.count++] = field;
        if (comma == text.size()) {
            break;
        }
        pos = comma + 1;
    }
    if (layout.count < 2) {
        error = "name 2 or 3 columns, as 2,3,4 or 2,3";
        return std::nullopt;
    }
    return layout;
}

// How the fields of a row are separated and its numbers written.
struct RowSyntax {
    char delimiter = 0;         // ',', ';', '\t', ' ' (runs of blanks), or 0: chosen row by row
    bool decimalComma = false;  // numbers are written as 52,1
};

namespace detail {

// A blank around a field: a blank that is not the delimiter itself.
inline bool IsFieldBlank(char c, char delimiter) { return c != delimiter && IsBlank(c); }

}  // namespace detail

// The delimiter of a row when none is chosen: a comma when the row holds one outside quotes, else
// a tab when it holds one, else runs of blanks. With decimal commas a comma never separates: the
// semicolon takes its place.
inline char GuessDelimiter(std::string_view line, bool decimalComma) {
    const char first = decimalComma ? ';' : ',';
    bool quoted = false;
    bool tab = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == first) {
            return first;
        } else if (!quoted && c == '\t') {
            tab = true;
        }
    }
    return tab ? '\t' : ' ';
}

// A field of a row: its bytes as they stand, without the blanks around it; a quoted field from
// its opening quote on.
struct RowField {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool quoted = false;
    bool closed = true;           // a quoted field's closing quote was found
    bool textAfterQuote = false;  // something other than blanks follows the closing quote
};

// Splits a row into its fields. A field that starts with a quote runs to the quote that is not
// doubled; what may follow that quote up to the delimiter is kept in the field (and refused where
// a number is read). With the blank delimiter a row has no empty fields; with the others an empty
// row is one empty field and a delimiter at the end adds one.
inline void SplitRow(std::string_view row, char delimiter, std::vector<RowField>& fields) {
    fields.clear();
    const std::size_t n = row.size();
    const bool blanks = delimiter == ' ';
    std::size_t pos = 0;
    auto skipBlanks = [&] {
        while (pos < n && detail::IsFieldBlank(row[pos], blanks ? '\0' : delimiter)) {
            ++pos;
        }
    };
    // The end of an unquoted stretch from `from`: the next delimiter (a blank with blanks).
    auto stretchEnd = [&](std::size_t from) {
        if (!blanks) {
            return std::min(row.find(delimiter, from), n);
        }
        while (from < n && !detail::IsBlank(row[from])) {
            ++from;
        }
        return from;
    };
    skipBlanks();
    while (true) {
        if (blanks && pos == n) {
            return;
        }
        RowField field;
        field.begin = pos;
        if (pos < n && row[pos] == '"') {
            field.quoted = true;
            field.closed = false;
            std::size_t i = pos + 1;
            while (true) {
                i = std::min(row.find('"', i), n);
                if (i == n) {
                    break;
                }
                if (i + 1 < n && row[i + 1] == '"') {
                    i += 2;
                    continue;
                }
                field.closed = true;
                ++i;
                break;
            }
            field.end = i;
            pos = field.closed ? stretchEnd(i) : n;
            std::size_t last = pos;
            while (last > i && detail::IsFieldBlank(row[last - 1], blanks ? '\0' : delimiter)) {
                --last;
            }
            if (last > i) {
                field.textAfterQuote = true;
                field.end = last;
            }
        } else {
            pos = stretchEnd(pos);
            field.end = pos;
            while (field.end > field.begin && detail::IsFieldBlank(row[field.end - 1], delimiter)) {
                --field.end;
            }
        }
        fields.push_back(field);
        if (pos >= n) {
            return;
        }
        ++pos;  // past the delimiter
        skipBlanks();
    }
}

// Follows the quotes of a row line by line, to tell whether a quoted field runs on past a line end:
// the same rules as SplitRow, with the state kept between lines.
class QuoteTracker {
public:
    explicit QuoteTracker(char delimiter) : delimiter_(delimiter) {}

    // Takes the next line of the row; true when a quoted field is open at its end.
    bool Feed(std::string_view line) {
        const bool blanks = delimiter_ == ' ';
        std::size_t i = 0;
        while (i < line.size()) {
            const char c = line[i];
            switch (state_) {
                case State::kFieldStart:
                    if (c == '"') {
                        state_ = State::kQuoted;
                    } else if (c != delimiter_ && !detail::IsBlank(c)) {
                        state_ = State::kUnquoted;
                    }
                    ++i;
                    break;
                case State::kUnquoted:
                    if (blanks ? detail::IsBlank(c) : c == delimiter_) {
                        state_ = State::kFieldStart;
                    }
                    ++i;
                    break;
                case State::kQuoted: {
                    const std::size_t quote = line.find('"', i);
                    if (quote == std::string_view::npos) {
                        i = line.size();
                    } else {
                        state_ = State::kQuoteSeen;
                        i = quote + 1;
                    }
                    break;
                }
                case State::kQuoteSeen:
                    // A doubled quote stands for one; any other byte follows a closing quote.
                    state_ = c == '"' ? State::kQuoted : State::kUnquoted;
                    if (c == '"') {
                        ++i;
                    }
                    break;
            }
        }
        if (state_ == State::kQuoted) {
            return true;
        }
        state_ = State::kFieldStart;
        return false;
    }

private:
    enum class State { kFieldStart, kUnquoted, kQuoted, kQuoteSeen };
    char delimiter_;
    State state_ = State::kFieldStart;
};

// `text` as one field of a row: quoted, quotes doubled, when it holds the delimiter (a blank for
// the blank delimiter), a quote, a line break or blanks at either end; as it is otherwise.
inline std::string QuoteField(std::string_view text, char delimiter) {
    const bool plain = !text.empty() && !detail::IsBlank(text.front()) && !detail::IsBlank(text.back()) &&
                       text.find_first_of(delimiter == ' ' ? std::string_view(" \t\"\r\n")
                                                           : std::string_view("\"\r\n")) == std::string_view::npos &&
                       text.find(delimiter) == std::string_view::npos;
    if (plain) {
        return std::string(text);
    }
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
    return out;
}

// A line read by chosen columns: the coordinates and where their fields stand in the line.
struct ColumnLine {
    LineKind kind = LineKind::kPassThrough;
    std::array<double, 3> values{};
    std::array<std::size_t, 3> begin{};  // byte range of each chosen field (with its quotes)
    std::array<std::size_t, 3> end{};
    std::array<bool, 3> present{};       // the chosen field is in the row
    std::array<bool, 3> quoted{};        // ... and was quoted
    char separator = ' ';  // the row's delimiter: ',', ';', '\t' or ' '
    char gap = ' ';        // with blanks: the first blank between fields, to add a field with
    bool openQuote = false;  // the row ends inside a quoted field: it cannot be split
    std::string error;
};

// Reads the chosen fields of a row; a 2-D layout gets `height` as its third value. The delimiter is
// the syntax's, or the row's own by GuessDelimiter when it names none. A row of empty fields only
// (";;;", as spreadsheets write empty rows) passes through like a blank line.
inline ColumnLine ParseColumnLine(std::string_view line, const ColumnLayout& layout, double height,
                                  const RowSyntax& syntax = {}) {
    ColumnLine result;
    std::size_t pos = 0;
    const std::size_t n = line.size();
    while (pos < n && detail::IsBlank(line[pos])) {
        ++pos;
    }
    if (pos == n || line[pos] == '#') {
        return result;
    }
    const char delimiter = syntax.delimiter != 0 ? syntax.delimiter : GuessDelimiter(line, syntax.decimalComma);
    result.separator = delimiter;
    if (delimiter != ' ' && line.find_first_not_of(std::string(" \t\r\n\f\v") + delimiter) == std::string_view::npos) {
        return result;
    }
    std::vector<RowField> fields;
    SplitRow(line, delimiter, fields);
    if (delimiter == ' ' && fields.size() > 1) {
        result.gap = line[fields[0].end];
    }
    for (std::size_t i = 0; i < layout.count; ++i) {
        if (layout.fields[i] < fields.size()) {
            const RowField& f = fields[layout.fields[i]];
            result.present[i] = true;
            result.quoted[i] = f.quoted;
            result.begin[i] = f.begin;
            result.end[i] = f.end;
        }
    }
    auto fail = [&](std::string message) {
        result.kind = LineKind::kError;
        result.error = std::move(message);
        return result;
    };
    if (!fields.empty() && !fields.back().closed) {
        result.openQuote = true;
        return fail("the quoted field in column " + std::to_string(fields.size()) +
                    " is not closed by the end of the input");
    }
    // Field by field in the row's order, so that the first bad one is the one named.
    const std::size_t last = *std::max_element(layout.fields.begin(),
                                               layout.fields.begin() + static_cast<std::ptrdiff_t>(layout.count));
    for (std::size_t field = 0; field <= last && field < fields.size(); ++field) {
        for (std::size_t i = 0; i < layout.count; ++i) {
            if (layout.fields[i] != field) {
                continue;
            }
            const RowField& f = fields[field];
            const std::string column = "column " + std::to_string(field + 1) + ": ";
            std::string_view text = line.substr(f.begin, f.end - f.begin);
            if (f.quoted) {
                if (f.textAfterQuote) {
                    return fail(column + detail::Quote(text) + " has text after its closing quote");
                }
                text = text.substr(1, text.size() - 2);
                while (!text.empty() && detail::IsBlank(text.front())) {
                    text.remove_prefix(1);
                }
                while (!text.empty() && detail::IsBlank(text.back())) {
                    text.remove_suffix(1);
                }
            } else if (delimiter == ',' && syntax.decimalComma && !text.empty()) {
                // 52,1 would already be two fields: only quotes keep a decimal comma whole.
                return fail(column + detail::Quote(text) +
                            " is not quoted: with --decimal-comma and the delimiter ',' every coordinate "
                            "is quoted, as \"52,1\"");
            }
            if (text.empty()) {
                return fail(column + "the field is empty");
            }
            std::string error;
            if (!detail::ParseNumber(text, result.values[i], error, syntax.decimalComma)) {
                return fail(column + error);
            }
        }
    }
    if (fields.size() <= last) {
        std::string message =
            "expected at least " + std::to_string(last + 1) + " columns, found " + std::to_string(fields.size());
        if (syntax.delimiter == 0 && delimiter == ' ' && line.find(';') != std::string_view::npos) {
            message += " (for fields separated by ';' choose --delimiter ';')";
        }
        return fail(message);
    }
    if (layout.count == 2) {
        result.values[2] = height;
    }
    result.kind = LineKind::kPoint;
    return result;
}

// Appends `value` as AppendNumber writes it, with a decimal comma in place of the point when
// `decimalComma`.
inline void AppendCoordinate(std::string& out, double value, int decimals, bool decimalComma) {
    const std::size_t start = out.size();
    AppendNumber(out, value, decimals);
    if (decimalComma) {
        std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '.', ',');
    }
}

namespace detail {

// Appends `line` with its chosen fields replaced: `write(i)` appends the text for coordinate i.
// A 2-D layout gets its third value after the second field when `withThird`, quoted as that field.
template <typename Write>
void SpliceRow(std::string& out, std::string_view line, const ColumnLine& parsed, const ColumnLayout& layout,
               bool withThird, Write write) {
    // The chosen fields in the order they stand in the line (at most three: insertion).
    std::array<std::size_t, 3> order{0, 1, 2};
    std::size_t count = 0;
    for (std::size_t i = 0; i < layout.count; ++i) {
        if (parsed.present[i]) {
            order[count++] = i;
        }
    }
    for (std::size_t k = 1; k < count; ++k) {
        for (std::size_t j = k; j > 0 && parsed.begin[order[j]] < parsed.begin[order[j - 1]]; --j) {
            std::swap(order[j], order[j - 1]);
        }
    }
    std::size_t copied = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = order[k];
        out.append(line.substr(copied, parsed.begin[i] - copied));
        write(i, parsed.quoted[i]);
        if (layout.count == 2 && withThird && i == 1) {
            out += parsed.separator;
            write(2, parsed.quoted[1]);
        }
        copied = parsed.end[i];
    }
    out.append(line.substr(copied));
}

}  // namespace detail

// Appends `line` with the chosen fields replaced by `values` (as AppendCoordinate writes them,
// quoted where the field was). A 2-D layout writes two values back, and the third after the second
// field when `withThird`.
inline void AppendColumnLine(std::string& out, std::string_view line, const ColumnLine& parsed,
                             const ColumnLayout& layout, const std::array<double, 3>& values, bool withThird,
                             int decimals, bool decimalComma = false) {
    detail::SpliceRow(out, line, parsed, layout, withThird, [&](std::size_t i, bool quoted) {
        if (quoted) {
            out += '"';
        }
        AppendCoordinate(out, values[i], decimals, decimalComma);
        if (quoted) {
            out += '"';
        }
    });
}

// Appends a row that failed: every field as it was, the coordinates left empty (as "" with the
// blank delimiter, where an empty field would vanish), and `reason` added as the last field. A row
// that ends inside a quoted field gets the closing quote first.
inline void AppendFailedRow(std::string& out, std::string_view line, const ColumnLine& parsed,
                            const ColumnLayout& layout, bool withThird, std::string_view reason) {
    const bool blanks = parsed.separator == ' ';
    if (parsed.openQuote) {
        out.append(line);
        out += '"';
    } else {
        detail::SpliceRow(out, line, parsed, layout, withThird, [&](std::size_t, bool quoted) {
            if (blanks || quoted) {
                out += "\"\"";
            }
        });
    }
    out += blanks ? parsed.gap : parsed.separator;
    out += QuoteField(reason, parsed.separator);
}

// ---------------------------------------------------------------------------------------------
// Reading a stream

// Reads lines from a file descriptor in chunks into one buffer that never grows: a line longer
// than the limit is skipped to its end and reported as too long, so that memory stays bounded
// whatever comes in. A final line without a line end counts as a line.
class LineReader {
public:
    static constexpr std::size_t kChunk = 64 * 1024;

    LineReader(int fd, std::size_t maxLine) : fd_(fd), maxLine_(maxLine), buffer_(maxLine + kChunk) {}

    // The next line, without its line end (and without a carriage return before it); false at the
    // end of the input or on a read error. `tooLong`: the line was longer than the limit and
    // `line` is empty.
    bool Next(std::string_view& line, bool& tooLong) {
        std::string_view ending;
        return Next(line, tooLong, ending);
    }

    // The same, with the line end that followed the line: "\n", "\r\n", or "" for a last line
    // without one (static text, valid for good).
    bool Next(std::string_view& line, bool& tooLong, std::string_view& ending) {
        tooLong = false;
        ending = "\n";
        bool skipping = false;
        while (true) {
            const char* data = buffer_.data();
            const void* found = std::memchr(data + scan_, '\n', end_ - scan_);
            if (found != nullptr) {
                const auto newline = static_cast<std::size_t>(static_cast<const char*>(found) - data);
                line = std::string_view(data + begin_, newline - begin_);
                begin_ = scan_ = newline + 1;
                if (skipping) {
                    tooLong = true;
                    line = {};
                    return true;
                }
                if (line.size() > maxLine_) {
                    tooLong = true;
                    line = {};
                } else if (!line.empty() && line.back() == '\r') {
                    line.remove_suffix(1);
                    ending = "\r\n";
                }
                return true;
            }
            scan_ = end_;
            if (end_ - begin_ > maxLine_) {
                // No line end within the limit: drop what is held and skip to the line's end.
                skipping = true;
                begin_ = scan_ = end_ = 0;
            }
            if (eof_) {
                if (begin_ == end_ && !skipping) {
                    return false;
                }
                line = skipping ? std::string_view() : std::string_view(data + begin_, end_ - begin_);
                tooLong = skipping;
                ending = "";
                if (!line.empty() && line.back() == '\r') {
                    line.remove_suffix(1);
                }
                begin_ = scan_ = end_;
                return true;
            }
            if (!Fill()) {
                return false;
            }
        }
    }

    bool Failed() const { return failed_; }

private:
    // Moves the unread part to the front when needed and reads one chunk. False on a read error.
    bool Fill() {
        if (buffer_.size() - end_ < kChunk) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            scan_ -= begin_;
            begin_ = 0;
        }
        while (true) {
            const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
            if (got > 0) {
                end_ += static_cast<std::size_t>(got);
                return true;
            }
            if (got == 0) {
                eof_ = true;
                return true;
            }
            if (errno != EINTR) {
                failed_ = true;
                return false;
            }
        }
    }

    int fd_;
    std::size_t maxLine_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;  // first byte of the current line
    std::size_t scan_ = 0;   // first byte not yet searched for a line end
    std::size_t end_ = 0;    // end of the bytes read
    bool eof_ = false;
    bool failed_ = false;
};

// A record of the input: one line, or, for rows whose quoted field holds line breaks, the lines
// that make it up, joined with their line ends.
struct Record {
    std::string_view text;       // without the final line end; valid until the next record
    std::string_view ending;     // the final line end: "\n", "\r\n", or "" at the end of the input
    std::size_t line = 0;        // the number of its first line, from 1
    bool tooLong = false;        // longer than the limit: `text` is empty
    char delimiter = ' ';        // rows: the delimiter it was split with
};

// Reads records: lines from a LineReader and, when `rows`, the lines a quoted field runs on over,
// joined into one record. The first line loses a UTF-8 byte-order mark (ByteOrderMark() says so);
// a UTF-16 mark is reported by Utf16(). A record longer than the limit is skipped to its end.
class RecordReader {
public:
    RecordReader(int fd, std::size_t maxRecord, bool rows, const RowSyntax& syntax)
        : lines_(fd, maxRecord), maxRecord_(maxRecord), rows_(rows), syntax_(syntax) {}

    bool Next(Record& record) {
        std::string_view line;
        bool tooLong = false;
        std::string_view ending;
        if (!lines_.Next(line, tooLong, ending)) {
            return false;
        }
        record.line = ++lineNumber_;
        if (record.line == 1) {
            constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
            if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
                byteOrderMark_ = true;
                line.remove_prefix(kByteOrderMark.size());
            }
            utf16_ = line.substr(0, 2) == "\xFF\xFE" || line.substr(0, 2) == "\xFE\xFF";
        }
        record.text = line;
        record.ending = ending;
        record.tooLong = tooLong;
        record.delimiter = ' ';
        if (!rows_ || tooLong) {
            return true;
        }
        record.delimiter = syntax_.delimiter != 0 ? syntax_.delimiter : GuessDelimiter(line, syntax_.decimalComma);
        QuoteTracker quotes(record.delimiter);
        if (!quotes.Feed(line)) {
            return true;
        }
        // A quoted field runs on: the following lines belong to the record, up to the one that
        // closes it (or the end of the input).
        // A record over the limit ends where it reached it, so that a stray quote costs at most
        // that much of the input.
        joined_.assign(line);
        bool open = true;
        while (open && !ending.empty()) {
            const std::string_view before = ending;
            if (!lines_.Next(line, tooLong, ending)) {
                ending = before;
                break;
            }
            ++lineNumber_;
            if (tooLong || joined_.size() + before.size() + line.size() > maxRecord_) {
                record.tooLong = true;
                break;
            }
            open = quotes.Feed(line);
            joined_.append(before);
            joined_.append(line);
        }
        record.text = record.tooLong ? std::string_view() : std::string_view(joined_);
        record.ending = ending;
        return true;
    }

    // The number of the last line of the record read last.
    std::size_t LastLine() const { return lineNumber_; }

    bool Failed() const { return lines_.Failed(); }
    bool ByteOrderMark() const { return byteOrderMark_; }
    bool Utf16() const { return utf16_; }

private:
    LineReader lines_;
    std::size_t maxRecord_;
    bool rows_;
    RowSyntax syntax_;
    std::size_t lineNumber_ = 0;
    bool byteOrderMark_ = false;
    bool utf16_ = false;
    std::string joined_;
};

}  // namespace datumshift::cli
