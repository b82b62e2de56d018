#pragma once

// File-system questions the library asks: does a regular file exist, where is the loaded library.

#include <string>

namespace datumshift {

// The folder the library's data lives below: DATUMSHIFT_BASE_DIR when set and not empty, else the
// folder holding the loaded library file, without a trailing separator. Read at every call.
std::u16string GetBaseFolder();

// True when the path names an existing regular file.
bool FileExists(const std::u16string& path);

}  // namespace datumshift
