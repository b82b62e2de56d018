// datumshift list: every registered datum, its status, the EPSG code of its local CRS, its country
// and its data file; --at LAT,LON keeps the datums whose area of use holds that point.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/datum_identity.h"
#include "cli_support.h"
#include "commands.h"
#include "core/datum_registry.h"
#include "core/local_datum.h"
#include "identity_text.h"
#include "point_text.h"

namespace datumshift::cli {
namespace {

// One datum as both printers need it. The identity is a plain pointer that the row does not own.
struct ListRow {
    std::string name;
    DatumStatus status;
    std::string dataFile;
    const DatumIdentity* identity;  // null for a user table
};

struct Point {
    double latitude, longitude;
};

// Every registered datum, or with `at` those whose area of use holds the point.
std::vector<ListRow> CollectRows(const std::optional<Point>& at) {
    std::vector<ListRow> rows;
    GetRegistry().ForEach([&rows, &at](const std::u16string&, LocalDatum& datum) {
        const std::string name = DatumName(datum);
        const DatumIdentity* identity = FindDatumIdentity(name);
        // With a point given, a datum without an identity is dropped, as it has no area of use to
        // test. The return skips just this datum; without a point every datum gets a row.
        if (at && (identity == nullptr || !identity->AreaContains(at->latitude, at->longitude))) {
            return;
        }
        rows.push_back({name, datum.GetStatus(), DatumFile(datum), identity});
    });
    return rows;
}

// PrintTable calls this once to measure the column and again to print it, so the text must depend
// on the row alone; the same holds for CountryText.
std::string EpsgText(const ListRow& row) {
    return row.identity != nullptr && row.identity->localCrs != 0 ? "EPSG:" + std::to_string(row.identity->localCrs)
                                                                  : "-";
}

std::string CountryText(const ListRow& row) {
    return row.identity != nullptr && !row.identity->country.empty() ? std::string(row.identity->country) : "-";
}

// "LAT,LON" in degrees (blanks allowed around the comma); latitude within 90.
std::optional<Point> ParsePoint(const std::string& text) {
    // ParseNumber takes no blanks around a number, so they are removed here. This also matters for
    // southern latitudes: main puts a space before an argument such as "-33.9,151.2" to keep it
    // from being read as an option.
    const auto trim = [](std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) {
            t.remove_prefix(1);
        }
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) {
            t.remove_suffix(1);
        }
        return t;
    };
    // Splits at the first comma only. Decimal commas are therefore refused: "52,1,5,3" leaves
    // "1,5,3" as the longitude, which is not a number.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) {
        return std::nullopt;
    }
    Point point{};
    // ParseNumber needs somewhere to put its message; it is dropped, since the caller reports the
    // whole argument.
    std::string error;
    // ParseNumber refuses infinities and NaN, so the latitude test below compares a finite value.
    // The longitude has no range check here.
    if (!detail::ParseNumber(trim(std::string_view(text).substr(0, comma)), point.latitude, error) ||
        !detail::ParseNumber(trim(std::string_view(text).substr(comma + 1)), point.longitude, error) ||
        std::fabs(point.latitude) > 90.0) {
        return std::nullopt;
    }
    return point;
}

// Display width of UTF-8 text, counting code points.
std::size_t Width(const std::string& text) {
    // Counts every byte except UTF-8 continuation bytes, which have the form 10xxxxxx. "é" is the
    // bytes C3 A9: C3 is counted and A9 is not, giving 1.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Pads by hand because printf field widths count bytes, which would misalign names with accented
// letters. Text wider than the cell is printed whole.
void PrintCell(const std::string& text, std::size_t width) {
    std::fputs(text.c_str(), stdout);
    for (std::size_t w = Width(text); w < width; ++w) {
        std::fputc(' ', stdout);
    }
}

// Goes over the rows twice, first to find each column's width, starting from its header, and then
// to print. The extra 2 in each cell is the gap between columns; the data file comes last and
// needs no padding.
void PrintTable(const std::vector<ListRow>& rows) {
    const std::string nameHeader = "NAME";
    const std::string statusHeader = "STATUS";
    const std::string epsgHeader = "EPSG";
    const std::string countryHeader = "COUNTRY";
    std::size_t nameWidth = nameHeader.size();
    std::size_t statusWidth = statusHeader.size();
    std::size_t epsgWidth = epsgHeader.size();
    std::size_t countryWidth = countryHeader.size();
    for (const ListRow& row : rows) {
        nameWidth = std::max(nameWidth, Width(row.name));
        statusWidth = std::max(statusWidth, StatusText(row.status).size());
        epsgWidth = std::max(epsgWidth, EpsgText(row).size());
        countryWidth = std::max(countryWidth, Width(CountryText(row)));
    }
    PrintCell(nameHeader, nameWidth + 2);
    PrintCell(statusHeader, statusWidth + 2);
    PrintCell(epsgHeader, epsgWidth + 2);
    PrintCell(countryHeader, countryWidth + 2);
    std::puts("DATA FILE");
    for (const ListRow& row : rows) {
        PrintCell(row.name, nameWidth + 2);
        PrintCell(StatusText(row.status), statusWidth + 2);
        PrintCell(EpsgText(row), epsgWidth + 2);
        PrintCell(CountryText(row), countryWidth + 2);
        std::puts(row.dataFile.empty() ? "-" : row.dataFile.c_str());
    }
    std::printf("%zu datum%s\n", rows.size(), rows.size() == 1 ? "" : "s");
}

// Starts from an explicit array, so an empty selection prints [] and stays valid JSON.
void PrintJson(const std::vector<ListRow>& rows) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const ListRow& row : rows) {
        nlohmann::ordered_json item;
        item["name"] = row.name;
        item["status"] = StatusText(row.status);
        item["status_code"] = row.status;
        item["usable"] = IsUsableStatus(row.status);
        item["data_file"] = row.dataFile.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(row.dataFile);
        AddIdentityJson(item, row.identity);
        out.push_back(std::move(item));
    }
    // Replacing rather than throwing keeps odd bytes in a path from ending the listing.
    std::puts(out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

}  // namespace

void AddListCommand(CLI::App& app) {
    CLI::App* sub = app.add_subcommand(
        "list", "List every registered datum with its status and data file (\"-\": it reads none).");
    // The flag and the text live in shared pointers because the parser fills them by reference and
    // the callback reads them after this function has returned.
    auto json = std::make_shared<bool>(false);
    auto at = std::make_shared<std::string>();
    sub->add_flag("--json", *json, "Write the list as a JSON array");
    CLI::Option* atOption = sub->add_option(
        "--at", *at, "Only the datums whose area of use holds this point: LAT,LON in degrees (e.g. 52.1,5.3)");
    sub->footer(kListExitHelp);
    sub->callback([json, at, atOption] {
        std::optional<Point> point;
        // Tests whether the option was given, not whether its text is empty, so an empty --at is
        // an error and does not list everything.
        if (atOption->count() > 0) {
            point = ParsePoint(*at);
            if (!point) {
                // This is one of CLI11's parse errors, so main prints it like any other bad
                // argument and returns the usage exit status.
                throw CLI::ValidationError("--at",
                                           "expects LAT,LON in degrees (latitude within 90), not \"" + *at + "\"");
            }
        }
        const std::vector<ListRow> rows = CollectRows(point);
        if (*json) {
            PrintJson(rows);
        } else {
            PrintTable(rows);
        }
    });
}

}  // namespace datumshift::cli
