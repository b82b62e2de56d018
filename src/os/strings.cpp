/*
 * Converts text between UTF-8 and UTF-16, upper-cases ASCII letters and formats doubles. Widening
 * and validation both rest on DecodeOne, so they agree on which bytes are malformed. Decode turns
 * its code points into UTF-16 units and hands them one by one to a sink, and NarrowUtf8 reverses
 * this, escapes included. WideLookupKey widens a name into its own buffer, falls back to the heap
 * for a long one, then upper-cases the result where it lies.
 */
#include "os/strings.h"

#include <charconv>

namespace datumshift {

namespace {

// An invalid byte b (always 0x80..0xFF) is carried as U+DC00 + b, in U+DC80..U+DCFF.
constexpr char16_t kEscapeBase = 0xDC00;

// Decodes one UTF-8 sequence at text[i]; returns the code point and advances i, or returns -1
// (leaving i) when the bytes at i do not start a valid, shortest-form sequence.
long DecodeOne(std::string_view text, std::size_t& i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and pass
    // the ASCII test below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t len = 0;
    long cp = 0;
    long min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return -1;
    }
    // Callers keep i below text.size(), so the subtraction cannot wrap, and a sequence cut off by
    // the end of the text is never read past it.
    if (text.size() - i < len) {
        return -1;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char bk = byte(i + k);
        if ((bk & 0xC0) != 0x80) {
            return -1;
        }
        cp = (cp << 6) | (bk & 0x3F);
    }
    // The minimum rejects overlong forms: C1 81 gives 0x41, below 0x80. Refusing surrogates keeps
    // escapes unambiguous: ED B2 80 would decode to U+DC80, the escape of the single byte 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return -1;
    }
    i += len;
    return cp;
}

template <typename Sink>
void Decode(std::string_view narrow, Sink&& sink) {
    std::size_t i = 0;
    while (i < narrow.size()) {
        const long cp = DecodeOne(narrow, i);
        if (cp < 0) {
            // Only one byte is escaped before decoding resumes, so E2 82 41 yields U+DCE2, U+DC82
            // and a plain 'A'.
            sink(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(narrow[i])));
            ++i;
        } else if (cp >= 0x10000) {
            // U+1F600 leaves v = 0xF600, which splits into D83D and DE00.
            const long v = cp - 0x10000;
            sink(static_cast<char16_t>(0xD800 + (v >> 10)));
            sink(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            sink(static_cast<char16_t>(cp));
        }
    }
}

}  // namespace

std::u16string WidenUtf8(std::string_view narrow) {
    // Never more UTF-16 code units than input bytes: decode into place, then trim.
    std::u16string out(narrow.size(), u'\0');
    out.resize(WidenUtf8(narrow, out.data(), out.size()));
    return out;
}

bool IsValidUtf8(std::string_view text) {
    // DecodeOne does the advancing; empty text counts as valid.
    for (std::size_t i = 0; i < text.size();) {
        if (DecodeOne(text, i) < 0) {
            return false;
        }
    }
    return true;
}

std::size_t WidenUtf8(std::string_view narrow, char16_t* out, std::size_t capacity) {
    std::size_t n = 0;
    Decode(narrow, [&](char16_t c) {
        // Counting continues once the buffer is full, which tells an exact fit from an overflow;
        // out then holds just the first capacity units.
        if (n < capacity) {
            out[n] = c;
        }
        ++n;
    });
    return n <= capacity ? n : capacity + 1;
}

bool NarrowUtf8(std::u16string_view wide, std::string& out) {
    // At most three bytes per code unit (a surrogate pair, two units, gives four): written in
    // place, then trimmed, which costs far less per character than appending.
    std::string result(3 * wide.size(), '\0');
    char* p = result.data();
    for (std::size_t i = 0; i < wide.size(); ++i) {
        unsigned long cp = wide[i];
        if (cp < 0x80) {
            *p++ = static_cast<char>(cp);
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The second unit is skipped
                // here because the pair is consumed whole.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00u);
                ++i;
            } else {
                return false;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            // An escape becomes one raw byte, so the output need not be valid UTF-8. Directly
            // after a high surrogate, the same unit has already been taken as the second half of a
            // pair.
            if (cp >= 0xDC80 && cp <= 0xDCFF) {
                *p++ = static_cast<char>(cp - kEscapeBase);
                continue;
            }
            return false;
        }
        if (cp < 0x800) {
            *p++ = static_cast<char>(0xC0 | (cp >> 6));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *p++ = static_cast<char>(0xE0 | (cp >> 12));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *p++ = static_cast<char>(0xF0 | (cp >> 18));
            *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    result.resize(static_cast<std::size_t>(p - result.data()));
    out = std::move(result);
    return true;
}

std::string ToUtf8(std::u16string_view wide) {
    std::string out;
    // One unencodable unit replaces the whole text, not just that unit.
    if (!NarrowUtf8(wide, out)) {
        out = "<unencodable text>";
    }
    return out;
}

void UpperCaseAsciiInPlace(char16_t* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] >= u'a' && text[i] <= u'z') {
            text[i] = static_cast<char16_t>(text[i] - (u'a' - u'A'));
        }
    }
}

std::u16string UpperCaseAscii(std::u16string_view text) {
    std::u16string out(text);
    UpperCaseAsciiInPlace(out.data(), out.size());
    return out;
}

WideLookupKey::WideLookupKey(std::string_view utf8) {
    char16_t* text = buffer_.data();
    std::size_t length = WidenUtf8(utf8, text, buffer_.size());
    // A result of 257 means the name did not fit, so the partial text is dropped and the name
    // decoded again on the heap.
    if (length > buffer_.size()) {
        heap_ = WidenUtf8(utf8);
        text = heap_.data();
        length = heap_.size();
    }
    UpperCaseAsciiInPlace(text, length);
    // The view points into this object's own storage, so it must not outlive the key, and a
    // memberwise copy would refer to the source's buffer.
    view_ = std::u16string_view(text, length);
}

std::string ShortestDecimal(double value) {
    char buffer[32];
    // to_chars writes no terminating zero, hence the string is built from the two pointers.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// Constructing a string from a null pointer is undefined, so the test must come first.
std::u16string FromWide(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

}  // namespace datumshift
