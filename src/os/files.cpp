#include "os/files.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "os/strings.h"

namespace datumshift {

namespace {

// The part of `path` before its last separator; "." for a name without one.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The absolute `path` without its last `levels` components; empty for the root folder.
std::string WithoutLastComponents(std::string path, int levels) {
    for (int i = 0; i < levels; ++i) {
        const auto slash = path.find_last_of('/');
        path.resize(slash == std::string::npos ? 0 : slash);
    }
    return path;
}

// True when the object that `map` describes is the main program rather than a shared object.
bool IsMainProgram(const link_map* map) {
    void* self = ::dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
    if (self == nullptr) {
        return false;
    }
    link_map* main = nullptr;
    const bool found = ::dlinfo(self, RTLD_DI_LINKMAP, &main) == 0 && main == map;
    ::dlclose(self);
    return found;
}

// The real path of the running program file, empty when it cannot be told. /proc/self/exe is
// what the kernel started; `loaderName` (the program's argv[0], which any caller may set) is used
// only when that link cannot be read and the name is absolute.
std::string RealProgramPath(const char* loaderName) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) {
        return std::string(buffer, static_cast<std::size_t>(n));
    }
    if (loaderName != nullptr && loaderName[0] == '/' && ::realpath(loaderName, buffer) != nullptr) {
        return buffer;
    }
    return {};
}

}  // namespace

std::u16string GetBaseFolder() {
    if (ProcessBaseFolder != nullptr) {
        return ProcessBaseFolder();
    }
    if (const char* env = std::getenv("DATUMSHIFT_BASE_DIR"); env != nullptr && *env != '\0') {
        return WidenUtf8(env);
    }
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(reinterpret_cast<const void*>(&GetBaseFolder), &info, reinterpret_cast<void**>(&map),
                  RTLD_DL_LINKMAP) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    if (map != nullptr && IsMainProgram(map)) {
        // <base>/<folder>/<program>: the parent of the program's folder; none when the program
        // file cannot be told.
        const std::string program = RealProgramPath(info.dli_fname);
        return program.empty() ? std::u16string() : WidenUtf8(WithoutLastComponents(program, 2));
    }
    return WidenUtf8(FolderOf(info.dli_fname));
}

namespace {

// The status of the regular file at `path`; false when there is none.
bool StatRegularFile(const std::u16string& path, struct stat& st) {
    std::string narrow;
    if (!NarrowUtf8(path, narrow) || narrow.empty()) {
        return false;
    }
    return ::stat(narrow.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FileIdentity IdentityFromStat(const struct stat& st) {
    FileIdentity id;
    if (!S_ISREG(st.st_mode)) {
        return id;
    }
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

}  // namespace

FileIdentity IdentityOfFile(const std::u16string& path) {
    struct stat st {};
    return StatRegularFile(path, st) ? IdentityFromStat(st) : FileIdentity{};
}

FileIdentity IdentityOfOpenFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? IdentityFromStat(st) : FileIdentity{};
}

bool FileExists(const std::u16string& path) {
    struct stat st {};
    return StatRegularFile(path, st);
}

bool IsSameFile(const std::u16string& a, const std::u16string& b) {
    struct stat sa {};
    struct stat sb {};
    return StatRegularFile(a, sa) && StatRegularFile(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace datumshift
