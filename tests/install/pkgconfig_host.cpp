// A host that finds the installed plugin through pkg-config and loads it with dlopen, as hosts
// usually do. It is compiled with `pkg-config --cflags --libs datumshift` after -Wl,--as-needed
// and DATUMSHIFT_PLUGIN_FILE from `pkg-config --variable=plugin datumshift`; it names no symbol
// of the library, so the link records no dependency on it and only dlopen loads it. Prints, one
// "key value" line each, what the package test checks.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "datumshift/datumshift.h"
#include "datumshift/version.h"

namespace {

template <typename Function>
Function Resolve(void* library, const char* name) {
    return reinterpret_cast<Function>(::dlsym(library, name));
}

}  // namespace

int main() {
    if (::dlopen(DATUMSHIFT_PLUGIN_FILE, RTLD_NOW | RTLD_NOLOAD) != nullptr) {
        std::fprintf(stderr, "pkgconfig_host: the plugin was loaded before dlopen\n");
        return 1;
    }
    void* library = ::dlopen(DATUMSHIFT_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "pkgconfig_host: %s\n", ::dlerror());
        return 1;
    }
    const auto transform = Resolve<decltype(&TransformDatum)>(library, "TransformDatum");
    const auto getDatumFile = Resolve<decltype(&GetDatumFile)>(library, "GetDatumFile");
    if (transform == nullptr || getDatumFile == nullptr) {
        std::fprintf(stderr, "pkgconfig_host: missing exports\n");
        return 1;
    }
    double x = 3904046.178, y = 368161.317, z = 5013449.058;  // global X, Y, Z (m)
    std::int32_t reserved = -1;
    if (transform("Amersfoort2008", datumshift_api::GlobalToLocalCartesian, &x, &y, &z, nullptr, &reserved) !=
            1 ||
        reserved != 0) {
        std::fprintf(stderr, "pkgconfig_host: TransformDatum failed\n");
        return 1;
    }
    std::string file;
    getDatumFile("EGSA87", file);
    Dl_info info{};
    ::dladdr(reinterpret_cast<void*>(transform), &info);

    std::printf("header_version %s\n", DATUMSHIFT_VERSION_STRING);
    std::printf("point %.17g %.17g %.17g\n", x, y, z);
    std::printf("datum_file %s\n", file.c_str());
    std::printf("plugin_loaded %s\n", info.dli_fname != nullptr ? info.dli_fname : "");
    return ::dlclose(library) == 0 ? 0 : 1;
}
