// Opening a grid datum's container, the shared key readings and the refusal sentences.
#include "datums/dff_grid/grid_container.h"

#include <limits>

#include "os/data_folder.h"
#include "os/strings.h"

namespace datumshift {

namespace {
// Reads shaped values from a container's keys and words the sentences for what was refused. The
// readers test a key's presence or shape before using it, and those that can fail explain
// themselves in a string the caller passes. The refusal functions decide nothing: they take a
// status found earlier and turn it into text. No state is kept between calls.
constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84InverseF = 298.257223563;
}  // namespace

bool HasDataKey(const DataKeys& keys, std::u16string_view key) { return keys.HasKey(key); }

// The extension is appended as given, so it must bring its own dot: "EGSA87" with ".dff" ends in
// "/EGSA87.dff".
std::u16string DataFolderPath(std::u16string_view name, std::u16string_view extension) {
    return Concat(Concat(GetDataFolder(), u"/"), Concat(name, extension));
}

std::string KeyName(std::u16string_view key) { return ToUtf8(key); }

std::string ContainerRefusal(const KeyedContainer* container, std::u16string_view fileName, DatumStatus status) {
    // Tested first because the last case reads the error text through this pointer.
    if (container == nullptr) {
        return "no memory for the container";
    }
    if (IsUnsafeFileNameComponent(fileName)) {
        std::string sentence = "the file name \"";
        sentence += ToUtf8(fileName);
        sentence += "\" would lead outside the data folder";
        return sentence;
    }
    if (status == DATUM_E_NO_DATA_SECTION) {
        return "the container has no section";
    }
    return container->GetErrorText();
}

std::string GridArrayRefusal(std::u16string_view key, std::int32_t rows, std::int32_t columns, int bytesPerNode,
                             DatumStatus status) {
    std::string sentence = KeyName(key);
    if (status == DATUM_E_DATA_MISSING) {
        sentence += " is missing or holds no value";
        return sentence;
    }
    const std::int64_t bytes = GridByteCount(rows, columns, bytesPerNode);
    const std::string nodes = std::to_string(rows) + " x " + std::to_string(columns) + " nodes";
    // Such a count is no size an array could have, so the sentence names the nodes only. Otherwise
    // 3 × 4 nodes of 8 bytes are reported as 96 bytes.
    if (bytes <= 0 || bytes == std::numeric_limits<std::int64_t>::max()) {
        sentence += " cannot match a grid of ";
        sentence += nodes;
        return sentence;
    }
    sentence += " does not hold the ";
    sentence += std::to_string(bytes);
    sentence += " bytes the grid needs (";
    sentence += nodes;
    sentence += " of ";
    sentence += std::to_string(bytesPerNode);
    sentence += " bytes)";
    return sentence;
}

bool ReadDoubles(const DataKeys& keys, std::u16string_view key, std::span<double> out, std::string& why) {
    const auto count = static_cast<std::uint32_t>(out.size());
    // The length of the span sets the number of doubles required. The shape is checked before the
    // first read, so on false the output is untouched.
    if (!HasKeyShape(keys, key, kValueFloat, 8, count)) {
        why = KeyName(key);
        if (HasDataKey(keys, key)) {
            why += " is not ";
            why += std::to_string(count);
            why += " doubles (type 4, 8 bytes each)";
        } else {
            why += " is missing";
        }
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        out[i] = ReadDouble(keys, key, 0.0, i);
    }
    return true;
}

bool HasInt8Key(const DataKeys& keys, std::u16string_view key, std::string& why) {
    if (HasKeyShape(keys, key, kValueSigned, 1, 1)) {
        return true;
    }
    why = KeyName(key);
    why += HasDataKey(keys, key) ? " is not one signed byte (type 2, 1 byte)" : " is missing";
    return false;
}

// Each key falls back on its own: a container with only "Ellipsoid_A" gets that axis with the WGS
// 84 inverse flattening. Presence decides, not the value, and "Ellipsoid_F" is taken as an inverse
// flattening.
void ReadEllipsoidKeysOrWgs84(const DataKeys& keys, double& a, double& inverseFlattening) {
    a = HasDataKey(keys, u"Ellipsoid_A") ? ReadDouble(keys, u"Ellipsoid_A", 0.0) : kWgs84A;
    inverseFlattening = HasDataKey(keys, u"Ellipsoid_F") ? ReadDouble(keys, u"Ellipsoid_F", 0.0) : kWgs84InverseF;
}

}  // namespace datumshift
