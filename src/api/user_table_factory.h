#pragma once

// Making user NTv2 tables that hosts register at run time under names of their own.

#include <string>

namespace datumshift {

class LocalDatum;

// Creates a heap-allocated user-table datum named `upperName` without registering it, or returns
// null when no such datum can be made. The caller registers it; it is never freed.
LocalDatum* CreateUserTableDatum(const std::u16string& upperName);

}  // namespace datumshift
