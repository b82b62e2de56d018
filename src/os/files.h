#pragma once

// File-system questions the library asks: does a regular file exist, where is the loaded library.

#include <string>

namespace datumshift {

// The folder the library's data lives below, without a trailing separator. Read at every call:
// - DATUMSHIFT_BASE_DIR when set and not empty, as written;
// - else, when this code runs in a shared object (the plugin), the folder of the library file as
//   the dynamic loader names it (the path the host loaded, symbolic links kept);
// - else, when it runs in a program that holds the library's code itself (the command-line
//   program, the tests), the parent of the folder that really holds the program file: the
//   target of /proc/self/exe (an absolute argv[0] with its links resolved when that cannot be
//   read; empty when neither tells), never the current folder. So build/tools/datumshift shares
//   its base folder with build/libdatumshift.so, and an installed <libdir>/datumshift/datumshift
//   (started through a link in <bindir>) with <libdir>/libdatumshift.so.
// A program or module may define ProcessBaseFolder to decide the base folder itself; it then
// takes the place of the rules above. The Python module does, to fix its folder for the process
// at the first call and to default to the folder recorded when it was built or installed.
std::u16string GetBaseFolder();
std::u16string ProcessBaseFolder() __attribute__((weak, visibility("hidden")));

// True when the path names an existing regular file.
bool FileExists(const std::u16string& path);

// True when both paths name one existing regular file (the same device and inode), whatever the
// spelling or the links on the way.
bool IsSameFile(const std::u16string& a, const std::u16string& b);

}  // namespace datumshift
