#pragma once

// Writing `.dff` grid-definition containers: the writer the command-line program's `dff pack` and
// the tests use (the plugin itself never writes a container).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace datumshift {

// Builds `.dff` grid-definition containers (format version 1): the header, the section table, the
// key tables, then all names, then every value at a multiple of 8 bytes.
//
// The writer owns copies of every name and value it is given (MutableSections() lets tests alter
// them before building). Build() writes what it is given, even a set of keys that a reader
// refuses (duplicate names, sizes that disagree with the value), so that damaged files can be
// made on purpose; Validate() lists every such problem and WriteFile() refuses to write while
// there is one.
class KeyedContainerWriter {
public:
    struct Key {
        std::string name;  // UTF-8, 1 to 255 bytes
        std::uint8_t type = 0;
        std::uint32_t elementSize = 0;
        std::uint32_t elementCount = 0;
        std::vector<unsigned char> value;  // elementCount × elementSize bytes
    };
    struct Section {
        std::string name;  // UTF-8, 0 to 255 bytes
        std::vector<Key> keys;
    };

    // Adds a section and returns its index. The first section is the data section.
    std::size_t AddSection(std::string name);
    // Adds a key with any type code, element size and count, and its value's bytes.
    void AddKey(std::size_t section, std::string name, std::uint8_t type, std::uint32_t elementSize,
                std::uint32_t elementCount, std::vector<unsigned char> value);

    // Typed conveniences, stored little-endian whatever the host's byte order.
    void AddFlag(std::size_t section, std::string name, std::int32_t value);      // type 1, size 4
    void AddInt8(std::size_t section, std::string name, std::int8_t value);       // type 2, size 1
    void AddInt32(std::size_t section, std::string name, std::int32_t value);     // type 2, size 4
    void AddUInt32(std::size_t section, std::string name, std::uint32_t value);   // type 3, size 4
    void AddDouble(std::size_t section, std::string name, double value);          // type 4, size 8
    // Several doubles as one parameter list: type 4, size 8, one element each.
    void AddDoubles(std::size_t section, std::string name, std::span<const double> values);
    // Single-precision values as one grid array: type 4, one element of 4 × n bytes.
    void AddFloatArray(std::size_t section, std::string name, std::span<const float> values);
    // A UTF-16 string: type 5, size 2, its code units and the terminating zero.
    void AddString(std::size_t section, std::string name, std::u16string_view value);

    const std::vector<Section>& Sections() const { return sections_; }
    std::vector<Section>& MutableSections() { return sections_; }

    // Every problem that would make a reader refuse the file, each naming its section and key.
    std::vector<std::string> Validate() const;
    // The file's bytes.
    std::vector<unsigned char> Build() const;
    // Validates, then writes the file so that it appears whole or not at all: a temporary file in
    // the same folder, flushed, then renamed over `path`. On false `error` says why and nothing
    // was written at `path`.
    bool WriteFile(const std::string& path, std::string& error) const;

private:
    std::vector<Section> sections_;
};

// Appends the bytes of a number (an integer, a char16_t code unit, a float or a double) to `out`
// in little-endian order, the order of every number in a container.
template <typename T>
void AppendLittleEndian(std::vector<unsigned char>& out, T value) {
    static_assert(std::is_arithmetic_v<T> && sizeof(T) <= 8);
    using Bits = std::conditional_t<
        sizeof(T) == 1, std::uint8_t,
        std::conditional_t<sizeof(T) == 2, std::uint16_t,
                           std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
    const auto bits = static_cast<std::uint64_t>(std::bit_cast<Bits>(value));
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
}

// Writes bytes in full to a new file next to `path` (synced, with the mode a newly created file
// would have) and sets `staged` to its name, for the caller to rename into place; on false no
// file is left.
bool WriteStagedFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string& staged,
                     std::string& error);

// Writes bytes to `path` atomically, as KeyedContainerWriter::WriteFile does: staged, then renamed.
bool WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes,
                         std::string& error);

}  // namespace datumshift
