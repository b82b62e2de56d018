// Laying out and writing `.dff` containers, whole or not at all.
#include "dff/keyed_container_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "formats/dff/keyed_container.h"

namespace datumshift {

namespace {

// Overwrites four bytes that must already exist in `out`, lowest byte first; unlike
// AppendLittleEndian it never grows the buffer. With 0x01020304 at 8, out[8] becomes 0x04 and
// out[11] becomes 0x01.
void PutU32(std::vector<unsigned char>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    }
}

void PutU64(std::vector<unsigned char>& out, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        out[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    }
}

// The little-endian bytes of each of `values`, one after another.
template <typename T>
std::vector<unsigned char> BytesOf(std::span<const T> values) {
    std::vector<unsigned char> out;
    out.reserve(values.size() * sizeof(T));
    for (const T v : values) {
        AppendLittleEndian(out, v);
    }
    return out;
}

// Wraps the single value in a one-element span. The span overload is the more specialised
// template, so the inner call picks it and does not recurse.
template <typename T>
std::vector<unsigned char> BytesOf(T value) {
    return BytesOf(std::span<const T>(&value, 1));
}

// Adding 7 and clearing the low three bits rounds up, and multiples of 8 stay put: 61 becomes 68,
// then 64; 64 becomes 71, then 64.
std::uint64_t AlignTo8(std::uint64_t v) { return (v + 7) & ~std::uint64_t{7}; }

// The index is part of the text because section names may be empty or repeated.
std::string Describe(const KeyedContainerWriter::Section& section, std::size_t index) {
    return "section " + std::to_string(index) + " \"" + section.name + "\"";
}

}  // namespace

std::size_t KeyedContainerWriter::AddSection(std::string name) {
    sections_.push_back(Section{std::move(name), {}});
    return sections_.size() - 1;
}

void KeyedContainerWriter::AddKey(std::size_t section, std::string name, std::uint8_t type,
                                  std::uint32_t elementSize, std::uint32_t elementCount,
                                  std::vector<unsigned char> value) {
    // `at` throws std::out_of_range for an index that has no section. Size, count and value are
    // not compared here; that waits for Validate.
    sections_.at(section).keys.push_back(
        Key{std::move(name), type, elementSize, elementCount, std::move(value)});
}

void KeyedContainerWriter::AddFlag(std::size_t section, std::string name, std::int32_t value) {
    // The three numbers are type code, element size and element count.
    AddKey(section, std::move(name), 1, 4, 1, BytesOf(value));
}

void KeyedContainerWriter::AddInt8(std::size_t section, std::string name, std::int8_t value) {
    AddKey(section, std::move(name), 2, 1, 1, BytesOf(value));
}

void KeyedContainerWriter::AddInt32(std::size_t section, std::string name, std::int32_t value) {
    // Shares type code 2 with AddInt8; only the element size, 4 against 1, tells the two apart.
    AddKey(section, std::move(name), 2, 4, 1, BytesOf(value));
}

void KeyedContainerWriter::AddUInt32(std::size_t section, std::string name, std::uint32_t value) {
    AddKey(section, std::move(name), 3, 4, 1, BytesOf(value));
}

void KeyedContainerWriter::AddDouble(std::size_t section, std::string name, double value) {
    AddKey(section, std::move(name), 4, 8, 1, BytesOf(value));
}

void KeyedContainerWriter::AddDoubles(std::size_t section, std::string name,
                                      std::span<const double> values) {
    // Three doubles give count 3, size 8 and 24 bytes. A list too long for a 32-bit count ends up
    // with a count that disagrees with its bytes, which Validate reports.
    AddKey(section, std::move(name), 4, 8, static_cast<std::uint32_t>(values.size()), BytesOf(values));
}

void KeyedContainerWriter::AddFloatArray(std::size_t section, std::string name,
                                         std::span<const float> values) {
    const std::uint64_t size = std::uint64_t{values.size()} * sizeof(float);
    // An array too large for one element gets size 0, which Validate reports.
    const auto elementSize =
        size <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(size) : 0u;
    // The whole array is one element, so 1000 floats are stored as size 4000, count 1. An empty
    // array also has size 0, but its value is empty too, so Validate accepts it.
    AddKey(section, std::move(name), 4, elementSize, 1, BytesOf(values));
}

