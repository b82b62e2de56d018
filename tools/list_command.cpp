// datumshift list: every registered datum, its status and its data file.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "commands.h"
#include "core/datum_registry.h"
#include "core/local_datum.h"

namespace datumshift::cli {
namespace {

struct ListRow {
    std::string name;
    DatumStatus status;
    std::string dataFile;
};

std::vector<ListRow> CollectRows() {
    std::vector<ListRow> rows;
    GetRegistry().ForEach([&rows](const std::u16string&, LocalDatum& datum) {
        rows.push_back({DatumName(datum), datum.GetStatus(), DatumFile(datum)});
    });
    return rows;
}

// Display width of UTF-8 text, counting code points.
std::size_t Width(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void PrintCell(const std::string& text, std::size_t width) {
    std::fputs(text.c_str(), stdout);
    for (std::size_t w = Width(text); w < width; ++w) {
        std::fputc(' ', stdout);
    }
}

void PrintTable(const std::vector<ListRow>& rows) {
    const std::string nameHeader = "NAME";
    const std::string statusHeader = "STATUS";
    std::size_t nameWidth = nameHeader.size();
    std::size_t statusWidth = statusHeader.size();
    for (const ListRow& row : rows) {
        nameWidth = std::max(nameWidth, Width(row.name));
        statusWidth = std::max(statusWidth, StatusText(row.status).size());
    }
    PrintCell(nameHeader, nameWidth + 2);
    PrintCell(statusHeader, statusWidth + 2);
    std::puts("DATA FILE");
    for (const ListRow& row : rows) {
        PrintCell(row.name, nameWidth + 2);
        PrintCell(StatusText(row.status), statusWidth + 2);
        std::puts(row.dataFile.empty() ? "-" : row.dataFile.c_str());
    }
    std::printf("%zu datum%s\n", rows.size(), rows.size() == 1 ? "" : "s");
}

void PrintJson(const std::vector<ListRow>& rows) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const ListRow& row : rows) {
        nlohmann::ordered_json item;
        item["name"] = row.name;
        item["status"] = StatusText(row.status);
        item["status_code"] = row.status;
        item["usable"] = IsUsableStatus(row.status);
        item["data_file"] = row.dataFile.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(row.dataFile);
        out.push_back(std::move(item));
    }
    // Replacing rather than throwing keeps odd bytes in a path from ending the listing.
    std::puts(out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

}  // namespace

void AddListCommand(CLI::App& app) {
    CLI::App* sub = app.add_subcommand(
        "list", "List every registered datum with its status and data file (\"-\": it reads none).");
    auto json = std::make_shared<bool>(false);
    sub->add_flag("--json", *json, "Write the list as a JSON array");
    sub->footer(kListExitHelp);
    sub->callback([json] {
        const std::vector<ListRow> rows = CollectRows();
        if (*json) {
            PrintJson(rows);
        } else {
            PrintTable(rows);
        }
    });
}

}  // namespace datumshift::cli
