// `datumshift dff dump`: a container described as JSON and as text.
#include "dff/container_dump.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "os/strings.h"

namespace datumshift {

namespace {

using json = nlohmann::ordered_json;

constexpr std::uint32_t kListLimit = 16;  // longer lists are summarised

// The shortest text that reads back as the value: plain decimals unless the exponent form is much
// shorter.
template <typename T>
std::string Shortest(T v) {
    // The fixed form of a double can run to over 300 characters, for very large values before the
    // point and for very small ones after it; 512 holds them.
    char fixed[512];
    char scientific[64];
    const auto f = std::to_chars(fixed, fixed + sizeof fixed, v, std::chars_format::fixed);
    const auto e = std::to_chars(scientific, scientific + sizeof scientific, v, std::chars_format::scientific);
    const std::string exp(scientific, e.ptr);
    // The margin of 4 favours plain decimals. 0.0001 takes 6 characters against 5 for 1e-04 and
    // stays plain; 0.0000000001 takes 12 against 5 for 1e-10, more than 5 + 4, and becomes 1e-10.
    if (f.ec != std::errc() || static_cast<std::size_t>(f.ptr - fixed) > exp.size() + 4) {
        return exp;
    }
    return std::string(fixed, f.ptr);
}

// A single-precision value as the double nearest its shortest decimal form, so that JSON shows
// 0.0001 rather than the float's exact binary value.
json FloatJson(float v) {
    // JSON has no NaN or infinity, so both become null here and in DoubleJson.
    if (!std::isfinite(v)) return json(nullptr);
    // Going through text drops the digits that widening would bring in: the float nearest 0.1
    // widens to 0.10000000149..., but its shortest text "0.1" reads back as the double 0.1.
    const std::string text = Shortest(v);
    double d = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), d);
    return json(d);
}

// Text for people and for JSON, always valid UTF-8: a lone surrogate (among them the escapes
// of bytes that were not UTF-8) becomes U+FFFD.
std::string DisplayText(std::u16string_view text) {
    std::u16string clean(text);
    for (std::size_t i = 0; i < clean.size(); ++i) {
        const char16_t c = clean[i];
        // A high surrogate followed by a low one is a proper pair. The index steps over the second
        // half, which the next branch would otherwise take for a lone surrogate and replace.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < clean.size() && clean[i + 1] >= 0xDC00 &&
            clean[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            clean[i] = 0xFFFD;
        }
    }
    return ToUtf8(clean);
}

