#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/datum_status.h"
#include "os/byte_reader.h"
#include "os/mapped_file.h"

namespace datumshift {

class ValueHolder;

// True when `text` is valid UTF-8 as names in a container must be: no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The fixed sizes of the `.dff` layout (version 1).
inline constexpr std::size_t kContainerHeaderSize = 32;
inline constexpr std::size_t kContainerSectionEntrySize = 24;
inline constexpr std::size_t kContainerKeyEntrySize = 40;
inline constexpr std::uint32_t kContainerVersion = 1;
inline constexpr unsigned char kContainerMagic[8] = {0x44, 0x46, 0x46, 0x43, 0x0D, 0x0A, 0x1A, 0x0A};

// One key of a section, as checked when the container was opened. Name and value point into the
// container's memory.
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

// One section: its name and where its checked key table lies. Sections and keys are decoded from
// their (checked) tables when asked for: an open container keeps nothing per section or key.
struct ContainerSection {
    std::string_view name;  // UTF-8, informational
    std::uint64_t keyTableOffset = 0;
    std::uint32_t keyCount = 0;
};

// The word that designates a node of the container: the root, or one section. Zero designates
// nothing.
using NodeHandle = std::uint64_t;

// A node object handed out by the container; its handle word stays readable until it is released.
class ContainerNode {
public:
    ContainerNode() = default;

private:
    friend class KeyedContainer;
    explicit ContainerNode(NodeHandle handle) : handle_(handle) {}
    NodeHandle handle_ = 0;
};

// A read-only grid-definition container (`.dff`). The file is mapped whole; every offset and size
// in it is checked when it is opened, and values are served in place from the mapping, so that
// pointers to them stay valid, unmoved and unchanged while the container is open. A damaged file
// gives a non-zero status and no key can be read; nothing is ever read outside the mapping.
class KeyedContainer {
public:
    // Opens the file at `path`. The trailing arguments are accepted for callers that pass them
    // (no second name, 0, 1, 97) and change nothing.
    explicit KeyedContainer(const std::u16string& path, const std::u16string& secondName = {},
                            int mode = 0, int access = 1, int flags = 97);
    // Opens a container held in memory that the caller keeps alive and unchanged while the
    // container is used.
    KeyedContainer(const unsigned char* data, std::size_t length);
    // Runs CloseContainer.
    virtual ~KeyedContainer();
    KeyedContainer(const KeyedContainer&) = delete;
    KeyedContainer& operator=(const KeyedContainer&) = delete;

    // 0 when the container is usable, else one of the failure statuses above.
    ContainerStatus GetContainerStatus() const { return status_; }
    // What is wrong with the file, in words; empty when the status is 0.
    const std::string& GetErrorText() const { return error_; }

    // The root node; its handle is zero unless the container is usable.
    ContainerNode GetRootNode() const;
    NodeHandle GetNodeHandle(const ContainerNode& node) const { return node.handle_; }
    // Destroys the node at once: its handle reads zero from then on.
    void ReleaseNode(ContainerNode& node) const { node.handle_ = 0; }

    // Unmaps the file; afterwards the container has no sections and reports the status it had.
    void CloseContainer();

    // The number of sections: 0 unless the status is 0.
    std::size_t SectionCount() const { return IsUsable() ? sectionCount_ : 0; }
    // Section `index` (file order); an empty section when there is no such section.
    ContainerSection SectionAt(std::size_t index) const;
    // Key `index` (file order) of a section of this container.
    ContainerKey KeyAt(const ContainerSection& section, std::uint32_t index) const;
    // The length of the file in bytes.
    std::uint64_t Length() const { return bytes_.Size(); }
    std::uint32_t Version() const { return version_; }

    // The section a handle word designates; false when it designates none.
    bool SectionForHandle(NodeHandle handle, ContainerSection& section) const;
    bool IsRootHandle(NodeHandle handle) const { return handle == kRootHandle && IsUsable(); }
    // The handle word of section `index` (file order).
    static constexpr NodeHandle SectionHandleWord(std::size_t index) { return index + kFirstSectionHandle; }

private:
    struct KeyTableBudget;
    static constexpr NodeHandle kRootHandle = 1;
    static constexpr NodeHandle kFirstSectionHandle = 2;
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

// A node (the root or one section) of an open container through which keys are read. Key names
// are compared exactly, byte by byte in UTF-8.
class SectionHandle {
public:
    SectionHandle() = default;
    SectionHandle(const KeyedContainer& container, NodeHandle handle, NodeHandle reserved = 0);

    const KeyedContainer* Container() const { return container_; }
    NodeHandle Handle() const { return handle_; }
    // The section this handle designates; false for the root or nothing.
    bool Section(ContainerSection& section) const;

    // The key's checked entry; false when the section has no such key.
    bool FindKey(std::u16string_view key, ContainerKey& out) const;
    // Non-zero when the key is present.
    int HasKey(std::u16string_view key) const;
    // Type code, element size and element count; 0 for a missing key.
    std::uint32_t GetKeyType(std::u16string_view key) const;
    std::uint32_t GetKeyElementSize(std::u16string_view key) const;
    std::uint32_t GetKeyElementCount(std::u16string_view key) const;
    // Hands element `index` of the key to the holder (type code, pointer into the container's
    // memory, element size, not copied). Non-zero when the holder accepted it; zero when the key
    // is missing, the element does not exist or has no bytes, or the holder refused the value.
    int ReadKey(std::u16string_view key, ValueHolder& holder, std::uint32_t index, int flags) const;

private:
    const KeyedContainer* container_ = nullptr;
    NodeHandle handle_ = 0;
};

// The sections below a node: for the root, every section of the file in file order; for a
// section, none.
class SectionList {
public:
    explicit SectionList(const SectionHandle& parent);

    std::size_t Size() const { return count_; }
    bool Empty() const { return count_ == 0; }
    // The handle word of section `i`, or 0 when there is none.
    NodeHandle GetSection(std::size_t i) const;

private:
    std::size_t count_ = 0;
};

}  // namespace datumshift
