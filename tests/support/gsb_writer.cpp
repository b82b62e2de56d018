/*
 * Builds NTv2 files in memory for tests, including deliberately inconsistent ones. WriteGsb copies
 * a GsbFile into an Ntv2FileImage, samples the shift and accuracy callbacks at each node and
 * leaves the byte layout to BuildNtv2File. GsbSubGridOffset then locates a sub-grid header in the
 * result, so the Put functions can overwrite chosen fields.
 */
#include "support/gsb_writer.h"

#include "grid/grid_file_writers.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <utility>

namespace datumshift::test {

namespace {

// WriteGsb and GsbSubGridOffset both count through here, which keeps offsets right when
// nodesWritten overrides the bounds. Bounds that give no rows or columns count as 0 nodes.
std::size_t NodeCount(const GsbSubGrid& g) {
    if (g.nodesWritten) {
        return *g.nodesWritten;
    }
    const int rows = g.Rows();
    const int columns = g.Columns();
    return rows > 0 && columns > 0 ? static_cast<std::size_t>(rows) * columns : 0;
}

}  // namespace

// Nodes lie on both edges: 0 to 3600 at a spacing of 1800 gives 3 rows.
int GsbSubGrid::Rows() const { return static_cast<int>(std::lround((nLat - sLat) / latInc)) + 1; }

int GsbSubGrid::Columns() const {
    return static_cast<int>(std::lround((wLong - eLong) / longInc)) + 1;
}

GsbSubGrid SubGridOver(const std::string& name, double south, double north, double west, double east,
                       double latInc, double longInc,
                       std::function<std::pair<float, float>(int row, int column)> shift) {
    GsbSubGrid g;
    g.name = name;
    g.sLat = south * 3600.0;
    g.nLat = north * 3600.0;
    // Negated because the format counts longitude positive west: east 11 becomes -39600 and west
    // 10 becomes -36000, so wLong stays the larger.
    g.eLong = -east * 3600.0;
    g.wLong = -west * 3600.0;
    g.latInc = latInc;
    g.longInc = longInc;
    g.shift = std::move(shift);
    return g;
}

std::vector<unsigned char> WriteGsb(const GsbFile& file) {
    Ntv2FileImage image;
    image.numFile = file.numFile.value_or(static_cast<std::int32_t>(file.subGrids.size()));
    image.gsType = file.gsType;
    image.systemFKeyword = file.systemFKeyword;
    image.systemTKeyword = file.systemTKeyword;
    image.systemF = file.systemF;
    image.systemT = file.systemT;
    image.majorF = file.majorF;
    image.minorF = file.minorF;
    image.majorT = file.majorT;
    image.minorT = file.minorT;
    image.closingRecord = file.closingRecord;
    for (const GsbSubGrid& g : file.subGrids) {
        Ntv2SubGridImage& sub = image.subGrids.emplace_back();
        const std::size_t nodes = NodeCount(g);
        sub.name = g.name;
        sub.parent = g.parent;
        sub.created = sub.updated = "01012024";
        sub.sLat = g.sLat;
        sub.nLat = g.nLat;
        sub.eLong = g.eLong;
        sub.wLong = g.wLong;
        sub.latInc = g.latInc;
        sub.longInc = g.longInc;
        // A given gsCount changes just the stored number, not how many nodes follow.
        sub.gsCount = g.gsCount.value_or(static_cast<std::int32_t>(nodes));
        // nodesWritten can ask for nodes although the bounds give no columns; the minimum of 1
        // avoids dividing by zero.
        const int columns = std::max(1, g.Columns());
        for (std::size_t k = 0; k < nodes; ++k) {
            // Columns vary fastest: with 4 columns, node 6 is row 1, column 2.
            const int row = static_cast<int>(k / columns);
            const int column = static_cast<int>(k % columns);
            const auto [dLat, dLon] = g.shift(row, column);
            const auto [latAccuracy, lonAccuracy] = g.accuracy(row, column);
            sub.nodes.insert(sub.nodes.end(), {dLat, dLon, latAccuracy, lonAccuracy});
        }
    }
    return BuildNtv2File(image);
}

std::size_t GsbSubGridOffset(const GsbFile& file, std::size_t index) {
    std::size_t offset = 176;
    for (std::size_t i = 0; i < index; ++i) {
        // After a first sub-grid of 3 x 4 nodes, the second header is at 176 + 176 + 16 * 12 =
        // 544.
        offset += 176 + 16 * NodeCount(file.subGrids[i]);
    }
    return offset;
}

// Longer text is cut to 8 characters. None of the Put functions checks that its target range lies
// inside `bytes`.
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
