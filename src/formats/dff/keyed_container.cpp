// Opening and checking `.dff` containers, and the section views that read their keys.
#include "formats/dff/keyed_container.h"

#include <algorithm>
#include <bit>
#include <new>
#include <set>
#include <type_traits>
#include <utility>

#include "os/strings.h"

namespace datumshift {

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

// Where a failed check lies, as the error texts name it: "section 2", "section 2 \"data\"",
// "section 2 \"data\", key 5".
std::string SectionPlace(std::uint32_t section) {
    std::string place = "section ";
    place += std::to_string(section);
    return place;
}
std::string SectionPlace(std::uint32_t section, std::string_view name) {
    return SectionPlace(section) + " " + Quoted(name);
}
std::string KeyPlace(std::uint32_t section, std::string_view sectionName, std::uint32_t key) {
    return SectionPlace(section, sectionName) + ", key " + std::to_string(key);
}

// The fields of the fixed-size records, decoded through the bounds-checked reader. A field that
// does not lie inside the file reads as zero; the checks below make sure that none is ever asked
// for outside it.
struct HeaderFields {
    std::uint32_t version = 0;
    std::uint32_t sectionCount = 0;
    std::uint64_t sectionTable = 0;
    std::uint64_t length = 0;
};
HeaderFields ReadHeader(const ByteReader& file) {
    HeaderFields h;
    file.U32(8, h.version);
    file.U32(12, h.sectionCount);
    file.U64(16, h.sectionTable);
    file.U64(24, h.length);
    return h;
}

struct SectionFields {
    std::uint64_t nameOffset = 0;
    std::uint32_t nameLength = 0;
    std::uint32_t keyCount = 0;
    std::uint64_t keyTable = 0;
};
// Entry `index` of the section table at `table`.
SectionFields ReadSectionEntry(const ByteReader& file, std::uint64_t table, std::uint64_t index) {
    const std::uint64_t at = table + index * kContainerSectionEntrySize;
    SectionFields e;
    file.U64(at, e.nameOffset);
    file.U32(at + 8, e.nameLength);
    file.U32(at + 12, e.keyCount);
    file.U64(at + 16, e.keyTable);
    return e;
}

struct KeyFields {
    std::uint64_t nameOffset = 0;
    std::uint32_t nameLength = 0;
    std::uint8_t type = 0;
    std::uint32_t elementSize = 0;
    std::uint32_t elementCount = 0;
    std::uint64_t valueOffset = 0;
};
// Entry `index` of the key table at `table`.
KeyFields ReadKeyEntry(const ByteReader& file, std::uint64_t table, std::uint64_t index) {
    const std::uint64_t at = table + index * kContainerKeyEntrySize;
    KeyFields e;
    file.U64(at, e.nameOffset);
    file.U32(at + 8, e.nameLength);
    file.U8(at + 12, e.type);
    file.U32(at + 16, e.elementSize);
    file.U32(at + 20, e.elementCount);
    file.U64(at + 24, e.valueOffset);
    return e;
}

// `length` bytes at `offset` as text; empty when they do not lie inside the file.
std::string_view TextAt(const ByteReader& file, std::uint64_t offset, std::uint32_t length) {
    std::span<const unsigned char> bytes;
    if (!file.Bytes(offset, length, bytes)) {
        return {};
    }
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

// Sections may share key tables. A table that an earlier section already has (same place, same
// count) was checked with it; the other tables together may not hold more entries than the file
// could, or the checks would take time in proportion to the square of the file's length. Each
// count is at most length / 40, so the sum cannot overflow.
struct KeyedContainer::KeyTableBudget {
    std::set<std::pair<std::uint64_t, std::uint32_t>> checked;
    std::uint64_t entries = 0;
};

KeyedContainer::KeyedContainer(const std::u16string& path)
    : file_(path), bytes_(file_.Data(), file_.Length()) {
    if (Require(file_.IsOpen(), CONTAINER_E_FILE_NOT_FOUND, [this] {
            return file_.Problem().empty() ? std::string("the file cannot be opened")
                                           : "the file cannot be opened (" + file_.Problem() + ")";
        })) {
        Check();
    }
}

KeyedContainer::KeyedContainer(const unsigned char* data, std::size_t length) : bytes_(data, length) {
    Check();
}

template <typename Describe>
bool KeyedContainer::Require(bool ok, ContainerStatus status, Describe&& describe) {
    if (!ok) {
        Fail(status, std::string(describe()));
    }
    return ok;
}

void KeyedContainer::Fail(ContainerStatus status, std::string what) {
    status_ = status;
    error_ = std::move(what);
    sectionCount_ = 0;
}

void KeyedContainer::Check() {
    status_ = CONTAINER_OK;
    error_.clear();
    // The duplicate-name check needs memory in proportion to a section's keys; a file too large
    // for it is reported like one that cannot be mapped, never thrown out of the constructor.
    try {
        if (!CheckHeader()) {
            return;
        }
        // Every section and key is checked once here; nothing is kept but the table's place.
        const std::uint32_t count = ReadHeader(bytes_).sectionCount;
        KeyTableBudget budget;
        std::vector<std::string_view> names;
        for (std::uint32_t s = 0; s < count; ++s) {
            if (!CheckSection(s, budget, names)) {
                return;
            }
        }
        sectionCount_ = count;
    } catch (const std::bad_alloc&) {
        Fail(CONTAINER_E_FILE_NOT_FOUND, "not enough memory to check the file");
    }
}

bool KeyedContainer::CheckHeader() {
    const std::uint64_t length = bytes_.Size();
    if (!Require(bytes_.Has(0, kContainerHeaderSize), CONTAINER_E_BAD_HEADER, [&] {
            return "the file is " + std::to_string(length) + " bytes long, shorter than the 32-byte header";
        })) {
        return false;
    }
    const std::string_view magic(reinterpret_cast<const char*>(kContainerMagic), sizeof kContainerMagic);
    if (!Require(bytes_.Equals(0, magic), CONTAINER_E_BAD_HEADER,
                 [] { return "the file does not begin with the container magic"; })) {
        return false;
    }
    const HeaderFields h = ReadHeader(bytes_);
    version_ = h.version;
    if (!Require(h.version == kContainerVersion, CONTAINER_E_BAD_HEADER, [&] {
            return "format version " + std::to_string(h.version) + " is not supported (expected 1)";
        })) {
        return false;
    }
    if (!Require(h.length == length, CONTAINER_E_DAMAGED, [&] {
            return "the length field says " + std::to_string(h.length) + " bytes but the file has " +
                   std::to_string(length);
        })) {
        return false;
    }
    const std::uint64_t tableSize = std::uint64_t{h.sectionCount} * kContainerSectionEntrySize;
    sectionTable_ = h.sectionTable;
    return Require(bytes_.Has(h.sectionTable, tableSize), CONTAINER_E_DAMAGED, [&] {
        return "the section table (" + std::to_string(h.sectionCount) + " entries, " +
               Range(h.sectionTable, tableSize) + ") extends past the end of the file";
    });
}

bool KeyedContainer::CheckSection(std::uint32_t s, KeyTableBudget& budget,
                                  std::vector<std::string_view>& names) {
    const SectionFields e = ReadSectionEntry(bytes_, sectionTable_, s);
    if (!Require(e.nameLength <= 255, CONTAINER_E_DAMAGED, [&] {
            return SectionPlace(s) + ": name length " + std::to_string(e.nameLength) + " is above 255";
        }) ||
        !Require(bytes_.Has(e.nameOffset, e.nameLength), CONTAINER_E_DAMAGED, [&] {
            return SectionPlace(s) + ": the name (" + Range(e.nameOffset, e.nameLength) +
                   ") extends past the end of the file";
        })) {
        return false;
    }
    const std::string_view name = TextAt(bytes_, e.nameOffset, e.nameLength);
    const std::uint64_t keyTableSize = std::uint64_t{e.keyCount} * kContainerKeyEntrySize;
    if (!Require(IsValidUtf8(name), CONTAINER_E_DAMAGED,
                 [&] { return SectionPlace(s) + ": the name is not valid UTF-8"; }) ||
        !Require(bytes_.Has(e.keyTable, keyTableSize), CONTAINER_E_DAMAGED, [&] {
            return SectionPlace(s, name) + ": the key table (" + std::to_string(e.keyCount) + " entries, " +
                   Range(e.keyTable, keyTableSize) + ") extends past the end of the file";
        })) {
        return false;
    }
    if (e.keyCount == 0 || !budget.checked.emplace(e.keyTable, e.keyCount).second) {
        return true;
    }
    budget.entries += e.keyCount;
    const std::uint64_t length = bytes_.Size();
    if (!Require(budget.entries <= length / kContainerKeyEntrySize, CONTAINER_E_DAMAGED, [&] {
            return SectionPlace(s, name) + ": the key tables of sections 0 to " + std::to_string(s) +
                   " hold " + std::to_string(budget.entries) + " entries, more than a file of " +
                   std::to_string(length) + " bytes can hold";
        })) {
        return false;
    }
    names.clear();
    names.reserve(e.keyCount);
    for (std::uint32_t k = 0; k < e.keyCount; ++k) {
        if (!CheckKey(s, name, e.keyTable, k, names)) {
            return false;
        }
    }
    std::sort(names.begin(), names.end());
    const auto dup = std::adjacent_find(names.begin(), names.end());
    return Require(dup == names.end(), CONTAINER_E_DAMAGED, [&] {
        return SectionPlace(s, name) + ": the key " + Quoted(*dup) + " appears twice";
    });
}

bool KeyedContainer::CheckKey(std::uint32_t section, std::string_view sectionName, std::uint64_t keyTable,
                              std::uint32_t k, std::vector<std::string_view>& names) {
    const KeyFields e = ReadKeyEntry(bytes_, keyTable, k);
    const auto place = [&] { return KeyPlace(section, sectionName, k); };
    if (!Require(e.nameLength >= 1 && e.nameLength <= 255, CONTAINER_E_DAMAGED, [&] {
            return place() + ": name length " + std::to_string(e.nameLength) + " is outside 1 to 255";
        }) ||
        !Require(bytes_.Has(e.nameOffset, e.nameLength), CONTAINER_E_DAMAGED, [&] {
            return place() + ": the name (" + Range(e.nameOffset, e.nameLength) +
                   ") extends past the end of the file";
        })) {
        return false;
    }
    const std::string_view name = TextAt(bytes_, e.nameOffset, e.nameLength);
    const std::uint64_t valueSize = std::uint64_t{e.elementSize} * e.elementCount;
    if (!Require(IsValidUtf8(name), CONTAINER_E_DAMAGED,
                 [&] { return place() + ": the name is not valid UTF-8"; }) ||
        !Require(bytes_.Has(e.valueOffset, valueSize), CONTAINER_E_DAMAGED, [&] {
            return place() + " " + Quoted(name) + ": the value (" + std::to_string(e.elementCount) + " x " +
                   std::to_string(e.elementSize) + " = " + Range(e.valueOffset, valueSize) +
                   ") extends past the end of the file";
        })) {
        return false;
    }
    names.push_back(name);
    return true;
}

ContainerSection KeyedContainer::Section(std::size_t index) const {
    if (!IsUsable() || index >= sectionCount_) {
        return ContainerSection();
    }
    // The table and everything it points to were checked when the file was opened.
    const SectionFields e = ReadSectionEntry(bytes_, sectionTable_, index);
    return ContainerSection(bytes_, TextAt(bytes_, e.nameOffset, e.nameLength), e.keyTable, e.keyCount);
}

// ---- ContainerSection ----

ContainerKey ContainerSection::KeyAt(std::uint32_t index) const {
    ContainerKey key;
    if (index >= keyCount_) {
        return key;
    }
    const KeyFields e = ReadKeyEntry(bytes_, keyTable_, index);
    key.name = TextAt(bytes_, e.nameOffset, e.nameLength);
    key.type = e.type;
    key.elementSize = e.elementSize;
    key.elementCount = e.elementCount;
    key.valueOffset = e.valueOffset;
    key.value = bytes_.Data() + key.valueOffset;
    return key;
}

bool ContainerSection::FindKey(std::u16string_view key, ContainerKey& out) const {
    if (keyCount_ == 0) {
        return false;
    }
    // Key names in the file are UTF-8; the key asked for is UTF-16.
    std::string narrow;
    if (!NarrowUtf8(key, narrow)) {
        return false;
    }
    for (std::uint32_t i = 0; i < keyCount_; ++i) {
        const ContainerKey k = KeyAt(i);
        if (k.name == narrow) {
            out = k;
            return true;
        }
    }
    return false;
}

bool ContainerSection::HasKey(std::u16string_view key) const {
    ContainerKey k;
    return FindKey(key, k);
}

namespace {

// Element `index` of `key` as a T, when the key has that element, its elements are exactly
// sizeof(T) bytes and its type code is `own` or the flag code; read through the bounds-checked
// reader, little-endian and from any alignment.
template <typename T>
std::optional<T> ReadElement(const ByteReader& file, const ContainerKey& key, std::uint32_t index,
                             std::uint8_t own) {
    if ((key.type != own && key.type != kValueFlag) || key.elementSize != sizeof(T) ||
        index >= key.elementCount) {
        return std::nullopt;
    }
    const std::uint64_t at = key.valueOffset + std::uint64_t{index} * sizeof(T);
    T value{};
    bool read = false;
    if constexpr (std::is_same_v<T, double>) {
        read = file.F64(at, value);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        read = file.I32(at, value);
    } else {
        static_assert(std::is_same_v<T, std::int8_t>);
        std::uint8_t byte = 0;
        read = file.U8(at, byte);
        value = std::bit_cast<std::int8_t>(byte);
    }
    return read ? std::optional<T>(value) : std::nullopt;
}

}  // namespace

std::optional<double> ContainerSection::ReadF64(std::u16string_view key, std::uint32_t index) const {
    ContainerKey k;
    return FindKey(key, k) ? ReadElement<double>(bytes_, k, index, kValueFloat) : std::nullopt;
}

std::optional<std::int32_t> ContainerSection::ReadI32(std::u16string_view key, std::uint32_t index) const {
    ContainerKey k;
    return FindKey(key, k) ? ReadElement<std::int32_t>(bytes_, k, index, kValueSigned) : std::nullopt;
}

std::optional<std::int32_t> ContainerSection::ReadFlag(std::u16string_view key, std::uint32_t index) const {
    ContainerKey k;
    return FindKey(key, k) ? ReadElement<std::int32_t>(bytes_, k, index, kValueFlag) : std::nullopt;
}

std::optional<std::int8_t> ContainerSection::ReadI8(std::u16string_view key, std::uint32_t index) const {
    ContainerKey k;
    return FindKey(key, k) ? ReadElement<std::int8_t>(bytes_, k, index, kValueSigned) : std::nullopt;
}

std::span<const unsigned char> ContainerSection::Array(std::u16string_view key) const {
    ContainerKey k;
    std::span<const unsigned char> bytes;
    if (FindKey(key, k) && k.elementCount != 0) {
        bytes_.Bytes(k.valueOffset, k.elementSize, bytes);
    }
    return bytes;
}

}  // namespace datumshift
