#pragma once

// A whole file mapped read-only into memory, the way every data file of the library is read.

#include <cstddef>
#include <string>

#include "os/files.h"

namespace datumshift {

// A file mapped read-only as one contiguous block. A file that cannot be opened or mapped, or that
// is not a regular file (a folder, a FIFO, a device: never waited on), gives an
// object that is not open; a zero-length file is open with length 0 and a null data pointer.
// It may also stand for a block already in memory (tests and fuzzing read grids so), which it
// neither copies nor releases.
class MappedFile {
public:
    MappedFile() = default;
    explicit MappedFile(const std::u16string& path);
    // An open object over `length` bytes at `data`, which the caller keeps alive and unchanged
    // while this object (or one moved from it) is used.
    MappedFile(const unsigned char* data, std::size_t length) : data_(data), length_(length), open_(true) {}
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;

    bool IsOpen() const { return open_; }
    // Why a file did not open, for people ("no such file or directory", "not a regular file");
    // empty when it opened or when there is nothing more to say (an empty path).
    const std::string& Problem() const { return problem_; }
    const unsigned char* Data() const { return data_; }
    std::size_t Length() const { return length_; }
    // The identity of the file as it was opened (the default identity when it did not open):
    // compared with the file at the path now, it tells whether the path names another file since.
    const FileIdentity& Identity() const { return identity_; }
    void Close();

private:
    const unsigned char* data_ = nullptr;
    std::size_t length_ = 0;
    bool open_ = false;
    FileIdentity identity_;
    bool mapped_ = false;  // data_ is a mapping of ours, unmapped on Close
    std::string problem_;
};

}  // namespace datumshift
