// datumshift: the command-line program. It holds the built-in datums of the library in-process
// and calls the library's exported functions for every operation.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli_support.h"
#include "commands.h"
#include "datumshift/version.h"
#include "geodesy/vector/kernels.h"

namespace {

// True for an argument such as "-7.5" or "-.5": a negative number, never an option.
bool IsNegativeNumber(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' &&
           ((arg[1] >= '0' && arg[1] <= '9') ||
            (arg[1] == '.' && arg.size() > 2 && arg[2] >= '0' && arg[2] <= '9'));
}

// The arguments in the reversed order CLI11 parses them in. A negative number gets a leading
// space so that the parser takes it for a value, not an option; every number reader of this
// program skips leading blanks.
std::vector<std::string> PrepareArguments(int argc, char** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc > 1 ? argc - 1 : 0));
    for (int i = argc - 1; i >= 1; --i) {
        std::string arg = argv[i];
        if (IsNegativeNumber(arg)) {
            arg.insert(arg.begin(), ' ');
        }
        args.push_back(std::move(arg));
    }
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace datumshift::cli;

    CLI::App app{
        "Transforms coordinates between the global frame (GRS 1980, as WGS84/ETRS89) and the\n"
        "named local datums of the datumshift library, and lists and inspects those datums.",
        "datumshift"};
    // The version, and the instruction set the batch's vector kernels run on here (results may
    // differ in their last bits from one processor to another; DATUMSHIFT_SIMD=off gives the
    // per-point path everywhere).
    app.set_version_flag("--version", [] {
        std::string target = datumshift::vector::ActiveTarget();
        if (target.rfind("AVX3", 0) == 0) {
            target += " (AVX-512)";  // Highway's name for its AVX-512 targets
        }
        return std::string("datumshift " DATUMSHIFT_VERSION_STRING) + "\nvector kernels: " +
               (datumshift::vector::Enabled() ? target : std::string("off (DATUMSHIFT_SIMD=off)"));
    });
    app.require_subcommand(1, 1);
    app.footer(kExitStatusHelp);
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string("datumshift: ") + e.what() + "\nRun 'datumshift --help' for more information.\n";
    });

    AddListCommand(app);
    AddInfoCommand(app);
    AddTransformCommand(app);
    AddDffCommand(app);
    AddGridCommand(app);
    AddCheckCommand(app);
    // Further commands: declare Add...Command in commands.h and call it here.

    // Said once, before any command runs: every datum that reads a file will miss it.
    if (const std::string warning = BaseFolderWarning(); !warning.empty()) {
        Complain(warning);
    }

    try {
        app.parse(PrepareArguments(argc, argv));
    } catch (const CLI::RuntimeError& e) {
        return e.get_exit_code();
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? kExitOk : kExitUsage;
    } catch (const std::exception& e) {
        Complain(std::string("error: ") + e.what());
        return kExitFailure;
    }
    return kExitOk;
}
