#pragma once

// Reading `.dff` grid-definition containers (docs/dff-format.md): a file checked whole when it is
// opened, then read through section views with typed, bounds-checked reads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/datum_status.h"
#include "os/byte_reader.h"
#include "os/mapped_file.h"
#include "os/strings.h"  // IsValidUtf8: what names in a container must be

namespace datumshift {

// The type codes a key can carry. Other codes are kept as stored and read by no typed read.
enum ValueType : std::uint8_t {
    kValueNone = 0,
    kValueFlag = 1,      // also taken by every typed read whose element size matches
    kValueSigned = 2,
    kValueUnsigned = 3,
    kValueFloat = 4,     // IEEE, 4 or 8 bytes
    kValueString = 5,    // UTF-16, zero-terminated
};

// The fixed sizes of the `.dff` layout (version 1).
inline constexpr std::size_t kContainerHeaderSize = 32;
inline constexpr std::size_t kContainerSectionEntrySize = 24;
inline constexpr std::size_t kContainerKeyEntrySize = 40;
inline constexpr std::uint32_t kContainerVersion = 1;
inline constexpr unsigned char kContainerMagic[8] = {0x44, 0x46, 0x46, 0x43, 0x0D, 0x0A, 0x1A, 0x0A};

// One key of a section, as checked when the container was opened. Name and value point into the
// container's memory and stay valid while the container is open.
struct ContainerKey {
    std::string_view name;          // UTF-8
    std::uint8_t type = 0;          // type code, kept as stored
    std::uint32_t elementSize = 0;  // bytes of one element
    std::uint32_t elementCount = 0;
    const unsigned char* value = nullptr;  // elementCount × elementSize bytes
    std::uint64_t valueOffset = 0;

    std::uint64_t ByteCount() const {
        return static_cast<std::uint64_t>(elementSize) * elementCount;
    }
};

// A view of one section of an open container: its name and its keys, found by name (compared
// exactly, byte by byte in UTF-8) and read in place. A view is a few words, cheap to copy; it
// borrows the container's memory and is valid only while that container exists. A
// default-constructed view (and the view of a section that does not exist) has no keys.
class ContainerSection {
public:
    ContainerSection() = default;

    // False for a view of no section.
    bool IsValid() const { return bytes_.Data() != nullptr; }
    std::string_view Name() const { return name_; }  // UTF-8, informational
    std::uint32_t KeyCount() const { return keyCount_; }
    // Key `index` (file order); an empty key when there is no such key.
    ContainerKey KeyAt(std::uint32_t index) const;

    // The key's checked entry; false when the section has no such key.
    bool FindKey(std::u16string_view key, ContainerKey& out) const;
    bool HasKey(std::u16string_view key) const;

    // Element `index` of a key, decoded little-endian from any alignment. Each read takes its own
    // type code or the flag code 1, and exactly its own element size; it gives nothing for a
    // missing key, a missing element, or any other type code or size:
    //   ReadF64   type 4 or 1, size 8        ReadI32   type 2 or 1, size 4
    //   ReadFlag  type 1, size 4             ReadI8    type 2 or 1, size 1
    std::optional<double> ReadF64(std::u16string_view key, std::uint32_t index = 0) const;
    std::optional<std::int32_t> ReadI32(std::u16string_view key, std::uint32_t index = 0) const;
    std::optional<std::int32_t> ReadFlag(std::u16string_view key, std::uint32_t index = 0) const;
    std::optional<std::int8_t> ReadI8(std::u16string_view key, std::uint32_t index = 0) const;

    // The bytes of element 0 of a key of any type, in place in the container's memory. A grid
    // array is one element holding the whole array, so this is the whole array. Empty when the
    // key is missing, has no element, or its elements have no bytes.
    std::span<const unsigned char> Array(std::u16string_view key) const;

private:
    friend class KeyedContainer;
    ContainerSection(const ByteReader& bytes, std::string_view name, std::uint64_t keyTable,
                     std::uint32_t keyCount)
        : bytes_(bytes), name_(name), keyTable_(keyTable), keyCount_(keyCount) {}

    ByteReader bytes_;  // the whole container
    std::string_view name_;
    std::uint64_t keyTable_ = 0;
    std::uint32_t keyCount_ = 0;
};

// A read-only grid-definition container (`.dff`). The file is mapped whole and owned by the
// container; every offset and size in it is checked when it is opened, and values are served in
// place from the mapping, so that views, keys and pointers taken from it stay valid, unmoved and
// unchanged until the container is destroyed. A damaged file gives a non-zero status and no
// sections; nothing is ever read outside the mapping. Not copyable or movable.
class KeyedContainer {
public:
    // Opens the file at `path`.
    explicit KeyedContainer(const std::u16string& path);
    // Opens a container held in memory that the caller keeps alive and unchanged while the
    // container is used.
    KeyedContainer(const unsigned char* data, std::size_t length);
    KeyedContainer(const KeyedContainer&) = delete;
    KeyedContainer& operator=(const KeyedContainer&) = delete;

    // 0 when the container is usable, else CONTAINER_E_BAD_HEADER, CONTAINER_E_DAMAGED or
    // CONTAINER_E_FILE_NOT_FOUND.
    ContainerStatus GetContainerStatus() const { return status_; }
    // What is wrong with the file, in words; empty when the status is 0.
    const std::string& GetErrorText() const { return error_; }

    // The number of sections: 0 unless the status is 0.
    std::size_t SectionCount() const { return IsUsable() ? sectionCount_ : 0; }
    // Section `index` (file order; the datums read section 0); a view of no section when there
    // is no such section.
    ContainerSection Section(std::size_t index) const;
    // The length of the file in bytes.
    std::uint64_t Length() const { return bytes_.Size(); }
    std::uint32_t Version() const { return version_; }

private:
    struct KeyTableBudget;
    bool IsUsable() const { return status_ == CONTAINER_OK && bytes_.Data() != nullptr; }

    // The checks made when the container is opened, from the whole file down to one key. Each
    // returns false at the first check that fails, which Require has recorded.
    void Check();
    bool CheckHeader();
    bool CheckSection(std::uint32_t index, KeyTableBudget& budget, std::vector<std::string_view>& names);
    bool CheckKey(std::uint32_t section, std::string_view sectionName, std::uint64_t keyTable,
                  std::uint32_t index, std::vector<std::string_view>& names);
    // The one place a check's outcome is decided: when `ok` is false, records `status` and the
    // sentence `describe()` returns (built only then) and leaves the container without sections.
    template <typename Describe>
    bool Require(bool ok, ContainerStatus status, Describe&& describe);
    void Fail(ContainerStatus status, std::string what);

    MappedFile file_;
    ByteReader bytes_;  // the whole file (mapped, or the caller's memory)
    std::uint32_t version_ = 0;
    std::uint64_t sectionTable_ = 0;
    std::size_t sectionCount_ = 0;
    ContainerStatus status_ = CONTAINER_E_FILE_NOT_FOUND;
    std::string error_;
};

// The name the datum families give the view of the section they read.
using SectionHandle = ContainerSection;

}  // namespace datumshift