void KeyedContainerWriter::AddString(std::size_t section, std::string name,
                                     std::u16string_view value) {
    std::vector<unsigned char> bytes = BytesOf(std::span<const char16_t>(value.data(), value.size()));
    AppendLittleEndian(bytes, char16_t{0});
    // The count is in UTF-16 code units and includes the terminator: "AB" gives count 3 and 6
    // bytes. A character outside the basic plane counts as two.
    AddKey(section, std::move(name), 5, 2, static_cast<std::uint32_t>(value.size() + 1), std::move(bytes));
}

// Keeps going after most problems and reports them section by section, so a single call shows
// nearly everything that needs correcting.
std::vector<std::string> KeyedContainerWriter::Validate() const {
    std::vector<std::string> problems;
    // Build stores the section count in a 32-bit header field, so a larger number could not be
    // represented.
    if (sections_.size() > std::numeric_limits<std::uint32_t>::max()) {
        problems.push_back("too many sections");
        return problems;
    }
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const Section& section = sections_[s];
        const std::string where = Describe(section, s);
        if (section.name.size() > 255) {
            problems.push_back(where + ": the section name is longer than 255 bytes");
        }
        if (!IsValidUtf8(section.name)) {
            problems.push_back(where + ": the section name is not valid UTF-8");
        }
        if (section.keys.size() > std::numeric_limits<std::uint32_t>::max()) {
            problems.push_back(where + ": too many keys");
            // Skips only this section's key checks; later sections are still examined.
            continue;
        }
        // These views point into the keys' own strings, which stay unchanged for as long as the
        // list is used.
        std::vector<std::string_view> names;
        for (const Key& key : section.keys) {
            const std::string keyWhere = where + ", key \"" + key.name + "\"";
            if (key.name.empty() || key.name.size() > 255) {
                problems.push_back(keyWhere + ": a key name has 1 to 255 bytes");
            }
            if (!IsValidUtf8(key.name)) {
                problems.push_back(keyWhere + ": the key name is not valid UTF-8");
            }
            // Widening before multiplying keeps the product exact, since two 32-bit factors always
            // fit in 64 bits.
            const std::uint64_t expected = std::uint64_t{key.elementSize} * key.elementCount;
            if (expected != key.value.size()) {
                problems.push_back(keyWhere + ": " + std::to_string(key.elementCount) +
                                   " elements of " + std::to_string(key.elementSize) +
                                   " bytes need " + std::to_string(expected) + " bytes, the value has " +
                                   std::to_string(key.value.size()));
            }
            names.push_back(key.name);
        }
        // Sorting puts equal names side by side, so comparing neighbours finds every repeat.
        std::sort(names.begin(), names.end());
        for (std::size_t i = 1; i < names.size(); ++i) {
            // Reports each repeated name once, at its second occurrence. For a, a, a: i = 1
            // matches and is reported; i = 2 matches too, but names[0] is equal as well, so it
            // stays silent.
            if (names[i] == names[i - 1] && (i < 2 || names[i - 2] != names[i])) {
                problems.push_back(where + ", key \"" + std::string(names[i]) +
                                   "\": the key appears more than once");
            }
        }
    }
    return problems;
}

