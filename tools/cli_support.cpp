/*
 * Gives the command-line tools their shared helpers: datum lookup, messages on stderr, checks of
 * input paths and of the base folder, and output files that appear under their final name only
 * once complete. An output file is opened under a temporary name beside its target, written
 * through the stream, then either committed by a rename or discarded. Open also records the
 * temporary name in file-wide state, from which a signal handler removes the file if the program
 * is interrupted. That state holds one path, so it covers one staged file at a time.
 */
#include "cli_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "core/datum_registry.h"
#include "datumshift/batch.hpp"
#include "core/local_datum.h"
#include "name_suggestions.h"
#include "os/strings.h"

namespace datumshift::cli {

std::string StatusText(DatumStatus status) { return StatusLabel(status); }

// An unknown name ends the command by exception with the usage exit status, so callers need no
// null check.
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
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the type check below
    // then reports it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    // Saved before close, which may overwrite errno.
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
    // Flushing first keeps earlier output ahead of the message when both streams go to the same
    // place.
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
    // The error_code overloads return false instead of throwing, so a path that cannot be examined
    // is reported as a problem too.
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

namespace {

// The staged file to remove when a signal ends the program: a fixed buffer, read by the handler.
char stagedPath[4096];
volatile std::sig_atomic_t stagedArmed = 0;

// Runs in signal context, hence the fixed buffer and the bare unlink. Restoring the default action
// and raising again lets the process end by the signal itself, which its parent can see.
extern "C" void RemoveStagedAndRaise(int signal) {
    if (stagedArmed != 0) {
        ::unlink(stagedPath);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

bool StagedFile::Open(const std::string& path, std::string& error) {
    struct stat st {};
    // Caught here because the temporary file could be created beside a folder, and only the final
    // rename would fail.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = path + " is a folder: name the file to write";
        return false;
    }
    std::string temp = path + ".tmp-XXXXXX";
    // The suffix adds 11 characters, so a path of 4084 gives 4095 and just fits with its
    // terminator.
    if (temp.size() >= sizeof stagedPath) {
        error = "the path " + path + " is too long";
        return false;
    }
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = "cannot create a file next to " + path + ": " + std::strerror(errno);
        return false;
    }
    temp.assign(name.data());
    // The path must be complete before the flag is set, or the handler could unlink a half-copied
    // name.
    std::memcpy(stagedPath, temp.c_str(), temp.size() + 1);
    stagedArmed = 1;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, RemoveStagedAndRaise);
    }
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        stagedArmed = 0;
        return false;
    }
    path_ = path;
    temp_ = std::move(temp);
    return true;
}

bool StagedFile::Commit(std::string& error) {
    if (file_ == nullptr) {
        error = "no file to write";
        return false;
    }
    // mkstemp makes the file private; give it the mode a newly created file would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const int fd = ::fileno(file_);
    // The chain stops at the first failure, so errno still belongs to that step. With a umask of
    // 022 the mode becomes 0644. The sync comes before the rename, so the final name does not
    // point to data still unwritten.
    const bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0 && ::fchmod(fd, 0666 & ~mask) == 0 &&
                         ::fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = std::fclose(file_) == 0;
    // fclose releases the stream even when it fails; clearing the pointer stops Discard from
    // closing it twice.
    file_ = nullptr;
    if (!written || !closed) {
        error = "cannot write " + temp_ + ": " + std::strerror(written ? errno : writeError);
        Discard();
        return false;
    }
    // Both names share a folder, so the rename replaces an existing target in one step; until then
    // the old file stays intact.
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        error = "cannot rename " + temp_ + " to " + path_ + ": " + std::strerror(errno);
        Discard();
        return false;
    }
    stagedArmed = 0;
    temp_.clear();
    return true;
}

// May be called repeatedly: each part is released only if still held, and after a commit nothing
// is left to remove.
void StagedFile::Discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    stagedArmed = 0;
}

}  // namespace datumshift::cli