// The same rule as FloatJson for non-finite values, without the detour through text because
// nothing is widened.
json DoubleJson(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// A little-endian value of the container, read on any host byte order.
template <typename T>
T Load(const unsigned char* p) {
    static_assert(sizeof(T) <= 8);
    std::uint64_t bits = 0;
    // Starts at the last byte, the most significant one, and shifts it up as the others follow:
    // the bytes 01 02 give 0x0201. Reading byte by byte also means that `p` needs no alignment.
    for (std::size_t i = sizeof(T); i-- > 0;) {
        bits = bits << 8 | p[i];
    }
    // bit_cast needs both types to have the same size, so the bits are first narrowed to the
    // unsigned type of that width.
    if constexpr (sizeof(T) == 8) {
        return std::bit_cast<T>(bits);
    } else if constexpr (sizeof(T) == 4) {
        return std::bit_cast<T>(static_cast<std::uint32_t>(bits));
    } else if constexpr (sizeof(T) == 2) {
        return std::bit_cast<T>(static_cast<std::uint16_t>(bits));
    } else {
        return std::bit_cast<T>(static_cast<std::uint8_t>(bits));
    }
}

// Element i as JSON, or null when the type has no numeric reading at that size.
json Element(const ContainerKey& k, std::uint32_t i) {
    // The index is widened before multiplying so that the offset of an element beyond 4 GiB does
    // not wrap. The caller must keep `i` below elementCount, as no range is checked here.
    const unsigned char* p = k.value + std::uint64_t{i} * k.elementSize;
    switch (k.type) {
        case 1:
        case 2:
            switch (k.elementSize) {
                case 1: return json(Load<std::int8_t>(p));
                case 2: return json(Load<std::int16_t>(p));
                case 4: return json(Load<std::int32_t>(p));
                case 8: return json(Load<std::int64_t>(p));
                default: return json(nullptr);
            }
        case 3:
            switch (k.elementSize) {
                case 1: return json(Load<std::uint8_t>(p));
                case 2: return json(Load<std::uint16_t>(p));
                case 4: return json(Load<std::uint32_t>(p));
                case 8: return json(Load<std::uint64_t>(p));
                default: return json(nullptr);
            }
        // Null has two meanings for this type: a size with no reading, or a value that is not
        // finite. DescribeKey has to tell them apart.
        case 4:
            if (k.elementSize == 4) return FloatJson(Load<float>(p));
            if (k.elementSize == 8) return DoubleJson(Load<double>(p));
            return json(nullptr);
        default:
            return json(nullptr);
    }
}

// A grid is stored as one big element holding many floats: an element of 48 bytes is 12 values.
// The size must be above 8 because 4 and 8 are the plain f32 and f64. ContainerTypeName makes the
// same test for its "f32 array", and the two must agree.
bool IsFloatArray(const ContainerKey& k) {
    return k.type == 4 && k.elementCount == 1 && k.elementSize > 8 && k.elementSize % 4 == 0;
}

json Summary(std::uint64_t elements, std::uint64_t bytes, json min, json max) {
    json s{{"elements", elements}, {"bytes", bytes}};
    s["min"] = std::move(min);
    s["max"] = std::move(max);
    return s;
}

// Shows at most 16 bytes, with " ..." after them when there are more, so a large unreadable key
// still takes one line.
std::string HexBytes(const unsigned char* p, std::uint64_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::uint64_t i = 0; i < n && i < 16; ++i) {
        if (i) out += ' ';
        out += kHex[p[i] >> 4];
        out += kHex[p[i] & 0xF];
    }
    if (n > 16) out += " ...";
    return out;
}

// Besides the fixed members, each path adds exactly one of "value", "values", "bytes" and
// "summary", and ValueText relies on that. The order of the tests matters: each later one assumes
// that the earlier shapes are gone.
json DescribeKey(const ContainerKey& k) {
    json d{{"name", std::string(k.name)},
           {"type", ContainerTypeName(k.type, k.elementSize, k.elementCount)},
           {"type_code", k.type},
           {"element_size", k.elementSize},
           {"count", k.elementCount}};
    if (k.type == 5 && k.elementSize == 2) {
        std::u16string text;
        for (std::uint32_t i = 0; i < k.elementCount; ++i) {
            const auto unit = Load<char16_t>(k.value + std::uint64_t{i} * 2);
            // The text ends at the first zero unit even when the key holds more, while "count"
            // still gives the stored number of units.
            if (unit == 0) break;
            text.push_back(unit);
        }
        d["value"] = DisplayText(text);
        return d;
    }
    if (IsFloatArray(k)) {
        const std::uint64_t n = k.elementSize / 4;
        float min = 0.0f, max = 0.0f;
        bool any = false;
        for (std::uint64_t i = 0; i < n; ++i) {
            const float v = Load<float>(k.value + i * 4);
            if (!std::isfinite(v)) continue;
            // The first finite value starts both limits. Starting from the zeros above would give
            // a grid of 3 and 5 a minimum of 0. With 5, NaN, 3 the result is 3 to 5, and
            // "elements" still says 3.
            min = any ? std::min(min, v) : v;
            max = any ? std::max(max, v) : v;
            any = true;
        }
        d["summary"] = Summary(n, k.elementSize, any ? FloatJson(min) : json(nullptr), any ? FloatJson(max) : json(nullptr));
        return d;
    }
    // Must come before the next test, which reads element 0: an empty key has none.
    if (k.elementCount == 0 || k.type == 0) {
        d["value"] = nullptr;
        return d;
    }
    // A null first element normally means that the type cannot be read, and the raw bytes are
    // shown. For f32 and f64 it just means a first value that is NaN or infinite, so those go on
    // and are listed as numbers with nulls among them.
    if (Element(k, 0).is_null() && !(k.type == 4 && (k.elementSize == 4 || k.elementSize == 8))) {
        d["bytes"] = HexBytes(k.value, k.ByteCount());
        return d;
    }
    if (k.elementCount == 1) {
        d["value"] = Element(k, 0);
        return d;
    }
    if (k.elementCount <= kListLimit) {
        json list = json::array();
        for (std::uint32_t i = 0; i < k.elementCount; ++i) list.push_back(Element(k, i));
        d["values"] = list;
        return d;
    }
    // Reached with more than 16 elements. The limits are kept as doubles for all types, so 64-bit
    // integers beyond 2^53 are rounded in the summary.
    double min = 0.0, max = 0.0;
    bool any = false;
    for (std::uint32_t i = 0; i < k.elementCount; ++i) {
        const json e = Element(k, i);
        if (!e.is_number()) continue;
        const double v = e.get<double>();
        min = any ? std::min(min, v) : v;
        max = any ? std::max(max, v) : v;
        any = true;
    }
    d["summary"] = Summary(k.elementCount, k.ByteCount(), any ? json(min) : json(nullptr), any ? json(max) : json(nullptr));
    return d;
}

