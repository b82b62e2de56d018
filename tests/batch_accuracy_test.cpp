// The accuracy of a grid shift at a point: NTv2 accuracy fields and GeoTIFF accuracy bands,
// blended bilinearly and turned into metres, checked against arithmetic done here (the blend by
// the bilinear field the nodes were written from, the radii of curvature by GeographicLib), on
// files the tests write and on proj-data's nzgd2kgrid0005.gsb read here byte by byte; then
// BatchOptions::accuracy at every kind of output.

#include <gtest/gtest.h>

#include <GeographicLib/Ellipsoid.hpp>
#include <GeographicLib/Geocentric.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "datums/ntv2/configurable_ntv2_datum.h"
#include "datumshift/batch.hpp"
#include "grid/shift_grid.h"
#include "support/geotiff_writer.h"
#include "support/gsb_writer.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

constexpr double kRadPerDeg = 0.017453292519943295;
constexpr double kRadPerSec = kRadPerDeg / 3600.0;
constexpr double kBesselA = 6377397.155;
constexpr double kBesselB = 6356078.963;

// The stored accuracies (arc-seconds, or metres) at a point of the grid below: bilinear in the
// row r = lat - 50 and the column c = 7 - lon, so that the interpolation gives them exactly.
double LatAccuracy(double r, double c) { return 0.02 + 0.01 * r + 0.005 * c + 0.002 * r * c; }
double LonAccuracy(double r, double c) { return 0.03 + 0.004 * r + 0.01 * c + 0.001 * r * c; }

// 3 x 3 nodes over 50°..52° N, 5°..7° E (1° spacing) from LOCAL (Bessel) to ETRS89, shifting
// latitudes by 1" (the grid's source is the local side). `accuracy` overrides the nodes'.
test::GsbFile AccuracyGsb(std::function<std::pair<float, float>(int, int)> accuracy = nullptr) {
    test::GsbSubGrid g;
    g.sLat = 50 * 3600.0;
    g.nLat = 52 * 3600.0;
    g.eLong = -7 * 3600.0;
    g.wLong = -5 * 3600.0;
    g.latInc = 3600.0;
    g.longInc = 3600.0;
    g.shift = [](int, int) { return std::pair<float, float>(1.0f, 0.0f); };
    g.accuracy = accuracy ? accuracy : [](int r, int c) {
        return std::pair<float, float>(static_cast<float>(LatAccuracy(r, c)), static_cast<float>(LonAccuracy(r, c)));
    };
    test::GsbFile file;
    file.systemF = "LOCAL";
    file.systemT = "ETRS89";
    file.majorF = kBesselA;
    file.minorF = kBesselB;
    file.subGrids = {g};
    return file;
}

// Metres on the ground of angular accuracies (arc-seconds) at latitude `lat` (degrees).
struct Metres {
    double latitude;
    double longitude;
};
Metres OnGround(const GeographicLib::Ellipsoid& e, double lat, double latSeconds, double lonSeconds) {
    return {latSeconds * kRadPerSec * e.MeridionalCurvatureRadius(lat), lonSeconds * kRadPerSec * e.CircleRadius(lat)};
}

const GeographicLib::Ellipsoid& Bessel() {
    static const GeographicLib::Ellipsoid e(kBesselA, 1.0 - kBesselB / kBesselA);
    return e;
}

class Loaded {
public:
    explicit Loaded(const std::vector<unsigned char>& bytes, const std::string& name = "grid.gsb")
        : path_(dir_.Dir().WriteFile(name, bytes)), datum_(u"ACC", false) {
        EXPECT_EQ(datum_.SetDataFile(path_.u16string()), DATUM_OK) << datum_.StatusText();
    }
    ConfigurableNtv2Datum& Datum() { return datum_; }
    PointAccuracy At(double lat, double lon, bool local, bool metres = false) {
        return datum_.GridAccuracy(lat * kRadPerDeg, lon * kRadPerDeg, local, metres, DataFileView());
    }

private:
    test::DataFolderFixture dir_;
    std::filesystem::path path_;
    ConfigurableNtv2Datum datum_;
};

