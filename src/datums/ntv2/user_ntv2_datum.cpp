// User NTv2 tables: NTV2_USER and the tables a host registers.
#include "datums/ntv2/user_ntv2_datum.h"

#include <utility>

namespace datumshift {

UserNtv2Datum::UserNtv2Datum(std::u16string name, bool registerDatum)
    : ConfigurableNtv2Datum(std::move(name), registerDatum) {}

UserNtv2Datum::UserNtv2Datum(std::u16string name, WithoutFile tag)
    : ConfigurableNtv2Datum(std::move(name), tag) {}

UserNtv2Datum::~UserNtv2Datum() = default;

}  // namespace datumshift
