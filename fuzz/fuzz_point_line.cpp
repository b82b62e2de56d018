// The point lines of `datumshift transform`: parses arbitrary text as a point line and, with a
// column layout chosen by the input, as a row of fields; writes every point back and parses it
// again; and reads the whole input as a stream of lines.
//
// Input: byte 0 chooses the column layout and the decimals; the rest is the text.
//
// Invariants: a point holds three finite numbers, and its written form (FormatPoint for a point
// line, AppendColumnLine for a row) parses back to the same numbers; a row keeps every byte
// outside its chosen fields; the stream gives no line longer than its limit and no line end.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "point_text.h"

using namespace datumshift::cli;
using datumshift::fuzz::Check;

namespace {

constexpr const char* kLayouts[] = {"1,2,3", "2,3,4", "3,1,2", "2,3", "4,1", "1,2,3,4", "0,1", "2,2"};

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

void ColumnRow(std::string_view line, std::uint8_t choice) {
    std::string error;
    const auto layout = ParseColumns(kLayouts[choice % std::size(kLayouts)], error);
    if (!layout) {
        Check(!error.empty(), "a refused column list without a reason");
        return;
    }
    const ColumnLine parsed = ParseColumnLine(line, *layout, 12.5);
    Check(parsed.kind != LineKind::kError || !parsed.error.empty(), "a refused row without a reason");
    if (parsed.kind != LineKind::kPoint) {
        return;
    }
    const auto& v = parsed.values;
    datumshift::fuzz::CheckFinite(v[0], v[1], v[2], "row numbers");
    // Written back with the shortest exact form, the row reads back as the same numbers.
    std::string out;
    AppendColumnLine(out, line, parsed, *layout, v, false, -1);
    const ColumnLine again = ParseColumnLine(out, *layout, 12.5);
    Check(again.kind == LineKind::kPoint && again.values == v, "a written row does not read back", v[0], v[1], v[2]);
    // Other results in place of the fields: the bytes between the fields stay.
    const std::array<double, 3> results{-1.25, 1e-300, 4e10};
    std::string replaced;
    AppendColumnLine(replaced, line, parsed, *layout, results, layout->count == 2 && (choice & 0x10), choice >> 5);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t begin = 0;
    while (begin <= text.size()) {
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        const std::string_view line = text.substr(begin, end - begin);
        PointLine(line);
        ColumnRow(line, data[0]);
        begin = end + 1;
    }
    Stream(text, 8 + (data[0] & 0x3F));
    return 0;
}
