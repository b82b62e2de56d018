#pragma once

#include <cstdint>

namespace datumshift {

// Status codes in the style of COM result codes: negative values are failures.
using DatumStatus = std::int32_t;

inline constexpr DatumStatus DATUM_OK = 0;
inline constexpr DatumStatus DATUM_S_FALSE = 1;
inline constexpr DatumStatus DATUM_E_DATA_MISSING = static_cast<DatumStatus>(0x80040616u);
inline constexpr DatumStatus DATUM_E_UNKNOWN_DATUM = static_cast<DatumStatus>(0x80040617u);
inline constexpr DatumStatus DATUM_E_DATA_INVALID = static_cast<DatumStatus>(0x80040619u);
inline constexpr DatumStatus DATUM_W_NO_GLOBAL_FRAME = static_cast<DatumStatus>(0x80040620u);
inline constexpr DatumStatus DATUM_E_FAIL = static_cast<DatumStatus>(0x80004005u);
inline constexpr DatumStatus DATUM_E_NO_DATA_SECTION = static_cast<DatumStatus>(0x80040102u);
inline constexpr DatumStatus VALUE_E_SET_FAILED = static_cast<DatumStatus>(0x80040401u);

// True for DATUM_OK and DATUM_W_NO_GLOBAL_FRAME, the two statuses a working datum may have.
constexpr bool IsUsableStatus(DatumStatus s) { return s == DATUM_OK || s == DATUM_W_NO_GLOBAL_FRAME; }

// True unless the status is a failure; DATUM_W_NO_GLOBAL_FRAME counts as success.
constexpr bool SucceededStatus(DatumStatus s) { return s >= 0 || s == DATUM_W_NO_GLOBAL_FRAME; }

// The symbolic name of a status ("DATUM_E_DATA_MISSING"), or null for a code without one.
const char* StatusName(DatumStatus s);

// The four conversions of LocalDatum::Transform. Any other value is refused.
enum TransformDirection : std::int32_t {
    GlobalToLocalCartesian = 0,
    LocalToGlobalCartesian = 1,
    LocalGeodeticToCartesian = 2,
    LocalCartesianToGeodetic = 3,
};

}  // namespace datumshift
