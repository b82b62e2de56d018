// The plugin's start-up, once: dlopen, the first TransformDatum call, dlclose, each timed.
// Run by bench/startup_every_grid.sh, which gives it a data folder with every grid it can make
// (DATUMSHIFT_BASE_DIR) and also runs it under callgrind, whose instruction counts of
// LoadAndTransformOnce are what the script reports.
//
//   startup_probe PLUGIN [ROUNDS]
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "datumshift/datumshift.h"

namespace {

// dlopen to the result of the first call; false when the plugin cannot be loaded or the call fails.
[[gnu::noinline]] bool LoadAndTransformOnce(const char* plugin, void*& handle) {
    handle = ::dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return false;
    }
    const auto transform = reinterpret_cast<decltype(&TransformDatum)>(::dlsym(handle, "TransformDatum"));
    double x = 3904046.178, y = 368161.317, z = 5013449.058;
    return transform != nullptr && transform("Amersfoort2008", 0, &x, &y, &z, nullptr, nullptr) == 1;
}

[[gnu::noinline]] void Unload(void* handle) { ::dlclose(handle); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PLUGIN [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    double best = 1e300;
    double total = 0.0;
    for (int i = 0; i < rounds; ++i) {
        void* handle = nullptr;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = LoadAndTransformOnce(argv[1], handle);
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            std::fprintf(stderr, "cannot load %s or transform with it: %s\n", argv[1],
                         handle == nullptr ? ::dlerror() : "TransformDatum failed");
            return 1;
        }
        Unload(handle);
        best = us < best ? us : best;
        total += us;
    }
    std::printf("dlopen to first call: best %.1f us, mean %.1f us over %d rounds\n", best, total / rounds, rounds);
    return 0;
}
