#pragma once

// Writing seed inputs: the seed writers' one shared helper.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string_view>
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

}  // namespace datumshift::fuzz