// Inside a cell, on nodes, by the north-west edges: the blend of the written field,
// in metres by the radii of curvature of the grid's source ellipsoid; a global point is first
// taken to the local side (1" south), where the shift is interpolated.
TEST(GridAccuracy, Ntv2FieldsBlendedAndInMetres) {
    Loaded grid(test::WriteGsb(AccuracyGsb()));
    const struct {
        double lat, lon;
    } points[] = {{50.25, 6.4}, {51.0, 6.0}, {51.7, 5.0001}, {51.9999, 5.2}, {50.0, 7.0}, {50.9, 5.3}};
    for (const auto& p : points) {
        const double r = p.lat - 50.0;
        const double c = 7.0 - p.lon;
        const Metres m = OnGround(Bessel(), p.lat, LatAccuracy(r, c), LonAccuracy(r, c));
        const PointAccuracy local = grid.At(p.lat, p.lon, true);
        EXPECT_NEAR(local.latitude, m.latitude, 1e-7) << p.lat << " " << p.lon;
        EXPECT_NEAR(local.longitude, m.longitude, 1e-7) << p.lat << " " << p.lon;
        EXPECT_NEAR(local.horizontal, std::sqrt(m.latitude * m.latitude + m.longitude * m.longitude), 1e-7);
        // Read as metres: the stored numbers themselves.
        const PointAccuracy stored = grid.At(p.lat, p.lon, true, true);
        EXPECT_NEAR(stored.latitude, LatAccuracy(r, c), 1e-7);
        EXPECT_NEAR(stored.longitude, LonAccuracy(r, c), 1e-7);
        // (Global points within the grid: the removal starts with the shift at the point itself.)
        if (p.lat > 50.0 && p.lat + 1.0 / 3600.0 < 52.0) {
            const PointAccuracy global = grid.At(p.lat + 1.0 / 3600.0, p.lon, false);
            EXPECT_NEAR(global.latitude, m.latitude, 1e-7) << p.lat << " " << p.lon;
            EXPECT_NEAR(global.longitude, m.longitude, 1e-7) << p.lat << " " << p.lon;
        }
    }
    // Outside the grid (on either side) there is no shift and no accuracy.
    EXPECT_TRUE(std::isnan(grid.At(49.9, 6.0, true).horizontal));
    EXPECT_TRUE(std::isnan(grid.At(51.0, 7.2, false).horizontal));
}

// Nodes without an accuracy (0, -1, NaN) give none to the cells they belong to, per component;
// the other cells keep theirs.
TEST(GridAccuracy, NodesWithoutAnAccuracy) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float none : {0.0f, -1.0f, nan}) {
        // The south-east node (row 0, column 0) has no latitude accuracy.
        Loaded grid(test::WriteGsb(AccuracyGsb([none](int r, int c) {
            return std::pair<float, float>(r == 0 && c == 0 ? none : 0.05f, 0.04f);
        })));
        const PointAccuracy cell = grid.At(50.5, 6.5, true);
        EXPECT_TRUE(std::isnan(cell.latitude)) << none;
        EXPECT_NEAR(cell.longitude, OnGround(Bessel(), 50.5, 0.0, 0.04).longitude, 1e-7);
        EXPECT_TRUE(std::isnan(cell.horizontal));
        const PointAccuracy other = grid.At(51.5, 5.5, true);
        EXPECT_NEAR(other.latitude, OnGround(Bessel(), 51.5, 0.05, 0.0).latitude, 1e-7) << none;
        // Every node without one: the whole grid states no accuracy.
        Loaded empty(test::WriteGsb(AccuracyGsb([none](int, int) { return std::pair<float, float>(none, none); })));
        EXPECT_TRUE(std::isnan(empty.At(51.5, 5.5, true).horizontal));
        EXPECT_TRUE(std::isnan(empty.At(51.5, 5.5, true, true).horizontal));
    }
}

