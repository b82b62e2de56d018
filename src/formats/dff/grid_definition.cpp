// The datum families' access to their `.dff` containers: opening, the data section, typed key reads.
#include "formats/dff/grid_definition.h"

#include "os/data_folder.h"
#include "os/strings.h"

#include <atomic>
#include <cmath>
#include <new>
#include <utility>

namespace datumshift {

namespace {
// Connects the datum families to keyed containers: opens one through a replaceable source or
// directly from its path, takes the first section as the data, and reads typed values and arrays
// from it. OpenDatumDataSection chains the opening and the section choice; ReadGridDefinition can
// then fill the bounds, steps and counts, and ReadGridArray checks an array's byte size. The Check
// functions test values already read and explain a refusal in `why`. The only state kept here is
// this atomic source pointer, shared by all openings.
std::atomic<DatumContainerSource> g_containerSource{nullptr};
}  // namespace

void SetDatumContainerSource(DatumContainerSource source) { g_containerSource.store(source); }

// Leaves `container` non-null except after a failed allocation, so a caller can still question a
// container that did not open. The previous container is held until its replacement has been
// built.
DatumStatus OpenDatumContainer(std::unique_ptr<KeyedContainer>& container, const std::u16string& path) {
    std::unique_ptr<KeyedContainer> fresh;
    try {
        // The pointer is read once into a local, so a concurrent SetDatumContainerSource cannot
        // change it between the test and the call. A source may return null, and the path is then
        // opened directly.
        if (const DatumContainerSource source = g_containerSource.load(std::memory_order_relaxed)) {
            fresh = source(path);
        }
        if (fresh == nullptr) {
            fresh = std::make_unique<KeyedContainer>(path);
        }
    } catch (const std::bad_alloc&) {
        // No storage for the container: the file is not even looked at.
        container.reset();
        return DATUM_E_DATA_MISSING;
    }
    container = std::move(fresh);
    return container->GetContainerStatus();
}

std::optional<DataSection> SelectDataSection(const KeyedContainer& container) {
    if (container.SectionCount() == 0) {
        return std::nullopt;
    }
    return DataSection{container.Section(0)};
}

DatumStatus OpenDatumDataSection(std::unique_ptr<KeyedContainer>& container, const std::u16string& path,
                                 std::u16string_view fileName, std::optional<DataSection>& data) {
    // A file name that fails the component test never reaches the opening; an empty path goes in
    // its place. `data` is assigned only once the container has opened, so it may be read only
    // after DATUM_OK.
    const DatumStatus opened =
        OpenDatumContainer(container, IsUnsafeFileNameComponent(fileName) ? std::u16string() : path);
    if (opened != DATUM_OK) {
        return opened;
    }
    data = SelectDataSection(*container);
    return data ? DATUM_OK : DATUM_E_NO_DATA_SECTION;
}

bool HasKeyShape(const SectionHandle& section, std::u16string_view key, std::uint32_t type,
                 std::uint32_t elementSize, std::uint32_t elementCount) {
    ContainerKey k;
    return section.FindKey(key, k) && k.type == type && k.elementSize == elementSize &&
           k.elementCount == elementCount;
}

// The fallback hides why there is no value. A caller that must tell an absent key from a stored
// value equal to the fallback has to ask HasKey first, as ReadGridDefinition does.
double ReadDouble(const SectionHandle& section, std::u16string_view key, double fallback,
                  std::uint32_t index) {
    return section.ReadF64(key, index).value_or(fallback);
}

std::int32_t ReadFlag(const SectionHandle& section, std::u16string_view key, std::int32_t fallback,
                      std::uint32_t index) {
    return section.ReadFlag(key, index).value_or(fallback);
}

std::int32_t ReadInt32(const SectionHandle& section, std::u16string_view key,
                       std::int32_t fallback, std::uint32_t index) {
    return section.ReadI32(key, index).value_or(fallback);
}

std::int8_t ReadInt8(const SectionHandle& section, std::u16string_view key, std::int8_t fallback,
                     std::uint32_t index) {
    return section.ReadI8(key, index).value_or(fallback);
}

// Nothing is copied: the pointer refers to the storage behind the section's span and must not
// outlive it. An empty span gives false and leaves both outputs untouched.
bool ReadArrayInPlace(const SectionHandle& section, std::u16string_view key,
                      const unsigned char*& data, std::uint32_t& byteCount) {
    const std::span<const unsigned char> array = section.Array(key);
    if (array.empty()) {
        return false;
    }
    data = array.data();
    // One element: its size is a 32-bit field.
    byteCount = static_cast<std::uint32_t>(array.size());
    return true;
}

DatumStatus ReadGridArray(const SectionHandle& section, std::u16string_view key,
                          std::int64_t requiredBytes, const unsigned char*& data) {
    const unsigned char* bytes = nullptr;
    std::uint32_t size = 0;
    if (!ReadArrayInPlace(section, key, bytes, size)) {
        return DATUM_E_DATA_MISSING;
    }
    // The comparison is made in 64 bits, so a required size of 4294967304 does not wrap to 8 and
    // match a tiny array. Longer arrays are refused as well as shorter ones.
    if (std::int64_t{size} != requiredBytes) {
        return DATUM_E_DATA_INVALID;
    }
    data = bytes;
    return DATUM_OK;
}

// Tests only for zeros and coinciding bounds. A NaN, or a north below south, passes here and is
// left to CheckGridDefinitionValues.
bool IsValidGridDefinition(const GridDefinition& d) {
    return d.nLat != 0 && d.nLon != 0 && d.latStep != 0.0 && d.lonStep != 0.0 && d.east != d.west &&
           d.south != d.north;
}

// Writes into `grid` key by key, so a failure can leave it partly filled. A step or count that is
// present but unreadable becomes 0, which IsValidGridDefinition then rejects.
DatumStatus ReadGridDefinition(const SectionHandle& section, const GridDefinitionKeys& keys,
                               GridDefinition& grid) {
    const std::pair<const char16_t*, double GridDefinition::*> doubles[] = {
        {keys.south, &GridDefinition::south},     {keys.north, &GridDefinition::north},
        {keys.west, &GridDefinition::west},       {keys.east, &GridDefinition::east},
        {keys.latStep, &GridDefinition::latStep}, {keys.lonStep, &GridDefinition::lonStep},
    };
    for (const auto& [key, member] : doubles) {
        if (!section.HasKey(key)) {
            return DATUM_E_DATA_MISSING;
        }
        grid.*member = ReadDouble(section, key, 0.0);
    }
    if (!section.HasKey(keys.nLat)) {
        return DATUM_E_DATA_MISSING;
    }
    grid.nLat = ReadInt32(section, keys.nLat, 0);
    if (!section.HasKey(keys.nLon)) {
        return DATUM_E_DATA_MISSING;
    }
    grid.nLon = ReadInt32(section, keys.nLon, 0);
    // Zeros are reported before signs are looked at: counts of 0 and -4 give DATUM_E_DATA_MISSING,
    // while -3 and -4 give DATUM_E_DATA_INVALID.
    if (!IsValidGridDefinition(grid)) {
        return DATUM_E_DATA_MISSING;
    }
    // Two negative counts multiply to a node count that an array can match, but no cell exists.
    return grid.nLat < 0 || grid.nLon < 0 ? DATUM_E_DATA_INVALID : DATUM_OK;
}

namespace {

std::string Value(double v) { return ShortestDecimal(v); }

// "<key> is <value>: <what>".
std::string KeyValue(std::string_view key, double value, std::string_view what) {
    std::string s(key);
    s += " is ";
    s += Value(value);
    s += ": ";
    s += what;
    return s;
}

}  // namespace

bool IsSampleSection(const SectionHandle& section) {
    return section.HasKey(kSampleFlagKey16) && ReadFlag(section, kSampleFlagKey16, 0) != 0;
}

// A null container, one that failed to open and one without sections all count as no sample, so
// this can be asked before the opening's result is known.
bool IsSampleContainer(const KeyedContainer* container) {
    if (container == nullptr || container->GetContainerStatus() != 0) {
        return false;
    }
    const std::optional<DataSection> data = SelectDataSection(*container);
    return data && IsSampleSection(data->section);
}

std::string SampleSentence(std::string_view path) {
    std::string s(path);
    s += " is a SYNTHETIC SAMPLE (";
    s += kSampleFlagKey;
    s += " is set): its numbers are made up and say nothing about real coordinates";
    return s;
}

// The order matters: the bounds must be finite and the step above 0 before the extent is divided
// by the step. An empty lastKey means that the axis declares no end, so its count goes unchecked.
// `why` is written only on refusal.
DatumStatus CheckGridAxis(const GridAxis& axis, std::string& why) {
    const auto refuse = [&why](std::string sentence) {
        why = std::move(sentence);
        return DATUM_E_DATA_INVALID;
    };
    if (!std::isfinite(axis.first)) {
        return refuse(KeyValue(axis.firstKey, axis.first, "a grid bound must be a finite number"));
    }
    const bool hasLast = !axis.lastKey.empty();
    if (hasLast && !std::isfinite(axis.last)) {
        return refuse(KeyValue(axis.lastKey, axis.last,
                               axis.lastIsExtent ? "a grid extent must be a finite number"
                                                 : "a grid bound must be a finite number"));
    }
    if (!std::isfinite(axis.step) || !(axis.step > 0.0)) {
        return refuse(KeyValue(axis.stepKey, axis.step, "a grid step must be a finite number above 0"));
    }
    if (!hasLast) {
        return DATUM_OK;
    }
    // A single node spans nothing: its extent may be 0.
    const double extent = axis.lastIsExtent ? axis.last : axis.last - axis.first;
    // Two finite bounds can still lie an infinite distance apart, as -1e308 and 1e308 do, hence
    // the second finiteness test.
    if (!(extent > 0.0 || (axis.count < 2 && extent == 0.0)) || !std::isfinite(extent)) {
        if (axis.lastIsExtent) {
            return refuse(KeyValue(axis.lastKey, axis.last, "a grid extent must be above 0"));
        }
        return refuse(axis.lastKey + " (" + Value(axis.last) + ") is not above " + axis.firstKey + " (" +
                      Value(axis.first) + ")");
    }
    // A grid of one row or column has no cell: every interpolation in it fails, whatever its
    // bounds say, so its count is not held against them.
    if (axis.count < 2) {
        return DATUM_OK;
    }
    // The number of steps the bounds hold, against the count the arrays are laid out for.
    const double steps = extent / axis.step;
    // A count of n nodes spans n - 1 steps. Bounds 40 and 44 with step 0.5 hold 4 / 0.5 = 8 steps,
    // which agrees with a count of 9. The tolerance absorbs rounding from steps such as 0.1 that
    // binary cannot hold exactly.
    const double declared = static_cast<double>(axis.count) - 1.0;
    if (!(std::fabs(steps - declared) <= kGridCountTolerance)) {
        std::string s = axis.countKey + " is " + std::to_string(axis.count) + ", but " + axis.firstKey + " " +
                        Value(axis.first) + (axis.lastIsExtent ? ", extent " : ", ") + axis.lastKey + " " +
                        Value(axis.last) + " and " + axis.stepKey + " " + Value(axis.step) + " give ";
        const double nodes = steps + 1.0;
        // The limit keeps the conversion within std::int64_t, whose maximum is about 9.22e18. If
        // the division overflowed, the difference of two infinities is NaN, the test fails and the
        // value is printed as a double instead.
        if (std::fabs(nodes - std::round(nodes)) <= kGridCountTolerance && nodes < 9.2e18) {
            s += std::to_string(static_cast<std::int64_t>(std::round(nodes))) + " nodes";
        } else {
            s += Value(nodes) + " nodes, not a whole number";
        }
        return refuse(std::move(s));
    }
    return DATUM_OK;
}

// Rows come before columns and the first failing axis ends the check, so `why` describes one
// problem. The `false` in each axis marks its last value as a bound, not an extent.
DatumStatus CheckGridDefinitionValues(const GridDefinition& g, const GridDefinitionKeys& keys, std::string& why) {
    const GridAxis rows{ToUtf8(keys.south), g.south, ToUtf8(keys.north), g.north, false,
                        ToUtf8(keys.latStep), g.latStep, ToUtf8(keys.nLat), g.nLat};
    if (const DatumStatus s = CheckGridAxis(rows, why); s != DATUM_OK) {
        return s;
    }
    const GridAxis columns{ToUtf8(keys.west), g.west, ToUtf8(keys.east), g.east, false,
                           ToUtf8(keys.lonStep), g.lonStep, ToUtf8(keys.nLon), g.nLon};
    return CheckGridAxis(columns, why);
}

// The inverse flattening is expected, not the flattening: 298.3 passes, while 0.00335 is refused,
// as are 1 and negative values.
DatumStatus CheckEllipsoidValues(double a, double inverseFlattening, std::string& why, std::string_view aKey,
                                 std::string_view fKey) {
    if (!std::isfinite(a) || !(a > 0.0)) {
        why = KeyValue(aKey, a, "a semi-major axis must be a finite number of metres above 0");
        return DATUM_E_DATA_INVALID;
    }
    if (!std::isfinite(inverseFlattening) || !(inverseFlattening == 0.0 || inverseFlattening > 1.0)) {
        why = KeyValue(fKey, inverseFlattening,
                       "an inverse flattening must be a finite number above 1 (or 0 for a sphere)");
        return DATUM_E_DATA_INVALID;
    }
    return DATUM_OK;
}

// Stops at the first value that is not finite and counts from 1 in the sentence: index 2 of 7
// values reads "value 3 of 7". An empty span passes.
DatumStatus CheckFiniteValues(std::string_view key, std::span<const double> values, std::string& why) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
            why = std::string(key) + " value " + std::to_string(i + 1) + " of " + std::to_string(values.size()) +
                  " is " + Value(values[i]) + ": every parameter must be a finite number";
            return DATUM_E_DATA_INVALID;
        }
    }
    return DATUM_OK;
}

}  // namespace datumshift
