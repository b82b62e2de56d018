// `datumshift dff pack`: JSON manifests turned into `.dff` containers.
#include "dff/container_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "formats/dff/grid_definition.h"
#include "os/strings.h"

namespace datumshift {

namespace {

using nlohmann::json;

// One row of the type table: the name a manifest writes, the type code stored with the key and the
// size of one element in bytes. The code alone does not settle the layout, since i8 and i32 share
// code 2 and f32 and f64 share code 4, so code that encodes values must look at the size as well.
struct TypeInfo {
    const char* name;
    std::uint8_t code;
    std::uint32_t size;
};
// The names here must stay in step with the two error sentences in AddKeyFromManifest that list
// them, and a new code needs its own case in AppendElement. The size in the string row is not used
// for packing, because strings go through AddString.
constexpr TypeInfo kTypes[] = {
    {"flag", 1, 4}, {"i8", 2, 1}, {"i32", 2, 4}, {"u32", 3, 4},
    {"f32", 4, 4},  {"f64", 4, 8}, {"string", 5, 2},
};

// Matches the exact spelling, so "F32" finds nothing. The result points into the constant table
// and is not to be freed; null means the name is unknown.
const TypeInfo* FindType(const std::string& name) {
    for (const TypeInfo& t : kTypes) {
        if (name == t.name) return &t;
    }
    return nullptr;
}

// Quotes a manifest value in an error sentence. Longer texts keep 37 bytes plus "...", 40 in all,
// so that a misplaced list or object does not flood the message.
std::string Shown(const json& v) {
    std::string s = v.dump();
    return s.size() > 40 ? s.substr(0, 37) + "..." : s;
}

// An integer element within [min, max]; integral floating-point numbers are accepted.
bool AsInteger(const json& v, std::int64_t min, std::int64_t max, bool allowBool, std::int64_t& out,
               std::string& why) {
    if (v.is_boolean() && allowBool) {
        out = v.get<bool>() ? 1 : 0;
        return true;
    }
    // Unsigned numbers are tested before signed ones because is_number_integer() is true for both.
    // Read as int64, 18446744073709551615 would turn into -1 and could pass a signed range. Only
    // the upper bound is tested here, which relies on callers passing a `min` of zero or less.
    if (v.is_number_unsigned()) {
        const std::uint64_t u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(max)) {
            why = Shown(v) + " is outside " + std::to_string(min) + " to " + std::to_string(max);
            return false;
        }
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (v.is_number_integer()) {
        out = v.get<std::int64_t>();
    } else if (v.is_number_float()) {
        const double d = v.get<double>();
        // The range test comes before the cast because converting a double outside int64 is
        // undefined; 9.2e18 lies just below 2^63, about 9.223e18. The negated comparisons also
        // refuse NaN. So 3.0 is stored as 3, while 3.5 is refused.
        if (!(d == std::floor(d)) || !(d >= -9.2e18 && d <= 9.2e18)) {
            why = Shown(v) + " is not an integer";
            return false;
        }
        out = static_cast<std::int64_t>(d);
    } else {
        why = Shown(v) + " is not " + (allowBool ? "an integer or a boolean" : "an integer");
        return false;
    }
    // Signed and floating-point input meet here for the caller's range: for an i8, 200.0 passes
    // the integer test above and is refused at this point, as is -1 for a u32.
    if (out < min || out > max) {
        why = Shown(v) + " is outside " + std::to_string(min) + " to " + std::to_string(max);
        return false;
    }
    return true;
}

// A single-precision value from a double; false when it is not finite or out of range.
bool ToFloat(double d, float& out) {
    // The comparison is made in double, before the cast, since a double beyond the range of float
    // has no defined conversion. 1e39 is refused; a tiny value such as 1e-50 is accepted and
    // becomes 0.
    if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
        return false;
    }
    out = static_cast<float>(d);
    return true;
}

// Appends one element of the given type to `bytes`.
bool AppendElement(const TypeInfo& type, const json& v, std::vector<unsigned char>& bytes, std::string& why) {
    // Every integer type is parsed into this 64-bit value and narrowed only after AsInteger has
    // checked the range of its target, so the casts below lose nothing. On failure no bytes are
    // appended for this element, but those of earlier elements remain and the caller must drop the
    // buffer.
    std::int64_t i = 0;
    switch (type.code) {
        case 1:
            // Only flags accept JSON booleans: true is stored as 1 and false as 0, in the same
            // four bytes as an integer flag.
            if (!AsInteger(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), true, i, why)) return false;
            AppendLittleEndian(bytes, static_cast<std::int32_t>(i));
            return true;
        case 2:
            if (type.size == 1) {
                if (!AsInteger(v, -128, 127, false, i, why)) return false;
                AppendLittleEndian(bytes, static_cast<std::int8_t>(i));
            } else {
                if (!AsInteger(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), false, i, why)) return false;
                AppendLittleEndian(bytes, static_cast<std::int32_t>(i));
            }
            return true;
        case 3:
            if (!AsInteger(v, 0, std::numeric_limits<std::uint32_t>::max(), false, i, why)) return false;
            AppendLittleEndian(bytes, static_cast<std::uint32_t>(i));
            return true;
        case 4: {
            if (!v.is_number()) {
                why = Shown(v) + " is not a number";
                return false;
            }
            const double d = v.get<double>();
            if (type.size == 8) {
                AppendLittleEndian(bytes, d);
                return true;
            }
            float f = 0.0f;
            if (!ToFloat(d, f)) {
                why = Shown(v) + " does not fit single precision";
                return false;
            }
            AppendLittleEndian(bytes, f);
            return true;
        }
        // Reached for code 5 alone among the table's types; AddKeyFromManifest handles strings
        // before it encodes any elements.
        default:
            why = "unsupported type";
            return false;
    }
}

