// The coordinate kinds and conversion chains of `datumshift transform` are the library's own
// (api/coordinate_chain.h), shared with the batch interface; the program's code in
// datumshift::cli finds them there.
#pragma once

#include "api/coordinate_chain.h"