// Works on the JSON value, where NaN and the infinities have already become null, so "nan" stands
// for each of them.
std::string NumberText(const json& v) {
    if (v.is_null()) return "nan";
    if (v.is_number_float()) return Shortest(v.get<double>());
    return v.dump();
}

// Tests the members that DescribeKey can leave, with "value" as the one that remains. Without that
// promise the last lookup would ask a const object for a member it lacks.
std::string ValueText(const json& key) {
    if (key.contains("summary")) {
        const json& s = key["summary"];
        std::string text = std::to_string(s["elements"].get<std::uint64_t>()) + " values (" +
                           std::to_string(s["bytes"].get<std::uint64_t>()) + " bytes)";
        // Both limits are null together, when no finite value was found, so testing one is enough.
        if (!s["min"].is_null()) text += ", min " + NumberText(s["min"]) + ", max " + NumberText(s["max"]);
        return text;
    }
    if (key.contains("values")) {
        std::string text = "[";
        for (std::size_t i = 0; i < key["values"].size(); ++i) {
            if (i) text += ", ";
            text += NumberText(key["values"][i]);
        }
        return text + "]";
    }
    if (key.contains("bytes")) return "bytes " + key["bytes"].get<std::string>();
    const json& v = key["value"];
    // Dumping puts the text in quotes and escapes line breaks and control characters, which keeps
    // each key on one line.
    if (v.is_string()) return json(v).dump();
    // Stands for an empty key as well as for a single f32 or f64 that is not finite.
    if (v.is_null()) return "-";
    return NumberText(v);
}

std::string Hex(std::int32_t status) {
    char buffer[16];
    // The cast shows a negative status by its bit pattern, so -1 prints as 0xFFFFFFFF. The result
    // has 10 characters and fits the buffer.
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(status));
    return buffer;
}

}  // namespace

std::string ContainerTypeName(std::uint8_t type, std::uint32_t elementSize, std::uint32_t count) {
    // A known code with an unexpected size leaves its case by break and ends at the numbered form:
    // code 1 with size 2 is "type 1", not "flag".
    switch (type) {
        case 0: return "none";
        case 1: if (elementSize == 4) return "flag"; break;
        case 2:
        case 3:
            if (elementSize == 1 || elementSize == 2 || elementSize == 4 || elementSize == 8) {
                // Built by append: GCC 12 at -O3 warns (-Wrestrict) on `const char* + std::string`.
                std::string name(type == 2 ? "i" : "u");
                name += std::to_string(elementSize * 8);
                return name;
            }
            break;
        case 4:
            if (elementSize == 4) return "f32";
            if (elementSize == 8) return "f64";
            if (count == 1 && elementSize > 8 && elementSize % 4 == 0) return "f32 array";
            break;
        case 5: if (elementSize == 2) return "string"; break;
        default: break;
    }
    return "type " + std::to_string(type);
}

