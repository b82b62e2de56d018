// Builders of small `.dff` containers for every container family, and the changes damage tables use.
#include "support/dff_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "datums/dff_grid/egsa87_datum.h"
#include "os/strings.h"

namespace datumshift::test {

// Writes the grid's six doubles and two node counts under the names given in `keys`, so containers
// that differ only in key names share this code.
void AddGridDefinitionKeys(KeyedContainerWriter& w, std::size_t s, const GridDefinition& g,
                           const GridDefinitionKeys& keys) {
    w.AddDouble(s, ToUtf8(keys.south), g.south);
    w.AddDouble(s, ToUtf8(keys.north), g.north);
    w.AddDouble(s, ToUtf8(keys.west), g.west);
    w.AddDouble(s, ToUtf8(keys.east), g.east);
    w.AddDouble(s, ToUtf8(keys.latStep), g.latStep);
    w.AddDouble(s, ToUtf8(keys.lonStep), g.lonStep);
    w.AddInt32(s, ToUtf8(keys.nLat), g.nLat);
    w.AddInt32(s, ToUtf8(keys.nLon), g.nLon);
}

// The array lengths are not compared with the grid here; a caller wanting a valid container passes
// one value per node, nLat × nLon, in each array.
KeyedContainerWriter GridCorrectionContainer(const GridDefinition& grid, std::span<const float> dLat,
                                             std::span<const float> dLon,
                                             const Parameters7& parameters,
                                             std::span<const float> dH) {
    KeyedContainerWriter w;
    const auto s = w.AddSection("data");
    w.AddDoubles(s, "DatumParameters", parameters);
    AddGridDefinitionKeys(w, s, grid);
    w.AddFloatArray(s, "DataDLat", dLat);
    w.AddFloatArray(s, "DataDLon", dLon);
    // Without heights the key is absent altogether, rather than present with an empty array.
    if (!dH.empty()) {
        w.AddFloatArray(s, "DataDH", dH);
    }
    return w;
}

// Unlike the builders with one array per component, this one stores a single array with two floats
// per node, so a 3 × 3 grid takes 18.
KeyedContainerWriter Nzgd49Container(const GridDefinition& grid, std::span<const float> data) {
    KeyedContainerWriter w;
    const auto s = w.AddSection("data");
    const Parameters7 parameters{59.47, -5.04, 187.44, -0.47, 0.1, -1.024, -4.5993e-06};
    w.AddDoubles(s, "DatumParameters", parameters);
    AddGridDefinitionKeys(w, s, grid);
    w.AddFloatArray(s, "Data", data);
    return w;
}

// Grid bounds and steps are projected coordinates in metres, not degrees, and go under this
// family's own key names.
KeyedContainerWriter Egsa87Container(const GridDefinition& grid, std::span<const float> dataN,
                                     std::span<const float> dataE, const Parameters7& datum,
                                     const ProjectionParameters& table,
                                     const ProjectionParameters& proj87) {
    KeyedContainerWriter w;
    const auto s = w.AddSection("data");
    w.AddDoubles(s, "DatumParameters", datum);
    w.AddDoubles(s, "TableProjParameters", table);
    w.AddDoubles(s, "Proj87Parameters", proj87);
    AddGridDefinitionKeys(w, s, grid, kEgsa87GridKeys);
    w.AddFloatArray(s, "DataN", dataN);
    w.AddFloatArray(s, "DataE", dataE);
    return w;
}

// `region` holds the south, north, west and east edges and then the two steps, in radians. `nx`
// counts longitude nodes and `ny` latitude nodes, the reverse of the latitude-first order in
// ContainerNtv2Container.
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

// Both parameter sets are stored as passed; the inverse is not computed from the forward one, so a
// test can make them disagree.
KeyedContainerWriter Rdnap2018Container(std::int8_t variant, const GridDefinition& grid,
                                        std::span<const float> dLat, std::span<const float> dLon,
                                        const Parameters7& forward, const Parameters7& inverse) {
    KeyedContainerWriter w;
    const auto s = w.AddSection("data");
    w.AddInt8(s, "DataVariant", variant);
    w.AddDoubles(s, "DatumParametersForward", forward);
    w.AddDoubles(s, "DatumParametersInverse", inverse);
    AddGridDefinitionKeys(w, s, grid);
    w.AddFloatArray(s, "DataDLat", dLat);
    w.AddFloatArray(s, "DataDLon", dLon);
    return w;
}

// `region` starts with an edge and an extent for latitude, then the same for longitude, then the
// steps, where NtfGridContainer takes two edges per axis. `nodes` holds four floats per node.
KeyedContainerWriter ContainerNtv2Container(const std::array<double, 6>& region, std::int32_t nLat,
                                            std::int32_t nLon, std::int8_t dirConversion,
                                            std::span<const float> nodes) {
    KeyedContainerWriter w;
    const auto s = w.AddSection("data");
    w.AddDoubles(s, "Region", region);
    w.AddInt32(s, "NLat", nLat);
    w.AddInt32(s, "NLon", nLon);
    w.AddInt8(s, "dirConversion", dirConversion);
    w.AddFloatArray(s, "Data", nodes);
    return w;
}

// Searches the first section only, which is the one the builders here fill, and gives null if the
// name is absent. The pointer refers into the writer's own key list, so don't keep it across
// adding or removing keys.
KeyedContainerWriter::Key* FindKey(KeyedContainerWriter& w, std::string_view name) {
    auto& keys = w.MutableSections().at(0).keys;
    const auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.name == name; });
    return it == keys.end() ? nullptr : &*it;
}

