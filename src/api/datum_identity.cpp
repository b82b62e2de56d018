#include "api/datum_identity.h"

#include <cstddef>

namespace datumshift {
namespace {

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

std::vector<DatumIdentity> Build() {
    std::vector<DatumIdentity> all;
    const auto add = [&all](std::string_view name, int localCrs) {
        DatumIdentity identity;
        identity.name = name;
        identity.localCrs = localCrs;
        all.push_back(identity);
    };
    add("Amersfoort2004", 4289);
    add("Amersfoort2008", 4289);
    add("S_JTSK", 4156);
    add("S_JTSK05", 4156);
    add("DHDN90", 4314);
    return all;
}

}  // namespace

const std::vector<DatumIdentity>& DatumIdentities() {
    static const std::vector<DatumIdentity> all = Build();
    return all;
}

const DatumIdentity* FindDatumIdentity(std::string_view name) {
    for (const DatumIdentity& identity : DatumIdentities()) {
        if (SameName(identity.name, name)) {
            return &identity;
        }
    }
    return nullptr;
}

}  // namespace datumshift
