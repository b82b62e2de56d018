// datumshift dff pack MANIFEST OUT.dff: builds a grid-definition container from a JSON manifest.
// datumshift dff dump FILE.dff [--json]: lists a container's sections and keys.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli_support.h"
#include "dff/container_dump.h"
#include "dff/container_manifest.h"
#include "formats/dff/keyed_container.h"
#include "os/strings.h"

namespace datumshift::cli {

namespace {

// Adds the `dff` command and its two subcommands to the command line and runs the one the user
// picked. One shared set of options links the steps: CLI11 fills its fields while parsing, then
// calls the chosen subcommand's callback, which reads them. Both runners print first and then
// signal failure by throwing CLI::RuntimeError with kExitFailure.
struct DffOptions {
    std::string manifest;
    std::string output;
    std::string file;
    bool json = false;
};

void RunPack(const DffOptions& o) {
    std::vector<std::string> errors;
    PackSummary summary;
    if (!PackContainer(o.manifest, o.output, errors, &summary)) {
        // One run can collect several errors; each gets a line of its own with the manifest's
        // name.
        for (const std::string& e : errors) {
            std::cerr << "datumshift: dff pack: " << o.manifest << ": " << e << "\n";
        }
        std::cerr << "datumshift: dff pack: nothing written to " << o.output << "\n";
        throw CLI::RuntimeError(kExitFailure);
    }
    std::cout << "wrote " << o.output << ": " << summary.sections << (summary.sections == 1 ? " section, " : " sections, ")
              << summary.keys << (summary.keys == 1 ? " key, " : " keys, ") << summary.bytes << " bytes\n";
}

// Describes the container before judging it, so a damaged file still gets a description. With
// --json that goes to standard output whatever the status, so a script can parse it; as text, a
// failure goes to standard error.
void RunDump(const DffOptions& o) {
    // Decoded as every narrow path is, so that a name that is not UTF-8 still opens.
    const KeyedContainer container(WidenUtf8(o.file));
    const nlohmann::ordered_json description = DescribeContainer(container, o.file);
    const bool ok = container.GetContainerStatus() == CONTAINER_OK;
    if (o.json) {
        std::cout << description.dump(2) << "\n";
    } else if (ok) {
        std::cout << FormatContainerDescription(description);
    } else {
        std::cerr << "datumshift: dff dump: " << FormatContainerDescription(description);
    }
    if (!ok) {
        throw CLI::RuntimeError(kExitFailure);
    }
}

}  // namespace

void AddDffCommand(CLI::App& app) {
    // The callbacks run during parsing, after this function has returned, so each holds its own
    // share of the options; a reference to a local would dangle.
    auto options = std::make_shared<DffOptions>();
    CLI::App* dff = app.add_subcommand("dff", "Build and inspect .dff grid-definition containers");
    // At least one and at most one subcommand: a bare `dff` is an error.
    dff->require_subcommand(1, 1);
    dff->footer(kDffExitHelp);

    CLI::App* pack = dff->add_subcommand(
        "pack",
        "Build a container from a JSON manifest that names the sections and keys (the format is\n"
        "under DFF MANIFESTS in the man page datumshift(1); the keys each datum family reads are\n"
        "in docs/formats.md, in share/doc/datumshift/ under the install prefix). Every error is\n"
        "reported with the key it concerns; on error nothing is written, and the output file\n"
        "appears whole or not at all.");
    // Names without dashes are positional, so the order of these two calls is the order on the
    // command line.
    pack->add_option("MANIFEST", options->manifest, "JSON manifest")->required();
    pack->add_option("OUT.dff", options->output, "container to write")->required();
    pack->footer(kDffPackExitHelp);
    pack->callback([options] { RunPack(*options); });

    CLI::App* dump = dff->add_subcommand(
        "dump",
        "List the sections and keys of a container with type, element size, count and value\n"
        "(arrays summarised by size, minimum and maximum); report a damaged file with its\n"
        "container status and what is wrong.");
    dump->add_option("FILE.dff", options->file, "container to read")->required();
    dump->add_flag("--json", options->json, "the same as JSON");
    dump->footer(kDffDumpExitHelp);
    dump->callback([options] { RunDump(*options); });
}

}  // namespace datumshift::cli
