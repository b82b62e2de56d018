#pragma once

// Reading datum data from grid-definition containers (`.dff`): opening a datum's container,
// selecting its data section, testing and reading keys, reading grid arrays in place, and checking
// a grid definition. Every container family reads its keys through these operations.
//
// Nothing here owns data: sections, keys and grid arrays are views into the datum's open
// container (kept in the datum's std::unique_ptr<KeyedContainer>), valid until that container is
// replaced or destroyed.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/datum_status.h"
#include "formats/dff/keyed_container.h"

namespace datumshift {

// A regular latitude/longitude grid: bounds and steps (degrees for the grid families), then the
// number of columns and rows. Element (row, column) of a grid array is row × nLon + column.
struct GridDefinition {
    double south = 0.0;
    double north = 0.0;
    double west = 0.0;
    double east = 0.0;
    double latStep = 0.0;
    double lonStep = 0.0;
    std::int32_t nLon = 0;
    std::int32_t nLat = 0;
};

// Opens a new container on `path` and puts it in `container`, destroying the previous one (its
// file closed) before anything is read from the new one. The result is the new container's
// status (0 when usable); DATUM_E_DATA_MISSING when its storage cannot be allocated.
DatumStatus OpenDatumContainer(std::unique_ptr<KeyedContainer>& container, const std::u16string& path);

// Where OpenDatumContainer takes containers from. By default every container is opened on the
// file at its path, mapped. A test or fuzz program may serve containers it holds in memory
// instead (KeyedContainer over bytes), so that every container family loads, as from a file,
// without one: the source is asked first with the path, and a container it gives is used as if
// opened there; null from it opens the file. Set while no datum loads (before any is made);
// SetDatumContainerSource(nullptr) restores the default.
using DatumContainerSource = std::unique_ptr<KeyedContainer> (*)(const std::u16string& path);
void SetDatumContainerSource(DatumContainerSource source);

// The data section: the first section of the container, whatever its name. A view, valid while
// the container it was taken from exists.
struct DataSection {
    SectionHandle section;
};

// The data section of a container, or nothing when the container has no section (or is not
// usable): loading then ends with the family's "no data section" status.
std::optional<DataSection> SelectDataSection(const KeyedContainer& container);

// Opens a new container on `path` for a datum (as OpenDatumContainer) and selects its data
// section into `data`. When `fileName`, the part of the path that came from a datum name, could
// lead outside the data folder ("/", "\\" or ".."), nothing is opened and the file counts as
// missing. The result is the container's status when it is not usable, DATUM_E_NO_DATA_SECTION
// when it has no section, else DATUM_OK. `data` is a view into `container`.
DatumStatus OpenDatumDataSection(std::unique_ptr<KeyedContainer>& container, const std::u16string& path,
                                 std::u16string_view fileName, std::optional<DataSection>& data);

// True when the key is present with exactly this type code, element size and element count (the
// key is looked up once).
bool HasKeyShape(const SectionHandle& section, std::u16string_view key, std::uint32_t type,
                 std::uint32_t elementSize, std::uint32_t elementCount);

// Element `index` of a scalar key through the matching typed read of ContainerSection (ReadF64,
// ReadFlag, ReadI32, ReadI8: each takes its own type code or the flag code and exactly its own
// element size); `fallback` when the key or the element is missing or the read refuses it.
double ReadDouble(const SectionHandle& section, std::u16string_view key, double fallback,
                  std::uint32_t index = 0);
std::int32_t ReadFlag(const SectionHandle& section, std::u16string_view key, std::int32_t fallback,
                      std::uint32_t index = 0);
std::int32_t ReadInt32(const SectionHandle& section, std::u16string_view key,
                       std::int32_t fallback, std::uint32_t index = 0);
std::int8_t ReadInt8(const SectionHandle& section, std::u16string_view key, std::int8_t fallback,
                     std::uint32_t index = 0);

// Element 0 of a key of any type (a grid array: one element holding the whole array): the address
// of its bytes inside the container and their count, however small the array. False (both left
// unchanged) when the key is missing, has no element or its elements have no bytes. The address
// stays valid while the container is open.
bool ReadArrayInPlace(const SectionHandle& section, std::u16string_view key,
                      const unsigned char*& data, std::uint32_t& byteCount);

// A grid array read in place and checked against the byte count the grid requires:
// DATUM_E_DATA_MISSING when it cannot be read, DATUM_E_DATA_INVALID when its size differs,
// otherwise DATUM_OK with `data` pointing at it (left unchanged on failure).
DatumStatus ReadGridArray(const SectionHandle& section, std::u16string_view key,
                          std::int64_t requiredBytes, const unsigned char*& data);

// NLat × NLon × bytesPerNode (bytesPerNode ≥ 0) computed in 64 bits. A product beyond the 64-bit
// range saturates to the largest (or smallest) value, which no array size can match.
constexpr std::int64_t GridByteCount(std::int32_t nLat, std::int32_t nLon, std::int64_t bytesPerNode) {
    const std::int64_t nodes = std::int64_t{nLat} * std::int64_t{nLon};  // |nodes| <= 2^62
    if (bytesPerNode > 0) {
        const std::int64_t limit = std::numeric_limits<std::int64_t>::max() / bytesPerNode;
        if (nodes > limit) {
            return std::numeric_limits<std::int64_t>::max();
        }
        if (nodes < -limit) {
            return std::numeric_limits<std::int64_t>::min();
        }
    }
    return nodes * bytesPerNode;
}

// The key names of a grid definition, in the order they are read.
struct GridDefinitionKeys {
    const char16_t* south;
    const char16_t* north;
    const char16_t* west;
    const char16_t* east;
    const char16_t* latStep;
    const char16_t* lonStep;
    const char16_t* nLat;
    const char16_t* nLon;
};

// The names most grid containers use (latitude/longitude grids in degrees).
inline constexpr GridDefinitionKeys kLatLonGridKeys{u"Bounds_LatS", u"Bounds_LatN", u"Bounds_LonW",
                                                    u"Bounds_LonE", u"LatStep",     u"LonStep",
                                                    u"NLat",        u"NLon"};

// Reads the four bounds and two steps (doubles, default 0.0) and the two counts (32-bit integers,
// default 0), each required present, in that order, then checks IsValidGridDefinition. The result
// is DATUM_E_DATA_MISSING at the first missing key or for an invalid definition,
// DATUM_E_DATA_INVALID for a valid definition with a negative count, else DATUM_OK; values read
// before a failure stay stored.
DatumStatus ReadGridDefinition(const SectionHandle& section, const GridDefinitionKeys& keys,
                               GridDefinition& grid);

// True when nLat, nLon, both steps are non-zero and the bounds differ pairwise, tested in that
// order with exact comparisons. Signs, bound order and agreement of counts, steps and bounds play
// no part.
bool IsValidGridDefinition(const GridDefinition& definition);

// ---- synthetic samples ----

// The data-section key that marks a container as a synthetic sample: a flag whose non-zero value
// says that the numbers are made up and say nothing about real coordinates (`dff pack` writes it
// for a manifest with "sample": true). The datums load such a container as any other, and every
// use of the datum says that it computes with a sample.
inline constexpr char kSampleFlagKey[] = "SyntheticSample";
inline constexpr char16_t kSampleFlagKey16[] = u"SyntheticSample";

// True when the data section holds the sample flag with a non-zero value.
bool IsSampleSection(const SectionHandle& section);
// IsSampleSection on the data section of an open container; false for null or a container
// without a usable data section.
bool IsSampleContainer(const KeyedContainer* container);
// The sentence a datum's status carries when its container is a sample (`path` names it).
std::string SampleSentence(std::string_view path);

// ---- the values of a definition, checked once it has been read ----
//
// A definition that passes IsValidGridDefinition may still describe no grid: a bound or step that
// is not a number or infinite, a negative step, bounds in the wrong order, or counts that do not
// match bounds and steps (the arrays then hold another grid than the one the datum would index).
// Every `.dff` family refuses such values at load with DATUM_E_DATA_INVALID and a sentence that
// names the key and its value.

// How far, in steps, an axis's extent may lie from (count − 1) steps: bounds and steps written as
// decimals round in their last digits, while a count that does not fit is a whole step off.
inline constexpr double kGridCountTolerance = 1e-3;

// One axis of a regular grid as a container gives it: the first node's coordinate, the last
// node's (or the extent from the first node to the last, or neither when the container does not
// say), the spacing and the node count, each with the key (or words) its sentence names.
struct GridAxis {
    std::string firstKey;
    double first = 0.0;
    std::string lastKey;  // empty: the container gives no last node or extent
    double last = 0.0;
    bool lastIsExtent = false;
    std::string stepKey;
    double step = 0.0;
    std::string countKey;
    std::int64_t count = 0;
};

// DATUM_OK when the axis describes nodes: its values finite, the step above 0, the last node
// above the first (an extent above 0, or 0 for a single node), and (last − first) / step within kGridCountTolerance of
// count − 1 (not compared for a count below 2: such a grid has no cell and never interpolates).
// Otherwise DATUM_E_DATA_INVALID, with a sentence naming the key and value in `why`.
DatumStatus CheckGridAxis(const GridAxis& axis, std::string& why);

// CheckGridAxis on the rows (south to north, latitude step, NLat) and then the columns (west to
// east, longitude step, NLon) of a definition read under `keys`.
DatumStatus CheckGridDefinitionValues(const GridDefinition& grid, const GridDefinitionKeys& keys, std::string& why);

// DATUM_OK when a semi-major axis and an inverse flattening, as read from `aKey` and `fKey`, make
// an ellipsoid: a finite and above 0, the inverse flattening finite and 0 (a sphere) or above 1.
// Otherwise DATUM_E_DATA_INVALID with a sentence naming the key and value.
DatumStatus CheckEllipsoidValues(double a, double inverseFlattening, std::string& why,
                                 std::string_view aKey = "Ellipsoid_A", std::string_view fKey = "Ellipsoid_F");

// DATUM_OK when every value of the parameter list `key` is finite; otherwise DATUM_E_DATA_INVALID
// with a sentence naming the key, the value's position (from 1) and the value.
DatumStatus CheckFiniteValues(std::string_view key, std::span<const double> values, std::string& why);

}  // namespace datumshift
