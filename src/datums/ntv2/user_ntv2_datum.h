#pragma once

// User NTv2 tables: NTV2_USER and the tables a host registers.

#include <string>

#include "datums/ntv2/configurable_ntv2_datum.h"

namespace datumshift {

// A user NTv2 table: the built-in "NTV2_USER" and every table a host registers at run time. It
// behaves as a configurable NTv2 datum; the run-time ones live on the heap and are never freed, and
// start without a file, so that a name a host only probes costs little.
class UserNtv2Datum : public ConfigurableNtv2Datum {
public:
    UserNtv2Datum(std::u16string name, bool registerDatum);
    // A table that starts with no data file and reads nothing until it is given one (the tables
    // hosts create at run time), not registered.
    UserNtv2Datum(std::u16string name, WithoutFile tag);
    ~UserNtv2Datum() override;
};

}  // namespace datumshift
