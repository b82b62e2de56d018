// The UTF-8 and UTF-16 conversions of src/os/strings: arbitrary bytes as narrow text, and the same
// bytes as UTF-16 code units (little-endian pairs).
//
// Invariants:
// - Any byte string survives the round trip narrow -> wide -> narrow exactly; the conversion into
//   a caller buffer gives the same code units, and `capacity + 1` when the buffer is one short.
// - Wide text narrows exactly when every surrogate is paired or is an escaped byte
//   (U+DC80..U+DCFF); wide text without escaped bytes that narrows widens back to itself.
// - The lookup key of a name is its wide form upper-cased in ASCII; the eight-byte upper-casing
//   agrees with the plain one on ASCII text and reports any byte from 0x80 on.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"
#include "os/strings.h"

using namespace datumshift;
using fuzz::Check;

namespace {

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool IsEscapedByte(char16_t u) { return u >= 0xDC80 && u <= 0xDCFF; }

// True when every surrogate of `wide` is half of a pair or an escaped byte.
bool Narrowable(std::u16string_view wide) {
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (IsHigh(wide[i]) && i + 1 < wide.size() && IsLow(wide[i + 1])) {
            ++i;
        } else if (IsHigh(wide[i]) || (IsLow(wide[i]) && !IsEscapedByte(wide[i]))) {
            return false;
        }
    }
    return true;
}

void Narrow(std::string_view bytes) {
    const std::u16string wide = WidenUtf8(bytes);
    std::string back = "unchanged";
    Check(NarrowUtf8(wide, back) && back == bytes, "bytes do not survive the round trip",
          static_cast<double>(bytes.size()), static_cast<double>(wide.size()));
    std::vector<char16_t> buffer(wide.size() + 1);
    Check(WidenUtf8(bytes, buffer.data(), wide.size()) == wide.size() &&
              std::u16string_view(buffer.data(), wide.size()) == wide,
          "the buffer conversion differs", static_cast<double>(wide.size()));
    if (!wide.empty()) {
        Check(WidenUtf8(bytes, buffer.data(), wide.size() - 1) == wide.size(),
              "a buffer one short is not reported", static_cast<double>(wide.size()));
    }
    const std::u16string upper = UpperCaseAscii(wide);
    Check(WideLookupKey(bytes).View() == upper, "the lookup key differs from the upper-cased text");
    std::string out(bytes.size(), '\0');
    const bool ascii = UpperCaseAsciiBytes(bytes, out.data());
    bool expectAscii = true;
    for (const char c : bytes) {
        expectAscii = expectAscii && static_cast<unsigned char>(c) < 0x80;
    }
    Check(ascii == expectAscii, "the eight-byte upper-casing misreports high bytes");
    if (ascii) {
        std::string narrowUpper;
        Check(NarrowUtf8(upper, narrowUpper) && narrowUpper == out, "the eight-byte upper-casing differs");
    }
}

void Widen(std::string_view bytes) {
    std::u16string wide;
    bool escaped = false;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto u = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8));
        escaped = escaped || IsEscapedByte(u);
        wide.push_back(u);
    }
    std::string narrow = "unchanged";
    const bool ok = NarrowUtf8(wide, narrow);
    Check(ok == Narrowable(wide), "narrowing succeeds where it should not, or fails where it should not",
          static_cast<double>(ok), static_cast<double>(wide.size()));
    if (!ok) {
        Check(narrow == "unchanged", "a failed narrowing assigned its output");
    } else if (!escaped) {
        Check(WidenUtf8(narrow) == wide, "wide text does not survive the round trip",
              static_cast<double>(wide.size()));
    }
    (void)ToUtf8(wide);
    std::u16string upper = wide;
    UpperCaseAsciiInPlace(upper.data(), upper.size());
    Check(upper == UpperCaseAscii(wide), "the two upper-casings differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Narrow(bytes);
    Widen(bytes);
    return 0;
}
