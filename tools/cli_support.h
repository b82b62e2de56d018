// Helpers that the commands of the `datumshift` program share.
#pragma once

#include <cstdio>
#include <string>

#include "core/datum_status.h"

namespace datumshift {
class LocalDatum;
}

namespace datumshift::cli {

// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // some points failed, or a run-time failure
inline constexpr int kExitUsage = 2;    // bad command line, or an unknown datum

// The text that `datumshift --help` shows: the statuses of all commands together.
inline constexpr const char* kExitStatusHelp =
    "Exit status: 0 success; 1 some points could not be read or transformed, or another\n"
    "failure at run time; 2 bad command line or unknown datum. 'datumshift COMMAND --help'\n"
    "gives each command's own.\n"
    "\n"
    "Documentation: the man page datumshift(1), and share/doc/datumshift/ under the install\n"
    "prefix (docs/command-line.md: every command with examples).";

// The exit statuses each command's `--help` shows.
inline constexpr const char* kListExitHelp =
    "Exit status: 0 the list was written; 1 a failure at run time; 2 bad command line.";
inline constexpr const char* kInfoExitHelp =
    "Exit status: 0 the datum was shown (whatever its status); 1 a failure at run time;\n"
    "2 bad command line or unknown datum.";
inline constexpr const char* kTransformExitHelp =
    "Exit status: 0 every point was transformed; 1 some points could not be read or\n"
    "transformed (each one reported), a datum without usable data (the run stops at its first\n"
    "point), or the input or output failed; 2 bad command line, unknown datum, an EPSG code the\n"
    "datum does not lead to, a --local-system the grid does not name or whose data file cannot\n"
    "be opened, a table whose grid names no ETRS89 without --local-system, an -o that cannot be\n"
    "written or a file given as a point (nothing is transformed then).";
inline constexpr const char* kDffExitHelp =
    "Exit status: 0 success; 1 the command failed (see its --help); 2 bad command line.";
inline constexpr const char* kDffPackExitHelp =
    "Exit status: 0 the container was written; 1 the manifest has errors (each one reported)\n"
    "or the container could not be written, and nothing was written; 2 bad command line.";
inline constexpr const char* kDffDumpExitHelp =
    "Exit status: 0 the container was listed; 1 the file is missing or damaged (its container\n"
    "status is reported); 2 bad command line.";
inline constexpr const char* kGridExitHelp =
    "Exit status: 0 success; 1 the command failed (see its --help); 2 bad command line.";
inline constexpr const char* kGridInfoExitHelp =
    "Exit status: 0 the library would use the file; 1 it would not (the problems are listed);\n"
    "2 bad command line.";
inline constexpr const char* kGridConvertExitHelp =
    "Exit status: 0 the file was written; 1 the grid could not be converted or written, and\n"
    "nothing was written; 2 bad command line.";
inline constexpr const char* kCheckExitHelp =
    "Exit status: 0 every datum checked that needs a file has a usable one; 1 some have none,\n"
    "or BASE is not a folder; 2 bad command line or an unknown --datum.";

// The symbolic name of a status, or its code in hexadecimal ("0x80040616") when it has none.
std::string StatusText(DatumStatus status);

// The datum registered under `name` in any letter case. When there is none, reports
// "unknown datum" on standard error and throws CLI::RuntimeError(kExitUsage).
LocalDatum& RequireDatum(const std::string& name);

// The UTF-8 form of a datum's registered name.
std::string DatumName(const LocalDatum& datum);

// The datum's current data file (UTF-8), empty when it reads none.
std::string DatumFile(const LocalDatum& datum);

// Why `path` cannot be read as a data file ("No such file or directory", "a folder, not a
// file"), tried as the library opens its files (without blocking); empty when it can.
std::string FileOpenProblem(const std::string& path);

// Prints "datumshift: <message>" on standard error.
void Complain(const std::string& message);

// When DATUMSHIFT_BASE_DIR is set and not empty but names no folder, or a folder without a
// "datums" folder inside, the sentence that says so (the datums then find no data files); empty
// otherwise.
std::string BaseFolderWarning();

// A file written under a temporary name in the folder of its path and renamed into place only when
// it is complete, so that the path holds either what it held before or the whole new file. The
// finished file has the mode a new file gets under the umask. Interrupted by SIGINT, SIGTERM or
// SIGHUP, the program removes the temporary file before it ends. One at a time per process.
class StagedFile {
public:
    StagedFile() = default;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile() { Discard(); }

    // Creates the temporary file; false with `error` set when it cannot be made (a folder named as
    // the file, a folder that does not exist or cannot be written).
    bool Open(const std::string& path, std::string& error);
    // Where to write; null until Open succeeded.
    std::FILE* File() const { return file_; }
    // Flushes and syncs the file and renames it to the path; false with `error` set (and the
    // temporary file removed) when that fails.
    bool Commit(std::string& error);
    // Removes the temporary file, leaving the path as it was.
    void Discard();

private:
    std::string path_;
    std::string temp_;
    std::FILE* file_ = nullptr;
};

}  // namespace datumshift::cli
