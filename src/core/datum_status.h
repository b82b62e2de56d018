#pragma once

// The statuses and directions used inside the library. The values a host sees are defined once,
// in the public header; the names here alias them. Statuses only the library uses internally
// (the container statuses that container datums pass on unchanged, VALUE_E_SET_FAILED) are
// defined here, in the same COM-style code space.

#include <cstdint>

#include "datumshift/datumshift.h"

namespace datumshift {

// Status codes in the style of COM result codes: negative values are failures.
using DatumStatus = std::int32_t;

using datumshift_api::DATUM_OK;
using datumshift_api::DATUM_S_FALSE;
using datumshift_api::DATUM_E_DATA_MISSING;
using datumshift_api::DATUM_E_UNKNOWN_DATUM;
using datumshift_api::DATUM_E_DATA_INVALID;
using datumshift_api::DATUM_W_NO_GLOBAL_FRAME;
using datumshift_api::DATUM_E_FAIL;
using datumshift_api::DATUM_E_NO_DATA_SECTION;

// A typed value holder refused what it was handed.
inline constexpr DatumStatus VALUE_E_SET_FAILED = static_cast<DatumStatus>(0x80040401u);

// Statuses of an opened `.dff` container. Zero means usable; the failure codes are returned
// unchanged as a datum's status by several datum families.
using ContainerStatus = std::int32_t;
inline constexpr ContainerStatus CONTAINER_OK = 0;
// The file does not exist or cannot be opened or mapped.
inline constexpr ContainerStatus CONTAINER_E_FILE_NOT_FOUND = static_cast<ContainerStatus>(0x80030002u);
// Shorter than the header, wrong magic or wrong version.
inline constexpr ContainerStatus CONTAINER_E_BAD_HEADER = static_cast<ContainerStatus>(0x800300FBu);
// A length, offset or size that does not fit the file, a name that is not valid UTF-8, or two
// keys of one section with the same name.
inline constexpr ContainerStatus CONTAINER_E_DAMAGED = static_cast<ContainerStatus>(0x80030109u);

// True for DATUM_OK and DATUM_W_NO_GLOBAL_FRAME, the two statuses a working datum may have.
constexpr bool IsUsableStatus(DatumStatus s) { return s == DATUM_OK || s == DATUM_W_NO_GLOBAL_FRAME; }

// True unless the status is a failure; DATUM_W_NO_GLOBAL_FRAME counts as success.
constexpr bool SucceededStatus(DatumStatus s) { return s >= 0 || s == DATUM_W_NO_GLOBAL_FRAME; }

// The symbolic name of a status ("DATUM_E_DATA_MISSING", "CONTAINER_E_DAMAGED"), or null for a
// code without one.
const char* StatusName(DatumStatus s);

// The symbolic name of a container status, or null for another value.
const char* ContainerStatusName(ContainerStatus status);

// The four conversions of LocalDatum::Transform. Any other value is refused.
using TransformDirection = datumshift_api::TransformDirection;
using datumshift_api::GlobalToLocalCartesian;
using datumshift_api::LocalToGlobalCartesian;
using datumshift_api::LocalGeodeticToCartesian;
using datumshift_api::LocalCartesianToGeodetic;

}  // namespace datumshift
