// The subcommands of the `datumshift` program. Each lives in its own <name>_command.cpp and adds
// itself to the application with one Add...Command function; main.cpp calls them in the order in
// which `datumshift --help` lists them.
//
// A command reports a non-zero exit status by throwing CLI::RuntimeError(status) from its
// callback (CLI11 prints nothing for it); see the exit codes in cli_support.h.
#pragma once

#include <CLI/CLI.hpp>

namespace datumshift::cli {

// datumshift list: every registered datum with its status and data file.
void AddListCommand(CLI::App& app);
// datumshift info NAME: one datum in detail.
void AddInfoCommand(CLI::App& app);
// datumshift transform NAME [POINTS...]: transforms points from standard input or arguments.
void AddTransformCommand(CLI::App& app);
// datumshift dff pack MANIFEST OUT.dff / dff dump FILE.dff [--json]: builds and lists containers.
void AddDffCommand(CLI::App& app);
// datumshift grid info FILE / grid convert SRC OUT --to FAMILY: describes and converts grid files.
void AddGridCommand(CLI::App& app);
// datumshift check [BASE]: every datum's data file, its status and what to do about it.
void AddCheckCommand(CLI::App& app);

}  // namespace datumshift::cli
