// GeoTIFF grids: the load of proj-data's CHENYX06_etrs.gsb (3.3 MB) converted to GeoTIFF by the
// tests' writer (tiled, DEFLATE-compressed as published, and uncompressed), beside the NTv2 parse
// of the same grid; and the shift per point on the loaded grid from either file. Geoids:
// proj-data's egm96_15.gtx (4.2 MB) read as GTX and, written as a GeoTIFF geoid by the tests'
// writer, as GeoTIFF; and N per point on it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datums/ntv2/configurable_ntv2_datum.h"
#include "formats/geotiff/geotiff_geoid.h"
#include "formats/geotiff/geotiff_grid_file.h"
#include "os/strings.h"
#include "support/geotiff_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace datumshift;

constexpr double kRadPerDeg = 0.017453292519943295;

// A file that can't be opened gives an empty vector rather than an error, so a missing input shows
// up only where the bytes are parsed.
std::vector<unsigned char> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The grid as .gsb bytes and as GeoTIFF files in a temporary folder, removed at exit.
struct Chenyx06 {
    Chenyx06() {
        char base[] = "/tmp/datumshift-bench-geotiff-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, which is why base is a writable array. On failure
        // the constructor stops here and leaves the paths and byte vectors empty.
        if (::mkdtemp(base) == nullptr) return;
        folder = base;
        gsbPath = fs::path(DATUMSHIFT_PROJ_DATA_DIR) / "CHENYX06_etrs.gsb";
        gsb = ReadAll(gsbPath);
        bool ok = false;
        test::TiffGridFile file = test::GeoTiffFromGsb(gsbPath.string(), 4149, 4258, ok);
        // When the conversion fails, gsb and gsbPath are already set, so the .gsb side keeps its
        // data while the GeoTIFF members stay empty.
        if (!ok) return;
        file.layout.tile = 256;
        deflatePath = folder / "deflate.tif";
        test::WriteGeoTiff(deflatePath.string(), file);
        // Compression 1 is TIFF's code for uncompressed data. The same file object is written a
        // second time with only this field changed, so the two GeoTIFFs hold the same nodes in the
        // same 256-wide tiles and their load times differ by the decompression.
        file.layout.compression = 1;
        nonePath = folder / "none.tif";
        test::WriteGeoTiff(nonePath.string(), file);
        // The files are kept in both forms: the load benchmarks parse these bytes from memory,
        // with no disk access in the timing, while Interpolate needs the paths.
        deflate = ReadAll(deflatePath);
        none = ReadAll(nonePath);
    }
    ~Chenyx06() {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing, which
        // would end the program if it left a destructor.
        fs::remove_all(folder, ec);
    }
    fs::path folder, gsbPath, deflatePath, nonePath;
    std::vector<unsigned char> gsb, deflate, none;
};

const Chenyx06& Grid() {
    // Built on the first call, so the temporary files are written only when a benchmark asks for
    // them, and destroyed at normal program exit.
    static const Chenyx06 grid;
    return grid;
}

