// Parses arbitrary bytes as an NTv2 .gsb grid in memory (no file, some thousands of inputs a
// second) and interpolates, shifts and transforms points in, on the edges of and around the first
// eight sub-grids that loaded, in all directions, asserting the result invariants of
// fuzz_checks.h: the header ellipsoids of a usable grid, every interpolated shift, every shifted
// point and every transformed point. The file reader is the same parser over mapped bytes.
//
// Input: byte 0 chooses the variant. Raw (bit 0 set): the rest of the input is the grid. Built:
// the following bytes choose a small header with up to six sub-grids (nested or not, counts right
// or slightly wrong, the closing record present or not, an ellipsoid axis sometimes damaged) and
// the node values, so that most inputs reach the interpolation. Either way bits 1-3 may then have
// the grid used with the other global side, parsed cut short, or parsed with 6 or 14 decimals.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "datums/ntv2/ntv2_datum.h"
#include "fuzz_checks.h"
#include "ntv2_exercise.h"
#include "geodesy/geodetic_datum.h"
#include "geodesy/shared_frames.h"
#include "input_seed.h"

using namespace datumshift;

namespace {

// An NTv2 datum whose grid is parsed from bytes in memory, the way the file datums read theirs
// from the mapped file: the bytes are kept as the grid's node storage.
class MemoryNtv2Datum : public Ntv2Datum {
public:
    MemoryNtv2Datum() : Ntv2Datum(u"FUZZ") {
        SetLocalEllipsoid(Grs1980Ellipsoid());
        // A height datum with a shift, so that the height path is not the identity.
        static const GeodeticDatum height(Grs1980Ellipsoid(), 582.0, 105.0, 414.0, 1.04, 0.35, 3.08, 8.3);
        SetHeightDatum(height);
    }

    DatumStatus Load(std::shared_ptr<const std::vector<std::uint8_t>> bytes, int precision) {
        ResetGrid();
        SetPrecision(precision);
        const DatumStatus status = MutableGrid().Parse(*bytes, precision);
        MutableGrid().SetNodeStorage(std::const_pointer_cast<std::vector<std::uint8_t>>(std::move(bytes)));
        SetGlobalSide(IsUsableStatus(status) ? MutableGrid().GlobalSide() : Ntv2GlobalSide::None);
        MakeSubGridCurrent(MutableGrid().FirstRoot());
        SetStatus(status, MutableGrid().StatusText());
        return status;
    }

    using Ntv2Datum::SetGlobalSide;
};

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
    out.reserve(192 + static_cast<std::size_t>(count) * (176 + 36 * 16));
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
    // Mostly real axes; sometimes one of them damaged (not finite, zero, negative, flipped).
    double axes[4] = {6377397.155, 6356078.963, 6378137.0, 6356752.314};
    if (const std::uint8_t e = in.Byte(); e & 0x80) {
        static const double kOdd[] = {NAN, INFINITY, 0.0, -6378137.0, 6400000.0, 1e-300, 6378137.0};
        axes[e & 3] = kOdd[(e >> 2) % 7];
    }
    Record(out, "MAJOR_F", axes[0]);
    Record(out, "MINOR_F", axes[1]);
    Record(out, "MAJOR_T", axes[2]);
    Record(out, "MINOR_T", axes[3]);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // A block of exactly the grid's size, so that any read past it is reported.
    auto image = std::make_shared<std::vector<std::uint8_t>>();
    if (data[0] & 1) {
        image->assign(data + 1, data + size);
    } else {
        Input in(data + 1, size - 1);
        *image = BuildFile(in);
    }
    const auto seed = static_cast<std::uint32_t>(fuzz::InputSeed(data, size));

    // A datum of its own for every input: all it allocates is freed before the input ends, so that
    // libFuzzer's leak check has nothing to look into.
    MemoryNtv2Datum datum;
    const auto whole = std::const_pointer_cast<const std::vector<std::uint8_t>>(image);
    if (IsUsableStatus(datum.Load(whole, 9))) {
        fuzz::CheckEllipsoids(datum);
    }
    fuzz::Exercise(datum, seed, true);
    // Bits 1-2: the other global side, the grid cut short, or another header precision the
    // datums use (6 or 14 decimals, by bit 3).
    switch ((data[0] >> 1) & 3) {
        case 1:
            if (!datum.Grid().SubGrids().empty()) {
                datum.SetGlobalSide(datum.GlobalSide() == Ntv2GlobalSide::To ? Ntv2GlobalSide::From
                                                                             : Ntv2GlobalSide::To);
                fuzz::Exercise(datum, seed + 1, true);
            }
            break;
        case 2: {
            const std::size_t cut = image->empty() ? 0 : seed % image->size();
            datum.Load(std::make_shared<const std::vector<std::uint8_t>>(image->begin(), image->begin() + cut), 9);
            fuzz::Exercise(datum, seed + 2, false);
            break;
        }
        case 3:
            datum.Load(whole, (data[0] & 8) ? 6 : 14);
            fuzz::Exercise(datum, seed + 3, false);
            break;
        default:
            break;
    }
    return 0;
}
