// datumshift info NAME: one datum in detail, as the library's exported functions report it, with
// the reason for its status when the datum gives one, and what the datum is: its family,
// parameters, the ellipsoids it computes on (named where they are well known) and its area.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/datum_identity.h"
#include "cli_support.h"
#include "commands.h"
#include "core/local_datum.h"
#include "datumshift/datumshift.h"
#include "identity_text.h"
#include "point_text.h"

namespace datumshift::cli {
namespace {

struct InfoOptions {
    std::string name;
    std::string dataFile;
    bool json = false;
};

// The two ellipsoids as GetDatumEllipsoids reports them. The second value of each is passed on
// uninterpreted, which is why the output calls it just "second value" or "second".
struct EllipsoidPair {
    double sourceA = 0.0, sourceSecond = 0.0, targetA = 0.0, targetSecond = 0.0;
};

// Everything Gather reads from the datum, so that both printers show the same state. The identity
// is not held here; each printer looks it up by `name`.
struct DatumInfo {
    std::string name;
    DatumStatus status = DATUM_OK;
    std::string dataFile;
    // Says whether source, target and local were filled; the printers must test it before they use
    // them.
    bool haveNames = false;
    std::string source, target, local;
    std::optional<EllipsoidPair> ellipsoids;
    std::string reason;  // why the datum has its status; empty when it says nothing more
    DatumDescription description;
};

// The ellipsoids the datums use, by their defining values.
struct KnownEllipsoid {
    const char* name;
    double a;
    double inverseFlattening;
};
constexpr KnownEllipsoid kKnownEllipsoids[] = {
    {"GRS 1980", 6378137.0, 298.257222101},
    {"WGS 84", 6378137.0, 298.257223563},
    {"Bessel 1841", 6377397.155, 299.1528128},
    {"International 1924", 6378388.0, 297.0},
    {"Krassowsky 1940", 6378245.0, 298.3},
    {"Clarke 1866", 6378206.4, 294.9786982},
    {"Clarke 1880 (IGN)", 6378249.2, 293.4660212936},
    {"Everest 1830 (1967 definition)", 6377298.556, 300.8017},
    {"Everest 1830 (modified)", 6377304.063, 300.8017},
};

// The name of the ellipsoid with these values, or null. The tolerance on 1/f, 1e-7, keeps
// GRS 1980 and WGS 84 apart (they differ by 1.5e-6) and takes a value derived back from a
// published eccentricity (S-JTSK's Bessel, 5e-8 off) for the ellipsoid it belongs to.
const char* EllipsoidName(double a, double inverseFlattening) {
    // Both values have to match, because neither is enough alone. GRS 1980 and WGS 84 share the
    // same a and are told apart by 1/f; the two Everest entries share 1/f and differ by 5.507 m in
    // a, far more than the 1 mm allowed.
    for (const KnownEllipsoid& e : kKnownEllipsoids) {
        if (std::fabs(a - e.a) < 1e-3 && std::fabs(inverseFlattening - e.inverseFlattening) < 1e-7) {
            return e.name;
        }
    }
    return nullptr;
}

std::string EllipsoidText(const DatumEllipsoid& e) {
    const char* name = EllipsoidName(e.a, e.inverseFlattening);
    return std::string(name != nullptr ? name : "unnamed ellipsoid") + ", a = " + FormatNumber(e.a) +
           " m, 1/f = " + FormatNumber(e.inverseFlattening);
}

// A fact carries either numbers or text, and numbers win when present. The unit is written once,
// after the last number: values 1.5 and 2 with unit "m" give "1.5, 2 m".
std::string ValuesText(const DatumFact& fact) {
    if (fact.values.empty()) {
        return fact.text;
    }
    std::string text;
    for (const double v : fact.values) {
        text += text.empty() ? "" : ", ";
        text += FormatNumber(v);
    }
    if (!fact.unit.empty()) {
        text += " ";
        text += fact.unit;
    }
    return text;
}

// Like AreaOfUseText, but the unit comes from the area itself and is not assumed to be degrees.
std::string AreaText(const DatumArea& area) {
    std::string text = area.label;
    text += ": south ";
    text += DegreeText(area.south);
    text += ", north " + DegreeText(area.north) + ", west " + DegreeText(area.west) + ", east " +
            DegreeText(area.east) + " (" + area.unit + ")";
    return text;
}

// Collects the state in a fixed order: set the file and read the status, ask which file is held,
// run the queries that take a file, then read the reason and description. Moving a later read
// forward could describe a state that a following call replaces.
DatumInfo Gather(const InfoOptions& options, bool dataFileGiven) {
    DatumInfo info;
    LocalDatum& datum = RequireDatum(options.name);
    // Takes the name from the datum, not from the command line, where any letter case is accepted;
    // the identity lookups in the printers use this name.
    info.name = DatumName(datum);
    const char* name = options.name.c_str();

    // A given file is set first, as a host would; the status then describes that file.
    std::int32_t status = DATUM_OK;
    // Without --data-file a null path is passed, so no file is named here. The result is taken
    // from `status`; the return value is not used.
    IsValidDatum(name, dataFileGiven ? options.dataFile.c_str() : nullptr, &status, nullptr);
    info.status = status;
    GetDatumFile(name, info.dataFile);

    // The two queries below set the data file first; handing over the current one keeps a
    // configurable datum on the grid it holds.
    const std::string file = dataFileGiven ? options.dataFile : info.dataFile;
    info.haveNames = GetDatumSourceTargetNames(name, file, info.source, info.target, info.local) != 0;
    EllipsoidPair e;
    // When the query returns 0 the optional stays empty, and the printers say that no ellipsoids
    // were reported instead of showing zeros.
    if (GetDatumEllipsoids(name, file, &e.sourceA, &e.sourceSecond, &e.targetA, &e.targetSecond) != 0) {
        info.ellipsoids = e;
    }
    // Read last: the calls above may have reloaded the datum's file.
    info.reason = datum.StatusText();
    info.description = datum.Describe();
    if (dataFileGiven && !IsUsableStatus(info.status)) {
        // The given file was refused or did not load, and the datum kept what it held: say why,
        // name that file, and show nothing read from the grid the datum holds.
        info.status = datum.DataFileStatus(WidenUtf8(options.dataFile), info.reason);
        info.dataFile = options.dataFile;
        // Only the areas are dropped from the description; its family, ellipsoids and parameters
        // are still shown beside the failed status.
        info.description.areas.clear();
    }
    return info;
}

// Prints one labelled line per fact. Some missing facts get a placeholder such as "-" or "not
// available", while others, such as the reason or the family, leave their line out.
void PrintText(const DatumInfo& info) {
    // Pads the label to 18 characters plus one space, so values start in column 20. A longer label
    // would not be cut but would push its value out of line.
    auto line = [](const char* label, const std::string& value) {
        std::printf("%-18s %s\n", label, value.c_str());
    };
    line("Name:", info.name);
    if (!info.description.family.empty()) {
        line("Family:", info.description.family);
    }
    line("Status:", StatusText(info.status) + (IsUsableStatus(info.status) ? " (usable)" : " (not usable)"));
    if (info.description.sample) {
        line("Sample:", "SYNTHETIC SAMPLE: the data file's numbers are made up, not real data");
    }
    if (!info.reason.empty()) {
        line("Reason:", info.reason);
    }
    line("Data file:", info.dataFile.empty() ? "-" : info.dataFile);
    if (info.haveNames) {
        line("Source system:", info.source);
        line("Target system:", info.target);
        // With names available, an empty local side is a result of its own, not a failed query.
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
    const DatumDescription& d = info.description;
    // These come from the datum's description and carry an inverse flattening, so EllipsoidText
    // can look up a name, which is not tried for the source and target pair above.
    for (const DatumEllipsoid& e : d.ellipsoids) {
        line(e.role == "local" ? "Local ellipsoid:" : "Height ellipsoid:", EllipsoidText(e));
    }
    for (const DatumArea& area : d.areas) {
        line("Area:", AreaText(area));
    }
    // The lookup gives null for a datum without a built-in identity, such as a user table; this
    // whole block is then skipped.
    if (const DatumIdentity* identity = FindDatumIdentity(info.name)) {
        if (identity->localCrs != 0) {
            line("Local CRS:", "EPSG:" + std::to_string(identity->localCrs) + " (" +
                                   std::string(identity->localCrsName) + ", geographic 2D)");
        }
        line("Global CRS:", "EPSG:" + std::to_string(identity->globalCrs) + " (" +
                                std::string(identity->globalCrsName) + ", geographic 2D" +
                                (identity->GlobalIsEtrs89() ? "; WGS 84 as well)" : "; not WGS 84)"));
        if (!identity->transformations.empty()) {
            std::string codes;
            for (const int code : identity->transformations) {
                // The separator goes in front of every code but the first, so codes 1234 and 5678
                // give "EPSG:1234, EPSG:5678".
                codes += (codes.empty() ? "EPSG:" : ", EPSG:") + std::to_string(code);
            }
            line("Transformation:", codes);
        }
        // The area text already starts with the country, so the country gets its own line only
        // when there is no area.
        if (identity->HasArea()) {
            line("Area of use:", AreaOfUseText(*identity));
        } else if (!identity->country.empty()) {
            line("Country:", std::string(identity->country));
        }
        if (!identity->accuracy.empty()) {
            line("Accuracy:", std::string(identity->accuracy) + " (as EPSG records it)");
        }
        if (!identity->publisher.empty()) {
            line("Publisher:", std::string(identity->publisher));
        }
    }
    if (!d.parameters.empty()) {
        std::puts("Parameters:");
        for (const DatumFact& fact : d.parameters) {
            std::printf("  %s: %s\n", fact.label.c_str(), ValuesText(fact).c_str());
        }
    }
}

// Writes the same facts as PrintText under keys whose insertion order is kept in the output.
// Unknown values mostly stay as null so that readers find the key; source, target and local are
// the exception and are left out together.
void PrintJson(const DatumInfo& info) {
    using Json = nlohmann::ordered_json;
    Json out;
    out["name"] = info.name;
    out["status"] = StatusText(info.status);
    out["status_code"] = info.status;
    out["usable"] = IsUsableStatus(info.status);
    out["sample"] = info.description.sample;
    out["reason"] = info.reason.empty() ? Json() : Json(info.reason);
    out["data_file"] = info.dataFile.empty() ? Json() : Json(info.dataFile);
    if (info.haveNames) {
        out["source"] = info.source;
        out["target"] = info.target;
        out["local"] = info.local;
    }
    if (info.ellipsoids) {
        const EllipsoidPair& e = *info.ellipsoids;
        // Nested lists of pairs that each start with a string become JSON objects, so this gives
        // source and target objects, not arrays.
        out["ellipsoids"] = {{"source", {{"a", e.sourceA}, {"second", e.sourceSecond}}},
                             {"target", {{"a", e.targetA}, {"second", e.targetSecond}}}};
    } else {
        out["ellipsoids"] = Json();
    }
    const DatumDescription& d = info.description;
    out["family"] = d.family.empty() ? Json() : Json(d.family);
    // Starts as an explicit array so that a datum without ellipsoids gives [] and not null; the
    // areas and parameters below do the same.
    Json used = Json::array();
    for (const DatumEllipsoid& e : d.ellipsoids) {
        const char* name = EllipsoidName(e.a, e.inverseFlattening);
        used.push_back({{"role", e.role},
                        {"name", name != nullptr ? Json(name) : Json()},
                        {"a", e.a},
                        {"inverse_flattening", e.inverseFlattening}});
    }
    out["ellipsoids_used"] = std::move(used);
    Json areas = Json::array();
    for (const DatumArea& a : d.areas) {
        areas.push_back({{"label", a.label},
                         {"south", a.south},
                         {"north", a.north},
                         {"west", a.west},
                         {"east", a.east},
                         {"unit", a.unit}});
    }
    out["areas"] = std::move(areas);
    // Adds the identity's keys directly to this object, between the areas and the parameters. A
    // null identity is accepted and still yields the keys.
    AddIdentityJson(out, FindDatumIdentity(info.name));
    Json parameters = Json::array();
    for (const DatumFact& fact : d.parameters) {
        Json item;
        item["label"] = fact.label;
        // An item holds either "text" or "values" with "unit", by the same test as ValuesText, so
        // a reader can tell the two forms apart by key.
        if (fact.values.empty()) {
            item["text"] = fact.text;
        } else {
            item["values"] = fact.values;
            item["unit"] = fact.unit;
        }
        parameters.push_back(std::move(item));
    }
    out["parameters"] = std::move(parameters);
    // With the default handler, dump throws on bytes that are not valid UTF-8, which a file path
    // may hold; here they are replaced and the object is still printed.
    std::puts(out.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
}

}  // namespace

void AddInfoCommand(CLI::App& app) {
    // The parser keeps references to these fields and the callback runs during parsing, after this
    // function has returned. Shared ownership by the callback keeps them alive until then.
    auto options = std::make_shared<InfoOptions>();
    CLI::App* sub = app.add_subcommand("info", "Show one datum: status (and why, when known), data file, systems, ellipsoids, area and parameters.");
    sub->add_option("name", options->name, "Datum name, in any letter case")->required();
    // The option's handle is kept because its count, not an empty string, tells Gather whether the
    // user gave a file.
    CLI::Option* dataFile = sub->add_option(
        "--data-file", options->dataFile,
        "Point the datum at this file first (configurable and user NTv2 tables)");
    sub->add_flag("--json", options->json, "Write the information as a JSON object");
    sub->footer(kInfoExitHelp);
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