void LoadGeoTiff(benchmark::State& state, const std::vector<unsigned char>& bytes) {
    for (auto _ : state) {
        // A fresh object in each iteration makes every pass a full load; its destruction at the
        // end of the loop body is timed too.
        Ntv2GridFile grid;
        const DatumStatus status = ReadGeoTiffGrid(bytes, grid);
        if (status != DATUM_OK) {
            state.SkipWithError(grid.StatusText().c_str());
            // SkipWithError doesn't leave a range-based loop by itself, so the return is needed.
            return;
        }
        benchmark::DoNotOptimize(grid.SubGrids().data());
    }
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

// The argument calls Grid() before LoadGeoTiff enters its loop, which keeps the building of the
// files out of the timing.
void BM_GeoTiffLoadDeflate(benchmark::State& state) { LoadGeoTiff(state, Grid().deflate); }
void BM_GeoTiffLoadUncompressed(benchmark::State& state) { LoadGeoTiff(state, Grid().none); }

void BM_GsbParseSameGrid(benchmark::State& state) {
    for (auto _ : state) {
        Ntv2GridFile grid;
        if (!IsUsableStatus(grid.Parse(Grid().gsb, 9))) {
            state.SkipWithError(grid.StatusText().c_str());
            return;
        }
        benchmark::DoNotOptimize(grid.SubGrids().data());
    }
    state.counters["file_MB"] = static_cast<double>(Grid().gsb.size()) / 1e6;
}

// The shift at points spread over Switzerland, per point.
void Interpolate(benchmark::State& state, const fs::path& path) {
    ConfigurableNtv2Datum datum(u"BENCH", false);
    if (!IsUsableStatus(datum.SetDataFile(WidenUtf8(path.string())))) {
        state.SkipWithError(datum.StatusText().c_str());
        return;
    }
    // InterpolateGridShift is given radians, so the conversion is done here, ahead of the timed
    // loop. The steps give about 20 latitudes by 40 longitudes, some 800 points.
    std::vector<std::pair<double, double>> points;
    for (double lat = 45.9; lat < 47.7; lat += 0.09) {
        for (double lon = 6.0; lon < 10.4; lon += 0.11) {
            points.emplace_back(lat * kRadPerDeg, lon * kRadPerDeg);
        }
    }
    for (auto _ : state) {
        for (const auto& [lat, lon] : points) {
            double dLat = 0.0;
            double dLon = 0.0;
            benchmark::DoNotOptimize(datum.InterpolateGridShift(lat, lon, dLat, dLon));
            benchmark::DoNotOptimize(dLat + dLon);
        }
    }
    // One iteration is a pass over all the points, so the reported time is per pass and the
    // per-point cost has to be read from items per second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points.size()));
}

void BM_ShiftPerPointGeoTiff(benchmark::State& state) { Interpolate(state, Grid().deflatePath); }
void BM_ShiftPerPointGsb(benchmark::State& state) { Interpolate(state, Grid().gsbPath); }

// egm96_15.gtx's bytes and the same nodes as a tiled, DEFLATE-compressed GeoTIFF geoid.
struct Egm96 {
    Egm96() {
        gtx = ReadAll(fs::path(DATUMSHIFT_PROJ_DATA_DIR) / "egm96_15.gtx");
        std::string why;
        const std::optional<GeoidGrid> grid = GeoidGrid::FromBytes(gtx, why);
        // If the GTX doesn't parse, tif stays empty and only the gtx bytes are available.
        if (!grid) return;
        const GeoidGrid::SubGrid& g = grid->SubGrids().front();
        test::TiffGrid tiff = test::GeoidTiffGrid(g.west, g.North(), g.lonStep, g.latStep,
                                                  static_cast<std::uint32_t>(g.columns),
                                                  static_cast<std::uint32_t>(g.rows), [&g](double lat, double lon) {
                                                      // Nodes are stored row by row from the south, west
                                                      // to east within a row. With south -90, west -180,
                                                      // steps of 0.25 and 1440 columns, latitude 10 and
                                                      // longitude 15.5 give r = 400, c = 782 and node 400
                                                      // * 1440 + 782 = 576782. Rounding matters because a
                                                      // quotient just below a whole number would otherwise
                                                      // be cut to the neighbouring node.
                                                      const auto r = std::lround((lat - g.south) / g.latStep);
                                                      const auto c = std::lround((lon - g.west) / g.lonStep);
                                                      return g.nodes[static_cast<std::size_t>(r * g.columns + c)];
                                                  });
        test::TiffGridFile file = test::GeoidTiffFile({tiff});
        file.layout.tile = 256;
        // Predictor 3 is TIFF's floating-point predictor: sample bytes are regrouped and
        // differenced before compression, so the timed load includes undoing that.
        file.layout.predictor = 3;
        tif = test::GeoTiffBytes(file);
    }
    std::vector<unsigned char> gtx, tif;
};

const Egm96& Geoid() {
    static const Egm96 geoid;
    return geoid;
}

void BM_GeoidLoadGtx(benchmark::State& state) {
    for (auto _ : state) {
        std::string why;
        std::optional<GeoidGrid> grid = GeoidGrid::FromBytes(Geoid().gtx, why);
        if (!grid) {
            state.SkipWithError(why.c_str());
            return;
        }
        benchmark::DoNotOptimize(grid->SubGrids().data());
    }
}

void BM_GeoidLoadGeoTiff(benchmark::State& state) {
    for (auto _ : state) {
        std::string why;
        std::optional<GeoidGrid> grid = ReadGeoTiffGeoid(Geoid().tif, why);
        if (!grid) {
            state.SkipWithError(why.c_str());
            return;
        }
        benchmark::DoNotOptimize(grid->SubGrids().data());
    }
    state.counters["file_MB"] = static_cast<double>(Geoid().tif.size()) / 1e6;
}

// N at points spread over the globe, per point, on the GeoTIFF geoid.
void BM_GeoidHeightPerPoint(benchmark::State& state) {
    std::string why;
    // Loaded once, outside the loop, so only the Height calls are timed.
    const std::optional<GeoidGrid> grid = ReadGeoTiffGeoid(Geoid().tif, why);
    if (!grid) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<std::pair<double, double>> points;
    // Height is given degrees, unlike the grid shift above. The steps make 49 latitudes (-89.5 to
    // 88.1) by 68 longitudes (-180 to 175.1), or 3332 points per iteration, and being no multiple
    // of the node spacing they fall at varied places within the cells.
    for (double lat = -89.5; lat < 90.0; lat += 3.7) {
        for (double lon = -180.0; lon < 180.0; lon += 5.3) points.emplace_back(lat, lon);
    }
    for (auto _ : state) {
        for (const auto& [lat, lon] : points) benchmark::DoNotOptimize(grid->Height(lat, lon));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points.size()));
}

}  // namespace

// The load rows are shown in milliseconds because an iteration reads a whole grid; the per-point
// rows keep the default nanoseconds.
BENCHMARK(BM_GeoidLoadGtx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeoidLoadGeoTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeoidHeightPerPoint);
BENCHMARK(BM_GeoTiffLoadDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeoTiffLoadUncompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GsbParseSameGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShiftPerPointGeoTiff);
BENCHMARK(BM_ShiftPerPointGsb);
