// Loads arbitrary bytes as an NTv2 .gsb file and interpolates and transforms points in, on the
// edges of and around every sub-grid that loaded, in all directions and with both global sides.
//
// Input: byte 0 chooses the variant. Raw: the rest of the input is the file. Built: the following
// bytes choose a small header with up to six sub-grids (nested or not, counts right or slightly
// wrong, the closing record present or not) and the node values, so that most inputs reach the
// interpolation. Either way the file is then also reloaded cut short, behind a second name.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "datums/ntv2/configurable_ntv2_datum.h"
#include "fuzz_files.h"
#include "geodesy/units.h"
#include "os/strings.h"

using namespace datumshift;

namespace {

// A base folder below the temporary folder with an empty datums/, made once per process.
const std::string& DataFolder() {
    static const std::string folder = fuzz::MakeFuzzDataFolder("ntv2");
    return folder;
}

using fuzz::WriteFile;

// Reads input bytes in order; zeros once they run out.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    float Float() {
        std::uint8_t b[4] = {Byte(), Byte(), Byte(), Byte()};
        // Mostly moderate shifts (hundredths of seconds up to ±1.3 s), sometimes the raw bits.
        if ((b[3] & 0xF0) != 0xF0) {
            return static_cast<float>(static_cast<std::int16_t>(b[0] | (b[1] << 8))) * 4e-5f;
        }
        float f;
        std::memcpy(&f, b, 4);
        return f;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

void Text(std::vector<std::uint8_t>& out, const char* text) {
    char padded[8];
    std::memset(padded, ' ', 8);
    std::memcpy(padded, text, std::min<std::size_t>(8, std::strlen(text)));
    out.insert(out.end(), padded, padded + 8);
}

template <typename T>
void Little(std::vector<std::uint8_t>& out, T value) {
    std::uint8_t b[8] = {};
    std::memcpy(b, &value, sizeof(T));
    out.insert(out.end(), b, b + 8);  // values fill the 8-byte field
}

void Record(std::vector<std::uint8_t>& out, const char* keyword, const char* text) {
    Text(out, keyword);
    Text(out, text);
}
void Record(std::vector<std::uint8_t>& out, const char* keyword, double value) {
    Text(out, keyword);
    Little(out, value);
}
void Record(std::vector<std::uint8_t>& out, const char* keyword, std::int32_t value) {
    Text(out, keyword);
    Little(out, value);
}

// A well-formed file (mostly) chosen by the input.
std::vector<std::uint8_t> BuildFile(Input& in) {
    static const char* const kSystems[] = {"ETRS89", "DHDN90", "NTF", "ETRS89  "};
    static const char* const kNames[] = {"A", "B", "C", "D", "E", "F"};
    static const double kSteps[] = {0.5, 1.0, 30.0, 300.0, 3600.0, 1e-3};
    const std::uint8_t shape = in.Byte();
    const int count = 1 + shape % 6;
    std::vector<std::uint8_t> out;
    std::int32_t declared = count;
    if (shape & 0x40) {
        declared += static_cast<std::int8_t>(in.Byte()) % 3;
    }
    Record(out, "NUM_OREC", std::int32_t{11});
    Record(out, "NUM_SREC", std::int32_t{11});
    Record(out, "NUM_FILE", declared);
    Record(out, "GS_TYPE", (shape & 0x20) ? "MINUTES" : "SECONDS");
    Record(out, "VERSION", "NTv2.0");
    Record(out, "SYSTEM_F", kSystems[in.Byte() % 4]);
    Record(out, "SYSTEM_T", kSystems[in.Byte() % 4]);
    Record(out, "MAJOR_F", 6377397.155);
    Record(out, "MINOR_F", 6356078.963);
    Record(out, "MAJOR_T", 6378137.0);
    Record(out, "MINOR_T", 6356752.314);
    for (int g = 0; g < count; ++g) {
        const std::uint8_t p = in.Byte();
        const double latStep = kSteps[p % 6];
        const double lonStep = kSteps[(p / 6) % 6];
        const int rows = 1 + in.Byte() % 6;
        const int columns = 1 + in.Byte() % 6;
        // Bounds from a small range, so that sub-grids (and parents and children) overlap often.
        const double south = (static_cast<std::int8_t>(in.Byte()) * 1800.0) + g * 0.25;
        const double east = (static_cast<std::int8_t>(in.Byte()) * 3600.0) + g * 0.25;
        const std::uint8_t link = in.Byte();
        const char* parent = (g > 0 && (link & 1)) ? kNames[link % g] : "NONE";
        std::int32_t gsCount = rows * columns;
        if ((link & 0x30) == 0x30) {
            gsCount += (link & 0x40) ? 1 : -1;
        }
        Record(out, "SUB_NAME", kNames[g]);
        Record(out, "PARENT", parent);
        Record(out, "CREATED", "01012024");
        Record(out, "UPDATED", "01012024");
        Record(out, "S_LAT", south);
        Record(out, "N_LAT", south + (rows - 1) * latStep);
        Record(out, "E_LONG", east);
        Record(out, "W_LONG", east + (columns - 1) * lonStep);
        Record(out, "LAT_INC", latStep);
        Record(out, "LONG_INC", lonStep);
        Record(out, "GS_COUNT", gsCount);
        for (int n = 0; n < rows * columns; ++n) {
            const float values[4] = {in.Float(), in.Float(), 0.01f, 0.01f};
            const auto* b = reinterpret_cast<const std::uint8_t*>(values);
            out.insert(out.end(), b, b + sizeof values);
        }
    }
    if (!(shape & 0x80)) {
        Record(out, "END", 3.3e32);
    }
    return out;
}

// Interpolates and transforms at points in and around every sub-grid of the datum.
void Exercise(ConfigurableNtv2Datum& datum, const std::u16string& path, std::uint32_t seed) {
    const auto& list = datum.Grid().SubGrids();
    const std::size_t n = std::min<std::size_t>(list.size(), 16);
    std::uint32_t state = seed | 1u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state & 0xFFFFFF) / double(0xFFFFFF);
    };
    for (std::size_t k = 0; k < n; ++k) {
        const Ntv2SubGrid& grid = list[k];
        const double fractions[] = {0.0, 1.0, 0.5, -1e-9, 1.0 + 1e-9, next(), next(), next()};
        for (double fy : fractions) {
            for (double fx : {0.0, 1.0, next()}) {
                const double lat = grid.South() + fy * grid.LatitudeExtent();
                const double lon = -(grid.East() + fx * grid.LongitudeExtent());
                double dLat = 0.0;
                double dLon = 0.0;
                datum.InterpolateGridShift(lat, lon, dLat, dLon);
                for (bool toGlobal : {true, false}) {
                    double a = lat;
                    double b = lon;
                    datum.ApplyGridShift(toGlobal, a, b);
                }
                double x = lat, y = lon, z = 100.0;
                if (datum.Transform(x, y, z, LocalGeodeticToCartesian, path)) {
                    for (TransformDirection d : {LocalToGlobalCartesian, GlobalToLocalCartesian,
                                                 LocalCartesianToGeodetic}) {
                        datum.Transform(x, y, z, d, path);
                    }
                }
            }
        }
    }
    // Far away, not a number, and an index that would overflow.
    for (double lat : {std::nan(""), 1e300, -1.5, 1.5}) {
        double dLat = 0.0;
        double dLon = 0.0;
        datum.InterpolateGridShift(lat, lat, dLat, dLon);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& folder = DataFolder();
    if (size == 0) {
        return 0;
    }
    std::vector<std::uint8_t> image;
    if (data[0] & 1) {
        image.assign(data + 1, data + size);
    } else {
        Input in(data + 1, size - 1);
        image = BuildFile(in);
    }
    WriteFile(folder + "FUZZ.gsb", image.data(), image.size());
    std::uint32_t seed = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        seed = (seed ^ data[i]) * 16777619u;
    }

    ConfigurableNtv2Datum datum(u"FUZZ", false);
    const std::u16string path = datum.GetDataFile();
    Exercise(datum, path, seed);
    for (const char16_t* side : {u"ETRS89", u"DHDN90", u"NTF"}) {
        if (datum.SetSourceName(side)) {
            Exercise(datum, path, seed + 1);
        }
    }
    // The same file cut short under another name: a reload drops the first grid.
    const std::size_t cut = image.empty() ? 0 : seed % image.size();
    WriteFile(folder + "FUZZ_CUT.gsb", image.data(), cut);
    const std::u16string cutPath = WidenUtf8(folder + "FUZZ_CUT.gsb");
    datum.SetDataFile(cutPath);
    Exercise(datum, cutPath, seed + 2);
    return 0;
}
