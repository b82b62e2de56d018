// Reads arbitrary bytes as a NADCON .las/.los pair in memory (no file): each header alone, each
// whole grid (header and every node value), and then, for a pair that both read and describe the
// same grid, the node values around points in, on the edges of and around the area, blended
// bilinearly in the cell that holds the point (cells limited to the grid, as the datums do).
//
// Invariants: a header that reads satisfies every documented check; a grid that reads holds only
// finite values within the bound, so every value read from it and every blend of four of them is
// a shift that a grid can hold.
//
// Input: as fuzz_nadcon (see fuzz::NadconImages), so that the two targets share their corpora.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/nadcon/nadcon_area.h"
#include "fuzz_checks.h"
#include "input_seed.h"
#include "nadcon_images.h"

using namespace datumshift;

namespace {

// The documented checks of a header that was read from `length` bytes.
void CheckHeader(const NadconHeader& h, std::size_t length) {
    fuzz::Check(h.columns > 0 && h.rows > 0, "NADCON counts", h.columns, h.rows);
    fuzz::Check(std::isfinite(h.dx) && h.dx > 0.0 && std::isfinite(h.dy) && h.dy > 0.0, "NADCON spacings", h.dx,
                h.dy);
    fuzz::Check(std::fabs(h.ymin) <= 180.0 && std::fabs(h.xmin) <= 360.0, "NADCON origin", h.xmin, h.ymin);
    fuzz::Check(static_cast<std::uint64_t>(length) >= NadconRequiredLength(h.columns, h.rows), "NADCON length",
                static_cast<double>(length), h.columns, h.rows);
    fuzz::Check(std::isfinite(h.latExtent) && std::isfinite(h.lonExtent), "NADCON extents", h.latExtent,
                h.lonExtent);
}

// A node value of a grid that read, checked against the bound.
double Value(const std::vector<std::uint8_t>& grid, std::int64_t record, std::int32_t row, std::int32_t column) {
    const double v = ReadNadconValue(grid.data(), record, row, column);
    fuzz::Check(std::fabs(v) <= kNadconMaxShiftArcSeconds, "NADCON node value of a grid that read", v, row,
                column);
    return v;
}

// The blend of the four nodes around (lat, lon), degrees, in the cell that holds it.
void Blend(const std::vector<std::uint8_t>& grid, const NadconHeader& h, double lat, double lon) {
    if (h.rows < 2 || h.columns < 2) {
        return;
    }
    const double x = (lon - h.xmin) / h.dx;
    const double y = (lat - h.ymin) / h.dy;
    if (!(std::fabs(x) < 2e9) || !(std::fabs(y) < 2e9)) {
        return;
    }
    const auto c = static_cast<std::int32_t>(std::fmin(std::fmax(std::floor(x), 0.0), h.columns - 2.0));
    const auto r = static_cast<std::int32_t>(std::fmin(std::fmax(std::floor(y), 0.0), h.rows - 2.0));
    const double u = std::fmin(std::fmax(x - c, 0.0), 1.0);
    const double v = std::fmin(std::fmax(y - r, 0.0), 1.0);
    const std::int64_t record = (static_cast<std::int64_t>(h.columns) + 1) * 4;
    const double shift = Value(grid, record, r, c) * (1 - u) * (1 - v) + Value(grid, record, r, c + 1) * u * (1 - v) +
                         Value(grid, record, r + 1, c) * (1 - u) * v + Value(grid, record, r + 1, c + 1) * u * v;
    fuzz::Check(std::fabs(shift) <= kNadconMaxShiftArcSeconds * (1 + fuzz::kSlack), "NADCON blended shift", shift,
                lat, lon);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    // Blocks of exactly the images' sizes, so that any read past them is reported.
    std::vector<std::uint8_t> las;
    std::vector<std::uint8_t> los;
    fuzz::NadconImages(data, size, las, los);
    NadconHeader headers[2];
    bool read[2] = {false, false};
    const std::vector<std::uint8_t>* images[2] = {&las, &los};
    for (int i = 0; i < 2; ++i) {
        const std::vector<std::uint8_t>& image = *images[i];
        NadconHeader header;
        std::string why;
        if (ReadNadconHeader(image.data(), image.size(), header, &why)) {
            CheckHeader(header, image.size());
        }
        read[i] = ReadNadconGrid(image.data(), image.size(), headers[i], &why);
        fuzz::Check(read[i] || !why.empty(), "NADCON refusal without a reason");
        if (read[i]) {
            CheckHeader(headers[i], image.size());
        }
    }
    if (!read[0] || !read[1]) {
        return 0;
    }
    const NadconHeader& h = headers[0];
    fuzz::Random random{fuzz::InputSeed(data, size)};
    const double south = h.ymin;
    const double north = h.ymin + h.latExtent;
    const double west = h.xmin;
    const double east = h.xmin + h.lonExtent;
    const double corners[][2] = {{south, west}, {south, east}, {north, west}, {north, east}};
    for (const auto& c : corners) {
        Blend(las, h, c[0], c[1]);
        Blend(los, headers[1], c[0], c[1]);
    }
    for (int i = 0; i < 24; ++i) {
        const double lat = random.Between(south - 0.1 * h.latExtent, north + 0.1 * h.latExtent);
        const double lon = random.Between(west - 0.1 * h.lonExtent, east + 0.1 * h.lonExtent);
        Blend(las, h, lat, lon);
        Blend(los, headers[1], lat, lon);
    }
    return 0;
}
