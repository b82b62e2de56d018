// The eight functions the plugin exports. Each converts its narrow arguments, finds the datum and
// calls one or two of its operations. No exception leaves any of them.
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "api/user_table_factory.h"
#include "core/datum_registry.h"
#include "core/local_datum.h"
#include "datumshift/datumshift.h"
#include "os/strings.h"

using namespace datumshift;

namespace {

std::string_view View(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// Narrow text converted to UTF-16 into a stack buffer (and upper-cased for a lookup key), so that
// a lookup or a per-call file name allocates nothing unless it is very long.
template <std::size_t Capacity>
class WideText {
public:
    enum Case { kKeepCase, kUpperCase };

    WideText(std::string_view narrow, Case letterCase) {
        if (narrow.size() <= buffer_.size() && IsAscii(narrow)) {
            // Every registered name is ASCII, and so are most paths: one pass does it.
            for (std::size_t i = 0; i < narrow.size(); ++i) {
                const char ch = narrow[i];
                buffer_[i] = static_cast<char16_t>(
                    letterCase == kUpperCase && ch >= 'a' && ch <= 'z' ? ch - ('a' - 'A') : ch);
            }
            view_ = std::u16string_view(buffer_.data(), narrow.size());
            return;
        }
        const std::size_t length = WidenUtf8(narrow, buffer_.data(), buffer_.size());
        char16_t* text = buffer_.data();
        if (length > buffer_.size()) {
            heap_ = WidenUtf8(narrow);
            text = heap_.data();
        }
        const std::size_t n = length > buffer_.size() ? heap_.size() : length;
        if (letterCase == kUpperCase) {
            UpperCaseAsciiInPlace(text, n);
        }
        view_ = std::u16string_view(text, n);
    }
    std::u16string_view View16() const { return view_; }
    bool Empty() const { return view_.empty(); }

private:
    static bool IsAscii(std::string_view text) {
        for (const char ch : text) {
            if (static_cast<unsigned char>(ch) >= 0x80) {
                return false;
            }
        }
        return true;
    }

    std::array<char16_t, Capacity> buffer_;
    std::u16string heap_;
    std::u16string_view view_;
};

class LookupKey : public WideText<256> {
public:
    explicit LookupKey(const char* name) : WideText(View(name), kUpperCase) {}
};

LocalDatum* Lookup(const char* name) {
    const LookupKey key(name);
    return GetRegistry().Find(key.View16());
}

// Assigns the UTF-8 form of `wide` to `out`; leaves `out` as it was when it cannot be encoded.
void AssignUtf8(const std::u16string& wide, std::string& out) { NarrowUtf8(wide, out); }

// Creates and registers a user-table datum under `key` when none is registered yet.
void EnsureUserTable(std::u16string_view key) {
    if (GetRegistry().Find(key) != nullptr) {
        return;
    }
    LocalDatum* datum = CreateUserTableDatum(std::u16string(key));
    if (datum != nullptr) {
        GetRegistry().Register(datum);
    }
}

// The body of RegisterUserTableDatum: creates the user table unless `key` is registered, then
// points the datum found at `gridFile`. True when that status is not a failure.
bool RegisterUserTable(std::u16string_view key, const std::u16string& gridFile) {
    EnsureUserTable(key);
    LocalDatum* datum = GetRegistry().Find(key);
    if (datum == nullptr) {
        return false;
    }
    return SucceededStatus(datum->SetDataFile(gridFile));
}

}  // namespace

extern "C" {

DATUMSHIFT_API std::int32_t TransformDatum(const char* name, std::int32_t direction, double* a,
                                           double* b, double* c, const char* dataFile,
                                           std::int32_t* reserved) {
    try {
        if (reserved != nullptr) {
            *reserved = 0;
        }
        if (a == nullptr || b == nullptr || c == nullptr) {
            return 0;
        }
        LocalDatum* datum = Lookup(name);
        double x = *a;
        double y = *b;
        double z = *c;
        if (datum == nullptr) {
            return 0;
        }
        const WideText<1024> file(View(dataFile), WideText<1024>::kKeepCase);
        if (!datum->Transform(x, y, z, static_cast<TransformDirection>(direction), file.View16())) {
            return 0;
        }
        *a = x;
        *b = y;
        *c = z;
        return 1;
    } catch (...) {
        return 0;
    }
}

DATUMSHIFT_API std::int32_t IsValidDatum(const char* name, const char* dataFile,
                                         std::int32_t* status, const char* fallbackName) {
    try {
        const LookupKey primary(name);
        const LookupKey fallback(fallbackName);
        std::u16string_view key = primary.View16();
        if (fallbackName != nullptr) {
            // An unknown name becomes a user table with no file, as RegisterUserTableDatum(name, "")
            // makes it: created, then pointed at the empty path.
            if (!primary.Empty() && GetRegistry().Find(primary.View16()) == nullptr) {
                RegisterUserTable(primary.View16(), std::u16string());
            }
            key = primary.Empty() ? fallback.View16() : primary.View16();
        }
        LocalDatum* datum = GetRegistry().Find(key);
        if (datum == nullptr) {
            if (status != nullptr) {
                *status = DATUM_E_UNKNOWN_DATUM;
            }
            return 0;
        }
        if (dataFile != nullptr) {
            datum->SetDataFile(WidenUtf8(dataFile));
        }
        const DatumStatus s = datum->GetStatus();
        if (status != nullptr) {
            *status = s;
        }
        return IsUsableStatus(s) ? 1 : 0;
    } catch (...) {
        if (status != nullptr) {
            *status = DATUM_E_FAIL;
        }
        return 0;
    }
}

DATUMSHIFT_API std::int32_t GetDatumFile(const char* name, std::string& path) {
    try {
        LocalDatum* datum = Lookup(name);
        if (datum == nullptr) {
            return 0;
        }
        AssignUtf8(datum->GetDataFile(), path);
        return path.empty() ? 0 : 1;
    } catch (...) {
        return 0;
    }
}

DATUMSHIFT_API std::int32_t GetDatumSourceTargetNames(const char* name, const std::string& dataFile,
                                                      std::string& source, std::string& target,
                                                      std::string& local) {
    try {
        LocalDatum* datum = Lookup(name);
        if (datum == nullptr) {
            return 0;
        }
        // An empty file means the file the datum holds.
        const DatumStatus r =
            datum->SetDataFile(dataFile.empty() ? datum->GetDataFile() : WidenUtf8(dataFile));
        if (!SucceededStatus(r)) {
            return 0;
        }
        std::u16string s;
        std::u16string t;
        std::u16string l;
        if (!datum->GetNames(s, t, l)) {
            return 0;
        }
        AssignUtf8(s, source);
        AssignUtf8(t, target);
        if (r == DATUM_W_NO_GLOBAL_FRAME) {
            local.clear();
        } else {
            AssignUtf8(l, local);
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

DATUMSHIFT_API std::int32_t GetDatumEllipsoids(const char* name, const std::string& dataFile,
                                               double* sourceA, double* sourceSecond,
                                               double* targetA, double* targetSecond) {
    try {
        if (sourceA == nullptr || sourceSecond == nullptr || targetA == nullptr ||
            targetSecond == nullptr) {
            return 0;
        }
        LocalDatum* datum = Lookup(name);
        if (datum == nullptr) {
            return 0;
        }
        // An empty file means the file the datum holds.
        const DatumStatus r =
            datum->SetDataFile(dataFile.empty() ? datum->GetDataFile() : WidenUtf8(dataFile));
        if (!SucceededStatus(r)) {
            return 0;
        }
        return datum->GetEllipsoids(sourceA, sourceSecond, targetA, targetSecond) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

DATUMSHIFT_API std::int32_t SetDatumSourceName(const char* name, const char* sourceName) {
    try {
        LocalDatum* datum = Lookup(name);
        if (datum == nullptr) {
            return 0;
        }
        return datum->SetSourceName(WidenUtf8(View(sourceName))) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

DATUMSHIFT_API std::int32_t RegisterUserTableDatum(const char* name, const std::string& gridFile) {
    try {
        const LookupKey key(name);
        return RegisterUserTable(key.View16(), WidenUtf8(gridFile)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

DATUMSHIFT_API std::int32_t IsDatumGeoidal() { return 0; }

}  // extern "C"