// Removes the first key of that name; the result tells the caller whether there was one, so a
// misspelt name need not pass for a change.
bool RemoveKey(KeyedContainerWriter& w, std::string_view name) {
    auto& keys = w.MutableSections().at(0).keys;
    const auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.name == name; });
    if (it == keys.end()) {
        return false;
    }
    keys.erase(it);
    return true;
}

// The returned function keeps only the pointer, so `name` must outlive it, as a string literal
// does. The assertion fails the test if the key is missing, since the container would then go
// undamaged.
std::function<void(KeyedContainerWriter&)> RemoveKeyChange(const char* name) {
    return [name](KeyedContainerWriter& w) { ASSERT_TRUE(RemoveKey(w, name)) << name; };
}

std::function<void(KeyedContainerWriter&)> ResizeKeyChange(const char* name, std::size_t bytes) {
    return [name, bytes](KeyedContainerWriter& w) {
        auto* k = FindKey(w, name);
        // On failure this returns from the lambda, which keeps the lines below from dereferencing
        // null.
        ASSERT_NE(k, nullptr) << name;
        k->value.resize(bytes);
        // The recorded size follows the new length, so the damage is a value of the wrong size,
        // not a size that contradicts the bytes stored.
        k->elementSize = static_cast<std::uint32_t>(bytes);
    };
}

// Creates missing parent directories, replaces an existing file, and returns the path so that the
// call can be used directly as an argument.
std::filesystem::path WriteContainer(const std::filesystem::path& path, const KeyedContainerWriter& w) {
    std::filesystem::create_directories(path.parent_path());
    const std::vector<unsigned char> bytes = w.Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
    return path;
}

namespace {
// Gives each node its own value, so that a reader picking the wrong node shows up: Ramp(9, 10.0f,
// 0.5f) runs from 10 to 14. Multiplying by the index avoids the rounding that repeated addition
// would accumulate.
std::vector<float> Ramp(std::size_t n, float start, float step) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = start + step * static_cast<float>(i);
    }
    return v;
}
}  // namespace