// A GeoTIFF grid with the latitude accuracy in metres and the longitude accuracy in arc-seconds:
// each band in its own unit (the file names no ellipsoid: GRS 1980).
TEST(GridAccuracy, GeoTiffBandsInTheirUnits) {
    test::TiffGrid g;
    g.width = 3;
    g.height = 3;
    g.west = 5.0;
    g.north = 52.0;
    g.dLon = 1.0;
    g.dLat = 1.0;
    test::TiffBand lat{"latitude_offset", "", "", 1.0, 0.0, std::vector<double>(9, 1.0)};
    test::TiffBand lon{"longitude_offset", "", "", 1.0, 0.0, std::vector<double>(9, 0.0)};
    test::TiffBand latAcc{"latitude_offset_accuracy", "metre", "", 1.0, 0.0, {}};
    test::TiffBand lonAcc{"longitude_offset_accuracy", "arc-second", "", 1.0, 0.0, {}};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const double r = 2 - row;  // rows from the north here
            const double c = 2 - column;  // columns from the west
            latAcc.values.push_back(LatAccuracy(r, c));
            lonAcc.values.push_back(LonAccuracy(r, c));
        }
    }
    g.bands = {lat, lon, latAcc, lonAcc};
    test::TiffGridFile file;
    file.grids = {g};
    file.sourceCode = 4289;
    file.targetCode = 4258;
    Loaded grid(test::GeoTiffBytes(file), "grid.tif");
    const GeographicLib::Ellipsoid grs80(6378137.0, 1.0 / 298.257222101);
    for (const auto& [la, lo] : {std::pair{50.25, 6.4}, std::pair{51.5, 5.1}}) {
        const double r = la - 50.0;
        const double c = 7.0 - lo;
        const PointAccuracy a = grid.At(la, lo, true);
        EXPECT_NEAR(a.latitude, LatAccuracy(r, c), 1e-7);
        EXPECT_NEAR(a.longitude, OnGround(grs80, la, 0.0, LonAccuracy(r, c)).longitude, 1e-7);
    }
    // Written out again (grid convert), the metres become the arc-seconds NTv2 stores.
    const ShiftGrid shift = ShiftGridFromNtv2(grid.Datum().Grid().SubGrids()[0]);
    const std::size_t node = shift.Node(1, 2);  // 51° N, 7° E: row 1 from the south, column 2 from the west
    EXPECT_NEAR(OnGround(grs80, 51.0, shift.latitudeAccuracy[node], 0.0).latitude, LatAccuracy(1.0, 0.0), 1e-8);
    EXPECT_FLOAT_EQ(shift.longitudeAccuracy[node], static_cast<float>(LonAccuracy(1.0, 0.0)));
}

