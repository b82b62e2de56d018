// Builds an NTv2 sub-grid from a .dff container, saying why a container is refused.
#include "datums/ntv2/container_ntv2_datum.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "datums/common/shift_plausibility.h"
#include "formats/dff/grid_definition.h"
#include "os/strings.h"

namespace datumshift {

ContainerNtv2Datum::ContainerNtv2Datum(std::u16string name) : Ntv2Datum(std::move(name)) {}

ContainerNtv2Datum::~ContainerNtv2Datum() = default;

const KeyedContainer* ContainerNtv2Datum::GridContainer() const {
    // Only this class puts anything into the node storage, and only a container.
    return static_cast<const KeyedContainer*>(Grid().NodeStorage());
}

DatumStatus ContainerNtv2Datum::OpenGridContainer(const std::u16string& path) {
    const ChangeBatch batch(*this);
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

DatumDescription ContainerNtv2Datum::Describe() const {
    DatumDescription d = Ntv2Datum::Describe();
    d.sample = IsSampleContainer(GridContainer());
    return d;
}

std::string ContainerNtv2Datum::ContainerProblem() const {
    const KeyedContainer* container = GridContainer();
    std::string why = ToUtf8(DataFilePath());
    why += container == nullptr ? ": not enough memory to open the container"
                                : ": " + container->GetErrorText();
    return why;
}

DatumStatus ContainerNtv2Datum::LoadContainerGrid(std::string& why) {
    const ChangeBatch batch(*this);
    why.clear();
    const KeyedContainer* container = GridContainer();
    if (container == nullptr) {
        why = "no grid container is open";
        return DATUM_E_DATA_MISSING;
    }
    if (container->GetContainerStatus() != 0) {
        why = ContainerProblem();
        return container->GetContainerStatus();
    }
    const std::optional<DataSection> data = SelectDataSection(*container);
    if (!data) {
        why = ToUtf8(DataFilePath()) + ": the container has no section";
        return DATUM_E_DATA_MISSING;
    }
    const auto& s = data->section;
    // Every key is checked; the last failure is the one reported, with its sentence.
    DatumStatus result = DATUM_OK;
    const auto fail = [&result, &why](DatumStatus status, std::string problem) {
        result = status;
        why = std::move(problem);
    };

    // South, latitude extent, east, longitude extent, latitude step, longitude step.
    std::array<double, 6> region{};
    bool regionFinite = false;
    if (HasKeyShape(s, u"Region", kValueFloat, 8, 6)) {
        regionFinite = true;
        for (std::uint32_t i = 0; i < 6; ++i) {
            region[i] = ReadDouble(s, u"Region", 0.0, i);
        }
        // A NaN or infinite bound or a zero step would reach every interpolation.
        for (std::size_t i = 0; i < region.size(); ++i) {
            if (!std::isfinite(region[i])) {
                regionFinite = false;
                fail(DATUM_E_DATA_INVALID, "Region value " + std::to_string(i + 1) + " of 6 is not finite");
                break;
            }
        }
        if (result == DATUM_OK && (region[4] == 0.0 || region[5] == 0.0)) {
            fail(DATUM_E_DATA_INVALID, std::string("Region's ") + (region[4] == 0.0 ? "latitude" : "longitude") +
                                           " step is 0");
        }
    } else {
        fail(DATUM_E_DATA_MISSING, "Region is missing or is not six f64 values");
    }

    const std::int32_t rows = ReadInt32(s, u"NLat", 0);
    const std::int32_t columns = ReadInt32(s, u"NLon", 0);

    if (s.HasKey(u"dirConversion") == 0) {
        fail(DATUM_E_DATA_MISSING, "dirConversion is missing");
    }
    SetGlobalSide(static_cast<Ntv2GlobalSide>(ReadInt8(s, u"dirConversion", 0)));

    if (rows < 1 || columns < 1) {
        fail(DATUM_E_DATA_INVALID, "NLat " + std::to_string(rows) + " and NLon " + std::to_string(columns) +
                                       " (0 when missing or unreadable): the grid needs a row and a column");
    } else if (regionFinite && region[4] != 0.0 && region[5] != 0.0) {
        // Steps and extents above 0, and extents that hold the counts' rows and columns.
        const GridAxis axes[] = {
            {"Region value 1 (south latitude)", region[0], "Region value 2 (latitude extent)", region[1], true,
             "Region value 5 (latitude step)", region[4], "NLat", rows},
            {"Region value 3 (east longitude)", region[2], "Region value 4 (longitude extent)", region[3], true,
             "Region value 6 (longitude step)", region[5], "NLon", columns},
        };
        for (const GridAxis& axis : axes) {
            std::string problem;
            if (CheckGridAxis(axis, problem) != DATUM_OK) {
                fail(DATUM_E_DATA_INVALID, std::move(problem));
                break;
            }
        }
    }

    // rows × columns × 16 in 64 bits; an array key holds at most 2^32 − 1 bytes, so a match also
    // keeps the node count within 32 bits.
    const std::int64_t required = GridByteCount(rows, columns, Ntv2GridFile::kNodeBytes);
    const unsigned char* nodes = nullptr;
    // With counts below one the check above has already failed, and its sentence is the one to keep.
    if (ReadGridArray(s, u"Data", required, nodes) != DATUM_OK && rows >= 1 && columns >= 1) {
        const unsigned char* bytes = nullptr;
        std::uint32_t size = 0;
        fail(DATUM_E_DATA_INVALID,
             ReadArrayInPlace(s, u"Data", bytes, size)
                 ? "Data holds " + std::to_string(size) + " bytes, not NLat x NLon x 16 = " +
                       std::to_string(required)
                 : std::string("Data is missing or cannot be read"));
    }

    const std::int64_t count = std::int64_t{rows} * std::int64_t{columns};
    if (nodes != nullptr) {
        // The two shifts of each record, in arc-seconds; the accuracies after them are not read.
        if (std::string implausible = ImplausibleShiftRefusal(u"Data", nodes, count, 4, 2, kArcSecondShiftLimit);
            !implausible.empty()) {
            fail(DATUM_E_DATA_INVALID, std::move(implausible));
        }
    }
    if (result == DATUM_OK && count > std::numeric_limits<std::int32_t>::max()) {
        fail(DATUM_E_DATA_INVALID, "NLat x NLon = " + std::to_string(count) + " nodes, beyond a 32-bit count");
    }
    if (result == DATUM_OK) {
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
            fail(DATUM_E_DATA_INVALID, "the sub-grid cannot be made current");
        }
    }
    if (result != DATUM_OK) {
        why = ToUtf8(DataFilePath()) + ": " + why;
    } else if (IsSampleSection(s)) {
        why = SampleSentence(ToUtf8(DataFilePath()));
    }
    return result;
}

}  // namespace datumshift