// The largest file a manifest or one of its grids may be: what one grid array of a container
// holds (its element size is a 32-bit count of bytes). A text grid of that size holds fewer values.
constexpr std::uint64_t kMaxInputBytes = std::numeric_limits<std::uint32_t>::max();

const char* FileKind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a folder";
    return "not a regular file";
}

// Reads a whole regular file of at most kMaxInputBytes. Opened without blocking and tested on the
// descriptor itself, as the library opens its data files: a FIFO would hold the open (or the
// first read) until something writes to it, and a device such as /dev/zero never ends.
bool ReadWholeFile(const std::filesystem::path& path, std::string& out, std::string& why) {
    // O_NONBLOCK is needed only to get past the open; it is taken off again once the descriptor
    // proves to be a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    // Closes the descriptor on each failure after the open. Callers build the sentence,
    // strerror(errno) included, before the call, so the close cannot overwrite the error being
    // reported.
    const auto fail = [&](std::string sentence) {
        ::close(fd);
        why = path.string() + " " + std::move(sentence);
        return false;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return fail(std::string("cannot be read: ") + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return fail(std::string("is ") + FileKind(st.st_mode) + ", not a regular file");
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > kMaxInputBytes) {
        return fail("has " + std::to_string(size) + " bytes, more than the " + std::to_string(kMaxInputBytes) +
                    " a grid array can hold");
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return fail(std::string("cannot be read: ") + std::strerror(errno));
    }
    // One byte more than fstat gave, so that a file that grows meanwhile is seen.
    out.assign(static_cast<std::size_t>(size) + 1, '\0');
    // Reads until the buffer is full or the file ends. With 100 bytes from fstat the buffer has
    // 101: reaching 100 is the normal end, 101 means the file grew and anything less means it
    // shrank. The last two are both refused below.
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        // A signal that arrives before any data was read is not a failure, so the read is simply
        // tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(std::string("cannot be read: ") + std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got != size) {
        return fail("changed while it was read");
    }
    // Drops the extra byte that served only to detect growth.
    out.resize(got);
    ::close(fd);
    return true;
}

