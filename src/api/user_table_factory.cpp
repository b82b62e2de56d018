#include "api/user_table_factory.h"

#include "datums/ntv2/user_ntv2_datum.h"

#if defined(__SANITIZE_ADDRESS__)
#define DATUMSHIFT_HAS_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DATUMSHIFT_HAS_LSAN 1
#endif
#endif
#if defined(DATUMSHIFT_HAS_LSAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace datumshift {

// User tables are NTv2 datums made on the heap, unregistered (the caller registers them), and
// never freed: the registry refers to them for the rest of the process. They start without a
// file (the caller hands them theirs), so no file of the table's name is read first.
LocalDatum* CreateUserTableDatum(const std::u16string& upperName) {
    auto* datum = new UserNtv2Datum(upperName, WithoutFile());
#if defined(DATUMSHIFT_HAS_LSAN)
    // Deliberately kept for the life of the process, also after the library is unloaded.
    __lsan_ignore_object(datum);
#endif
    return datum;
}

}  // namespace datumshift