nlohmann::ordered_json DescribeContainer(const KeyedContainer& c, const std::string& file) {
    const ContainerStatus status = c.GetContainerStatus();
    const char* name = ContainerStatusName(status);
    json d{{"file", DisplayText(WidenUtf8(file))}, {"status", status}, {"status_hex", Hex(status)},
           {"status_name", name != nullptr ? name : Hex(status)}};
    // A container that did not load has just its status and error described.
    // FormatContainerDescription tests the same status before it asks for the version, length or
    // sections.
    if (status != CONTAINER_OK) {
        d["error"] = c.GetErrorText();
        return d;
    }
    d["version"] = c.Version();
    d["length"] = c.Length();
    json sections = json::array();
    for (std::size_t index = 0; index < c.SectionCount(); ++index) {
        const ContainerSection s = c.Section(index);
        json keys = json::array();
        for (std::uint32_t i = 0; i < s.KeyCount(); ++i) {
            keys.push_back(DescribeKey(s.KeyAt(i)));
        }
        sections.push_back(json{{"name", std::string(s.Name())}, {"keys", keys}});
    }
    d["sections"] = sections;
    return d;
}

// Works from the JSON alone, so the text cannot differ from what --json shows and the container
// need not be open any more.
std::string FormatContainerDescription(const nlohmann::ordered_json& d) {
    std::ostringstream out;
    const std::string file = d.value("file", std::string());
    const auto status = d["status"].get<std::int32_t>();
    if (status != CONTAINER_OK) {
        // A file that could not be found is worded apart from one that was read and found wrong.
        out << file << ": " << (status == CONTAINER_E_FILE_NOT_FOUND ? "cannot open the container" : "damaged container")
            << ": " << d["status_name"].get<std::string>() << " (" << Hex(status) << ")";
        const std::string error = d.value("error", std::string());
        if (!error.empty()) out << ": " << error;
        out << "\n";
        return out.str();
    }
    const auto& sections = d["sections"];
    out << file << ": container version " << d["version"].get<std::uint32_t>() << ", "
        << d["length"].get<std::uint64_t>() << " bytes, " << sections.size()
        << (sections.size() == 1 ? " section" : " sections") << "\n";
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const auto& keys = sections[s]["keys"];
        out << "section " << s << " " << json(sections[s]["name"]).dump() << (s == 0 ? " (data)" : "")
            << ": " << keys.size() << (keys.size() == 1 ? " key" : " keys") << "\n";
        // The first pass over the keys finds the widest entry of each column and the second pads
        // to it. The starting values are the least widths.
        std::size_t nameWidth = 4, typeWidth = 4, sizeWidth = 1, countWidth = 1;
        for (const auto& k : keys) {
            nameWidth = std::max(nameWidth, k["name"].get<std::string>().size());
            typeWidth = std::max(typeWidth, k["type"].get<std::string>().size());
            sizeWidth = std::max(sizeWidth, std::to_string(k["element_size"].get<std::uint32_t>()).size());
            countWidth = std::max(countWidth, std::to_string(k["count"].get<std::uint32_t>()).size());
        }
        for (const auto& k : keys) {
            const std::string name = k["name"].get<std::string>();
            const std::string type = k["type"].get<std::string>();
            const std::string size = std::to_string(k["element_size"].get<std::uint32_t>());
            const std::string count = std::to_string(k["count"].get<std::uint32_t>());
            // The subtractions cannot go below zero, as the widths are the largest over these same
            // keys. In a column of width 9 a name of 3 characters gets 9 - 3 + 2 = 8 blanks.
            // Numbers are padded on the left so that their last digits line up.
            out << "  " << name << std::string(nameWidth - name.size() + 2, ' ') << type
                << std::string(typeWidth - type.size() + 2, ' ') << "size " << std::string(sizeWidth - size.size(), ' ')
                << size << "  count " << std::string(countWidth - count.size(), ' ') << count << "  "
                << ValueText(k) << "\n";
        }
    }
    return out.str();
}

}  // namespace datumshift
