// The eight functions the plugin exports. Each finds the datum by the bytes of its name, converts
// what the datum needs of its other narrow arguments and calls one or two of its operations. No
// exception leaves any of them.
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

// The datum named by `name` (UTF-8, any ASCII letter case), found on the name's bytes.
LocalDatum* Lookup(const char* name) { return GetRegistry().FindUtf8(View(name)); }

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

// The body of RegisterUserTableDatum: creates the user table `name` unless that name is registered,
// then points the datum found at `gridFile`. True when that status is not a failure. A name that
// IsUserTableName refuses registers nothing and finds nothing (no datum has such a name).
bool RegisterUserTable(std::string_view name, const std::u16string& gridFile) {
    if (!IsUserTableName(name)) {
        return false;
    }
    const WideLookupKey key(name);
    EnsureUserTable(key.View());
    LocalDatum* datum = GetRegistry().Find(key.View());
    if (datum == nullptr) {
        return false;
    }
    return SucceededStatus(datum->SetDataFile(gridFile));
}

// TransformDatum for a datum without a DirectTransform: on copies, kept only when it succeeds,
// with the file's bytes as they are (only a datum that keeps a file reads them). Apart, so that
// the direct path pays nothing for it.
[[gnu::noinline]] std::int32_t TransformWithFile(LocalDatum& datum, TransformDirection direction, double& a,
                                                 double& b, double& c, const char* dataFile) {
    double x = a;
    double y = b;
    double z = c;
    if (!datum.Transform(x, y, z, direction, DataFileView::FromUtf8(View(dataFile)))) {
        return 0;
    }
    a = x;
    b = y;
    c = z;
    return 1;
}

}  // namespace

extern "C" {

DATUMSHIFT_API std::int32_t TransformDatum(const char* name, std::int32_t direction, double* a,
                                           double* b, double* c, const char* dataFile,
                                           std::int32_t* reserved) {
    if (reserved != nullptr) {
        *reserved = 0;
    }
    if (a == nullptr || b == nullptr || c == nullptr) {
        return 0;
    }
    try {
        LocalDatum* datum = GetRegistry().FindUtf8(View(name));
        if (datum == nullptr) {
            return 0;
        }
        const auto how = static_cast<TransformDirection>(direction);
        // A datum that reads no file is called directly, on the values themselves, which it
        // leaves as they are when it fails.
        if (const LocalDatum::DirectTransform direct = datum->Direct()) {
            return direct(*datum, *a, *b, *c, how) ? 1 : 0;
        }
        return TransformWithFile(*datum, how, *a, *b, *c, dataFile);
    } catch (...) {
        return 0;
    }
}

DATUMSHIFT_API std::int32_t IsValidDatum(const char* name, const char* dataFile,
                                         std::int32_t* status, const char* fallbackName) {
    try {
        const std::string_view primary = View(name);
        LocalDatum* datum = nullptr;
        if (fallbackName != nullptr && primary.empty()) {
            datum = Lookup(fallbackName);
        } else {
            datum = Lookup(name);
            if (datum == nullptr && fallbackName != nullptr && IsUserTableName(primary)) {
                // An unknown name becomes a user table with no file, as
                // RegisterUserTableDatum(name, "") makes it: created, then pointed at the empty path.
                RegisterUserTable(primary, std::u16string());
                datum = Lookup(name);
            }
        }
        if (datum == nullptr) {
            if (status != nullptr) {
                *status = DATUM_E_UNKNOWN_DATUM;
            }
            return 0;
        }
        // A null or empty file means the file the datum holds: only another file is handed over.
        // The answer is then that file's: a file the datum refuses, or one that does not load
        // (the datum keeping the grid it held), gives its failure. Where the datum took the file,
        // or does not read files, its own status.
        DatumStatus s = DATUM_OK;
        if (dataFile != nullptr && *dataFile != '\0') {
            s = datum->SetDataFile(WidenUtf8(dataFile));
        }
        if (IsUsableStatus(s)) {
            s = datum->GetStatus();
        }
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
        return RegisterUserTable(View(name), WidenUtf8(gridFile)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

DATUMSHIFT_API std::int32_t IsDatumGeoidal() { return 0; }

}  // extern "C"