// Numbers separated by blanks, commas or line ends; '#' starts a comment.
bool ReadTextGrid(const std::filesystem::path& path, std::vector<float>& values, std::string& why) {
    // Scans the text once, with `line` kept only for error messages. Separators are skipped one by
    // one, so blank lines and repeated commas add no values: "1,,2" gives two numbers, not three.
    // An empty file succeeds with no values and is refused later by the caller's check for an
    // empty grid.
    std::string text;
    if (!ReadWholeFile(path, text, why)) return false;
    std::size_t line = 1;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
            ++i;
        } else if (c == '#') {
            while (i < n && text[i] != '\n') ++i;
        } else {
            // A token also ends at '#', so "1.5#note" yields 1.5 and the rest of the line is
            // skipped as a comment. The comment branch stops in front of the line end, which
            // leaves it to be counted by the first branch.
            std::size_t end = i;
            while (end < n && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' &&
                   text[end] != '\n' && text[end] != ',' && text[end] != '#') {
                ++end;
            }
            const std::string_view token(text.data() + i, end - i);
            const char* first = token.data();
            // std::from_chars does not accept a leading plus sign, so it is stepped over here.
            if (!token.empty() && token.front() == '+') ++first;
            double d = 0.0;
            const auto [ptr, ec] = std::from_chars(first, token.data() + token.size(), d);
            float f = 0.0f;
            // The pointer must reach the end of the token, or "12abc" would be taken as 12.
            // ToFloat then refuses "inf" and "nan", which from_chars parses without an error.
            if (ec != std::errc() || ptr != token.data() + token.size() || !ToFloat(d, f)) {
                why = path.filename().string() + " line " + std::to_string(line) + ": \"" +
                      std::string(token.substr(0, 40)) + "\" is not a finite single-precision number";
                return false;
            }
            values.push_back(f);
            i = end;
        }
    }
    return true;
}

// Takes the file's bytes as they are, with no conversion of byte order, so the file must already
// hold its floats in the layout the container stores. A file of 12 bytes gives three values; one
// of 10 is refused.
bool ReadRawGrid(const std::filesystem::path& path, std::vector<unsigned char>& bytes, std::string& why) {
    std::string data;
    if (!ReadWholeFile(path, data, why)) return false;
    if (data.size() % 4 != 0) {
        why = path.filename().string() + " has " + std::to_string(data.size()) +
              " bytes, not a whole number of 4-byte values";
        return false;
    }
    bytes.assign(data.begin(), data.end());
    return true;
}

// Refuses members outside the allowed list, so that a misspelt one is reported instead of being
// silently ignored. `why` is written only on failure; BuildContainerFromManifest relies on that to
// tell two errors apart.
bool CheckMembers(const json& object, std::initializer_list<const char*> allowed, std::string& why) {
    for (const auto& [member, value] : object.items()) {
        (void)value;
        bool known = false;
        for (const char* a : allowed) known = known || member == a;
        if (!known) {
            why = "unknown member \"" + member + "\"";
            return false;
        }
    }
    return true;
}

