#pragma once

// The data file handed to one transformation, in the encoding it arrived in.

#include <string>
#include <string_view>

#include "os/strings.h"

namespace datumshift {

// The per-call data file of LocalDatum::Transform: the UTF-8 bytes a host handed to an export,
// passed on as they are, or UTF-16 text from inside the library. It refers to the caller's text
// and copies nothing; empty means none. A datum that keeps its file compares the form it is given,
// so that handing it the same file with every call costs no conversion.
class DataFileView {
public:
    constexpr DataFileView() = default;
    constexpr DataFileView(std::u16string_view utf16) : utf16_(utf16) {}
    constexpr DataFileView(const char16_t* utf16)
        : utf16_(utf16 != nullptr ? std::u16string_view(utf16) : std::u16string_view()) {}
    DataFileView(const std::u16string& utf16) : utf16_(utf16) {}
    // Copied member by member, by hand: a view that is not trivially copyable goes to a call as
    // the address of the caller's object, instead of a copy whose wide loads wait for the narrow
    // stores that just built it. Every transformation takes one.
    constexpr DataFileView(const DataFileView& other)
        : utf8_(other.utf8_), utf16_(other.utf16_), isUtf8_(other.isUtf8_) {}
    constexpr DataFileView& operator=(const DataFileView& other) = default;

    // The bytes of an export's narrow argument (UTF-8, not necessarily valid).
    static constexpr DataFileView FromUtf8(std::string_view utf8) {
        DataFileView view;
        view.utf8_ = utf8;
        view.isUtf8_ = true;
        return view;
    }

    bool IsUtf8() const { return isUtf8_; }
    // True when no file is named (no bytes, no text).
    bool IsEmpty() const { return isUtf8_ ? utf8_.empty() : utf16_.empty(); }
    // The bytes when IsUtf8(), else empty.
    std::string_view Utf8() const { return utf8_; }
    // The text when !IsUtf8(), else empty.
    std::u16string_view Utf16() const { return utf16_; }
    // The text as UTF-16 either way, bytes decoded as WidenUtf8 decodes them.
    std::u16string ToUtf16() const { return isUtf8_ ? WidenUtf8(utf8_) : std::u16string(utf16_); }

private:
    std::string_view utf8_;
    std::u16string_view utf16_;
    bool isUtf8_ = false;
};

}  // namespace datumshift
