#pragma once

// Making user NTv2 tables that hosts register at run time under names of their own.

#include <cstddef>
#include <string>
#include <string_view>

namespace datumshift {

class LocalDatum;

// The longest name (in UTF-8 bytes) a user table may have.
inline constexpr std::size_t kMaxUserTableNameBytes = 255;

// Whether `utf8` may name a new user table: not empty and at most kMaxUserTableNameBytes bytes.
// Every table made lives for the rest of the process, so the names a host probes cannot grow it
// without bound, and the empty name, which a null name is looked up as, never becomes a datum.
inline bool IsUserTableName(std::string_view utf8) {
    return !utf8.empty() && utf8.size() <= kMaxUserTableNameBytes;
}

// Creates a heap-allocated user-table datum named `upperName` without registering it, or returns
// null when no such datum can be made. The caller registers it; it is never freed.
LocalDatum* CreateUserTableDatum(const std::u16string& upperName);

}  // namespace datumshift