// One key of a section; false (with `why`) when it cannot be stored.
bool AddKeyFromManifest(const json& key, const std::filesystem::path& base, KeyedContainerWriter& writer,
                        std::size_t section, std::string& why) {
    // Every check in this function comes before the writer is touched: each path makes its single
    // Add call last, so a refused key leaves nothing behind in the section.
    if (!CheckMembers(key, {"name", "type", "value", "values", "grid"}, why)) return false;
    if (!key.contains("type") || !key["type"].is_string()) {
        why = "\"type\" is missing; it is one of flag, i8, i32, u32, f32, f64, string";
        return false;
    }
    const std::string typeName = key["type"].get<std::string>();
    const TypeInfo* type = FindType(typeName);
    if (type == nullptr) {
        why = "unknown type \"" + typeName + "\"; it is one of flag, i8, i32, u32, f32, f64, string";
        return false;
    }
    const int given = (key.contains("value") ? 1 : 0) + (key.contains("values") ? 1 : 0) + (key.contains("grid") ? 1 : 0);
    if (given != 1) {
        why = "give exactly one of \"value\", \"values\" and \"grid\"";
        return false;
    }
    // Read without a check, because the caller has already made sure that "name" exists and is a
    // text.
    const std::string name = key["name"].get<std::string>();

    if (type->code == 5) {
        if (!key.contains("value") || !key["value"].is_string()) {
            why = "a string key takes \"value\" with a text";
            return false;
        }
        writer.AddString(section, name, WidenUtf8(key["value"].get<std::string>()));
        return true;
    }
    if (key.contains("value") || key.contains("values")) {
        // A single "value" is wrapped in a list of one so that both forms share the loop below. A
        // list given as "value" therefore becomes one element that is itself a list, and
        // AppendElement refuses it.
        const json& list = key.contains("value") ? json::array({key["value"]}) : key["values"];
        if (!list.is_array()) {
            why = "\"values\" is not a list";
            return false;
        }
        std::vector<unsigned char> bytes;
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string what;
            if (!AppendElement(*type, list[i], bytes, what)) {
                // The element's position is named only for "values"; with "value" there is just
                // one.
                why = key.contains("value") ? what : "element " + std::to_string(i) + ": " + what;
                return false;
            }
        }
        writer.AddKey(section, name, type->code, type->size, static_cast<std::uint32_t>(list.size()), std::move(bytes));
        return true;
    }

    const json& grid = key["grid"];
    if (type->code != 4 || type->size != 4) {
        why = "a grid array holds single-precision values: its type is f32";
        return false;
    }
    if (!grid.is_object()) {
        why = "\"grid\" is an object with \"text\", \"raw\" or \"values\"";
        return false;
    }
    if (!CheckMembers(grid, {"text", "raw", "values", "count"}, why)) {
        why = "grid: " + why;
        return false;
    }
    const int sources = (grid.contains("text") ? 1 : 0) + (grid.contains("raw") ? 1 : 0) + (grid.contains("values") ? 1 : 0);
    if (sources != 1) {
        why = "grid: give exactly one of \"text\", \"raw\" and \"values\"";
        return false;
    }
    std::vector<unsigned char> bytes;
    // Resolves a file named in the manifest. Relative names are taken from `base`, the manifest's
    // folder when called through PackContainer, and not from the current folder; absolute ones are
    // used unchanged.
    const auto fileOf = [&](const char* member, std::filesystem::path& out) {
        if (!grid[member].is_string()) {
            why = std::string("grid: \"") + member + "\" names a file";
            return false;
        }
        out = std::filesystem::path(grid[member].get<std::string>());
        if (out.is_relative()) out = base / out;
        return true;
    };
    std::filesystem::path file;
    if (grid.contains("text")) {
        std::vector<float> values;
        if (!fileOf("text", file) || !ReadTextGrid(file, values, why)) return false;
        for (const float f : values) AppendLittleEndian(bytes, f);
    } else if (grid.contains("raw")) {
        if (!fileOf("raw", file) || !ReadRawGrid(file, bytes, why)) return false;
    } else {
        const json& list = grid["values"];
        if (!list.is_array()) {
            why = "grid: \"values\" is not a list";
            return false;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string what;
            if (!AppendElement(*type, list[i], bytes, what)) {
                why = "grid value " + std::to_string(i) + ": " + what;
                return false;
            }
        }
    }
    // Each source leaves a whole number of 4-byte values: the text and list routes append floats,
    // and ReadRawGrid has checked the length.
    const std::uint64_t count = bytes.size() / 4;
    if (grid.contains("count")) {
        std::int64_t expected = 0;
        std::string what;
        if (!AsInteger(grid["count"], 0, std::numeric_limits<std::int64_t>::max(), false, expected, what)) {
            why = "grid count: " + what;
            return false;
        }
        // "count" is optional and serves as a cross-check on the source; it is not stored. The
        // cast is sound because AsInteger has refused negative numbers.
        if (static_cast<std::uint64_t>(expected) != count) {
            why = "the grid has " + std::to_string(count) + " values, \"count\" says " + std::to_string(expected);
            return false;
        }
    }
    if (count == 0) {
        why = "the grid has no values";
        return false;
    }
    // The limit on input files does not cover this case: "1 " takes two bytes in a text grid but
    // four once converted, so a permitted file can still produce too much data.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        why = "the grid has " + std::to_string(bytes.size()) + " bytes, more than one element can hold";
        return false;
    }
    const auto size = static_cast<std::uint32_t>(bytes.size());
    // A grid is stored as one element that spans all its bytes, unlike a "values" list. Three
    // floats become element size 12 and count 1 here, but size 4 and count 3 when given as the
    // key's "values".
    writer.AddKey(section, name, 4, size, 1, std::move(bytes));
    return true;
}

