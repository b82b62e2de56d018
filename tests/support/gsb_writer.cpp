#include "support/gsb_writer.h"

#include <cmath>
#include <algorithm>
#include <cstring>

namespace datumshift::test {

namespace {

void AppendText(std::vector<unsigned char>& out, const std::string& text) {
    std::string padded = text.substr(0, 8);
    padded.resize(8, ' ');
    out.insert(out.end(), padded.begin(), padded.end());
}

template <typename T>
void AppendLittle(std::vector<unsigned char>& out, T value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));  // the test machines are little-endian
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

void Record(std::vector<unsigned char>& out, const std::string& keyword, const std::string& text) {
    AppendText(out, keyword);
    AppendText(out, text);
}

void Record(std::vector<unsigned char>& out, const std::string& keyword, double value) {
    AppendText(out, keyword);
    AppendLittle(out, value);
}

void Record(std::vector<unsigned char>& out, const std::string& keyword, std::int32_t value) {
    AppendText(out, keyword);
    AppendLittle(out, value);
    AppendLittle(out, std::int32_t{0});
}

std::size_t NodeCount(const GsbSubGrid& g) {
    if (g.nodesWritten) {
        return *g.nodesWritten;
    }
    const int rows = g.Rows();
    const int columns = g.Columns();
    return rows > 0 && columns > 0 ? static_cast<std::size_t>(rows) * columns : 0;
}

}  // namespace

int GsbSubGrid::Rows() const { return static_cast<int>(std::lround((nLat - sLat) / latInc)) + 1; }

int GsbSubGrid::Columns() const {
    return static_cast<int>(std::lround((wLong - eLong) / longInc)) + 1;
}

std::vector<unsigned char> WriteGsb(const GsbFile& file) {
    std::vector<unsigned char> out;
    Record(out, "NUM_OREC", std::int32_t{11});
    Record(out, "NUM_SREC", std::int32_t{11});
    Record(out, "NUM_FILE", file.numFile.value_or(static_cast<std::int32_t>(file.subGrids.size())));
    Record(out, "GS_TYPE", file.gsType);
    Record(out, "VERSION", std::string("NTv2.0"));
    Record(out, file.systemFKeyword, file.systemF);
    Record(out, file.systemTKeyword, file.systemT);
    Record(out, "MAJOR_F", file.majorF);
    Record(out, "MINOR_F", file.minorF);
    Record(out, "MAJOR_T", file.majorT);
    Record(out, "MINOR_T", file.minorT);
    for (const GsbSubGrid& g : file.subGrids) {
        const std::size_t nodes = NodeCount(g);
        Record(out, "SUB_NAME", g.name);
        Record(out, "PARENT", g.parent);
        Record(out, "CREATED", std::string("01012024"));
        Record(out, "UPDATED", std::string("01012024"));
        Record(out, "S_LAT", g.sLat);
        Record(out, "N_LAT", g.nLat);
        Record(out, "E_LONG", g.eLong);
        Record(out, "W_LONG", g.wLong);
        Record(out, "LAT_INC", g.latInc);
        Record(out, "LONG_INC", g.longInc);
        Record(out, "GS_COUNT", g.gsCount.value_or(static_cast<std::int32_t>(nodes)));
        const int columns = std::max(1, g.Columns());
        for (std::size_t k = 0; k < nodes; ++k) {
            const auto [dLat, dLon] = g.shift(static_cast<int>(k / columns),
                                              static_cast<int>(k % columns));
            AppendLittle(out, dLat);
            AppendLittle(out, dLon);
            AppendLittle(out, 0.01f);
            AppendLittle(out, 0.01f);
        }
    }
    if (file.closingRecord) {
        AppendText(out, "END");
        AppendLittle(out, 3.3e32);
    }
    return out;
}

std::size_t GsbSubGridOffset(const GsbFile& file, std::size_t index) {
    std::size_t offset = 176;
    for (std::size_t i = 0; i < index; ++i) {
        offset += 176 + 16 * NodeCount(file.subGrids[i]);
    }
    return offset;
}

void PutText(std::vector<unsigned char>& bytes, std::size_t offset, const std::string& text) {
    std::string padded = text.substr(0, 8);
    padded.resize(8, ' ');
    std::memcpy(bytes.data() + offset, padded.data(), 8);
}

void PutDouble(std::vector<unsigned char>& bytes, std::size_t offset, double value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void PutInt32(std::vector<unsigned char>& bytes, std::size_t offset, std::int32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace datumshift::test
