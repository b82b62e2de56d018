#pragma once

// UTF-8 and UTF-16 text: the conversions at the library's edges and ASCII upper-casing of names.

#include <cstddef>
#include <string>
#include <string_view>

namespace datumshift {

// Text is UTF-16 inside the library. Narrow input is decoded as UTF-8; a byte that is not part of
// valid UTF-8 (0x80..0xFF) becomes a lone surrogate in U+DC80..U+DCFF (U+DC00 + byte), so that any
// byte string survives the round trip. Narrow output is UTF-8, those surrogates turning back into their bytes.

std::u16string WidenUtf8(std::string_view narrow);

// Decodes into a caller buffer without allocating; returns the number of code units written, or
// `capacity + 1` when the buffer is too small.
std::size_t WidenUtf8(std::string_view narrow, char16_t* out, std::size_t capacity);

// Encodes UTF-16 as UTF-8. A lone surrogate other than U+DC80..U+DCFF makes the conversion fail:
// the result is false and `out` is not assigned.
bool NarrowUtf8(std::u16string_view wide, std::string& out);

// Convenience for diagnostics and tests: the UTF-8 text, or a replacement when it cannot be encoded.
std::string ToUtf8(std::u16string_view wide);

// Upper-cases the ASCII letters only.
void UpperCaseAsciiInPlace(char16_t* text, std::size_t length);
std::u16string UpperCaseAscii(std::u16string_view text);

// A null pointer counts as an empty string.
std::u16string FromWide(const char16_t* text);

}  // namespace datumshift