// The deepest nesting a manifest needs is seven levels (the manifest, "sections", a section,
// "keys", a key, "grid", its "values"); a few more leave room for values of the wrong shape,
// which are reported as such. Anything deeper is refused before it is parsed: the JSON tree is
// copied and printed recursively, and a manifest nested hundreds of thousands of levels deep would
// overflow the stack.
constexpr std::size_t kMaxManifestDepth = 16;

// False, with a sentence in `why`, when the text nests objects and lists (outside strings) deeper
// than kMaxManifestDepth.
bool CheckManifestDepth(std::string_view text, std::string& why) {
    // A plain scan that does not validate the JSON: it does not check that brackets match in kind,
    // which is left to the parser. Its job is to bound the depth before any recursive work on the
    // tree starts.
    std::size_t depth = 0;
    std::size_t line = 1;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (c == '\n') ++line;
        if (inString) {
            // The character after a backslash is skipped whatever it is, so the quote in "a\"["
            // does not end the string and the bracket after it is not counted.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // The sixteenth level is still accepted and the seventeenth is refused.
            if (++depth > kMaxManifestDepth) {
                why = "nested deeper than " + std::to_string(kMaxManifestDepth) + " levels (line " +
                      std::to_string(line) + "); a manifest needs at most 7";
                return false;
            }
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace

// Adds the manifest's sections and keys to `writer`. A manifest that cannot be walked at all (too
// deep, not JSON, wrong top-level shape) ends at once with one error; after that, problems are
// collected so that one run reports as many as possible. On failure the writer may already hold
// part of the sections and should not be built.
bool BuildContainerFromManifest(std::string_view manifestText, const std::filesystem::path& baseFolder,
                                KeyedContainerWriter& writer, std::vector<std::string>& errors) {
    // `errors` may already hold entries from the caller, so success is judged by whether the list
    // has grown and not by whether it is empty.
    const std::size_t before = errors.size();
    if (std::string why; !CheckManifestDepth(manifestText, why)) {
        errors.push_back("manifest: " + why);
        return false;
    }
    json manifest;
    try {
        manifest = json::parse(manifestText.begin(), manifestText.end());
    } catch (const json::exception& e) {
        errors.push_back(std::string("manifest: not valid JSON: ") + e.what());
        return false;
    }
    if (!manifest.is_object()) {
        errors.push_back("manifest: the manifest is a JSON object with \"sections\" or \"keys\"");
        return false;
    }
    std::string why;
    if (!CheckMembers(manifest, {"sections", "keys", "sample"}, why) ||
        (manifest.contains("sections") == manifest.contains("keys"))) {
        // An empty `why` means that CheckMembers passed and the second condition failed:
        // "sections" and "keys" are both present or both absent.
        errors.push_back("manifest: " + (why.empty() ? std::string("give exactly one of \"sections\" and \"keys\"") : why));
        return false;
    }
    json sections;
    if (manifest.contains("keys")) {
        // The short form is rewritten into the long one, so only one shape is handled below:
        // {"keys": [K]} becomes a list with one section named "data" that holds K.
        sections = json::array({json{{"name", "data"}, {"keys", manifest["keys"]}}});
    } else {
        sections = manifest["sections"];
    }
    if (!sections.is_array()) {
        errors.push_back("manifest: \"sections\" is not a list");
        return false;
    }
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const json& section = sections[s];
        std::string where = "section " + std::to_string(s);
        // A section in error still takes its place, so that the writer's sections keep the
        // manifest's numbering in the errors it finds.
        if (!section.is_object()) {
            errors.push_back(where + ": not an object with \"name\" and \"keys\"");
            writer.AddSection("");
            continue;
        }
        std::string name;
        if (section.contains("name")) {
            if (section["name"].is_string()) {
                name = section["name"].get<std::string>();
            } else {
                errors.push_back(where + ": \"name\" is not a text");
            }
        }
        where += " \"" + name + "\"";
        if (!CheckMembers(section, {"name", "keys"}, why)) {
            errors.push_back(where + ": " + why);
        }
        // The section is added even when its name or members were faulty, so its keys are still
        // checked and its number still matches the manifest.
        const std::size_t index = writer.AddSection(name);
        if (!section.contains("keys") || !section["keys"].is_array()) {
            errors.push_back(where + ": \"keys\" is missing or not a list");
            continue;
        }
        const json& keys = section["keys"];
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const json& key = keys[k];
            if (!key.is_object() || !key.contains("name") || !key["name"].is_string()) {
                errors.push_back(where + ", key " + std::to_string(k) + ": a key is an object with a text \"name\"");
                continue;
            }
            std::string what;
            // A refused key is reported and the loop goes on with the next one.
            if (!AddKeyFromManifest(key, baseFolder, writer, index, what)) {
                errors.push_back(where + ", key \"" + key["name"].get<std::string>() + "\": " + what);
            }
        }
    }
    // "sample": true marks the container as made-up data: the flag key every family reads from the
    // data section, so that each use of the datum says so.
    if (manifest.contains("sample")) {
        if (!manifest["sample"].is_boolean()) {
            errors.push_back("manifest: \"sample\" is true or false");
        } else if (manifest["sample"].get<bool>()) {
            // Guards the index 0 used below: an empty "sections" list leaves no section to take
            // the flag.
            if (writer.Sections().empty()) {
                errors.push_back("manifest: \"sample\" needs a data section to hold " + std::string(kSampleFlagKey));
            } else {
                // The flag goes to the first section, whatever its name, and after that section's
                // own keys. "sample": false adds nothing, just as if the member were absent.
                writer.AddFlag(0, kSampleFlagKey, 1);
            }
        }
    }
    // Runs even when errors were found above, and after the sample flag was added, so the writer's
    // own checks cover that key too.
    for (std::string& problem : writer.Validate()) {
        errors.push_back(std::move(problem));
    }
    return errors.size() == before;
}

