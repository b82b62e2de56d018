#pragma once

// Files for the fuzz targets: a temporary base folder that DATUMSHIFT_BASE_DIR points at, removed
// at exit, and a writer that replaces a file with a new one.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace datumshift::fuzz {

// Creates a temporary base folder with a "datums" data folder below it, points
// DATUMSHIFT_BASE_DIR at it and removes it at exit. Returns the data folder with a trailing "/".
inline std::string MakeFuzzDataFolder(const char* tag) {
    std::string pattern = std::string("/tmp/datumshift-fuzz-") + tag + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    ::setenv("DATUMSHIFT_BASE_DIR", pattern.c_str(), 1);
    const std::string datums = pattern + "/datums";
    std::error_code ec;
    if (!std::filesystem::create_directory(datums, ec)) {
        std::abort();
    }
    std::atexit([] {
        std::error_code ignored;
        if (const char* dir = std::getenv("DATUMSHIFT_BASE_DIR")) {
            std::filesystem::remove_all(dir, ignored);
        }
    });
    return datums + "/";
}

// Replaces the file (a new inode, so that no mapping of the old one is truncated).
inline void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    ::unlink(path.c_str());
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0) {
            std::fwrite(data, 1, size, f);
        }
        std::fclose(f);
    }
}

}  // namespace datumshift::fuzz
