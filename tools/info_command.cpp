// datumshift info NAME: one datum in detail, as the library's exported functions report it, with
// the reason for its status when the datum gives one.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "commands.h"
#include "core/local_datum.h"
#include "datumshift/datumshift.h"
#include "point_text.h"

namespace datumshift::cli {
namespace {

struct InfoOptions {
    std::string name;
    std::string dataFile;
    bool json = false;
};

struct EllipsoidPair {
    double sourceA = 0.0, sourceSecond = 0.0, targetA = 0.0, targetSecond = 0.0;
};

struct DatumInfo {
    std::string name;
    DatumStatus status = DATUM_OK;
    std::string dataFile;
    bool haveNames = false;
    std::string source, target, local;
    std::optional<EllipsoidPair> ellipsoids;
    std::string reason;  // why the datum has its status; empty when it says nothing more
};

DatumInfo Gather(const InfoOptions& options, bool dataFileGiven) {
    DatumInfo info;
    const LocalDatum& datum = RequireDatum(options.name);
    info.name = DatumName(datum);
    const char* name = options.name.c_str();

    // A given file is set first, as a host would; the status then describes that file.
    std::int32_t status = DATUM_OK;
    IsValidDatum(name, dataFileGiven ? options.dataFile.c_str() : nullptr, &status, nullptr);
    info.status = status;
    GetDatumFile(name, info.dataFile);

    // The two queries below set the data file first; handing over the current one keeps a
    // configurable datum on the grid it holds.
    const std::string file = dataFileGiven ? options.dataFile : info.dataFile;
    info.haveNames = GetDatumSourceTargetNames(name, file, info.source, info.target, info.local) != 0;
    EllipsoidPair e;
    if (GetDatumEllipsoids(name, file, &e.sourceA, &e.sourceSecond, &e.targetA, &e.targetSecond) != 0) {
        info.ellipsoids = e;
    }
    // Read last: the calls above may have reloaded the datum's file.
    info.reason = datum.StatusText();
    return info;
}

void PrintText(const DatumInfo& info) {
    auto line = [](const char* label, const std::string& value) {
        std::printf("%-18s %s\n", label, value.c_str());
    };
    line("Name:", info.name);
    line("Status:", StatusText(info.status) + (IsUsableStatus(info.status) ? " (usable)" : " (not usable)"));
    if (!info.reason.empty()) {
        line("Reason:", info.reason);
    }
    line("Data file:", info.dataFile.empty() ? "-" : info.dataFile);
    if (info.haveNames) {
        line("Source system:", info.source);
        line("Target system:", info.target);
        line("Local side:", info.local.empty() ? "- (neither system is the global frame)" : info.local);
    } else {
        line("Systems:", "not available");
    }
    if (info.ellipsoids) {
        const EllipsoidPair& e = *info.ellipsoids;
        line("Source ellipsoid:",
             "a = " + FormatNumber(e.sourceA) + " m, second value " + FormatNumber(e.sourceSecond));
        line("Target ellipsoid:",
             "a = " + FormatNumber(e.targetA) + " m, second value " + FormatNumber(e.targetSecond));
    } else {
        line("Ellipsoids:", "not reported by this datum");
    }
}

void PrintJson(const DatumInfo& info) {
    using Json = nlohmann::ordered_json;
    Json out;
    out["name"] = info.name;
    out["status"] = StatusText(info.status);
    out["status_code"] = info.status;
    out["usable"] = IsUsableStatus(info.status);
    out["reason"] = info.reason.empty() ? Json() : Json(info.reason);
    out["data_file"] = info.dataFile.empty() ? Json() : Json(info.dataFile);
    if (info.haveNames) {
        out["source"] = info.source;
        out["target"] = info.target;
        out["local"] = info.local;
    }
    if (info.ellipsoids) {
        const EllipsoidPair& e = *info.ellipsoids;
        out["ellipsoids"] = {{"source", {{"a", e.sourceA}, {"second", e.sourceSecond}}},
                             {"target", {{"a", e.targetA}, {"second", e.targetSecond}}}};
    } else {
        out["ellipsoids"] = Json();
    }
    std::puts(out.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
}

}  // namespace

void AddInfoCommand(CLI::App& app) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* sub = app.add_subcommand("info", "Show one datum: status (and why, when known), data file, systems and ellipsoids.");
    sub->add_option("name", options->name, "Datum name, in any letter case")->required();
    CLI::Option* dataFile = sub->add_option(
        "--data-file", options->dataFile,
        "Point the datum at this file first (configurable and user NTv2 tables)");
    sub->add_flag("--json", options->json, "Write the information as a JSON object");
    sub->footer(kExitStatusHelp);
    sub->callback([options, dataFile] {
        const DatumInfo info = Gather(*options, dataFile->count() > 0);
        if (options->json) {
            PrintJson(info);
        } else {
            PrintText(info);
        }
    });
}

}  // namespace datumshift::cli
