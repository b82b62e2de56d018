/*
 * Turns a built-in datum's identity into the text and JSON that the commands print. DegreeText
 * formats a single bound, and AreaOfUseText joins four of them behind the country name.
 * AddIdentityJson writes the bounds as plain numbers instead, and it accepts a null identity, so
 * callers can pass a lookup result straight on.
 */
#include "identity_text.h"

#include <cstdio>

namespace datumshift::cli {

std::string DegreeText(double value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.9f", value);
    std::string text = buffer;
    // The point stops this loop, so zeros before it survive: 100 becomes "100.000000000", then
    // "100.", then "100", while 50.75 keeps its two decimals.
    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
    // A tiny negative value such as -1e-12 rounds to "-0.000000000" and is stripped to "-0", so
    // the sign is dropped here.
    return text == "-0" ? "0" : text;
}

std::string AreaOfUseText(const DatumIdentity& identity) {
    if (!identity.HasArea()) {
        return "-";
    }
    std::string text = identity.country.empty() ? std::string() : std::string(identity.country) + ": ";
    text += "south " + DegreeText(identity.south) + ", north " + DegreeText(identity.north) + ", west " +
            DegreeText(identity.west) + ", east " + DegreeText(identity.east) + ", in degrees";
    return text;
}

}  // namespace datumshift::cli

namespace datumshift::cli {

void AddIdentityJson(nlohmann::ordered_json& item, const DatumIdentity* identity) {
    using Json = nlohmann::ordered_json;
    const auto text = [](std::string_view value) { return value.empty() ? Json() : Json(std::string(value)); };
    // A local code of 0 means there is none; the code and its name then both become null, while
    // the global pair depends on the identity alone.
    const bool crs = identity != nullptr && identity->localCrs != 0;
    item["epsg"] = crs ? Json(identity->localCrs) : Json();
    item["epsg_name"] = crs ? text(identity->localCrsName) : Json();
    item["global_epsg"] = identity != nullptr ? Json(identity->globalCrs) : Json();
    item["global_epsg_name"] = identity != nullptr ? Json(std::string(identity->globalCrsName)) : Json();
    item["transformations"] = identity != nullptr ? Json(identity->transformations) : Json::array();
    if (identity != nullptr && identity->HasArea()) {
        item["area"] = {{"south", identity->south}, {"north", identity->north}, {"west", identity->west},
                        {"east", identity->east}};
    } else {
        item["area"] = Json();
    }
    item["accuracy"] = identity != nullptr ? text(identity->accuracy) : Json();
    item["country"] = identity != nullptr ? text(identity->country) : Json();
    item["publisher"] = identity != nullptr ? text(identity->publisher) : Json();
}

}  // namespace datumshift::cli
