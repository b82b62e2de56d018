#include "core/datum_registry.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/local_datum.h"
#include "os/strings.h"

namespace datumshift {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// Keys up to this many bytes or code units are handled in stack buffers.
constexpr std::size_t kStackKey = 512;

// The name this thread's last FindUtf8 found, as the caller spelled it, and its datum. A registry
// never drops or re-points a key, so while the registry lives the same bytes find the same datum.
// Names longer than kRecentBytes are not kept.
constexpr std::size_t kRecentBytes = 40;
struct alignas(64) RecentName {
    std::uint64_t registry = 0;  // the serial of the registry it was found in; 0: none
    LocalDatum* datum = nullptr;
    std::uint32_t length = 0;
    char bytes[kRecentBytes] = {};
};
thread_local RecentName recent;

// This thread's RecentName. The empty asm hides where the address came from, so that the compiler
// keeps it in a register instead of working it out again at each use, which in position-independent
// code is a call each time.
inline RecentName& ThreadRecent() {
    RecentName* entry = &recent;
    asm("" : "+r"(entry));
    return *entry;
}

std::atomic<std::uint64_t> registrySerials{0};

// Whether the n bytes (n <= kRecentBytes) at a and b are the same, a word at a time.
inline bool SameBytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y) {
                return false;
            }
        }
        // The last eight bytes, overlapping the ones compared.
        std::memcpy(&x, a + n - 8, 8);
        std::memcpy(&y, b + n - 8, 8);
        return x == y;
    }
    if (n >= 4) {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::uint32_t u = 0;
        std::uint32_t v = 0;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        std::memcpy(&u, a + n - 4, 4);
        std::memcpy(&v, b + n - 4, 4);
        return ((x ^ y) | (u ^ v)) == 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

std::uint64_t Mix(std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * 0x9E3779B97F4A7C15u;
    return h ^ (h >> 29);
}

// A hash of an ASCII key, eight bytes at a time (the last eight overlapping when the length is
// not a multiple of eight).
std::uint64_t HashBytes(std::string_view key) {
    const std::size_t n = key.size();
    std::uint64_t h = Mix(0x243F6A8885A308D3u, n);
    std::uint64_t word = 0;
    if (n < 8) {
        if (n > 0) {
            std::memcpy(&word, key.data(), n);
        }
        return Mix(h, word);
    }
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::memcpy(&word, key.data() + i, 8);
        h = Mix(h, word);
    }
    if (i < n) {
        std::memcpy(&word, key.data() + n - 8, 8);
        h = Mix(h, word);
    }
    return h;
}

// A hash of any other key, unit by unit (the general path, rare).
std::uint64_t HashWide(std::u16string_view key) {
    std::uint64_t h = Mix(0x13198A2E03707344u, key.size());
    for (const char16_t unit : key) {
        h = Mix(h, unit);
    }
    return h;
}