// Pairs each file name with the built bytes; nothing is written to disk here.
std::vector<std::pair<std::string, std::vector<unsigned char>>> ExampleContainers() {
    std::vector<std::pair<std::string, std::vector<unsigned char>>> out;
    // Germany MV: 3 rows × 4 columns over 53°..55° N, 10°..13° E.
    const GridDefinition mv{53.0, 55.0, 10.0, 13.0, 1.0, 1.0, 4, 3};
    const Parameters7 s42{24.9, -126.4, -93.2, -0.063, -0.247, -0.041, 1.01e-6};
    // Both files get the same grid, corrections and parameters, so only their names tell them
    // apart.
    for (const char* name : {"Germany MV S42_83 (3).dff", "Germany MV RD_83.dff"}) {
        // Twelve values for 3 × 4 nodes; `mv` lists its column count, 4, before its row count, 3.
        KeyedContainerWriter w = GridCorrectionContainer(mv, Ramp(12, 1e-4f, 1e-6f), Ramp(12, -2e-4f, 2e-6f), s42);
        // The builders don't write ellipsoid keys, so they are added afterwards to section 0, the
        // only one the builder made.
        w.AddDouble(0, "Ellipsoid_A", 6378245.0);
        w.AddDouble(0, "Ellipsoid_F", 298.3);
        out.emplace_back(name, w.Build());
    }
    // EGSA87: 3 × 3 nodes 5 km apart on TM07 around Athens, corrections of a few centimetres.
    const GridDefinition gr{2198000.0, 2208000.0, 470000.0, 480000.0, 5000.0, 5000.0, 3, 3};
    KeyedContainerWriter grw = Egsa87Container(gr, Ramp(9, 10.0f, 0.5f), Ramp(9, -5.0f, 0.25f),
                                               {-199.87, 74.79, 246.62, 0.0, 0.0, 0.0, 0.0});
    grw.AddDouble(0, "Ellipsoid_A", 6378137.0);
    grw.AddDouble(0, "Ellipsoid_F", 298.257222101);
    out.emplace_back("EGSA87.dff", grw.Build());
    // NZGD49: 3 × 3 nodes over 34°..36° S, 172°..174° E.
    const GridDefinition nz{-36.0, -34.0, 172.0, 174.0, 1.0, 1.0, 3, 3};
    // Eighteen values are two for each of the nine nodes.
    out.emplace_back("nzgd2kgrid9911.dff", Nzgd49Container(nz, Ramp(18, -1e-3f, 1e-5f)).Build());
    // PL_ETRF2000: 2 × 3 nodes with heights.
    const GridDefinition pl{50.0, 51.0, 19.0, 21.0, 1.0, 1.0, 3, 2};
    // The empty braces make all seven datum parameters zero. Passing the last ramp, 0.01 to 0.02,
    // is what adds the height array.
    KeyedContainerWriter plw = GridCorrectionContainer(pl, Ramp(6, 1e-6f, 1e-7f), Ramp(6, -1e-6f, 1e-7f), {},
                                                        Ramp(6, 0.01f, 0.002f));
    plw.AddInt32(0, "Direction", 0);
    out.emplace_back("PL_ETRF2000.dff", plw.Build());
    // NTF grille: 3 latitude × 4 longitude nodes over 46°..48° N, 1°..4° E (radians), translations
    // near the fixed NTF ones.
    const double rad = 0.017453292519943295;
    // Edges are inclusive: 2° of latitude at 1° steps gives 3 nodes, and 3° of longitude gives 4.
    const NtfRegion ntf{46.0 * rad, 48.0 * rad, 1.0 * rad, 4.0 * rad, 1.0 * rad, 1.0 * rad};
    // Starts and steps are multiples of 1/32, so a float holds each value exactly; the first ramp
    // ends at -168.5 + 11 × 0.0625 = -167.8125.
    out.emplace_back("NTFgrille.dff", NtfGridContainer(ntf, 4, 3, Ramp(12, -168.5f, 0.0625f), Ramp(12, -60.25f, 0.03125f),
                                                       Ramp(12, 320.75f, -0.0625f))
                                          .Build());
    // RDNAP2018 (variant 1) and RDCON2018 (variant 2).
    const GridDefinition rd{50.0, 51.0, 3.0, 5.0, 0.5, 0.5, 5, 3};
    const Parameters7 fwd{-565.7346, -50.4058, -465.2895, -0.395023, 0.330776, -1.876073, -4.07242e-6};
    // Close to `fwd` negated but not equal, 565.7381 against 565.7346, so negating the forward set
    // gives different numbers from reading this one.
    const Parameters7 inv{565.7381, 50.4018, 465.2904, 0.395026, -0.330772, 1.876074, 4.07242e-6};
    // The two containers differ only in the variant byte and the file name.
    for (std::int8_t variant : {std::int8_t{1}, std::int8_t{2}}) {
        KeyedContainerWriter w = Rdnap2018Container(variant, rd, Ramp(15, 1e-5f, 1e-7f), Ramp(15, 2e-5f, -1e-7f), fwd, inv);
        w.AddDouble(0, "Ellipsoid_A", 6377397.155);
        w.AddDouble(0, "Ellipsoid_F", 299.1528128);
        out.emplace_back(variant == 1 ? "RDNAP2018.dff" : "RDCON2018.dff", w.Build());
    }
    // TH_PD83 and SA_S4283: 3 × 3 nodes over 50°..52° N, 10°..12° E and 51°..53° N, 10.5°..12.5° E
    // (radians, longitudes positive west), target system global; shifts of a few arc-seconds.
    const struct {
        const char* file;
        // Degrees, positive west: the eastern edge at 12° E is -12.0.
        double south, east;
    } ntv2[] = {{"TH_PD83.dff", 50.0, -12.0}, {"SA_S4283.dff", 51.0, -12.5}};
    for (const auto& g : ntv2) {
        std::vector<float> nodes;
        for (int i = 0; i < 9; ++i) {
            const float step = static_cast<float>(i);
            // Two shifts that vary by node, then two zeros; the ninth node holds 2.58 and -3.84,
            // and the whole array 36 floats.
            nodes.insert(nodes.end(), {2.5f + 0.01f * step, -4.0f + 0.02f * step, 0.0f, 0.0f});
        }
        // For the first file this is 50° with an extent of 2°, then -12° with an extent of 2°,
        // which reaches -10°, that is 10° E. At 1° steps each axis has the 3 nodes passed below.
        const std::array<double, 6> region{g.south * rad, 2.0 * rad, g.east * rad, 2.0 * rad, rad, rad};
        out.emplace_back(g.file, ContainerNtv2Container(region, 3, 3, 2, nodes).Build());
    }
    return out;
}

}  // namespace datumshift::test
