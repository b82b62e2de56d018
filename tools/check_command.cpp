// datumshift check [BASE]: the whole catalogue, datum by datum: the file it looks for, whether it
// is there, the status it loads with and why, and what to do about it.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "commands.h"
#include "core/datum_registry.h"
#include "core/local_datum.h"
#include "datums/ntv2/configurable_ntv2_datum.h"
#include "formats/nadcon/nadcon_area.h"
#include "os/data_folder.h"
#include "os/files.h"
#include "os/strings.h"

namespace datumshift::cli {
namespace {

// Where Debian's proj-data package puts the published grids.
constexpr const char* kProjData = "/usr/share/proj";

// Empty `datums` means the whole catalogue. `base` has a meaning only when BASE was on the command
// line, which Run learns from a separate flag and not from this text.
struct CheckOptions {
    std::string base;
    std::vector<std::string> datums;
    bool json = false;
};

// One line of the file list, with the path in UTF-8. For the NADCON datums with no file present,
// the path is a pattern to show and names no real file.
struct FileState {
    std::string path;
    bool present = false;
};

struct DatumCheck {
    std::string name;
    bool needsFile = false;
    std::vector<FileState> files;
    DatumStatus status = DATUM_OK;
    std::string reason;
    bool usable = true;
    bool sample = false;  // the file is a synthetic sample: usable, but made-up numbers
    std::string hint;  // what to do; empty when nothing is needed
};

// Quotes a path for pasting into a POSIX shell. Inside single quotes nothing can be escaped, so a
// quote in the path closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string Quoted(const std::string& path) {
    std::string q = "'";
    for (const char c : path) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// Whether `path` ends in `suffix`, ASCII letters in any case.
bool EndsWith(const std::string& path, std::string_view suffix) {
    if (path.size() <= suffix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = path[path.size() - suffix.size() + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != suffix[i]) {
            return false;
        }
    }
    return true;
}

// An offset-grid file by its name: NTv2 (.gsb) or GeoTIFF (.tif, .tiff); the datums tell the two
// apart by content, whatever the name.
bool IsOffsetGridName(const std::string& path) {
    return EndsWith(path, ".gsb") || EndsWith(path, ".tif") || EndsWith(path, ".tiff");
}

// "proj-data's FILE (present|not installed)" and the path of the file.
std::string ProjFile(const std::string& file, std::string& path) {
    // The path is set even when the file is not installed, because the caller prints it in the
    // command to run once the package is there.
    path = std::string(kProjData) + "/" + file;
    std::string text = "proj-data's ";
    text += file;
    text += FileExists(WidenUtf8(path)) ? "" : " (not installed here: apt-get install proj-data)";
    return text;
}

// What to do for a datum whose file is missing or refused: the public file that serves it, or
// how to build one. `target` is the file the datum looks for. Every command given works as
// written once GRID.gsb names an NTv2 grid whose target system is ETRS89 (proj-data's
// BETA2007.gsb, for one): the tests follow each of them.
std::string Hint(const std::string& name, const std::string& target) {
    const std::string to = Quoted(target);
    const std::string folder = ToUtf8(GetDataFolder());
    std::string path;
    if (name == "DHDN90") {
        const std::string text = ProjFile("BETA2007.gsb", path);
        return text + ": cp " + path + " " + to;
    }
    if (name == "NZGD49") {
        // NZGD49 to NZGD2000 names no ETRS89: NZGD2000, its target, is the global frame.
        const std::string text = ProjFile("nzgd2kgrid0005.gsb", path);
        return text + " converted: datumshift grid convert " + path + " " + to + " --to nzgd49 --global target";
    }
    if (name == "NAD27(CSRS)" || name == "NAD83(CSRS)" || name == "ATS77(CSRS)" || name == "NTV2_USER") {
        return "any NTv2 file that names ETRS89 as one of its systems (the host may also name one per call, and "
               "transform --local-system chooses the side of one naming neither): cp GRID.gsb " + to;
    }
    if (name == "NAD27" || name == "AK27" || name == "PRVI27") {
        const std::string conus = Quoted(target + "/conus");
        return "the NGS NADCON pairs <area>.las/.los (not in proj-data) in " + to +
               ", or an NTv2 grid whose target system is global, converted: mkdir -p " + to +
               " && datumshift grid convert GRID.gsb " + conus + " --to nadcon";
    }
    if (name == "SA_S4283") {
        return "any NTv2 file for the area (cp GRID.gsb " + Quoted(folder + "/SA_S4283.gsb") +
               "), or one converted to its container: datumshift grid convert GRID.gsb " +
               Quoted(folder + "/SA_S4283.dff") + " --to container-ntv2";
    }
    struct Family {
        const char* name;
        const char* family;
    };
    constexpr Family kContainers[] = {
        {"Germany MV S42_83 (3)", "grid-correction"}, {"Germany MV RD_83", "grid-correction"},
        {"PL_ETRF2000", "pl-etrf2000"},               {"RDNAP2018", "rdnap2018"},
        {"RDCON2018", "rdnap2018"},                   {"TH_PD83", "container-ntv2"},
    };
    for (const Family& f : kContainers) {
        if (name == f.name) {
            return std::string("no public grid known; build one with dff pack, or convert an NTv2 grid: datumshift "
                               "grid convert GRID.gsb ") +
                   to + " --to " + f.family;
        }
    }
    if (IsOffsetGridName(target)) {
        return "no public grid known here; copy the publisher's NTv2 file: cp GRID.gsb " + to +
               "; a GeoTIFF offset grid (.tif) serves under that name as well";
    }
    return "no public grid known; build one with dff pack MANIFEST.json " + to +
           " (the Formats section of docs/formats.md, in share/doc/datumshift/ under the install prefix, "
           "lists the keys each family reads)";
}

DatumCheck Check(LocalDatum& datum) {
    DatumCheck c;
    c.name = DatumName(datum);
    c.status = datum.GetStatus();
    c.reason = datum.StatusText();
    const std::string file = DatumFile(datum);
    c.needsFile = !file.empty();
    if (!c.needsFile) {
        return c;
    }
    const std::string nadconFolder = ToUtf8(GetDataFolder()) + "/NADCONdata";
    if (file == nadconFolder) {
        // The NADCON datums read the pairs of seven areas; each present file is listed.
        for (const NadconAreaName& area : kNadconAreaNames) {
            for (const char* extension : {".las", ".los"}) {
                const std::string path = nadconFolder + "/" + ToUtf8(area.fileBaseName) + extension;
                if (FileExists(WidenUtf8(path))) {
                    c.files.push_back({path, true});
                }
            }
        }
        if (c.files.empty()) {
            c.files.push_back({nadconFolder + "/<area>.las and .los", false});
        }
    } else {
        c.files.push_back({file, FileExists(WidenUtf8(file))});
    }
    // A GeoTIFF grid put beside a missing NAME.gsb under its own extension: listed, since the
    // datum reads the .gsb name only (by content, so the GeoTIFF serves under it).
    std::string geoTiff;
    if (!c.files.front().present && EndsWith(file, ".gsb")) {
        for (const char* extension : {".tif", ".tiff", ".TIF", ".TIFF"}) {
            const std::string candidate = file.substr(0, file.size() - 4) + extension;
            if (FileExists(WidenUtf8(candidate))) {
                geoTiff = candidate;
                c.files.push_back({candidate, true});
                break;
            }
        }
    }
    // A grid that loads without a global frame transforms nothing.
    std::u16string source, target, local;
    const bool noGlobalFrame =
        c.status == DATUM_W_NO_GLOBAL_FRAME && datum.GetNames(source, target, local) && local.empty();
    // A configurable or user table's grid naming no global frame has its sides only by the
    // library's rule, which reverses many grids: transform refuses it without --local-system.
    const auto* table = dynamic_cast<const ConfigurableNtv2Datum*>(&datum);
    const bool guessed = table != nullptr && c.status == DATUM_W_NO_GLOBAL_FRAME && !table->SidesChosen();
    c.usable = IsUsableStatus(c.status) && !noGlobalFrame && !guessed;
    c.sample = datum.Describe().sample;
    if (c.usable && c.sample) {
        c.hint = "the file is a SYNTHETIC SAMPLE (made-up numbers, not real data); " + Hint(c.name, file);
    }
    if (!c.usable) {
        c.hint = Hint(c.name, file);
        if (guessed) {
            c.hint = "the grid leads from \"" + ToUtf8(source) + "\" to \"" + ToUtf8(target) +
                     "\" and names neither ETRS89, so its sides are only guessed: choose the local system with transform "
                     "--local-system (SetDatumSourceName for a host), or replace it with " + c.hint;
        } else if (!geoTiff.empty()) {
            c.hint = "the datum reads " + file + ", not " + geoTiff +
                     " (a GeoTIFF offset grid is read under the .gsb name, told apart by its content): cp " +
                     Quoted(geoTiff) + " " + Quoted(file) + "; else " + c.hint;
        } else if (c.files.front().present) {
            c.hint = "the file is there but refused (see the reason); replace it with " + c.hint;
        }
    }
    return c;
}

// Either the process image is replaced or an exception is thrown, so nothing after a call to this
// function runs.
[[noreturn]] void RunAgainWithBase(const CheckOptions& o) {
    std::error_code ec;
    // The error_code forms turn a path that cannot be resolved or examined into the message below
    // instead of a filesystem exception. The absolute form keeps the variable's meaning
    // independent of the working folder.
    const std::filesystem::path base = std::filesystem::absolute(o.base, ec);
    if (ec || !std::filesystem::is_directory(base, ec)) {
        Complain("check: " + o.base + " is not a folder");
        throw CLI::RuntimeError(kExitFailure);
    }
    // The datums loaded their files when the program started: a new program loads them from BASE.
    ::setenv("DATUMSHIFT_BASE_DIR", base.c_str(), 1);
    // BASE is left out of the new arguments on purpose: the new program gets it from the
    // environment, sees no BASE and does the check. Passing it on would start the program again
    // without end.
    std::vector<std::string> args{"datumshift", "check"};
    for (const std::string& d : o.datums) {
        args.insert(args.end(), {"--datum", d});
    }
    if (o.json) {
        args.emplace_back("--json");
    }
    // These pointers lead into the strings of `args`, so `args` must not change from here on.
    // execv needs the null pointer at the end to know where the list stops.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // Text still in the stdio buffer would be lost when execv replaces the process.
    std::fflush(stdout);
    ::execv("/proc/self/exe", argv.data());
    // execv returns only when it failed, so reaching this line is itself the error.
    Complain(std::string("check: cannot start the program again for ") + base.string() + ": " + std::strerror(errno));
    throw CLI::RuntimeError(kExitFailure);
}

// Where the base folder came from, in words, for the report's first lines.
std::string BaseFolderSource() {
    const char* env = std::getenv("DATUMSHIFT_BASE_DIR");
    return env != nullptr && *env != '\0' ? "from DATUMSHIFT_BASE_DIR"
                                           : "the program's own, which it shares with the plugin beside it";
}

// Whether the data folder is there: a sentence for the report.
std::string DataFolderState() {
    std::error_code ec;
    const std::filesystem::path folder(ToUtf8(GetDataFolder()));
    if (!std::filesystem::exists(folder, ec)) {
        return "missing";
    }
    if (!std::filesystem::is_directory(folder, ec)) {
        return "not a folder";
    }
    return "present";
}

void PrintText(const std::vector<DatumCheck>& checks) {
    std::printf("Base folder: %s (%s)\n", ToUtf8(GetBaseFolder()).c_str(), BaseFolderSource().c_str());
    std::printf("Data folder: %s (%s; the datums below read their files there)\n", ToUtf8(GetDataFolder()).c_str(),
                DataFolderState().c_str());
    std::size_t needing = 0;
    std::size_t usable = 0;
    for (const DatumCheck& c : checks) {
        std::printf("\n%s\n", c.name.c_str());
        if (!c.needsFile) {
            std::printf("  needs no file (closed form); status %s\n", StatusText(c.status).c_str());
            continue;
        }
        ++needing;
        usable += c.usable ? 1 : 0;
        for (const FileState& f : c.files) {
            std::printf("  file    %s (%s)\n", f.path.c_str(), f.present ? "present" : "missing");
        }
        std::printf("  status  %s%s\n", StatusText(c.status).c_str(),
                    c.usable ? (c.sample ? " (usable, but a SYNTHETIC SAMPLE)" : " (usable)") : " (not usable)");
        if (!c.reason.empty()) {
            std::printf("  why     %s\n", c.reason.c_str());
        }
        if (!c.hint.empty()) {
            std::printf("  do      %s\n", c.hint.c_str());
        }
    }
    std::printf("\n%zu datum%s checked: %zu need%s no file; %zu of %zu that need one %s a usable file\n",
                checks.size(), checks.size() == 1 ? "" : "s", checks.size() - needing,
                checks.size() - needing == 1 ? "s" : "", usable, needing, usable == 1 ? "has" : "have");
}

void PrintJson(const std::vector<DatumCheck>& checks, bool ok) {
    using Json = nlohmann::ordered_json;
    Json out;
    out["base"] = ToUtf8(GetBaseFolder());
    out["base_source"] = std::getenv("DATUMSHIFT_BASE_DIR") != nullptr && *std::getenv("DATUMSHIFT_BASE_DIR") != '\0'
                             ? "DATUMSHIFT_BASE_DIR"
                             : "program";
    out["data_folder"] = ToUtf8(GetDataFolder());
    out["data_folder_state"] = DataFolderState();
    out["ok"] = ok;
    out["datums"] = Json::array();
    for (const DatumCheck& c : checks) {
        Json d;
        d["name"] = c.name;
        d["needs_file"] = c.needsFile;
        d["files"] = Json::array();
        for (const FileState& f : c.files) {
            d["files"].push_back({{"path", f.path}, {"present", f.present}});
        }
        d["status"] = StatusText(c.status);
        d["status_code"] = c.status;
        d["usable"] = c.usable;
        d["sample"] = c.sample;
        d["reason"] = c.reason.empty() ? Json() : Json(c.reason);
        d["hint"] = c.hint.empty() ? Json() : Json(c.hint);
        out["datums"].push_back(std::move(d));
    }
    std::puts(out.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
}

void Run(const CheckOptions& o, bool baseGiven) {
    if (baseGiven) {
        RunAgainWithBase(o);
    }
    // All results are collected before anything is printed. An unknown name makes RequireDatum
    // throw from the loop below, so the user sees that error and no half report.
    std::vector<DatumCheck> checks;
    if (o.datums.empty()) {
        GetRegistry().ForEach([&checks](const std::u16string&, LocalDatum& datum) { checks.push_back(Check(datum)); });
    } else {
        for (const std::string& name : o.datums) {
            // The order given on the command line is kept, and a name given twice is checked and
            // listed twice.
            checks.push_back(Check(RequireDatum(name)));
        }
    }
    bool ok = true;
    for (const DatumCheck& c : checks) {
        ok = ok && (!c.needsFile || c.usable);
    }
    if (o.json) {
        PrintJson(checks, ok);
    } else {
        PrintText(checks);
    }
    // Thrown after printing, so a failed check still gives its full report along with exit status
    // 1.
    if (!ok) {
        throw CLI::RuntimeError(kExitFailure);
    }
}

}  // namespace

void AddCheckCommand(CLI::App& app) {
    auto options = std::make_shared<CheckOptions>();
    CLI::App* sub = app.add_subcommand(
        "check",
        "Check the whole catalogue, datum by datum: the data file it looks for, whether it is there,\n"
        "the status it loads with and why, and what to do (which public file serves it, or which\n"
        "conversion builds it). Exit status 0 when every datum that needs a file has a usable one,\n"
        "1 otherwise.\n"
        "The datums load their files when the program starts, from DATUMSHIFT_BASE_DIR (or the\n"
        "program's folder). Given BASE, the program starts itself again with DATUMSHIFT_BASE_DIR set\n"
        "to BASE, so that every datum loads from there exactly as a host would see it.");
    CLI::Option* base = sub->add_option("BASE", options->base, "base folder to check (its data files are in BASE/datums)");
    sub->add_option("--datum", options->datums, "check only this datum (repeatable), in any letter case");
    sub->add_flag("--json", options->json, "write the result as a JSON object");
    sub->footer(kCheckExitHelp);
    sub->callback([options, base] { Run(*options, base->count() > 0); });
}

}  // namespace datumshift::cli
