#include "os/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "os/strings.h"

namespace datumshift {
namespace {

// The system's text for an error number, starting in lower case ("no such file or directory").
std::string ErrorText(int error) {
    char buffer[256] = {};
    // The GNU strerror_r returns the text, which need not be in the buffer.
    std::string text = ::strerror_r(error, buffer, sizeof buffer);
    if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

}  // namespace

MappedFile::MappedFile(const std::u16string& path) {
    std::string narrow;
    if (!NarrowUtf8(path, narrow) || narrow.find('\0') != std::string::npos) {
        problem_ = "the path is not valid text for a file name";
        return;
    }
    if (narrow.empty()) {
        return;
    }
    // Opened without blocking and tested on the descriptor itself: a FIFO or a device at a data
    // file's path would otherwise hold the open (or the first read) until something writes to it.
    // Only a regular file is read; anything else is treated as missing.
    const int fd = ::open(narrow.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem_ = ErrorText(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        problem_ = ErrorText(errno);
        ::close(fd);
        return;
    }
    if (!S_ISREG(st.st_mode) || st.st_size < 0) {
        problem_ = S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file";
        ::close(fd);
        return;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ((flags & O_NONBLOCK) != 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        problem_ = ErrorText(errno);
        ::close(fd);
        return;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) {
        identity_ = IdentityOfOpenFile(fd);
        ::close(fd);
        open_ = true;
        return;
    }
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
        problem_ = "cannot be mapped into memory: " + ErrorText(errno);
        ::close(fd);
        return;
    }
    identity_ = IdentityOfOpenFile(fd);
    ::close(fd);
    data_ = static_cast<const unsigned char*>(p);
    length_ = size;
    open_ = true;
    mapped_ = true;
}

MappedFile::~MappedFile() { Close(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      open_(std::exchange(other.open_, false)),
      identity_(std::exchange(other.identity_, FileIdentity{})),
      mapped_(std::exchange(other.mapped_, false)),
      problem_(std::move(other.problem_)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        Close();
        data_ = std::exchange(other.data_, nullptr);
        length_ = std::exchange(other.length_, 0);
        open_ = std::exchange(other.open_, false);
        identity_ = std::exchange(other.identity_, FileIdentity{});
        mapped_ = std::exchange(other.mapped_, false);
        problem_ = std::move(other.problem_);
    }
    return *this;
}

void MappedFile::Close() {
    if (mapped_) {
        ::munmap(const_cast<unsigned char*>(data_), length_);
    }
    data_ = nullptr;
    length_ = 0;
    open_ = false;
    identity_ = FileIdentity{};
    mapped_ = false;
}

}  // namespace datumshift
