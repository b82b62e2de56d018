/*
 * Builds the containers for two grid families: each builder adds one section, then passes its
 * index to every key it adds, and returns the writer by value. Counts and arrays go in as given,
 * with no comparison between them, so a test can make them disagree.
 */
#include "support/egsa87_ntf_fixtures.h"

namespace datumshift::test {

KeyedContainerWriter Egsa87Container(const GridDefinition& grid, std::span<const float> dataN,
                                     std::span<const float> dataE, const Parameters7& datum,
                                     const ProjectionParameters& table,
                                     const ProjectionParameters& proj87) {
    KeyedContainerWriter w;
    const auto s = w.AddSection("data");
    w.AddDoubles(s, "DatumParameters", datum);
    w.AddDoubles(s, "TableProjParameters", table);
    w.AddDoubles(s, "Proj87Parameters", proj87);
    w.AddDouble(s, "Bounds_S", grid.south);
    w.AddDouble(s, "Bounds_N", grid.north);
    w.AddDouble(s, "Bounds_W", grid.west);
    w.AddDouble(s, "Bounds_E", grid.east);
    w.AddDouble(s, "NS_Step", grid.latStep);
    w.AddDouble(s, "WE_Step", grid.lonStep);
    // The counts come from the grid's own fields and are not derived from bounds and steps.
    w.AddInt32(s, "NN", grid.nLat);
    w.AddInt32(s, "NE", grid.nLon);
    w.AddFloatArray(s, "DataN", dataN);
    w.AddFloatArray(s, "DataE", dataE);
    return w;
}

// All three arrays share one node order: with ny = 3, node j = 2, i = 1 is element 2 × 3 + 1 = 7
// in x, y and z.
KeyedContainerWriter NtfGridContainer(const NtfRegion& region, std::int32_t nx, std::int32_t ny,
                                      std::span<const float> x, std::span<const float> y,
                                      std::span<const float> z) {
    KeyedContainerWriter w;
    const auto s = w.AddSection("data");
    w.AddDoubles(s, "Region", region);
    w.AddInt32(s, "NX", nx);
    w.AddInt32(s, "NY", ny);
    w.AddFloatArray(s, "DataX", x);
    w.AddFloatArray(s, "DataY", y);
    w.AddFloatArray(s, "DataZ", z);
    return w;
}

}  // namespace datumshift::test
