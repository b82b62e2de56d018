// datumshift grid info FILE [--json]: describes an NTv2, NADCON or container grid file.
// datumshift grid convert SRC OUT --to FAMILY: converts a grid to another family's file.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli_support.h"
#include "commands.h"
#include "grid/grid_convert.h"
#include "grid/grid_inspect.h"
#include "grid/progress.h"

namespace datumshift::cli {

namespace {

// Holds the values of both subcommands: file and json belong to info, the rest to convert. CLI11
// keeps references to these members and fills them while parsing, so the object must outlive
// AddGridCommand.
struct GridOptions {
    std::string file;
    bool json = false;
    std::string source;
    std::string output;
    std::string family;
    std::string subGrid;
    std::string global;
    std::vector<double> parameters;
};

// The description is printed before the exit status is decided, so a file the library refuses is
// still described in full.
void RunInfo(const GridOptions& o) {
    const nlohmann::ordered_json description = DescribeGrid(o.file);
    if (o.json) {
        // With the replace handler, bytes that are not valid UTF-8 come out as U+FFFD; the default
        // handler would throw and print nothing.
        std::cout << description.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    } else {
        std::cout << FormatGridDescription(description);
    }
    // A description without the key counts as not usable.
    if (!description.value("usable", false)) {
        throw CLI::RuntimeError(kExitFailure);
    }
}

// The two flags say whether an option was on the command line, which the strings alone cannot: an
// omitted option and an empty value both leave an empty string.
void RunConvert(const GridOptions& o, bool subGridGiven, bool globalGiven) {
    ConvertRequest request;
    request.source = o.source;
    request.output = o.output;
    // Dereferenced without a test because parsing admits only names from GridFamilyNames().
    // ParseGridFamily must know every name in that list.
    request.family = *ParseGridFamily(o.family);
    if (subGridGiven) {
        request.subGrid = o.subGrid;
    }
    if (globalGiven) {
        // Parsing admits only source and target, so whatever is not source is target.
        request.global = o.global == "source" ? GlobalSystem::kSource : GlobalSystem::kTarget;
    }
    // Without --parameters the vector is empty and the request keeps its own defaults.
    for (std::size_t i = 0; i < o.parameters.size() && i < request.parameters.size(); ++i) {
        request.parameters[i] = o.parameters[i];
    }
    // Drawn on standard error so that standard output carries only the closing summary, even when
    // it is redirected.
    ProgressLine progress(stderr, StandardErrorIsTerminal(), "datumshift: grid convert");
    // The lambda holds a reference to the local progress line, so it must not be called after this
    // function returns.
    request.progress = [&progress](const char* phase, std::uint64_t done, std::uint64_t total) {
        progress.Update(phase, done, total);
    };
    ConvertResult result;
    std::string error;
    const bool ok = ConvertGrid(request, result, error);
    // Ends the rewritten line before any message is printed; otherwise the first one could land on
    // the same line as the percentage.
    progress.Finish();
    if (!ok) {
        Complain("grid convert: " + error);
        Complain("grid convert: nothing written to " + o.output);
        throw CLI::RuntimeError(kExitFailure);
    }
    for (const std::string& note : result.notes) {
        Complain("grid convert: note: " + note);
    }
    for (const std::string& warning : result.warnings) {
        Complain("grid convert: warning: " + warning);
    }
    // A NADCON pair reads as "out.las and out.los", a single file as its name alone.
    std::string files;
    for (const std::string& f : result.written) {
        files += files.empty() ? "" : " and ";
        files += f;
    }
    // An empty grid name in the result stands for a file that took every sub-grid.
    std::cout << "wrote " << files << ": " << o.family << ", "
              << (result.grid.empty() ? std::string("every sub-grid") : "sub-grid " + result.grid) << ", "
              << result.rows << " x " << result.columns << " nodes\n";
}

constexpr const char* kConvertHelp =
    "Convert a latitude/longitude shift grid (an NTv2 .gsb sub-grid, or a NADCON pair named by\n"
    "its .las or .los file) to the file of a datum family, in that family's own layout, units and\n"
    "sign, so that the family's datum reproduces the grid's shift. The output is written whole or\n"
    "not at all, with the mode a new file gets under the umask.";

// Printed as the footer of the convert help, directly followed by the exit status text; the blank
// line at its end separates the two.
constexpr const char* kConvertRules =
    "The grid's shift leads from its source system to its target system. The system named ETRS89\n"
    "(any letter case) is taken as global; a grid naming neither needs --global source|target,\n"
    "which also overrides the file:\n"
    "  grid-correction  Germany MV containers: degrees, row 0 north, subtracted; Direction says\n"
    "                   which way; Ellipsoid_A/F the local system's ellipsoid\n"
    "  pl-etrf2000      PL_ETRF2000.dff: degrees, row 0 north, added, DataDH zeros; Direction says\n"
    "                   which way; Ellipsoid_A/F the global system's ellipsoid\n"
    "  nzgd49           nzgd2kgrid9911.dff: degrees, interleaved, row 0 south, added local to\n"
    "                   global (the target system must be global)\n"
    "  rdnap2018        RDNAP2018.dff/RDCON2018.dff: variant 2, the grid alone inside its area;\n"
    "                   degrees, row 0 south, added (target global); the parameters outside it\n"
    "  container-ntv2   TH_PD83.dff/SA_S4283.dff: the NTv2 sub-grid as it is, dirConversion\n"
    "  ntv2             an NTv2 file: every sub-grid, or the one --subgrid names; from NADCON\n"
    "                   SYSTEM_F NAD27, SYSTEM_T NAD83\n"
    "  geotiff          a GeoTIFF offset grid (PROJ's layout): every sub-grid, or the one --subgrid\n"
    "                   names; tiled, DEFLATE, arc-seconds, the accuracies kept\n"
    "  nadcon           OUT.las and OUT.los: arc-seconds, longitudes positive west, rows south to\n"
    "                   north (at least 22 columns; the single-precision header must place every\n"
    "                   node within 1e-9 degrees; the target system must be global)\n"
    "Containers hold single-precision degrees: a shift s is kept to about s x 6e-8.\n"
    "Progress is shown on standard error when it is a terminal.\n"
    "\n";

}  // namespace

// Only registers the commands and their options. The work happens in the callbacks, which CLI11
// runs once the command line has been parsed.
void AddGridCommand(CLI::App& app) {
    // Both callbacks capture this pointer by value, which keeps the option values alive for as
    // long as the app holds the callbacks.
    auto options = std::make_shared<GridOptions>();
    CLI::App* grid = app.add_subcommand("grid", "Inspect and convert grid files (NTv2, NADCON and .dff containers)");
    // Exactly one of info and convert must follow; a bare "grid" is a parse error.
    grid->require_subcommand(1, 1);
    grid->footer(kGridExitHelp);

    CLI::App* info = grid->add_subcommand(
        "info",
        "Describe a grid file (.gsb, .las/.los or .dff): extent, spacing, sub-grids with their\n"
        "parents, node counts, the range of the stored shifts, the systems and ellipsoids, and\n"
        "every problem found with the status the library reports and why. A container is loaded\n"
        "by the datum family that reads it (by its file name, else by its keys). Exit status 1\n"
        "when the library would not use the file.");
    info->add_option("FILE", options->file, "grid file to describe")->required();
    info->add_flag("--json", options->json, "write the description as a JSON object");
    info->footer(kGridInfoExitHelp);
    info->callback([options] { RunInfo(*options); });

    CLI::App* convert = grid->add_subcommand("convert", kConvertHelp);
    convert->add_option("SRC", options->source, "grid to read: .gsb, or .las/.los of a NADCON pair")->required();
    convert->add_option("OUT", options->output, "file to write (for nadcon the pair's base name)")->required();
    // This check is what lets RunConvert use the parsed family without testing it.
    convert->add_option("--to", options->family, "the family to write")
        ->required()
        ->check(CLI::IsMember(GridFamilyNames()));
    // The option's pointer is kept so that the callback can ask whether it was given.
    CLI::Option* subGrid = convert->add_option(
        "--subgrid", options->subGrid, "the sub-grid to take, by SUB_NAME (needed when the file has several)");
    CLI::Option* global = convert->add_option("--global", options->global,
                                              "which system is the global frame, instead of the file's (not for ntv2)")
                              ->check(CLI::IsMember({"source", "target"}));
    // One argument such as 0,0,0,0,0,0,0 is split at the commas, and a count other than seven is
    // refused, so RunConvert sees either none or all seven.
    convert->add_option("--parameters", options->parameters,
                        "tx,ty,tz,rx,ry,rz,s: the seven parameters the container carries (m, arc-seconds,\n"
                        "scale difference; coordinate frame rotation), local to global; default zeros")
        ->delimiter(',')
        ->expected(7);
    convert->footer(std::string(kConvertRules) + kGridConvertExitHelp);
    // The option pointers are copied into the callback; the app owns the options, so they stay
    // valid while it exists.
    convert->callback([options, subGrid, global] {
        // Depends on two options that may come in either order, so it is tested here, when both
        // are known, and before RunConvert can write anything.
        if (global->count() > 0 && (options->family == "ntv2" || options->family == "geotiff")) {
            throw CLI::ValidationError("--global", "does not apply to " + options->family +
                                                       ": the file names its systems, the one named ETRS89 global");
        }
        RunConvert(*options, subGrid->count() > 0, global->count() > 0);
    });
}

}  // namespace datumshift::cli