// Reads the manifest, fills a writer from it, builds the bytes in memory and only then writes the
// output. Any manifest error returns before the output path is touched. `summary` may be null and
// is filled only on success.
bool PackContainer(const std::filesystem::path& manifest, const std::filesystem::path& output,
                   std::vector<std::string>& errors, PackSummary* summary) {
    std::string text;
    std::string why;
    if (!ReadWholeFile(manifest, text, why)) {
        errors.push_back("manifest: " + why);
        return false;
    }
    KeyedContainerWriter writer;
    // For a bare name such as "m.json" parent_path() is empty, so "." stands for the current
    // folder as the base of relative grid files.
    if (!BuildContainerFromManifest(text, manifest.parent_path().empty() ? std::filesystem::path(".") : manifest.parent_path(),
                                    writer, errors)) {
        return false;
    }
    const std::vector<unsigned char> bytes = writer.Build();
    if (!WriteFileAtomically(output.string(), bytes, why)) {
        errors.push_back("output: " + why);
        return false;
    }
    if (summary != nullptr) {
        summary->sections = writer.Sections().size();
        summary->keys = 0;
        // Counted from the writer and not from the manifest, so the totals describe what was
        // packed.
        for (const auto& s : writer.Sections()) summary->keys += s.keys.size();
        summary->bytes = bytes.size();
    }
    return true;
}

}  // namespace datumshift
