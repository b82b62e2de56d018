#pragma once

// What the seed writers share: their command line and writing one seed input.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace datumshift::fuzz {

// Writes `prefix` then `bytes` as one file; false when it cannot be written.
inline bool WriteSeed(const std::filesystem::path& path, std::string_view prefix,
                      const std::vector<unsigned char>& bytes = {}) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The main program of a seed writer: `write` fills the folder named by the only argument (created
// when missing). 0 when it did, 1 when a seed could not be written, 2 for a wrong command line.
inline int RunSeedWriter(int argc, char** argv, bool (*write)(const std::filesystem::path& folder)) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argc > 0 ? argv[0] : "seeds");
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot make %s: %s\n", argv[0], argv[1], ec.message().c_str());
        return 2;
    }
    return write(argv[1]) ? 0 : 1;
}

}  // namespace datumshift::fuzz
