#pragma once

// File-system questions the library asks: does a regular file exist, where is the loaded library.

#include <cstdint>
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

// What tells one version of a file from another: device and inode (a file renamed into place has
// another inode), size and modification time in nanoseconds (a file rewritten in place). The
// default value stands for no regular file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;
    std::int64_t modifiedNs = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `path`, or the default identity when there is none.
FileIdentity IdentityOfFile(const std::u16string& path);
// The identity of the regular file open as descriptor `fd`, or the default identity.
FileIdentity IdentityOfOpenFile(int fd);

}  // namespace datumshift
