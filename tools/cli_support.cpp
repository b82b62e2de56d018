#include "cli_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <CLI/CLI.hpp>

#include "core/datum_registry.h"
#include "datumshift/batch.hpp"
#include "core/local_datum.h"
#include "name_suggestions.h"
#include "os/strings.h"

namespace datumshift::cli {

std::string StatusText(DatumStatus status) { return StatusLabel(status); }

LocalDatum& RequireDatum(const std::string& name) {
    LocalDatum* datum = GetRegistry().FindByName(WidenUtf8(name));
    if (datum == nullptr) {
        Complain("unknown datum \"" + name + "\"" + DidYouMean(ClosestRegisteredNames(name)) +
                 "; run 'datumshift list' to see the registered datums");
        throw CLI::RuntimeError(kExitUsage);
    }
    return *datum;
}

std::string DatumName(const LocalDatum& datum) { return ToUtf8(datum.Name()); }

std::string DatumFile(const LocalDatum& datum) { return ToUtf8(datum.GetDataFile()); }

std::string FileOpenProblem(const std::string& path) {
    if (path.empty()) {
        return "an empty path names no file";
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    const int error = errno;
    ::close(fd);
    if (!stated) {
        return std::strerror(error);
    }
    if (S_ISDIR(st.st_mode)) {
        return "a folder, not a file";
    }
    if (!S_ISREG(st.st_mode)) {
        return "not a regular file";
    }
    return {};
}

void Complain(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "datumshift: %s\n", message.c_str());
}

std::string BaseFolderWarning() {
    const char* env = std::getenv("DATUMSHIFT_BASE_DIR");
    if (env == nullptr || *env == '\0') {
        return {};
    }
    const std::filesystem::path base(env);
    std::error_code ec;
    const char* problem = nullptr;
    if (!std::filesystem::exists(base, ec)) {
        problem = "which does not exist";
    } else if (!std::filesystem::is_directory(base, ec)) {
        problem = "which is not a folder";
    } else if (!std::filesystem::is_directory(base / "datums", ec)) {
        problem = "which has no \"datums\" folder";
    } else {
        return {};
    }
    std::string text = "DATUMSHIFT_BASE_DIR names \"";
    text += env;
    text += "\", ";
    text += problem;
    text += ": the datums that read data files find none";
    return text;
}

}  // namespace datumshift::cli
