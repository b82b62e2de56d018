#pragma once

// The process-wide table of datums by name, which the exports search.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace datumshift {

class LocalDatum;

// The process-wide table of datums by upper-cased name (ASCII letters only, as UpperCaseAscii
// does). It refers to the datums without owning them: built-in datums live in static storage,
// user tables on the heap for the whole process.
//
// Lookups read an index that Register only appends to, publishing each entry after writing it,
// or replaces by a larger copy while keeping the old one until the registry goes: Find,
// FindByName, FindUtf8 and Size may run in any number of threads at once, also while Register
// runs (such a lookup finds the datum being registered or not). Registrations take a lock.
// ForEach walks the ordered entries that Register changes: not at the same time as Register.
class alignas(64) DatumRegistry {
public:
    DatumRegistry();
    ~DatumRegistry();
    DatumRegistry(const DatumRegistry&) = delete;
    DatumRegistry& operator=(const DatumRegistry&) = delete;

    // Inserts the datum under its upper-cased name unless that key is taken; true when inserted.
    bool Register(LocalDatum* datum);
    // The datum registered under `key` (already upper-cased), or null.
    LocalDatum* Find(std::u16string_view key) const;
    // The datum whose name matches `name` in any letter case, or null. Allocates nothing for
    // names up to a few hundred characters.
    LocalDatum* FindByName(std::u16string_view name) const;
    // The datum whose name matches `name`, UTF-8 as the exports receive it, in any ASCII letter
    // case: the one FindByName(WidenUtf8(name)) gives. The bytes are first compared with those
    // of the name this thread found last in this registry (a found name keeps its datum for the
    // registry's life). Otherwise an ASCII name (up to 512 bytes without allocating) is
    // upper-cased eight bytes at a time and looked up by its bytes; any other goes the general
    // way, decoded and upper-cased as WideLookupKey does.
    LocalDatum* FindUtf8(std::string_view name) const;

    std::size_t Size() const;
    // Visits the entries in key order.
    void ForEach(const std::function<void(const std::u16string& key, LocalDatum& datum)>& visit) const;

private:
    class Index;
    // What the ordered entries hold besides the key; the index refers to both.
    struct Record {
        LocalDatum* datum = nullptr;
        bool ascii = false;  // every code unit of the key below 0x80
        std::string bytes;   // the key's bytes when ascii
    };

    // The current index, with room for one more entry; grows it when full.
    Index& IndexWithRoom();
    // The lookup after the bytes were not those this thread found last: a found name becomes
    // the one it found last.
    [[gnu::noinline]] LocalDatum* FindUtf8AndRemember(std::string_view name) const;
    LocalDatum* FindUtf8Uncached(std::string_view name) const;

    // Tells this registry from every other made in the process, also one at the same address.
    const std::uint64_t serial_;
    std::atomic<const Index*> index_{nullptr};
    std::mutex mutex_;
    std::map<std::u16string, Record, std::less<>> entries_;
    // Every index made, the current one last: a reader may still hold an earlier one.
    std::vector<std::unique_ptr<Index>> indexes_;
};

// The registry, created on first use; destroyed at unload after every datum built before that use.
// Inline, so that a lookup pays only the check that it exists.
inline DatumRegistry& GetRegistry() {
    static DatumRegistry registry;
    return registry;
}

// Registers `datum` in the process-wide registry; the result is ignored by every constructor.
bool RegisterDatum(LocalDatum* datum);

}  // namespace datumshift
