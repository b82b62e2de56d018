/*
 * Maps status codes to their symbolic names. StatusName tries the datum codes first and hands
 * every other value to ContainerStatusName, which ends the chain with null, so a caller must test
 * the result before using it as text. The names are string literals: they live for the whole
 * process and are not to be freed.
 */
#include "core/datum_status.h"

namespace datumshift {

const char* ContainerStatusName(ContainerStatus status) {
    switch (status) {
        case CONTAINER_OK: return "CONTAINER_OK";
        case CONTAINER_E_FILE_NOT_FOUND: return "CONTAINER_E_FILE_NOT_FOUND";
        case CONTAINER_E_BAD_HEADER: return "CONTAINER_E_BAD_HEADER";
        case CONTAINER_E_DAMAGED: return "CONTAINER_E_DAMAGED";
        default: return nullptr;
    }
}

const char* StatusName(DatumStatus s) {
    switch (s) {
        case DATUM_OK: return "DATUM_OK";
        case DATUM_S_FALSE: return "DATUM_S_FALSE";
        case DATUM_E_DATA_MISSING: return "DATUM_E_DATA_MISSING";
        case DATUM_E_UNKNOWN_DATUM: return "DATUM_E_UNKNOWN_DATUM";
        case DATUM_E_DATA_INVALID: return "DATUM_E_DATA_INVALID";
        case DATUM_W_NO_GLOBAL_FRAME: return "DATUM_W_NO_GLOBAL_FRAME";
        case DATUM_E_FAIL: return "DATUM_E_FAIL";
        case DATUM_E_NO_DATA_SECTION: return "DATUM_E_NO_DATA_SECTION";
        case VALUE_E_SET_FAILED: return "VALUE_E_SET_FAILED";
        // Container datums report their container's status unchanged.
        default: return ContainerStatusName(s);
    }
}

}  // namespace datumshift
