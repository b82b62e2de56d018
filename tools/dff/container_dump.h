#pragma once

// Describing a `.dff` container for people (`datumshift dff dump`): its sections and keys with
// type, element size, count and value; arrays summarised by size, minimum and maximum; a damaged
// file by its container status and what is wrong.

#include <nlohmann/json.hpp>
#include <string>

#include "formats/dff/keyed_container.h"

namespace datumshift {

// The readable name of a key's type from its code, element size and count: "flag", "i8", "i16",
// "i32", "i64", "u8" … "u64", "f32", "f64", "string", "f32 array" (one element of more than
// 8 bytes of floating point), "none", or "type N" for another code.
std::string ContainerTypeName(std::uint8_t type, std::uint32_t elementSize, std::uint32_t count);

// The whole description as JSON, read from `container` (which it only reads; nothing refers to it
// afterwards):
//   { "file", "status", "status_hex", "status_name", "error" (when damaged), "version", "length",
//     "sections": [ { "name", "keys": [ { "name", "type", "type_code", "element_size", "count",
//                                        and "value", "values" or "summary" } ] } ] }
// A "summary" is { "elements", "bytes", "min", "max" } (min and max of the finite values).
nlohmann::ordered_json DescribeContainer(const KeyedContainer& container, const std::string& file);

// The same as lines of text.
std::string FormatContainerDescription(const nlohmann::ordered_json& description);

}  // namespace datumshift