// proj-data's NZGD49 to NZGD2000 grid: its accuracy fields read here from the file's bytes, the
// cell's four nodes blended by hand, and metres on the International 1924 ellipsoid its header
// names. BETA2007's fields are all zero: no accuracy anywhere.
TEST(GridAccuracy, ProjDataGrids) {
    const std::filesystem::path dir(DATUMSHIFT_PROJ_DATA_DIR);
    const auto nz = dir / "nzgd2kgrid0005.gsb";
    if (!std::filesystem::exists(nz) || !std::filesystem::exists(dir / "BETA2007.gsb")) {
        GTEST_SKIP() << "proj-data's grids are not installed";
    }
    std::ifstream in(nz, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto f64 = [&](std::size_t at) {
        double v = 0.0;
        std::memcpy(&v, bytes.data() + at, 8);
        return v;
    };
    const auto f32 = [&](std::size_t at) {
        float v = 0.0f;
        std::memcpy(&v, bytes.data() + at, 4);
        return static_cast<double>(v);
    };
    // The first sub-grid's header (S_LAT, N_LAT, E_LONG, W_LONG, LAT_INC, LONG_INC) and nodes.
    const double south = f64(176 + 4 * 16 + 8);
    const double east = f64(176 + 6 * 16 + 8);
    const double west = f64(176 + 7 * 16 + 8);
    const double dLat = f64(176 + 8 * 16 + 8);
    const double dLon = f64(176 + 9 * 16 + 8);
    const int columns = static_cast<int>(std::lround((west - east) / dLon)) + 1;
    const std::size_t nodes = 176 + 176;
    const GeographicLib::Ellipsoid international(6378388.0, 1.0 / 297.0);

    test::DataFolderFixture fixture;
    ConfigurableNtv2Datum datum(u"NZ", false);
    ASSERT_TRUE(IsUsableStatus(datum.SetDataFile(nz.u16string()))) << datum.StatusText();
    ASSERT_TRUE(datum.SetSourceName(u"NZGD49"));
    for (const auto& [lat, lon] : {std::pair{-41.3, 174.8}, std::pair{-36.85, 174.76}, std::pair{-45.87, 170.5}}) {
        const double x = (lat * 3600.0 - south) / dLat;
        const double y = (-lon * 3600.0 - east) / dLon;
        const int i = static_cast<int>(x);
        const int j = static_cast<int>(y);
        const double t = x - i;
        const double u = y - j;
        const auto node = [&](int m, int n, int field) {
            return f32(nodes + (static_cast<std::size_t>(m) * columns + n) * 16 + 4 * field);
        };
        const auto blend = [&](int field) {
            return (1 - t) * (1 - u) * node(i, j, field) + (1 - t) * u * node(i, j + 1, field) +
                   t * (1 - u) * node(i + 1, j, field) + t * u * node(i + 1, j + 1, field);
        };
        const Metres m = OnGround(international, lat, blend(2), blend(3));
        const PointAccuracy a = datum.GridAccuracy(lat * kRadPerDeg, lon * kRadPerDeg, true, false, DataFileView());
        EXPECT_NEAR(a.latitude, m.latitude, 1e-6) << lat << " " << lon;
        EXPECT_NEAR(a.longitude, m.longitude, 1e-6) << lat << " " << lon;
        EXPECT_GT(a.horizontal, 0.0);
    }
    const std::string beta = (dir / "BETA2007.gsb").string();
    EXPECT_TRUE(std::isnan(datum.GridAccuracy(52.0 * kRadPerDeg, 10.0 * kRadPerDeg, true, false,
                                              DataFileView::FromUtf8(beta))
                               .horizontal));
}

// BatchOptions::accuracy: the accuracy at the point each output stands for, whatever its kind;
// NaN for failed points, for plans that stay on one side and for datums without accuracies.
TEST(BatchAccuracy, EveryOutputKind) {
    test::TempDir dir;
    const std::string path = dir.WriteFile("acc.gsb", test::WriteGsb(AccuracyGsb())).string();
    const Datum datum = *FindDatum("NTV2_USER");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Local points: inside, inside, outside the grid.
    const std::vector<double> lat = {50.25, 51.6, 53.0};
    const std::vector<double> lon = {6.4, 5.2, 6.0};
    std::vector<double> expected;
    for (std::size_t i = 0; i < 2; ++i) {
        const Metres m = OnGround(Bessel(), lat[i], LatAccuracy(lat[i] - 50.0, 7.0 - lon[i]),
                                  LonAccuracy(lat[i] - 50.0, 7.0 - lon[i]));
        expected.push_back(std::hypot(m.latitude, m.longitude));
    }
    expected.push_back(nan);
    const std::vector<std::pair<CoordinateKind, CoordinateKind>> plans = {
        {CoordinateKind::kLocalLlh, CoordinateKind::kGlobalLlh},
        {CoordinateKind::kLocalLlh, CoordinateKind::kGlobalXyz},
        {CoordinateKind::kLocalXyz, CoordinateKind::kGlobalLlh},
        {CoordinateKind::kLocalLlh, CoordinateKind::kLocalXyz},  // one side: no grid shift
    };
    for (const auto& [from, to] : plans) {
        for (const unsigned threads : {1u, 3u}) {
            std::vector<double> a = lat;
            std::vector<double> b = lon;
            std::vector<double> c(3, 100.0);
            if (from == CoordinateKind::kLocalXyz) {
                // The table's local ellipsoid is GRS 1980, whatever the file's header names.
                const GeographicLib::Geocentric grs80(6378137.0, 1.0 / 298.257222101);
                for (std::size_t i = 0; i < 3; ++i) {
                    grs80.Forward(lat[i], lon[i], 100.0, a[i], b[i], c[i]);
                }
            }
            std::vector<std::uint8_t> ok(3, 0);
            std::vector<double> accuracy(3, -7.0);
            BatchOptions options;
            options.dataFile = path;
            options.angles = AngleUnit::kDegrees;
            options.threads = threads;
            options.minPointsPerThread = 1;
            options.accuracy = accuracy;
            Transform(datum, Plan::Between(datum, from, to), a, b, c, ok, options);
            const bool crosses = to != CoordinateKind::kLocalXyz;
            EXPECT_EQ(ok, (std::vector<std::uint8_t>{1, 1, crosses ? std::uint8_t{0} : std::uint8_t{1}}));
            for (std::size_t i = 0; i < 3; ++i) {
                if (crosses && i < 2) {
                    EXPECT_NEAR(accuracy[i], expected[i], 1e-7) << CoordinateKindName(to) << " " << i;
                } else {
                    EXPECT_TRUE(std::isnan(accuracy[i])) << CoordinateKindName(to) << " " << i;
                }
            }
        }
    }
    // A projected output (ETRS89 / UTM zone 32N) is taken back to its latitude and longitude.
    {
        std::vector<double> a = lat;
        std::vector<double> b = lon;
        std::vector<double> c(3, 0.0);
        std::vector<std::uint8_t> ok(3, 0);
        std::vector<double> accuracy(3);
        BatchOptions options;
        options.dataFile = path;
        options.angles = AngleUnit::kDegrees;
        options.accuracy = accuracy;
        const Plan plan = Plan::Between(datum, Endpoint{CoordinateKind::kLocalLlh, 0}, Endpoint{CoordinateKind::kGlobalLlh, 25832});
        Transform(datum, plan, a, b, c, ok, options);
        EXPECT_NEAR(accuracy[0], expected[0], 1e-7);
        EXPECT_NEAR(accuracy[1], expected[1], 1e-7);
        EXPECT_TRUE(std::isnan(accuracy[2]));
    }
    // The other way, radians, stored numbers as metres: the local point the output is.
    std::vector<double> a = {(50.25 + 1.0 / 3600.0) * kRadPerDeg};
    std::vector<double> b = {6.4 * kRadPerDeg};
    std::vector<double> c = {0.0};
    std::vector<std::uint8_t> ok(1, 0);
    std::vector<double> accuracy(1);
    BatchOptions options;
    options.dataFile = path;
    options.accuracy = accuracy;
    options.accuracyUnit = AccuracyUnit::kMetres;
    Transform(datum, Plan::Between(datum, CoordinateKind::kGlobalLlh, CoordinateKind::kLocalLlh), a, b, c, ok, options);
    ASSERT_EQ(ok[0], 1);
    EXPECT_NEAR(accuracy[0], std::hypot(LatAccuracy(0.25, 0.6), LonAccuracy(0.25, 0.6)), 1e-7);

    // A closed-form datum has no grid to state an accuracy; a span of another length is refused.
    const Datum closed = *FindDatum("Amersfoort2008");
    std::vector<double> x = {52.0}, y = {5.0}, z = {0.0}, acc = {0.0};
    std::vector<std::uint8_t> done(1);
    BatchOptions plain;
    plain.angles = AngleUnit::kDegrees;
    plain.accuracy = acc;
    Transform(closed, Plan::Between(closed, CoordinateKind::kLocalLlh, CoordinateKind::kGlobalLlh), x, y, z, done,
              plain);
    EXPECT_EQ(done[0], 1);
    EXPECT_TRUE(std::isnan(acc[0]));
    std::vector<double> two(2);
    plain.accuracy = two;
    EXPECT_THROW(Transform(closed, Plan::Between(closed, CoordinateKind::kLocalLlh, CoordinateKind::kGlobalLlh), x, y,
                           z, done, plain),
                 std::invalid_argument);
}

}  // namespace
}  // namespace datumshift
