#pragma once

// The process-wide table of datums by name, which the exports search.

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace datumshift {

class LocalDatum;

// The process-wide table of datums by upper-cased name. It refers to the datums without owning
// them: built-in datums live in static storage, user tables on the heap for the whole process.
class DatumRegistry {
public:
    // Inserts the datum under its upper-cased name unless that key is taken; true when inserted.
    bool Register(LocalDatum* datum);
    // The datum registered under `key` (already upper-cased), or null.
    LocalDatum* Find(std::u16string_view key) const;
    // The datum whose name matches `name` in any letter case, or null. Allocates nothing for
    // names up to a few hundred characters.
    LocalDatum* FindByName(std::u16string_view name) const;

    std::size_t Size() const { return entries_.size(); }
    // Visits the entries in key order.
    void ForEach(const std::function<void(const std::u16string& key, LocalDatum& datum)>& visit) const;

private:
    std::map<std::u16string, LocalDatum*, std::less<>> entries_;
};

// The registry, created on first use; destroyed at unload after every datum built before that use.
DatumRegistry& GetRegistry();

// Registers `datum` in the process-wide registry; the result is ignored by every constructor.
bool RegisterDatum(LocalDatum* datum);

}  // namespace datumshift
