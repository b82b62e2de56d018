// Laying out NTv2 and NADCON grid files.
#include "grid/grid_file_writers.h"

#include <algorithm>
#include <bit>

#include "dff/keyed_container_writer.h"

namespace datumshift {

namespace {

// Lays out NTv2 and NADCON grid files as byte vectors in memory and leaves writing them to the
// caller. The NTv2 builder appends records in sequence through small helpers, which cut or pad
// each text to eight bytes so that every header record is 16 bytes long. The NADCON builder
// instead sizes a zeroed buffer first and places values at computed offsets. Counts in the headers
// are written as given, so the caller must make them agree with the data.
void AppendText(std::vector<unsigned char>& out, const std::string& text) {
    std::string padded = text.substr(0, 8);
    padded.resize(8, ' ');
    out.insert(out.end(), padded.begin(), padded.end());
}

void TextRecord(std::vector<unsigned char>& out, const std::string& keyword, const std::string& text) {
    AppendText(out, keyword);
    AppendText(out, text);
}

void DoubleRecord(std::vector<unsigned char>& out, const std::string& keyword, double value) {
    AppendText(out, keyword);
    AppendLittleEndian(out, value);
}

void IntRecord(std::vector<unsigned char>& out, const std::string& keyword, std::int32_t value) {
    AppendText(out, keyword);
    AppendLittleEndian(out, value);
    // Four zero bytes fill the record up: 8 for the keyword, 4 for the number and 4 here make 16.
    AppendLittleEndian(out, std::int32_t{0});
}

// Stores the lowest byte first whatever the machine's own order, so 300 becomes 44, 1, 0, 0. The
// offset is not checked: four bytes must exist from there on.
void PutU32(std::vector<unsigned char>& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

}  // namespace

std::vector<unsigned char> BuildNtv2File(const Ntv2FileImage& file) {
    // Eleven header records of 16 bytes make 176, and the closing record adds 16. This only
    // reserves memory, so counting a closing record that is then left out does no harm.
    std::size_t size = 176 + 16;
    for (const Ntv2SubGridImage& g : file.subGrids) {
        // nodes holds single floats, four bytes each, so a node with four values takes 16 bytes.
        size += 176 + 4 * g.nodes.size();
    }
    std::vector<unsigned char> out;
    out.reserve(size);
    IntRecord(out, "NUM_OREC", 11);
    IntRecord(out, "NUM_SREC", 11);
    IntRecord(out, "NUM_FILE", file.numFile);
    TextRecord(out, "GS_TYPE", file.gsType);
    TextRecord(out, "VERSION", file.version);
    TextRecord(out, file.systemFKeyword, file.systemF);
    TextRecord(out, file.systemTKeyword, file.systemT);
    DoubleRecord(out, "MAJOR_F", file.majorF);
    DoubleRecord(out, "MINOR_F", file.minorF);
    DoubleRecord(out, "MAJOR_T", file.majorT);
    DoubleRecord(out, "MINOR_T", file.minorT);
    for (const Ntv2SubGridImage& g : file.subGrids) {
        TextRecord(out, "SUB_NAME", g.name);
        TextRecord(out, "PARENT", g.parent);
        TextRecord(out, "CREATED", g.created);
        TextRecord(out, "UPDATED", g.updated);
        DoubleRecord(out, "S_LAT", g.sLat);
        DoubleRecord(out, "N_LAT", g.nLat);
        DoubleRecord(out, "E_LONG", g.eLong);
        DoubleRecord(out, "W_LONG", g.wLong);
        DoubleRecord(out, "LAT_INC", g.latInc);
        DoubleRecord(out, "LONG_INC", g.longInc);
        IntRecord(out, "GS_COUNT", g.gsCount);
        for (const float v : g.nodes) {
            AppendLittleEndian(out, v);
        }
    }
    if (file.closingRecord) {
        AppendText(out, "END");
        AppendLittleEndian(out, 3.3e32);
    }
    return out;
}

NadconGridImage NadconGridImage::Make(std::int32_t columns, std::int32_t rows, float xmin, float dx, float ymin,
                                      float dy, const std::function<float(int row, int column)>& value) {
    NadconGridImage g;
    g.columns = columns;
    g.rows = rows;
    g.xmin = xmin;
    g.dx = dx;
    g.ymin = ymin;
    g.dy = dy;
    // Calls value row by row with the column changing fastest, the order in which BuildNadconFile
    // reads the vector.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            g.values.push_back(value(r, c));
        }
    }
    return g;
}

std::vector<unsigned char> BuildNadconFile(const NadconGridImage& grid) {
    // A negative count becomes zero before the conversion to an unsigned size, which would
    // otherwise turn it into a huge number.
    const std::size_t columns = grid.columns > 0 ? static_cast<std::size_t>(grid.columns) : 0;
    const std::size_t rows = grid.rows > 0 ? static_cast<std::size_t>(grid.rows) : 0;
    const std::size_t record = (columns + 1) * 4;
    // The header ends at byte 92, so smaller grids get at least that much. Two columns and three
    // rows need only 12 × 4 = 48 bytes of records, yet the buffer has 92.
    std::vector<unsigned char> bytes(std::max<std::size_t>(record * (rows + 1), 92), 0);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            const std::size_t index = r * columns + c;
            // With too few values the remaining nodes stay zero, and surplus values are ignored.
            if (index < grid.values.size()) {
                // Record 0 is the header, and each row's record starts with four bytes left at
                // zero. With 22 columns a record has 92 bytes, so row 1, column 2 lies at 184 + 4
                // + 8 = 196.
                PutU32(bytes, record * (r + 1) + 4 + 4 * c, std::bit_cast<std::uint32_t>(grid.values[index]));
            }
        }
    }
    // The header is written after the values, so in a grid with fewer than 22 columns it
    // overwrites the nodes it overlaps and stays readable itself. The limit of 64 keeps the text
    // clear of the column count at byte 64.
    std::copy_n(grid.text.begin(), std::min<std::size_t>(grid.text.size(), 64), bytes.begin());
    PutU32(bytes, 64, static_cast<std::uint32_t>(grid.columns));
    PutU32(bytes, 68, static_cast<std::uint32_t>(grid.rows));
    PutU32(bytes, 72, 1);
    PutU32(bytes, 76, std::bit_cast<std::uint32_t>(grid.xmin));
    PutU32(bytes, 80, std::bit_cast<std::uint32_t>(grid.dx));
    PutU32(bytes, 84, std::bit_cast<std::uint32_t>(grid.ymin));
    PutU32(bytes, 88, std::bit_cast<std::uint32_t>(grid.dy));
    return bytes;
}

}  // namespace datumshift
