#pragma once

// User NTv2 tables: NTV2_USER and the tables a host registers.

#include <string>

#include "datums/ntv2/configurable_ntv2_datum.h"

namespace datumshift {

// A user NTv2 table: the built-in "NTV2_USER" and every table a host registers at run time. It
// behaves as a configurable NTv2 datum; the run-time ones live on the heap and are never freed.
class UserNtv2Datum : public ConfigurableNtv2Datum {
public:
    UserNtv2Datum(std::u16string name, bool registerDatum);
    ~UserNtv2Datum() override;
};

}  // namespace datumshift
