// Reading and writing the point lines of `datumshift transform`. Header-only and free of the
// library, so that the tests can check it directly.
//
// A point line holds three numbers separated by blanks (spaces or tabs) or by commas, which may
// have blanks around them. Blank lines and lines whose first non-blank character is '#' pass
// through unchanged.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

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

// The shortest text that reads back as exactly the same double.
inline std::string FormatNumber(double value) {
    std::array<char, 64> buffer;
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc()) {
        return "nan";
    }
    return std::string(buffer.data(), end);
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

}  // namespace datumshift::cli
