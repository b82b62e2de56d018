#pragma once

// The identity of a built-in datum (EPSG codes, area of use) as the commands print it.
#include <string>

#include <nlohmann/json.hpp>

#include "api/datum_identity.h"

namespace datumshift::cli {

// "Netherlands: south 50.75, north 53.7, west 3.2, east 7.22, in degrees", the country left out
// when there is none; "-" without an area.
std::string AreaOfUseText(const DatumIdentity& identity);
// A bound as EPSG writes it: the shortest text to at most 9 decimals (0.1 mm in degrees), without
// the binary noise of a unit conversion.
std::string DegreeText(double value);
// Adds the identity's fields to a JSON object: epsg (null when none), epsg_name, transformations,
// area ({south, north, west, east} or null), accuracy, country and publisher (null when empty).
void AddIdentityJson(nlohmann::ordered_json& item, const DatumIdentity* identity);

}  // namespace datumshift::cli
