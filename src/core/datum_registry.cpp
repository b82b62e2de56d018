#include "core/datum_registry.h"

#include <array>

#include "core/local_datum.h"
#include "os/strings.h"

namespace datumshift {

bool DatumRegistry::Register(LocalDatum* datum) {
    if (datum == nullptr) {
        return false;
    }
    std::u16string key = UpperCaseAscii(datum->Name());
    if (entries_.find(key) != entries_.end()) {
        return false;
    }
    return entries_.emplace(std::move(key), datum).second;
}

LocalDatum* DatumRegistry::Find(std::u16string_view key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
}

LocalDatum* DatumRegistry::FindByName(std::u16string_view name) const {
    std::array<char16_t, 512> buffer;
    if (name.size() <= buffer.size()) {
        std::copy(name.begin(), name.end(), buffer.begin());
        UpperCaseAsciiInPlace(buffer.data(), name.size());
        return Find(std::u16string_view(buffer.data(), name.size()));
    }
    return Find(UpperCaseAscii(name));
}

void DatumRegistry::ForEach(
    const std::function<void(const std::u16string& key, LocalDatum& datum)>& visit) const {
    for (const auto& [key, datum] : entries_) {
        visit(key, *datum);
    }
}

DatumRegistry& GetRegistry() {
    static DatumRegistry registry;
    return registry;
}

bool RegisterDatum(LocalDatum* datum) { return GetRegistry().Register(datum); }

}  // namespace datumshift