// Works in two passes: the first only advances `cursor` to fix every offset, the second fills the
// buffer at those offsets. A change to the order or size of a part in the first pass must be
// matched in the second.
std::vector<unsigned char> KeyedContainerWriter::Build() const {
    // Layout: header, section table, the key tables in section order, then for each section its
    // name and its key names, then the values, each at a multiple of 8.
    std::uint64_t cursor = kContainerHeaderSize;
    const std::uint64_t sectionTable = cursor;
    cursor += std::uint64_t{sections_.size()} * kContainerSectionEntrySize;
    std::vector<std::uint64_t> keyTables;
    for (const Section& section : sections_) {
        // A section without keys still records an offset, which keeps keyTables[s] in step with
        // sections_[s].
        keyTables.push_back(cursor);
        cursor += std::uint64_t{section.keys.size()} * kContainerKeyEntrySize;
    }
    std::vector<std::uint64_t> sectionNames;
    std::vector<std::vector<std::uint64_t>> keyNames(sections_.size());
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        sectionNames.push_back(cursor);
        // Names are packed without terminators or padding; the length stored in each table entry
        // marks where one ends.
        cursor += sections_[s].name.size();
        for (const Key& key : sections_[s].keys) {
            keyNames[s].push_back(cursor);
            cursor += key.name.size();
        }
    }
    std::vector<std::vector<std::uint64_t>> values(sections_.size());
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        for (const Key& key : sections_[s].keys) {
            // Aligning before the offset is recorded puts the padding ahead of a value, so none
            // follows the last one. An empty value takes no room, and the next key then gets the
            // same offset.
            cursor = AlignTo8(cursor);
            values[s].push_back(cursor);
            cursor += key.value.size();
        }
    }

    // The zero fill supplies the padding between values and any table bytes not set below, so the
    // same input gives the same file.
    std::vector<unsigned char> out(static_cast<std::size_t>(cursor), 0);
    std::memcpy(out.data(), kContainerMagic, sizeof kContainerMagic);
    PutU32(out, 8, kContainerVersion);
    PutU32(out, 12, static_cast<std::uint32_t>(sections_.size()));
    PutU64(out, 16, sectionTable);
    // After the first pass `cursor` is the total file length.
    PutU64(out, 24, cursor);
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const Section& section = sections_[s];
        const std::size_t entry = static_cast<std::size_t>(sectionTable + s * kContainerSectionEntrySize);
        PutU64(out, entry, sectionNames[s]);
        PutU32(out, entry + 8, static_cast<std::uint32_t>(section.name.size()));
        PutU32(out, entry + 12, static_cast<std::uint32_t>(section.keys.size()));
        PutU64(out, entry + 16, keyTables[s]);
        std::copy(section.name.begin(), section.name.end(), out.begin() + static_cast<std::ptrdiff_t>(sectionNames[s]));
        for (std::size_t k = 0; k < section.keys.size(); ++k) {
            const Key& key = section.keys[k];
            const std::size_t at = static_cast<std::size_t>(keyTables[s] + k * kContainerKeyEntrySize);
            PutU64(out, at, keyNames[s][k]);
            PutU32(out, at + 8, static_cast<std::uint32_t>(key.name.size()));
            // The type takes one byte; the three after it stay zero, and the element size starts
            // at offset 16 of the entry.
            out[at + 12] = key.type;
            PutU32(out, at + 16, key.elementSize);
            PutU32(out, at + 20, key.elementCount);
            PutU64(out, at + 24, values[s][k]);
            std::copy(key.name.begin(), key.name.end(), out.begin() + static_cast<std::ptrdiff_t>(keyNames[s][k]));
            // Copies the value's real size, the same figure that advanced `cursor`, so an
            // elementSize × elementCount that disagrees with it cannot shift or overwrite other
            // parts.
            std::copy(key.value.begin(), key.value.end(), out.begin() + static_cast<std::ptrdiff_t>(values[s][k]));
        }
    }
    return out;
}

bool KeyedContainerWriter::WriteFile(const std::string& path, std::string& error) const {
    const std::vector<std::string> problems = Validate();
    if (!problems.empty()) {
        // Passes on only the first problem; a caller that wants the full list calls Validate
        // itself.
        error = problems.front();
        return false;
    }
    return WriteFileAtomically(path, Build(), error);
}

bool WriteStagedFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string& staged,
                     std::string& error) {
    if (path.empty()) {
        error = "no output file given";
        return false;
    }
    // The file goes in the target's folder because rename works only within one file system.
    std::string temp = path + ".tmp-XXXXXX";
    // mkstemp replaces the six X characters in place, so it needs a writable, zero-terminated
    // buffer.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = "cannot create a file next to " + path + ": " + std::strerror(errno);
        return false;
    }
    // From here `temp` holds the real name, which the messages and the unlink calls below rely on.
    temp.assign(name.data());
    const auto fail = [&](const std::string& what) {
        // The message is built before close and unlink run, because either may change errno.
        error = what + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked: if 4 of 10 are accepted, the next round starts
        // at byte 4 with 6 left.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A signal arrived before anything was written, so the same range is tried again.
            if (errno == EINTR) {
                continue;
            }
            return fail("cannot write " + temp);
        }
        done += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file private; give it the mode a newly created file would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022 the mode becomes 0644. The sync comes before the caller's rename, so the
    // contents are flushed before the final name refers to them.
    if (::fchmod(fd, 0666 & ~mask) != 0 || ::fsync(fd) != 0) {
        return fail("cannot finish " + temp);
    }
    // Handled apart from `fail`, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        error = "cannot close " + temp + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // Set only on success; the caller now owns the file and must rename or remove it.
    staged = std::move(temp);
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes,
                         std::string& error) {
    std::string temp;
    if (!WriteStagedFile(path, bytes, temp, error)) {
        return false;
    }
    // The rename replaces an existing file in one step, so a reader sees either the old contents
    // or the new. If it fails, the old file remains and the staged one is removed.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace datumshift
