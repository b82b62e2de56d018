// A host linked with the installed plugin through find_package(datumshift): it calls the exported
// functions directly and prints, one "key value" line each, what the package test checks.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "datumshift/datumshift.h"
#include "datumshift/version.h"

int main() {
    double x = 3904046.178, y = 368161.317, z = 5013449.058;  // global X, Y, Z (m)
    std::int32_t reserved = -1;
    if (TransformDatum("Amersfoort2008", datumshift_api::GlobalToLocalCartesian, &x, &y, &z, nullptr,
                       &reserved) != 1 ||
        reserved != 0) {
        std::fprintf(stderr, "cmake_host: TransformDatum failed\n");
        return 1;
    }
    std::string file;
    GetDatumFile("EGSA87", file);
    // The library file that the loader found for the link.
    Dl_info info{};
    if (::dladdr(::dlsym(RTLD_DEFAULT, "TransformDatum"), &info) == 0 || info.dli_fname == nullptr) {
        std::fprintf(stderr, "cmake_host: the plugin is not loaded\n");
        return 1;
    }

    std::printf("header_version %s\n", DATUMSHIFT_VERSION_STRING);
    std::printf("header_version_numbers %d.%d.%d\n", DATUMSHIFT_VERSION_MAJOR, DATUMSHIFT_VERSION_MINOR,
                DATUMSHIFT_VERSION_PATCH);
    std::printf("package_version %s\n", DATUMSHIFT_PACKAGE_VERSION);
    std::printf("point %.17g %.17g %.17g\n", x, y, z);
    std::printf("datum_file %s\n", file.c_str());
    std::printf("plugin_loaded %s\n", info.dli_fname);
    std::printf("plugin_variable %s\n", DATUMSHIFT_PLUGIN_FILE);
    std::printf("plugin_dir_variable %s\n", DATUMSHIFT_PLUGIN_FOLDER);
    return 0;
}
