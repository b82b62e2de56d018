#include "formats/dff/keyed_container.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <utility>

#include "formats/dff/value_holder.h"
#include "os/strings.h"

namespace datumshift {

namespace {

std::uint32_t LoadU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t LoadU64(const unsigned char* p) {
    return static_cast<std::uint64_t>(LoadU32(p)) | static_cast<std::uint64_t>(LoadU32(p + 4)) << 32;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (n - i <= extra) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char cc = p[i + k];
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

namespace {

std::string Quoted(std::string_view name) {
    std::string out = "\"";
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

std::string Range(std::uint64_t offset, std::uint64_t size) {
    return std::to_string(size) + " bytes at offset " + std::to_string(offset);
}

}  // namespace

KeyedContainer::KeyedContainer(const std::u16string& path, const std::u16string&, int, int, int)
    : file_(path) {
    if (!file_.IsOpen()) {
        Fail(CONTAINER_E_FILE_NOT_FOUND, "the file cannot be opened");
        return;
    }
    data_ = file_.Data();
    length_ = file_.Length();
    Check();
}

KeyedContainer::KeyedContainer(const unsigned char* data, std::size_t length)
    : data_(data), length_(data != nullptr ? length : 0) {
    Check();
}

void KeyedContainer::Check() {
    // The duplicate-name check needs memory in proportion to a section's keys; a file too large
    // for it is reported like one that cannot be mapped, never thrown out of the constructor.
    try {
        Parse();
    } catch (const std::bad_alloc&) {
        Fail(CONTAINER_E_FILE_NOT_FOUND, "not enough memory to check the file");
    }
}

KeyedContainer::~KeyedContainer() { CloseContainer(); }

void KeyedContainer::CloseContainer() {
    sectionCount_ = 0;
    data_ = nullptr;
    file_.Close();
}

void KeyedContainer::Fail(ContainerStatus status, std::string what) {
    status_ = status;
    error_ = std::move(what);
    sectionCount_ = 0;
}

void KeyedContainer::Parse() {
    status_ = CONTAINER_OK;
    error_.clear();
    const std::uint64_t length = length_;
    // True when [offset, offset + size) lies inside the file, computed without overflow.
    const auto inside = [length](std::uint64_t offset, std::uint64_t size) {
        return offset <= length && size <= length - offset;
    };

    if (data_ == nullptr || length < kContainerHeaderSize) {
        Fail(CONTAINER_E_BAD_HEADER, "the file is " + std::to_string(length) +
                                         " bytes long, shorter than the 32-byte header");
        return;
    }
    if (std::memcmp(data_, kContainerMagic, sizeof kContainerMagic) != 0) {
        Fail(CONTAINER_E_BAD_HEADER, "the file does not begin with the container magic");
        return;
    }
    version_ = LoadU32(data_ + 8);
    if (version_ != kContainerVersion) {
        Fail(CONTAINER_E_BAD_HEADER,
             "format version " + std::to_string(version_) + " is not supported (expected 1)");
        return;
    }
    const std::uint32_t sectionCount = LoadU32(data_ + 12);
    const std::uint64_t tableOffset = LoadU64(data_ + 16);
    const std::uint64_t lengthField = LoadU64(data_ + 24);
    if (lengthField != length) {
        Fail(CONTAINER_E_DAMAGED, "the length field says " + std::to_string(lengthField) +
                                      " bytes but the file has " + std::to_string(length));
        return;
    }
    const std::uint64_t tableSize = static_cast<std::uint64_t>(sectionCount) * kContainerSectionEntrySize;
    if (!inside(tableOffset, tableSize)) {
        Fail(CONTAINER_E_DAMAGED, "the section table (" + std::to_string(sectionCount) +
                                      " entries, " + Range(tableOffset, tableSize) +
                                      ") extends past the end of the file");
        return;
    }

    // Every section and key is checked once here; nothing is kept but the table's place.
    std::vector<std::string_view> names;
    // Sections may share key tables. A table that an earlier section already has (same place,
    // same count) was checked with it; the other tables together may not hold more entries than
    // the file could, or the checks below would take time in proportion to the square of the
    // file's length. Each count is at most length / 40, so the sum cannot overflow.
    std::set<std::pair<std::uint64_t, std::uint32_t>> checkedTables;
    std::uint64_t keyEntries = 0;
    for (std::uint32_t s = 0; s < sectionCount; ++s) {
        const unsigned char* entry = data_ + tableOffset + std::uint64_t{s} * kContainerSectionEntrySize;
        const std::uint64_t nameOffset = LoadU64(entry);
        const std::uint32_t nameLength = LoadU32(entry + 8);
        const std::uint32_t keyCount = LoadU32(entry + 12);
        const std::uint64_t keyTable = LoadU64(entry + 16);
        const std::string where = "section " + std::to_string(s);
        if (nameLength > 255) {
            Fail(CONTAINER_E_DAMAGED, where + ": name length " + std::to_string(nameLength) +
                                          " is above 255");
            return;
        }
        if (!inside(nameOffset, nameLength)) {
            Fail(CONTAINER_E_DAMAGED, where + ": the name (" + Range(nameOffset, nameLength) +
                                          ") extends past the end of the file");
            return;
        }
        const std::string_view name(reinterpret_cast<const char*>(data_ + nameOffset), nameLength);
        if (!IsValidUtf8(name)) {
            Fail(CONTAINER_E_DAMAGED, where + ": the name is not valid UTF-8");
            return;
        }
        const std::uint64_t keyTableSize = std::uint64_t{keyCount} * kContainerKeyEntrySize;
        if (!inside(keyTable, keyTableSize)) {
            Fail(CONTAINER_E_DAMAGED, where + " " + Quoted(name) + ": the key table (" +
                                          std::to_string(keyCount) + " entries, " +
                                          Range(keyTable, keyTableSize) +
                                          ") extends past the end of the file");
            return;
        }
        if (keyCount == 0 || !checkedTables.emplace(keyTable, keyCount).second) {
            continue;
        }
        keyEntries += keyCount;
        if (keyEntries > length / kContainerKeyEntrySize) {
            Fail(CONTAINER_E_DAMAGED, where + " " + Quoted(name) + ": the key tables of sections 0 to " +
                                          std::to_string(s) + " hold " + std::to_string(keyEntries) +
                                          " entries, more than a file of " + std::to_string(length) +
                                          " bytes can hold");
            return;
        }
        names.clear();
        names.reserve(keyCount);
        for (std::uint32_t k = 0; k < keyCount; ++k) {
            const unsigned char* key = data_ + keyTable + std::uint64_t{k} * kContainerKeyEntrySize;
            const std::uint64_t keyNameOffset = LoadU64(key);
            const std::uint32_t keyNameLength = LoadU32(key + 8);
            const std::uint32_t elementSize = LoadU32(key + 16);
            const std::uint32_t elementCount = LoadU32(key + 20);
            const std::uint64_t valueOffset = LoadU64(key + 24);
            const std::string keyWhere = where + " " + Quoted(name) + ", key " + std::to_string(k);
            if (keyNameLength < 1 || keyNameLength > 255) {
                Fail(CONTAINER_E_DAMAGED, keyWhere + ": name length " +
                                              std::to_string(keyNameLength) +
                                              " is outside 1 to 255");
                return;
            }
            if (!inside(keyNameOffset, keyNameLength)) {
                Fail(CONTAINER_E_DAMAGED, keyWhere + ": the name (" +
                                              Range(keyNameOffset, keyNameLength) +
                                              ") extends past the end of the file");
                return;
            }
            const std::string_view keyName(reinterpret_cast<const char*>(data_ + keyNameOffset),
                                           keyNameLength);
            if (!IsValidUtf8(keyName)) {
                Fail(CONTAINER_E_DAMAGED, keyWhere + ": the name is not valid UTF-8");
                return;
            }
            const std::uint64_t valueSize = std::uint64_t{elementSize} * elementCount;
            if (!inside(valueOffset, valueSize)) {
                Fail(CONTAINER_E_DAMAGED, keyWhere + " " + Quoted(keyName) + ": the value (" +
                                              std::to_string(elementCount) + " x " +
                                              std::to_string(elementSize) + " = " +
                                              Range(valueOffset, valueSize) +
                                              ") extends past the end of the file");
                return;
            }
            names.push_back(keyName);
        }
        std::sort(names.begin(), names.end());
        const auto dup = std::adjacent_find(names.begin(), names.end());
        if (dup != names.end()) {
            Fail(CONTAINER_E_DAMAGED,
                 where + " " + Quoted(name) + ": the key " + Quoted(*dup) + " appears twice");
            return;
        }
    }
    sectionTable_ = tableOffset;
    sectionCount_ = sectionCount;
}

ContainerSection KeyedContainer::SectionAt(std::size_t index) const {
    ContainerSection section;
    if (!IsUsable() || index >= sectionCount_) {
        return section;
    }
    const unsigned char* entry = data_ + sectionTable_ + std::uint64_t{index} * kContainerSectionEntrySize;
    section.name = std::string_view(reinterpret_cast<const char*>(data_ + LoadU64(entry)), LoadU32(entry + 8));
    section.keyCount = LoadU32(entry + 12);
    section.keyTableOffset = LoadU64(entry + 16);
    return section;
}

ContainerKey KeyedContainer::KeyAt(const ContainerSection& section, std::uint32_t index) const {
    ContainerKey key;
    if (!IsUsable() || index >= section.keyCount) {
        return key;
    }
    // The table and everything it points to were checked when the file was opened.
    const unsigned char* entry = data_ + section.keyTableOffset + std::uint64_t{index} * kContainerKeyEntrySize;
    key.name = std::string_view(reinterpret_cast<const char*>(data_ + LoadU64(entry)), LoadU32(entry + 8));
    key.type = entry[12];
    key.elementSize = LoadU32(entry + 16);
    key.elementCount = LoadU32(entry + 20);
    key.valueOffset = LoadU64(entry + 24);
    key.value = data_ + key.valueOffset;
    return key;
}

ContainerNode KeyedContainer::GetRootNode() const {
    return ContainerNode(IsUsable() ? kRootHandle : 0);
}

bool KeyedContainer::SectionForHandle(NodeHandle handle, ContainerSection& section) const {
    if (!IsUsable() || handle < kFirstSectionHandle || handle - kFirstSectionHandle >= sectionCount_) {
        return false;
    }
    section = SectionAt(static_cast<std::size_t>(handle - kFirstSectionHandle));
    return true;
}

// ---- SectionHandle ----

SectionHandle::SectionHandle(const KeyedContainer& container, NodeHandle handle, NodeHandle)
    : container_(&container), handle_(handle) {}

bool SectionHandle::Section(ContainerSection& section) const {
    return container_ != nullptr && container_->SectionForHandle(handle_, section);
}

bool SectionHandle::FindKey(std::u16string_view key, ContainerKey& out) const {
    ContainerSection section;
    if (!Section(section)) {
        return false;
    }
    // Key names in the file are UTF-8; the key asked for is UTF-16.
    std::string narrow;
    if (!NarrowUtf8(key, narrow)) {
        return false;
    }
    for (std::uint32_t i = 0; i < section.keyCount; ++i) {
        const ContainerKey k = container_->KeyAt(section, i);
        if (k.name == narrow) {
            out = k;
            return true;
        }
    }
    return false;
}

int SectionHandle::HasKey(std::u16string_view key) const {
    ContainerKey k;
    return FindKey(key, k) ? 1 : 0;
}

std::uint32_t SectionHandle::GetKeyType(std::u16string_view key) const {
    ContainerKey k;
    return FindKey(key, k) ? k.type : 0;
}

std::uint32_t SectionHandle::GetKeyElementSize(std::u16string_view key) const {
    ContainerKey k;
    return FindKey(key, k) ? k.elementSize : 0;
}

std::uint32_t SectionHandle::GetKeyElementCount(std::u16string_view key) const {
    ContainerKey k;
    return FindKey(key, k) ? k.elementCount : 0;
}

int SectionHandle::ReadKey(std::u16string_view key, ValueHolder& holder, std::uint32_t index,
                           int) const {
    ContainerKey k;
    if (!FindKey(key, k) || index >= k.elementCount || k.elementSize == 0) {
        return 0;
    }
    const unsigned char* element = k.value + std::uint64_t{index} * k.elementSize;
    return holder.SetRaw(k.type, element, k.elementSize, false) ? 1 : 0;
}

// ---- SectionList ----

SectionList::SectionList(const SectionHandle& parent) {
    const KeyedContainer* c = parent.Container();
    if (c != nullptr && c->IsRootHandle(parent.Handle())) {
        count_ = c->SectionCount();
    }
}

NodeHandle SectionList::GetSection(std::size_t i) const {
    return i < count_ ? KeyedContainer::SectionHandleWord(i) : 0;
}

}  // namespace datumshift
