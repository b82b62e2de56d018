#pragma once

// Opening a grid datum's `.dff` container and reading its keys: the one place where the family
// takes the data section from the container, the few key readings every member repeats, and the
// sentences that say why a container or a key was refused.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/datum_status.h"
#include "formats/dff/grid_definition.h"
#include "formats/dff/keyed_container.h"
#include "os/strings.h"

namespace datumshift {

// The data section as the reading functions of formats/dff/grid_definition.h take it.
using DataKeys = SectionHandle;

// True when the data section holds the key, whatever its shape.
bool HasDataKey(const DataKeys& keys, std::u16string_view key);

// Why a container could not be used, for the datum's status sentence: the container's own error
// text, or what kept it from being opened at all (a file name that would leave the data folder,
// no memory) or that it has no data section (`status` DATUM_E_NO_DATA_SECTION).
std::string ContainerRefusal(const KeyedContainer* container, std::u16string_view fileName, DatumStatus status);

// Opens the container at `path` into `container` (destroying the previous one) and hands its data
// section to `readKeys`, a callable (const DataKeys&, std::string& why) returning the datum's
// status. When the container cannot be used the result is OpenDatumDataSection's status and `why`
// holds ContainerRefusal's sentence. A usable container marked as a synthetic sample adds
// SampleSentence to `why`. `fileName` is the part of the path that came from a datum
// name (see OpenDatumDataSection). The container stays open: values read in place point into it.
template <class ReadKeys>
DatumStatus LoadDatumContainer(std::unique_ptr<KeyedContainer>& container, const std::u16string& path,
                               std::u16string_view fileName, std::string& why, ReadKeys&& readKeys) {
    std::optional<DataSection> data;
    const DatumStatus opened = OpenDatumDataSection(container, path, fileName, data);
    if (opened != DATUM_OK) {
        why = ContainerRefusal(container.get(), fileName, opened);
        return opened;
    }
    const DatumStatus status = std::forward<ReadKeys>(readKeys)(data->section, why);
    // A sample loads as any container; its status sentence says what it is.
    if (IsUsableStatus(status) && IsSampleSection(data->section)) {
        why = why.empty() ? SampleSentence(ToUtf8(path)) : why + "; " + SampleSentence(ToUtf8(path));
    }
    return status;
}

// The path of a datum's container: data folder + "/" + name + extension.
std::u16string DataFolderPath(std::u16string_view name, std::u16string_view extension);

// LoadDatumContainer on the container DataFolderPath(name, extension), whose path is first stored
// in `path`; `name` is the part of the path that came from the datum name.
template <class ReadKeys>
DatumStatus LoadDataFolderContainer(std::unique_ptr<KeyedContainer>& container, std::u16string& path,
                                    std::u16string_view name, std::u16string_view extension, std::string& why,
                                    ReadKeys&& readKeys) {
    path = DataFolderPath(name, extension);
    return LoadDatumContainer(container, path, name, why, std::forward<ReadKeys>(readKeys));
}

// A key name in UTF-8, for sentences.
std::string KeyName(std::u16string_view key);

// Why ReadGridArray refused a grid array of rows × columns nodes of `bytesPerNode` bytes:
// DATUM_E_DATA_MISSING, it cannot be read; otherwise it does not have the size the grid needs.
std::string GridArrayRefusal(std::u16string_view key, std::int32_t rows, std::int32_t columns, int bytesPerNode,
                             DatumStatus status);

// A parameter list of out.size() doubles (type 4, 8 bytes each), read into `out`. False, with
// `out` untouched and a sentence in `why`, when the key is missing or has another shape.
bool ReadDoubles(const DataKeys& keys, std::u16string_view key, std::span<double> out, std::string& why);

// True when the key holds one signed byte (type 2, 1 byte, one element); else false with a
// sentence in `why`.
bool HasInt8Key(const DataKeys& keys, std::u16string_view key, std::string& why);

// The local ellipsoid keys "Ellipsoid_A" and "Ellipsoid_F" (semi-major axis, inverse flattening),
// each read when present (0.0 when it cannot be read as a double) and otherwise the WGS 84 value.
void ReadEllipsoidKeysOrWgs84(const DataKeys& keys, double& a, double& inverseFlattening);

}  // namespace datumshift
