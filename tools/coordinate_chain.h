// The coordinate kinds and conversion chains of `datumshift transform` are the library's own
// (datumshift/coordinate_chain.hpp), shared with the batch interface; the program's code in
// datumshift::cli finds them there.
#pragma once

#include "datumshift/coordinate_chain.hpp"
