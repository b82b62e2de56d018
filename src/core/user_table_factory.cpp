#include "core/user_table_factory.h"

namespace datumshift {

// User tables are NTv2 grids; until that family is built there is nothing to create.
LocalDatum* CreateUserTableDatum(const std::u16string&) { return nullptr; }

}  // namespace datumshift