bool IsAscii(std::u16string_view key) {
    for (const char16_t unit : key) {
        if (unit >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

// An open-addressing hash index over the entries, in registration order. Its capacity is fixed:
// Register appends (an entry, then the slot that points to it, then the count, each published
// with release ordering) until it is full, and then replaces the index by a copy twice the size.
// Entries keep their positions in the copy. At most half the slots are used, so every probe ends
// at an empty slot. The index, each entry and each run of sixteen slots fill cache lines of their
// own, which nothing written during a lookup shares.
class alignas(64) DatumRegistry::Index {
public:
    struct alignas(64) Entry {
        std::uint64_t hash = 0;
        bool ascii = false;
        std::string_view bytes;     // the key when ascii
        std::u16string_view wide;   // the key otherwise
        LocalDatum* datum = nullptr;
    };

    explicit Index(std::uint32_t capacity)
        : capacity_(capacity),
          mask_(2 * capacity - 1),
          entries_(new Entry[capacity]),
          slots_(new SlotLine[2 * capacity / kSlotsPerLine]()) {}

    std::uint32_t Capacity() const { return capacity_; }
    std::uint32_t Count() const { return count_.load(std::memory_order_acquire); }
    const Entry& At(std::uint32_t i) const { return entries_[i]; }

    // Writer only, under the registry's lock, while Count() < Capacity().
    void Append(const Entry& entry) {
        const std::uint32_t k = count_.load(std::memory_order_relaxed);
        entries_[k] = entry;
        std::uint32_t s = Slot(entry.hash);
        while (SlotAt(s).load(std::memory_order_relaxed) != 0) {
            s = (s + 1) & mask_;
        }
        SlotAt(s).store(k + 1, std::memory_order_release);
        count_.store(k + 1, std::memory_order_release);
    }

    // The position of the entry keyed by the bytes `key` (ASCII, upper-cased), or kNone.
    std::uint32_t FindAscii(std::string_view key) const {
        return Probe(HashBytes(key), [key](const Entry& e) { return e.ascii && e.bytes == key; });
    }
    // The position of the entry keyed by the non-ASCII `key`, or kNone.
    std::uint32_t FindWide(std::u16string_view key) const {
        return Probe(HashWide(key), [key](const Entry& e) { return !e.ascii && e.wide == key; });
    }

private:
    static constexpr std::uint32_t kSlotsPerLine = 16;
    // Slots hold an entry's position + 1; 0 is empty.
    struct alignas(64) SlotLine {
        std::atomic<std::uint32_t> slots[kSlotsPerLine];
    };

    std::atomic<std::uint32_t>& SlotAt(std::uint32_t s) const {
        return slots_[s / kSlotsPerLine].slots[s % kSlotsPerLine];
    }
    std::uint32_t Slot(std::uint64_t hash) const {
        return static_cast<std::uint32_t>(hash ^ (hash >> 32)) & mask_;
    }

    template <class Matches>
    std::uint32_t Probe(std::uint64_t hash, Matches&& matches) const {
        for (std::uint32_t s = Slot(hash);; s = (s + 1) & mask_) {
            const std::uint32_t k = SlotAt(s).load(std::memory_order_acquire);
            if (k == 0) {
                return kNone;
            }
            const Entry& e = entries_[k - 1];
            if (e.hash == hash && matches(e)) {
                return k - 1;
            }
        }
    }

    const std::uint32_t capacity_;  // a power of two, at least kSlotsPerLine / 2
    const std::uint32_t mask_;
    const std::unique_ptr<Entry[]> entries_;
    const std::unique_ptr<SlotLine[]> slots_;
    std::atomic<std::uint32_t> count_{0};
};

DatumRegistry::DatumRegistry() : serial_(registrySerials.fetch_add(1, std::memory_order_relaxed) + 1) {
    indexes_.push_back(std::make_unique<Index>(64));
    index_.store(indexes_.back().get(), std::memory_order_release);
}

DatumRegistry::~DatumRegistry() = default;

DatumRegistry::Index& DatumRegistry::IndexWithRoom() {
    Index& current = *indexes_.back();
    if (current.Count() < current.Capacity()) {
        return current;
    }
    auto bigger = std::make_unique<Index>(2 * current.Capacity());
    for (std::uint32_t i = 0; i < current.Count(); ++i) {
        bigger->Append(current.At(i));
    }
    indexes_.push_back(std::move(bigger));
    index_.store(indexes_.back().get(), std::memory_order_release);
    return *indexes_.back();
}

bool DatumRegistry::Register(LocalDatum* datum) {
    if (datum == nullptr) {
        return false;
    }
    std::u16string key = UpperCaseAscii(datum->Name());
    Record record{datum, IsAscii(key), {}};
    if (record.ascii) {
        record.bytes.assign(key.begin(), key.end());
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.find(key) != entries_.end()) {
        return false;
    }
    Index& index = IndexWithRoom();
    // The index refers to the key and bytes inside the map's node, which never moves.
    const auto it = entries_.emplace(std::move(key), std::move(record)).first;
    Index::Entry entry;
    entry.ascii = it->second.ascii;
    if (entry.ascii) {
        entry.bytes = it->second.bytes;
        entry.hash = HashBytes(entry.bytes);
    } else {
        entry.wide = it->first;
        entry.hash = HashWide(entry.wide);
    }
    entry.datum = datum;
    index.Append(entry);
    return true;
}

LocalDatum* DatumRegistry::Find(std::u16string_view key) const {
    const Index& index = *index_.load(std::memory_order_acquire);
    std::uint32_t found = kNone;
    if (!IsAscii(key)) {
        found = index.FindWide(key);
    } else if (key.size() <= kStackKey) {
        std::array<char, kStackKey> bytes;
        std::copy(key.begin(), key.end(), bytes.begin());
        found = index.FindAscii(std::string_view(bytes.data(), key.size()));
    } else {
        found = index.FindAscii(std::string(key.begin(), key.end()));
    }
    return found == kNone ? nullptr : index.At(found).datum;
}

LocalDatum* DatumRegistry::FindByName(std::u16string_view name) const {
    std::array<char16_t, kStackKey> buffer;
    if (name.size() <= buffer.size()) {
        std::copy(name.begin(), name.end(), buffer.begin());
        UpperCaseAsciiInPlace(buffer.data(), name.size());
        return Find(std::u16string_view(buffer.data(), name.size()));
    }
    return Find(UpperCaseAscii(name));
}

LocalDatum* DatumRegistry::FindUtf8(std::string_view name) const {
    const RecentName& last = ThreadRecent();
    if (last.registry == serial_ && last.length == name.size() &&
        SameBytes(name.data(), last.bytes, name.size())) {
        return last.datum;
    }
    return FindUtf8AndRemember(name);
}

LocalDatum* DatumRegistry::FindUtf8AndRemember(std::string_view name) const {
    LocalDatum* datum = FindUtf8Uncached(name);
    if (datum != nullptr && name.size() <= kRecentBytes) {
        RecentName& last = ThreadRecent();
        last.registry = serial_;
        last.datum = datum;
        last.length = static_cast<std::uint32_t>(name.size());
        if (!name.empty()) {
            std::memcpy(last.bytes, name.data(), name.size());
        }
    }
    return datum;
}

LocalDatum* DatumRegistry::FindUtf8Uncached(std::string_view name) const {
    std::array<char, kStackKey> buffer;
    if (name.size() > buffer.size() || !UpperCaseAsciiBytes(name, buffer.data())) {
        const WideLookupKey key(name);
        return Find(key.View());
    }
    const std::string_view key(buffer.data(), name.size());
    const Index& index = *index_.load(std::memory_order_acquire);
    const std::uint32_t found = index.FindAscii(key);
    return found == kNone ? nullptr : index.At(found).datum;
}

std::size_t DatumRegistry::Size() const { return index_.load(std::memory_order_acquire)->Count(); }

void DatumRegistry::ForEach(
    const std::function<void(const std::u16string& key, LocalDatum& datum)>& visit) const {
    for (const auto& [key, record] : entries_) {
        visit(key, *record.datum);
    }
}

bool RegisterDatum(LocalDatum* datum) { return GetRegistry().Register(datum); }

}  // namespace datumshift
