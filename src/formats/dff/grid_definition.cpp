// The datum families' access to their `.dff` containers: opening, the data section, typed key reads.
#include "formats/dff/grid_definition.h"

#include "os/data_folder.h"

#include <atomic>
#include <new>
#include <utility>

namespace datumshift {

namespace {
std::atomic<DatumContainerSource> g_containerSource{nullptr};
}  // namespace

void SetDatumContainerSource(DatumContainerSource source) { g_containerSource.store(source); }

DatumStatus OpenDatumContainer(std::unique_ptr<KeyedContainer>& container, const std::u16string& path) {
    std::unique_ptr<KeyedContainer> fresh;
    try {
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
    if (std::int64_t{size} != requiredBytes) {
        return DATUM_E_DATA_INVALID;
    }
    data = bytes;
    return DATUM_OK;
}

bool IsValidGridDefinition(const GridDefinition& d) {
    return d.nLat != 0 && d.nLon != 0 && d.latStep != 0.0 && d.lonStep != 0.0 && d.east != d.west &&
           d.south != d.north;
}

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
    if (!IsValidGridDefinition(grid)) {
        return DATUM_E_DATA_MISSING;
    }
    // Two negative counts multiply to a node count that an array can match, but no cell exists.
    return grid.nLat < 0 || grid.nLon < 0 ? DATUM_E_DATA_INVALID : DATUM_OK;
}

}  // namespace datumshift
