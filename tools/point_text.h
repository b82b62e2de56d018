// Reading and writing the point lines of `datumshift transform`. Header-only and free of the
// library, so that the tests can check it directly.
//
// A point line holds three numbers separated by blanks (spaces or tabs) or by commas, which may
// have blanks around them. Blank lines and lines whose first non-blank character is '#' pass
// through unchanged.
//
// With chosen columns (`--columns 2,3,4`) a line is a row of fields instead: separated by commas
// when it holds one, else by tabs when it holds one, else by runs of blanks. The chosen fields are
// read as the coordinates, in the order given, and replaced by the results in place; every other
// byte of the line (identifiers, codes, further columns, the separators) is written back as it
// was. Standard input is read in chunks, so that memory stays bounded however long the stream.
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

// The field as it is quoted in a message: shortened when it is long, control bytes as \xNN.
inline std::string Quote(std::string_view field) {
    constexpr std::size_t kMax = 32;
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string q = "\"";
    for (const char c : field.substr(0, kMax)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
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

// Parses one whole field as a finite double; on failure fills `error`.
inline bool ParseNumber(std::string_view field, double& value, std::string& error) {
    std::string_view digits = field;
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

// A line read by chosen columns: the coordinates and where their fields stand in the line.
struct ColumnLine {
    LineKind kind = LineKind::kPassThrough;
    std::array<double, 3> values{};
    std::array<std::size_t, 3> begin{};  // byte range of each chosen field
    std::array<std::size_t, 3> end{};
    char separator = ' ';  // ',', '\t' or ' '
    std::string error;
};

// Reads the chosen fields of a line; a 2-D layout gets `height` as its third value.
inline ColumnLine ParseColumnLine(std::string_view line, const ColumnLayout& layout, double height) {
    ColumnLine result;
    std::size_t pos = 0;
    const std::size_t n = line.size();
    while (pos < n && detail::IsBlank(line[pos])) {
        ++pos;
    }
    if (pos == n || line[pos] == '#') {
        return result;
    }
    result.separator = line.find(',') != std::string_view::npos    ? ','
                       : line.find('\t') != std::string_view::npos ? '\t'
                                                                   : ' ';
    const std::size_t last = *std::max_element(layout.fields.begin(),
                                               layout.fields.begin() + static_cast<std::ptrdiff_t>(layout.count));
    // Field by field up to the last chosen one. A comma or tab line splits at every separator
    // (an empty field is a field) and trims blanks; a blank line splits at runs of blanks.
    std::size_t field = 0;
    pos = result.separator == ' ' ? pos : 0;
    while (field <= last) {
        if (pos > n) {
            break;
        }
        std::size_t begin = pos;
        std::size_t end = pos;
        if (result.separator == ' ') {
            while (end < n && !detail::IsBlank(line[end])) {
                ++end;
            }
            pos = end;
            while (pos < n && detail::IsBlank(line[pos])) {
                ++pos;
            }
            if (begin == end) {
                break;  // the end of the line
            }
        } else {
            end = std::min(line.find(result.separator, begin), n);
            pos = end + 1;
            while (begin < end && detail::IsBlank(line[begin])) {
                ++begin;
            }
            while (end > begin && detail::IsBlank(line[end - 1])) {
                --end;
            }
        }
        for (std::size_t i = 0; i < layout.count; ++i) {
            if (layout.fields[i] != field) {
                continue;
            }
            std::string error;
            if (!detail::ParseNumber(line.substr(begin, end - begin), result.values[i], error)) {
                result.kind = LineKind::kError;
                result.error = "column " + std::to_string(field + 1) + ": " +
                               (begin == end ? std::string("the field is empty") : error);
                return result;
            }
            result.begin[i] = begin;
            result.end[i] = end;
        }
        ++field;
    }
    if (field <= last) {
        result.kind = LineKind::kError;
        result.error = "expected at least " + std::to_string(last + 1) + " columns, found " + std::to_string(field);
        return result;
    }
    if (layout.count == 2) {
        result.values[2] = height;
    }
    result.kind = LineKind::kPoint;
    return result;
}

// Appends `line` with the chosen fields replaced by `values` (as AppendNumber writes them). A
// 2-D layout writes two values back, and the third after the second field when `withThird`.
inline void AppendColumnLine(std::string& out, std::string_view line, const ColumnLine& parsed,
                             const ColumnLayout& layout, const std::array<double, 3>& values, bool withThird,
                             int decimals) {
    // The chosen fields in the order they stand in the line (at most three: insertion).
    std::array<std::size_t, 3> order{0, 1, 2};
    for (std::size_t k = 1; k < layout.count; ++k) {
        for (std::size_t j = k; j > 0 && parsed.begin[order[j]] < parsed.begin[order[j - 1]]; --j) {
            std::swap(order[j], order[j - 1]);
        }
    }
    std::size_t copied = 0;
    for (std::size_t k = 0; k < layout.count; ++k) {
        const std::size_t i = order[k];
        out.append(line.substr(copied, parsed.begin[i] - copied));
        AppendNumber(out, values[i], decimals);
        if (layout.count == 2 && withThird && i == 1) {
            out += parsed.separator;
            AppendNumber(out, values[2], decimals);
        }
        copied = parsed.end[i];
    }
    out.append(line.substr(copied));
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
        tooLong = false;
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

}  // namespace datumshift::cli
