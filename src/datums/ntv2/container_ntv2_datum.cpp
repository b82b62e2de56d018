#include "datums/ntv2/container_ntv2_datum.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "formats/dff/grid_definition.h"

namespace datumshift {

ContainerNtv2Datum::ContainerNtv2Datum(std::u16string name) : Ntv2Datum(std::move(name)) {}

ContainerNtv2Datum::~ContainerNtv2Datum() = default;

const KeyedContainer* ContainerNtv2Datum::GridContainer() const {
    // Only this class puts anything into the node storage, and only a container.
    return static_cast<const KeyedContainer*>(Grid().NodeStorage());
}

DatumStatus ContainerNtv2Datum::OpenGridContainer(const std::u16string& path) {
    if (!Grid().SubGrids().empty()) {
        ResetGrid();
    }
    // The previous container goes before the new one is opened.
    MutableGrid().SetNodeStorage(nullptr);
    std::unique_ptr<KeyedContainer> container;
    const DatumStatus status = OpenDatumContainer(container, path);
    MutableGrid().SetNodeStorage(std::shared_ptr<KeyedContainer>(std::move(container)));
    return status;
}

DatumStatus ContainerNtv2Datum::LoadContainerGrid() {
    const KeyedContainer* container = GridContainer();
    if (container == nullptr) {
        return DATUM_E_DATA_MISSING;
    }
    if (container->GetContainerStatus() != 0) {
        return container->GetContainerStatus();
    }
    const std::optional<DataSection> data = SelectDataSection(*container);
    if (!data) {
        return DATUM_E_DATA_MISSING;
    }
    const SectionHandle& s = data->section;
    DatumStatus result = DATUM_OK;

    // South, latitude extent, east, longitude extent, latitude step, longitude step.
    std::array<double, 6> region{};
    if (HasKeyShape(s, u"Region", kValueFloat, 8, 6)) {
        for (std::uint32_t i = 0; i < 6; ++i) {
            region[i] = ReadDouble(s, u"Region", 0.0, i);
        }
        bool finite = true;
        for (const double v : region) {
            finite = finite && std::isfinite(v);
        }
        // A NaN or infinite bound or a zero step would reach every interpolation.
        if (!finite || region[4] == 0.0 || region[5] == 0.0) {
            result = DATUM_E_DATA_INVALID;
        }
    } else {
        result = DATUM_E_DATA_MISSING;
    }

    const std::int32_t rows = ReadInt32(s, u"NLat", 0);
    const std::int32_t columns = ReadInt32(s, u"NLon", 0);

    if (s.HasKey(u"dirConversion") == 0) {
        result = DATUM_E_DATA_MISSING;
    }
    SetGlobalSide(static_cast<Ntv2GlobalSide>(ReadInt8(s, u"dirConversion", 0)));

    if (rows < 1 || columns < 1) {
        result = DATUM_E_DATA_INVALID;
    }

    // rows × columns × 16 in 64 bits; an array key holds at most 2^32 − 1 bytes, so a match also
    // keeps the node count within 32 bits.
    const std::int64_t required = GridByteCount(rows, columns, Ntv2GridFile::kNodeBytes);
    const unsigned char* nodes = nullptr;
    if (ReadGridArray(s, u"Data", required, nodes) != DATUM_OK) {
        result = DATUM_E_DATA_INVALID;
    }

    if (result == DATUM_OK) {
        const std::int64_t count = std::int64_t{rows} * std::int64_t{columns};
        if (count > std::numeric_limits<std::int32_t>::max()) {
            return DATUM_E_DATA_INVALID;
        }
        Ntv2SubGrid grid;
        grid.area = GeoRectangle(region[0], region[1], region[2], region[3]);
        grid.latitudeStep = region[4];
        grid.longitudeStep = region[5];
        grid.rows = rows;
        grid.columns = columns;
        grid.nodeCount = static_cast<std::int32_t>(count);
        grid.nodes = nodes;
        MutableGrid().AppendSubGrid(std::move(grid), -1);
        MutableGrid().SetDeclaredSubGridCount(1);
        if (!MakeSubGridCurrent(0)) {
            result = DATUM_E_DATA_INVALID;
        }
    }
    return result;
}

}  // namespace datumshift
