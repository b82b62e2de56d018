#include "formats/dff/grid_definition.h"

#include "os/data_folder.h"

#include <new>
#include <utility>

namespace datumshift {

DatumStatus OpenDatumContainer(std::unique_ptr<KeyedContainer>& container, const std::u16string& path) {
    std::unique_ptr<KeyedContainer> fresh;
    try {
        fresh = std::make_unique<KeyedContainer>(path, std::u16string(), 0, 1, 97);
    } catch (const std::bad_alloc&) {
        // No storage for the container: the file is not even looked at.
        container.reset();
        return DATUM_E_DATA_MISSING;
    }
    container = std::move(fresh);
    return container->GetContainerStatus();
}

std::optional<DataSection> SelectDataSection(const KeyedContainer& container) {
    ContainerNode root = container.GetRootNode();
    const NodeHandle handle = container.GetNodeHandle(root);
    container.ReleaseNode(root);
    SectionList list(SectionHandle(container, handle, 0));
    const NodeHandle first = list.Empty() ? 0 : list.GetSection(0);
    if (first == 0) {
        return std::nullopt;
    }
    return DataSection{list, SectionHandle(container, first, 0)};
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
    return section.HasKey(key) != 0 && section.GetKeyType(key) == type &&
           section.GetKeyElementSize(key) == elementSize &&
           section.GetKeyElementCount(key) == elementCount;
}

double ReadDouble(const SectionHandle& section, std::u16string_view key, double fallback,
                  std::uint32_t index) {
    DoubleValue holder(fallback);
    return section.ReadKey(key, holder, index, 0) != 0 ? holder.Value() : fallback;
}

std::int32_t ReadFlag(const SectionHandle& section, std::u16string_view key, std::int32_t fallback,
                      std::uint32_t index) {
    FlagValue holder(fallback);
    return section.ReadKey(key, holder, index, 0) != 0 ? holder.Value() : fallback;
}

std::int32_t ReadInt32(const SectionHandle& section, std::u16string_view key,
                       std::int32_t fallback, std::uint32_t index) {
    Int32Value holder(fallback);
    return section.ReadKey(key, holder, index, 0) != 0 ? holder.Value() : fallback;
}

std::int8_t ReadInt8(const SectionHandle& section, std::u16string_view key, std::int8_t fallback,
                     std::uint32_t index) {
    Int8Value holder(fallback);
    return section.ReadKey(key, holder, index, 0) != 0 ? holder.Value() : fallback;
}

bool ReadArray(const SectionHandle& section, std::u16string_view key, GenericValue& holder) {
    return section.ReadKey(key, holder, 0, 0) != 0;
}

bool ReadArrayInPlace(const SectionHandle& section, std::u16string_view key,
                      const unsigned char*& data, std::uint32_t& byteCount) {
    GenericValue holder;
    ContainerKey entry;
    if (!ReadArray(section, key, holder) || !section.FindKey(key, entry)) {
        return false;
    }
    // Element 0 starts at the value itself.
    data = entry.value;
    byteCount = holder.GetSize();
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
    return IsValidGridDefinition(grid) ? DATUM_OK : DATUM_E_DATA_MISSING;
}

}  // namespace datumshift
