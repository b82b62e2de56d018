#pragma once

// UTF-8 and UTF-16 text: the conversions at the library's edges and ASCII upper-casing of names.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace datumshift {

// Text is UTF-16 inside the library. Narrow input is decoded as UTF-8; a byte that is not part of
// valid UTF-8 (0x80..0xFF) becomes a lone surrogate in U+DC80..U+DCFF (U+DC00 + byte), so that any
// byte string survives the round trip. Narrow output is UTF-8, those surrogates turning back into their bytes.

std::u16string WidenUtf8(std::string_view narrow);

// True when `text` is valid UTF-8 (shortest forms only, no surrogates, nothing above U+10FFFF):
// exactly the text WidenUtf8 decodes without turning a byte into a lone surrogate.
bool IsValidUtf8(std::string_view text);

// Decodes into a caller buffer without allocating; returns the number of code units written, or
// `capacity + 1` when the buffer is too small.
std::size_t WidenUtf8(std::string_view narrow, char16_t* out, std::size_t capacity);

// Encodes UTF-16 as UTF-8. A lone surrogate other than U+DC80..U+DCFF makes the conversion fail:
// the result is false and `out` is not assigned.
bool NarrowUtf8(std::u16string_view wide, std::string& out);

// Convenience for diagnostics and tests: the UTF-8 text, or a replacement when it cannot be encoded.
std::string ToUtf8(std::u16string_view wide);

// True when `a` and `b` are the same bytes with the ASCII letters in any case.
inline bool SameAsciiText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// Upper-cases the ASCII letters only.
void UpperCaseAsciiInPlace(char16_t* text, std::size_t length);
std::u16string UpperCaseAscii(std::u16string_view text);

// Copies `text` to `out` (room for text.size() bytes) with the ASCII letters upper-cased, eight
// bytes at a time. False when a byte is 0x80 or above; `out` then holds no useful text.
inline bool UpperCaseAsciiBytes(std::string_view text, char* out) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    // Per byte b < 0x80: the high bit of b + (0x80 - 'a') says b >= 'a', that of
    // b + (0x80 - 'z' - 1) says b > 'z'; neither sum carries into the next byte.
    const auto upper = [](std::uint64_t w) {
        const std::uint64_t low = w & ~kHighBits;
        const std::uint64_t fromA = low + kOnes * (0x80 - 'a');
        const std::uint64_t pastZ = low + kOnes * (0x80 - 'z' - 1);
        const std::uint64_t lowerCase = (fromA ^ pastZ) & ~w & kHighBits;
        return w ^ (lowerCase >> 2);  // 0x80 >> 2 is the case bit 0x20
    };
    const char* in = text.data();
    const std::size_t n = text.size();
    std::uint64_t seen = 0;
    std::uint64_t w = 0;
    if (n == 0) {
        return true;
    }
    if (n < 8) {
        std::memcpy(&w, in, n);
        seen = w;
        w = upper(w);
        std::memcpy(out, &w, n);
        return (seen & kHighBits) == 0;
    }
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::memcpy(&w, in + i, 8);
        seen |= w;
        w = upper(w);
        std::memcpy(out + i, &w, 8);
    }
    if (i < n) {
        // The last eight bytes, overlapping the ones done: upper-casing twice changes nothing.
        std::memcpy(&w, in + n - 8, 8);
        seen |= w;
        w = upper(w);
        std::memcpy(out + n - 8, &w, 8);
    }
    return (seen & kHighBits) == 0;
}

// The lookup key of a name given as UTF-8: the text decoded as WidenUtf8 decodes it, then
// upper-cased as UpperCaseAsciiInPlace does. Keys up to 256 code units are held on the stack.
class WideLookupKey {
public:
    explicit WideLookupKey(std::string_view utf8);
    WideLookupKey(const WideLookupKey&) = delete;
    WideLookupKey& operator=(const WideLookupKey&) = delete;

    std::u16string_view View() const { return view_; }

private:
    std::array<char16_t, 256> buffer_;
    std::u16string heap_;
    std::u16string_view view_;
};

// The shortest decimal text that reads back as `value` (std::to_chars), for the sentences that
// name a value read from a file; "?" should it not fit the buffer.
std::string ShortestDecimal(double value);

// A null pointer counts as an empty string.
std::u16string FromWide(const char16_t* text);

}  // namespace datumshift
