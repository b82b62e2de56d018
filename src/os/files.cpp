#include "os/files.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>

#include "os/strings.h"

namespace datumshift {

std::u16string GetBaseFolder() {
    if (const char* env = std::getenv("DATUMSHIFT_BASE_DIR"); env != nullptr && *env != '\0') {
        return WidenUtf8(env);
    }
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&GetBaseFolder), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    std::string path(info.dli_fname);
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return u".";
    }
    path.resize(slash);
    return WidenUtf8(path);
}

bool FileExists(const std::u16string& path) {
    std::string narrow;
    if (!NarrowUtf8(path, narrow) || narrow.empty()) {
        return false;
    }
    struct stat st {};
    return ::stat(narrow.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace datumshift
