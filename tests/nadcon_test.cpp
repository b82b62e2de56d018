// NADCON datums: loading the .las/.los headers into the area table, the bilinear shift, the
// inverse iteration, the area selection and the heights through the three-parameter datums.
// Expected values are worked out here from the node values written and by hand formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "datums/nadcon/nadcon_datum.h"
#include "datumshift/datumshift.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"
#include "os/strings.h"
#include "support/allocation_counter.h"
#include "support/hand_geodesy.h"
#include "support/nadcon_writer.h"
#include "support/plugin.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using test::NadconGrid;
using test::NadconFileBytes;
using test::PatchFloat;
using test::PatchInt32;
using test::WriteNadconPair;
using test::WriteNadconPairBytes;

using test::Deg;
using test::Rad;
using test::Xyz;

// A geodetic point in radians and metres.
struct Geodetic {
    double lat, lon, h;
};

constexpr test::EllipsoidParams kClarke1866{6378206.4, 294.9786982};
constexpr test::EllipsoidParams kGrs1980 = test::kGrs1980;

Xyz ToCartesian(const test::EllipsoidParams& e, const Geodetic& p) {
    return test::HandGeodeticToCartesian(e.a, e.E2(), p.lat, p.lon, p.h);
}
double HeightOf(const test::EllipsoidParams& e, const Xyz& q) { return test::ClosedFromXyz(e, q).h; }

// Bilinear interpolation of the node values at (latDeg, lonDeg), cell limited to the grid.
double Bilinear(const NadconGrid& g, double latDeg, double lonDeg) {
    const double x = (lonDeg - g.xmin) / g.dx;
    const double y = (latDeg - g.ymin) / g.dy;
    const int c = std::min(static_cast<int>(std::floor(x)), g.columns - 2);
    const int r = std::min(static_cast<int>(std::floor(y)), g.rows - 2);
    const double u = x - c;
    const double v = y - r;
    return g.At(r, c) * (1 - u) * (1 - v) + g.At(r, c + 1) * u * (1 - v) + g.At(r + 1, c) * (1 - u) * v +
           g.At(r + 1, c + 1) * u * v;
}

// ---- Grids used below ---------------------------------------------------------------------------

// 24 columns × 6 rows of 0.25°, from 100° W and 35° N.
constexpr int kColumns = 24;
constexpr int kRows = 6;
constexpr float kXmin = -100.0f;
constexpr float kYmin = 35.0f;
constexpr float kStep = 0.25f;

// Shifts with curvature, so that interpolation inside a cell is not a plane.
NadconGrid CurvedLas() {
    return NadconGrid::Make(kColumns, kRows, kXmin, kStep, kYmin, kStep, [](int r, int c) {
        return static_cast<float>(1.0 + 0.25 * r * r - 0.125 * c + 0.0625 * r * c);
    });
}
NadconGrid CurvedLos() {
    return NadconGrid::Make(kColumns, kRows, kXmin, kStep, kYmin, kStep, [](int r, int c) {
        return static_cast<float>(3.0 - 0.375 * r + 0.125 * c + 0.03125 * (c % 5) * r);
    });
}
NadconGrid ConstantGrid(float value, float xmin = kXmin, float ymin = kYmin) {
    return NadconGrid::Make(kColumns, kRows, xmin, kStep, ymin, kStep, [value](int, int) { return value; });
}
// value = a + b × row + c × column: bilinear interpolation and extrapolation are exact.
NadconGrid PlaneGrid(double a, double b, double c) {
    return NadconGrid::Make(kColumns, kRows, kXmin, kStep, kYmin, kStep, [=](int r, int col) {
        return static_cast<float>(a + b * r + c * col);
    });
}

class NadconTest : public ::testing::Test {
protected:
    std::unique_ptr<NadconDatum> Make(const std::u16string& name = u"NAD27") {
        return std::make_unique<NadconDatum>(name, areas_, nad27_, ak27_, prvi27_);
    }
    void WriteCurvedConus() { WriteNadconPair(fixture_.DataDir(), "conus", CurvedLas(), CurvedLos()); }
    std::filesystem::path GridPath(const std::string& file) const {
        return fixture_.DataDir() / "NADCONdata" / file;
    }

    test::DataFolderFixture fixture_;
    NadconAreaTable areas_;
    Ellipsoid clarke_{kClarke1866.a, kClarke1866.inverseFlattening, 0, Ellipsoid::kInverseFlattening};
    GeodeticDatum nad27_{clarke_, -8.0, 160.0, 176.0, 0.0, 0.0, 0.0, 0.0};
    GeodeticDatum ak27_{clarke_, -5.0, 135.0, 172.0, 0.0, 0.0, 0.0, 0.0};
    GeodeticDatum prvi27_{clarke_, 11.0, 72.0, -101.0, 0.0, 0.0, 0.0, 0.0};
};

// ---- Loading -------------------------------------------------------------------------------------

TEST_F(NadconTest, EmptyFolderIsDataMissingAndRefusesEveryDirection) {
    auto datum = Make();
    EXPECT_EQ(datum->GetStatus(), DATUM_E_DATA_MISSING);
    EXPECT_EQ(datum->AreaCount(), 0u);
    for (int d = 0; d < 4; ++d) {
        double a = 0.6, b = -1.7, c = 10.0;
        EXPECT_FALSE(datum->Transform(a, b, c, static_cast<TransformDirection>(d), u"")) << d;
    }
    EXPECT_EQ(datum->GetDataFile(), WidenUtf8(fixture_.DataDir().string()) + u"/NADCONdata");
}

TEST_F(NadconTest, OnlyAlaskaLoadsIntoTheFirstEntry) {
    WriteNadconPair(fixture_.DataDir(), "alaska", ConstantGrid(1.0f, -170.0f, 55.0f),
                    ConstantGrid(2.0f, -170.0f, 55.0f));
    auto datum = Make();
    ASSERT_EQ(datum->GetStatus(), DATUM_OK);
    ASSERT_EQ(datum->AreaCount(), 1u);
    const NadconArea& a = areas_[0];
    EXPECT_EQ(a.basePath, WidenUtf8(fixture_.DataDir().string()) + u"/NADCONdata/alaska");
    EXPECT_EQ(a.displayName, u"Alaska");
    EXPECT_EQ(a.rows, kRows);
    EXPECT_EQ(a.columns, kColumns);
    EXPECT_EQ(a.recordLength, (kColumns + 1) * 4);
    EXPECT_NEAR(a.South(), Rad(55.0), 1e-15);
    EXPECT_NEAR(a.LatitudeExtent(), Rad((kRows - 1) * 0.25), 1e-15);
    EXPECT_NEAR(a.West(), Rad(-170.0), 1e-15);
    EXPECT_NEAR(a.LongitudeExtent(), Rad((kColumns - 1) * 0.25), 1e-15);
    EXPECT_NEAR(a.rowSpacing, Rad(0.25), 1e-17);
    EXPECT_NEAR(a.columnSpacing, Rad(0.25), 1e-17);
}

TEST_F(NadconTest, UsableAreasArePackedInTableOrder) {
    const auto dir = fixture_.DataDir();
    auto damaged = NadconFileBytes(ConstantGrid(1.0f));
    PatchInt32(damaged, test::kNadconNrOffset, 0);
    WriteNadconPairBytes(dir, "conus", damaged, damaged);                   // damaged header
    WriteNadconPair(dir, "hawaii", ConstantGrid(1.0f, -161.0f, 18.0f), ConstantGrid(1.0f, -161.0f, 18.0f));
    WriteNadconPair(dir, "prvi", ConstantGrid(1.0f), ConstantGrid(1.0f));
    std::filesystem::remove(GridPath("prvi.los"));                          // half a pair
    WriteNadconPair(dir, "stpaul", ConstantGrid(1.0f, -171.0f, 57.0f), ConstantGrid(1.0f, -171.0f, 57.0f));
    WriteNadconPair(dir, "alaska", ConstantGrid(1.0f, -170.0f, 55.0f), ConstantGrid(1.0f, -170.0f, 55.0f));
    auto datum = Make();
    ASSERT_EQ(datum->GetStatus(), DATUM_OK);
    ASSERT_EQ(datum->AreaCount(), 3u);
    EXPECT_EQ(areas_[0].displayName, u"Hawaii");
    EXPECT_EQ(areas_[1].displayName, u"St. Paul I.");
    EXPECT_EQ(areas_[2].displayName, u"Alaska");
    EXPECT_NEAR(areas_[1].South(), Rad(57.0), 1e-15);
    EXPECT_NEAR(areas_[1].West(), Rad(-171.0), 1e-15);
}

// A pair is entered only when both headers describe the same grid exactly.
TEST_F(NadconTest, PairsThatDisagreeAreSkipped) {
    struct Case {
        const char* name;
        std::function<void(NadconGrid&)> change;
        DatumStatus status;
    };
    const auto resized = [](int columns, int rows) {
        return [=](NadconGrid& g) {
            g = NadconGrid::Make(columns, rows, g.xmin, g.dx, g.ymin, g.dy, [](int, int) { return 1.0f; });
        };
    };
    const std::vector<Case> cases = {
        {"identical", [](NadconGrid&) {}, DATUM_OK},
        {"NC differs", resized(kColumns + 1, kRows), DATUM_E_DATA_INVALID},
        {"NR differs", resized(kColumns, kRows - 1), DATUM_E_DATA_INVALID},
        {"DX one ulp apart", [](NadconGrid& g) { g.dx = std::nextafter(g.dx, 1.0f); }, DATUM_E_DATA_INVALID},
        {"DY one ulp apart", [](NadconGrid& g) { g.dy = std::nextafter(g.dy, 0.0f); }, DATUM_E_DATA_INVALID},
        {"XMIN one ulp apart", [](NadconGrid& g) { g.xmin = std::nextafter(g.xmin, 0.0f); }, DATUM_E_DATA_INVALID},
        {"YMIN one ulp apart", [](NadconGrid& g) { g.ymin = std::nextafter(g.ymin, 90.0f); }, DATUM_E_DATA_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NadconGrid los = ConstantGrid(1.0f);
        c.change(los);
        WriteNadconPair(fixture_.DataDir(), "conus", ConstantGrid(1.0f), los);
        EXPECT_EQ(Make()->GetStatus(), c.status);
    }
}

// Each damaged header is refused, so an area with nothing else present leaves the datum with
// invalid data; the boundary values of the acceptance test still load.
TEST_F(NadconTest, DamagedHeadersAreRefused) {
    using Bytes = std::vector<unsigned char>;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto setInt = [](std::size_t offset, std::int32_t v) {
        return [=](Bytes& b) { PatchInt32(b, offset, v); };
    };
    const auto setFloat = [](std::size_t offset, float v) {
        return [=](Bytes& b) { PatchFloat(b, offset, v); };
    };
    const auto shorten = [](std::size_t by) { return [=](Bytes& b) { b.resize(b.size() - by); }; };
    const auto lengthen = [](Bytes& b) { b.push_back(0); };
    const auto keep = [](Bytes&) {};
    const std::size_t nc = test::kNadconNcOffset;
    const std::size_t nr = test::kNadconNrOffset;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> las;
        std::function<void(Bytes&)> los;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"as written", keep, keep, true},
        {"YMIN 180", setFloat(test::kNadconYminOffset, 180.0f), setFloat(test::kNadconYminOffset, 180.0f), true},
        {"YMIN 180.5", setFloat(test::kNadconYminOffset, 180.5f), setFloat(test::kNadconYminOffset, 180.5f), false},
        {"YMIN -180.5", setFloat(test::kNadconYminOffset, -180.5f), setFloat(test::kNadconYminOffset, -180.5f), false},
        {"YMIN NaN", setFloat(test::kNadconYminOffset, nan), setFloat(test::kNadconYminOffset, nan), false},
        {"XMIN -360", setFloat(test::kNadconXminOffset, -360.0f), setFloat(test::kNadconXminOffset, -360.0f), true},
        {"XMIN -360.5", setFloat(test::kNadconXminOffset, -360.5f), setFloat(test::kNadconXminOffset, -360.5f), false},
        {"XMIN infinite", setFloat(test::kNadconXminOffset, inf), setFloat(test::kNadconXminOffset, inf), false},
        {"NC 0", setInt(nc, 0), setInt(nc, 0), false},
        {"NC -1", setInt(nc, -1), setInt(nc, -1), false},
        {"NR 0", setInt(nr, 0), setInt(nr, 0), false},
        {"NR -6", setInt(nr, -6), setInt(nr, -6), false},
        // (NC + 1) × 4 overflows 32 bits, to 2^31 and to 2^32 (which wraps to a zero length).
        {"NC 2^29 - 1", setInt(nc, (1 << 29) - 1), setInt(nc, (1 << 29) - 1), false},
        {"NC 2^30 - 1", setInt(nc, (1 << 30) - 1), setInt(nc, (1 << 30) - 1), false},
        {"NC max", setInt(nc, INT32_MAX), setInt(nc, INT32_MAX), false},
        {"NR max", setInt(nr, INT32_MAX), setInt(nr, INT32_MAX), false},
        // 4096 × 2^22 bytes: the total wraps to zero in 32 bits.
        {"total 2^34 bytes",
         [=](Bytes& b) { PatchInt32(b, nc, 1023); PatchInt32(b, nr, (1 << 22) - 1); },
         [=](Bytes& b) { PatchInt32(b, nc, 1023); PatchInt32(b, nr, (1 << 22) - 1); }, false},
        {"DX 0", setFloat(test::kNadconDxOffset, 0.0f), setFloat(test::kNadconDxOffset, 0.0f), false},
        {"DX -0.25", setFloat(test::kNadconDxOffset, -0.25f), setFloat(test::kNadconDxOffset, -0.25f), false},
        {"DX NaN", setFloat(test::kNadconDxOffset, nan), setFloat(test::kNadconDxOffset, nan), false},
        {"DX infinite", setFloat(test::kNadconDxOffset, inf), setFloat(test::kNadconDxOffset, inf), false},
        {"DY 0", setFloat(test::kNadconDyOffset, 0.0f), setFloat(test::kNadconDyOffset, 0.0f), false},
        {"DY -0.25", setFloat(test::kNadconDyOffset, -0.25f), setFloat(test::kNadconDyOffset, -0.25f), false},
        {"DY NaN", setFloat(test::kNadconDyOffset, nan), setFloat(test::kNadconDyOffset, nan), false},
        {"DY infinite", setFloat(test::kNadconDyOffset, inf), setFloat(test::kNadconDyOffset, inf), false},
        {"both one byte short", shorten(1), shorten(1), false},
        {"los one byte short", keep, shorten(1), false},
        {"las one byte short", shorten(1), keep, false},
        {"one byte longer", lengthen, lengthen, true},
        {"header cut at 91 bytes", [](Bytes& b) { b.resize(91); }, [](Bytes& b) { b.resize(91); }, false},
        {"empty files", [](Bytes& b) { b.clear(); }, [](Bytes& b) { b.clear(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes las = NadconFileBytes(ConstantGrid(1.0f));
        Bytes los = las;
        c.las(las);
        c.los(los);
        WriteNadconPairBytes(fixture_.DataDir(), "conus", las, los);
        auto datum = Make();
        EXPECT_EQ(datum->GetStatus(), c.accepted ? DATUM_OK : DATUM_E_DATA_INVALID);
        EXPECT_EQ(datum->AreaCount(), c.accepted ? 1u : 0u);
    }
}

// A refused header says which field, offset and value; the datum's status text lists the files
// refused and, when no area loaded, the ones missing.
TEST_F(NadconTest, StatusTextNamesTheRefusedFieldAndTheMissingFiles) {
    using Bytes = std::vector<unsigned char>;
    const Bytes good = NadconFileBytes(ConstantGrid(1.0f));  // 24 × 6 nodes: 700 bytes
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"NC", [](Bytes& b) { PatchInt32(b, test::kNadconNcOffset, 0); }, "NC at offset 64 is 0, not a positive count"},
        {"NC large", [](Bytes& b) { PatchInt32(b, test::kNadconNcOffset, (1 << 29) - 1); },
         "NC at offset 64 is 536870911, too large for 32-bit records"},
        {"NR", [](Bytes& b) { PatchInt32(b, test::kNadconNrOffset, -6); }, "NR at offset 68 is -6, not a positive count"},
        {"DX", [](Bytes& b) { PatchFloat(b, test::kNadconDxOffset, -0.25f); }, "DX at offset 80 is -0.25, not a positive spacing"},
        {"DY", [](Bytes& b) { PatchFloat(b, test::kNadconDyOffset, std::numeric_limits<float>::infinity()); },
         "DY at offset 88 is inf, not a positive spacing"},
        {"YMIN", [](Bytes& b) { PatchFloat(b, test::kNadconYminOffset, 180.5f); }, "YMIN at offset 84 is 180.5, outside -180 to 180"},
        {"XMIN", [](Bytes& b) { PatchFloat(b, test::kNadconXminOffset, -360.5f); }, "XMIN at offset 76 is -360.5, outside -360 to 360"},
        {"records", [](Bytes& b) { b.pop_back(); }, "the file is 699 bytes long, but NC 24 and NR 6 need 700"},
        {"header", [](Bytes& b) { b.resize(91); }, "the file is 91 bytes long, shorter than the 92 bytes of the header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good;
        c.change(bytes);
        NadconHeader header;
        std::string why;
        EXPECT_FALSE(ReadNadconHeader(bytes.data(), bytes.size(), header, &why));
        EXPECT_EQ(why, c.why);
    }

    const std::string folder = (fixture_.DataDir() / "NADCONdata").string();
    EXPECT_EQ(Make()->StatusText(), "no area loaded from " + folder +
                                        "; missing: conus.las, hawaii.las, prvi.las, stlrnc.las, stgeorge.las, "
                                        "stpaul.las, alaska.las");
    Bytes shortRecords = good;
    shortRecords.pop_back();
    WriteNadconPairBytes(fixture_.DataDir(), "conus", good, shortRecords);
    WriteNadconPair(fixture_.DataDir(), "prvi", ConstantGrid(1.0f), ConstantGrid(1.0f, kXmin + 1.0f));
    EXPECT_EQ(Make()->StatusText(), "no area loaded from " + folder +
                                        "; missing: hawaii.las, stlrnc.las, stgeorge.las, stpaul.las, alaska.las"
                                        "; refused: conus.los: the file is 699 bytes long, but NC 24 and NR 6 "
                                        "need 700; prvi.las and prvi.los: the headers describe different grids");
    WriteNadconPair(fixture_.DataDir(), "alaska", ConstantGrid(1.0f, -170.0f, 55.0f), ConstantGrid(1.0f, -170.0f, 55.0f));
    auto datum = Make();
    EXPECT_EQ(datum->GetStatus(), DATUM_OK);
    EXPECT_EQ(datum->StatusText(), "refused in " + folder +
                                       ": conus.los: the file is 699 bytes long, but NC 24 and NR 6 need 700; "
                                       "prvi.las and prvi.los: the headers describe different grids");
    std::filesystem::remove(GridPath("conus.los"));
    std::filesystem::remove(GridPath("prvi.las"));
    EXPECT_EQ(Make()->StatusText(), "");
}

// Node values that are not finite or beyond 10 degrees (36000") are damage: the reader refuses
// the grid, whether held in memory or read from its file at load time, and the area is left out
// with a sentence naming the node; a value of exactly 10 degrees loads.
TEST_F(NadconTest, NodeValuesThatAreNoDatumShiftAreRefusedAtLoad) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float value;
        bool accepted;
        std::string why;
    };
    // Node (row 2, column 5) of 24 columns: offset 100 × 3 + 4 + 20.
    const std::vector<Case> cases = {
        {"NaN", nan, false, "the value of row 2, column 5 at offset 324 is nan arc-seconds, not finite"},
        {"infinite", -inf, false, "is -inf arc-seconds, not finite"},
        {"beyond 10 degrees", 36000.5f, false, "is 36000.5 arc-seconds, beyond the 36000 (10 degrees)"},
        {"huge", 3e38f, false, "beyond the 36000"},
        {"10 degrees", -36000.0f, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NadconGrid damaged = ConstantGrid(1.0f);
        damaged.values[2 * kColumns + 5] = c.value;
        const std::vector<unsigned char> bytes = NadconFileBytes(damaged);
        NadconHeader header;
        std::string why;
        EXPECT_TRUE(ReadNadconHeader(bytes.data(), bytes.size(), header, &why));  // the header alone
        EXPECT_EQ(ReadNadconGrid(bytes.data(), bytes.size(), header, &why), c.accepted);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        WriteNadconPair(fixture_.DataDir(), "conus", ConstantGrid(1.0f), damaged);
        auto datum = Make();
        EXPECT_EQ(datum->AreaCount(), c.accepted ? 1u : 0u);
        EXPECT_EQ(datum->GetStatus(), c.accepted ? DATUM_OK : DATUM_E_DATA_INVALID);
        if (!c.accepted) {
            EXPECT_NE(datum->StatusText().find("refused: conus.los: the value of row 2"), std::string::npos);
            EXPECT_NE(datum->StatusText().find(c.why), std::string::npos) << datum->StatusText();
        }
    }
}

// With NC = 2^29 − 1 the record length (NC + 1) × 4 no longer fits 32 bits even when the file
// (sparse here, 4 GiB and a little) holds every record: the header is refused all the same.
TEST_F(NadconTest, RecordLengthBeyond32BitsIsRefusedEvenWhenTheFileIsLongEnough) {
    auto header = NadconFileBytes(ConstantGrid(1.0f));
    header.resize(test::kNadconDyOffset + 4);
    PatchInt32(header, test::kNadconNcOffset, (1 << 29) - 1);
    PatchInt32(header, test::kNadconNrOffset, 1);
    WriteNadconPairBytes(fixture_.DataDir(), "conus", header, header);
    std::error_code ec;
    for (const char* file : {"conus.las", "conus.los"}) {
        std::filesystem::resize_file(GridPath(file), (std::uintmax_t{1} << 32) + 8, ec);
        if (ec) {
            GTEST_SKIP() << "no sparse file of 4 GiB here: " << ec.message();
        }
    }
    auto datum = Make();
    EXPECT_EQ(datum->GetStatus(), DATUM_E_DATA_INVALID);
}

// With no area loaded, damaged files make the data invalid only when every area whose files are
// there was refused for what they hold; an area that is only half there makes it missing.
TEST_F(NadconTest, NoAreaLoadedIsInvalidDataOnlyWhenEveryAreaPresentIsDamaged) {
    const auto dir = fixture_.DataDir();
    NadconGrid nanNode = ConstantGrid(1.0f);
    nanNode.values[7] = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void()> write;
        DatumStatus status;
    };
    const std::vector<Case> cases = {
        {"no files", [] {}, DATUM_E_DATA_MISSING},
        {"one damaged area", [&] { WriteNadconPair(dir, "conus", ConstantGrid(1.0f), nanNode); }, DATUM_E_DATA_INVALID},
        {"two damaged areas",
         [&] {
             WriteNadconPair(dir, "conus", nanNode, ConstantGrid(1.0f));
             WriteNadconPair(dir, "prvi", ConstantGrid(1.0f), ConstantGrid(1.0f, kXmin + 1.0f));
         },
         DATUM_E_DATA_INVALID},
        {"a damaged area and a .las without its .los",
         [&] {
             WriteNadconPair(dir, "conus", ConstantGrid(1.0f), nanNode);
             WriteNadconPair(dir, "hawaii", ConstantGrid(1.0f), ConstantGrid(1.0f));
             std::filesystem::remove(GridPath("hawaii.los"));
         },
         DATUM_E_DATA_MISSING},
        {"a damaged area and a good one",
         [&] {
             WriteNadconPair(dir, "conus", ConstantGrid(1.0f), nanNode);
             WriteNadconPair(dir, "alaska", ConstantGrid(1.0f, -170.0f, 55.0f), ConstantGrid(1.0f, -170.0f, 55.0f));
         },
         DATUM_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "NADCONdata");
        std::filesystem::create_directories(dir / "NADCONdata");
        c.write();
        EXPECT_EQ(Make()->GetStatus(), c.status);
    }
}

// ---- Interpolation -------------------------------------------------------------------------------

// A point given by fractional row and column; the edges are taken from the area's own rectangle
// so that the point lies exactly on them.
struct GridPoint {
    const char* name;
    double row;
    double column;
};

double LatitudeAt(const NadconArea& a, double row) {
    if (row == 0) return a.South();
    if (row == kRows - 1) return a.South() + a.LatitudeExtent();
    return Rad(kYmin + row * kStep);
}
double LongitudeAt(const NadconArea& a, double column) {
    if (column == 0) return a.West();
    if (column == kColumns - 1) return a.West() + a.LongitudeExtent();
    return Rad(kXmin + column * kStep);
}

// Shifts agree with the hand interpolation to 1e-5 arc-seconds (0.3 mm).
const double kShiftTolerance = Rad(1e-5 / 3600.0);

TEST_F(NadconTest, ForwardShiftInterpolatesNodesCellsAndTheNorthAndEastEdges) {
    WriteCurvedConus();
    auto datum = Make();
    ASSERT_EQ(datum->GetStatus(), DATUM_OK);
    const NadconGrid las = CurvedLas();
    const NadconGrid los = CurvedLos();
    const std::vector<GridPoint> points = {
        {"south-west corner", 0, 0},     {"node", 2, 1},
        {"node", 4, 17},                 {"inside a cell", 2.4, 0.6},
        {"inside a cell", 3.9, 20.25},   {"north edge", kRows - 1, 7.3},
        {"north edge node", kRows - 1, 7}, {"east edge", 1.7, kColumns - 1},
        {"east edge node", 3, kColumns - 1}, {"north-east corner", kRows - 1, kColumns - 1},
    };
    for (const GridPoint& p : points) {
        SCOPED_TRACE(testing::Message() << p.name << " " << p.row << "," << p.column);
        double lat = LatitudeAt(areas_[0], p.row);
        double lon = LongitudeAt(areas_[0], p.column);
        const double lat27 = lat;
        const double lon27 = lon;
        ASSERT_TRUE(datum->ForwardShift(lat, lon));
        EXPECT_NEAR(lat, lat27 + Rad(Bilinear(las, Deg(lat27), Deg(lon27)) / 3600.0), kShiftTolerance);
        EXPECT_NEAR(lon, lon27 - Rad(Bilinear(los, Deg(lat27), Deg(lon27)) / 3600.0), kShiftTolerance);
    }
    // At the north-east corner the shift is the last node itself.
    double lat = areas_[0].South() + areas_[0].LatitudeExtent();
    double lon = areas_[0].West() + areas_[0].LongitudeExtent();
    const double lat27 = lat;
    ASSERT_TRUE(datum->ForwardShift(lat, lon));
    EXPECT_NEAR((lat - lat27) / Rad(1.0 / 3600.0), las.At(kRows - 1, kColumns - 1), 1e-6);
}

TEST_F(NadconTest, InverseShiftUndoesForwardShiftInsideTheArea) {
    WriteCurvedConus();
    auto datum = Make();
    const NadconGrid las = CurvedLas();
    const NadconGrid los = CurvedLos();
    const std::vector<GridPoint> points = {{"a", 1.3, 2.8}, {"b", 3.5, 11.5}, {"c", 4.2, 19.9}, {"d", 2, 5}};
    for (const GridPoint& p : points) {
        SCOPED_TRACE(p.name);
        const double lat83 = Rad(kYmin + p.row * kStep);
        const double lon83 = Rad(kXmin + p.column * kStep);
        double lat = lat83;
        double lon = lon83;
        ASSERT_TRUE(datum->InverseShift(lat, lon));
        // The NAD 27 point found shifts onto the NAD 83 point by the hand interpolation ...
        EXPECT_NEAR(lat + Rad(Bilinear(las, Deg(lat), Deg(lon)) / 3600.0), lat83, Rad(2e-9));
        EXPECT_NEAR(lon - Rad(Bilinear(los, Deg(lat), Deg(lon)) / 3600.0), lon83, Rad(2e-9));
        // ... and the forward shift brings it back to within about 1e-9 degrees.
        ASSERT_TRUE(datum->ForwardShift(lat, lon));
        EXPECT_NEAR(lat, lat83, Rad(2e-9));
        EXPECT_NEAR(lon, lon83, Rad(2e-9));
    }
}

// On an edge, with a shift larger than a cell pointing out of the area, the iteration's estimates
// leave the grid. The cell stays the nearest one, so the planes below extrapolate exactly and the
// answer is the solution of two linear equations.
TEST_F(NadconTest, InverseShiftNearTheEdgesStaysInsideTheGrid) {
    struct Plane {
        double a, b, c;  // arc-seconds = a + b × row + c × column
    };
    struct Case {
        const char* name;
        Plane las;
        Plane los;
        double row;
        double column;
    };
    const std::vector<Case> cases = {
        {"north edge", {-1000, 2, -1}, {5, 1, 0.5}, kRows - 1, 10.3},
        {"south edge", {1000, 2, -1}, {5, 1, 0.5}, 0, 10.3},
        {"east edge", {5, 1, 0.5}, {1000, 2, -1}, 2.6, kColumns - 1},
        {"west edge", {5, 1, 0.5}, {-1000, 2, -1}, 2.6, 0},
        {"north-east corner", {-1000, 2, -1}, {1000, 1, 0.5}, kRows - 1, kColumns - 1},
        {"south-west corner", {1000, 2, -1}, {-1000, 1, 0.5}, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WriteNadconPair(fixture_.DataDir(), "conus", PlaneGrid(k.las.a, k.las.b, k.las.c),
                        PlaneGrid(k.los.a, k.los.b, k.los.c));
        auto datum = Make();
        ASSERT_EQ(datum->GetStatus(), DATUM_OK);
        const double lat83 = LatitudeAt(areas_[0], k.row);
        const double lon83 = LongitudeAt(areas_[0], k.column);
        // lat83 = ymin + dy·u + las(u, v)/3600 and lon83 = xmin + dx·v − los(u, v)/3600, in degrees,
        // with u and v the row and column of the NAD 27 point.
        const double a11 = kStep + k.las.b / 3600.0, a12 = k.las.c / 3600.0;
        const double a21 = -k.los.b / 3600.0, a22 = kStep - k.los.c / 3600.0;
        const double r1 = Deg(lat83) - kYmin - k.las.a / 3600.0;
        const double r2 = Deg(lon83) - kXmin + k.los.a / 3600.0;
        const double det = a11 * a22 - a12 * a21;
        const double u = (r1 * a22 - a12 * r2) / det;
        const double v = (a11 * r2 - a21 * r1) / det;
        EXPECT_TRUE(u < 0 || u > kRows - 1 || v < 0 || v > kColumns - 1) << "the answer lies outside";
        double lat = lat83;
        double lon = lon83;
        ASSERT_TRUE(datum->InverseShift(lat, lon));
        EXPECT_NEAR(Deg(lat), kYmin + kStep * u, 2e-9);
        EXPECT_NEAR(Deg(lon), kXmin + kStep * v, 2e-9);
    }
}

// A latitude shift that grows by one or three times the row spacing per row makes the iteration
// oscillate or diverge: after sixteen passes it fails and leaves the point unchanged.
TEST_F(NadconTest, InverseShiftThatDoesNotConvergeFails) {
    for (double perRow : {900.0, 2700.0}) {
        SCOPED_TRACE(perRow);
        WriteNadconPair(fixture_.DataDir(), "conus", PlaneGrid(0, perRow, 0), ConstantGrid(0.0f));
        auto datum = Make();
        const double lat83 = Rad(kYmin + 2.4 * kStep);
        const double lon83 = Rad(kXmin + 10 * kStep);
        double lat = lat83;
        double lon = lon83;
        EXPECT_FALSE(datum->InverseShift(lat, lon));
        EXPECT_EQ(lat, lat83);
        EXPECT_EQ(lon, lon83);
        const Xyz p = ToCartesian(kGrs1980, {lat83, lon83, 0.0});
        double x = p.x, y = p.y, z = p.z;
        EXPECT_FALSE(datum->Transform(x, y, z, LocalCartesianToGeodetic, u""));
    }
}

// The iteration can settle far outside the area, where the shift extrapolated from the nearest
// cell is larger than any node holds. A result is kept only when the shift it applies is no larger
// than the largest node magnitude of its file, with 1 % and 0.001" to spare; a NAD 83 point in the
// area then has its NAD 27 point at most that far outside. The node values here are planes, so
// the iteration's answer is the solution of a linear equation, worked out in each case.
TEST_F(NadconTest, InverseShiftKeepsOnlyShiftsTheGridHolds) {
    struct NodePlane {
        double a, b, c;  // arc-seconds = a + b × row + c × column
    };
    struct Case {
        const char* name;
        NodePlane las;
        NodePlane los;
        double row, column;    // of the NAD 83 point
        bool kept;
        double latDeg, lonDeg;  // the NAD 27 point, when kept
    };
    const double south = kYmin;
    const double west = kXmin;
    const std::vector<Case> cases = {
        // 35.5 = 35 + 0.25·u + (−14400 − 90·u)/3600: u = 20, 3.75° north of the area, a shift of
        // 16200" where the nodes hold at most 14850".
        {"settles far north", {-14400, -90, 0}, {0, 0, 0}, 2, 10, false, 0, 0},
        // −97.5 = −100 + 0.25·v − (−14400 + 90·v)/3600: v = −6.67, 1.7° west, 15000" > 14400".
        {"settles far west", {0, 0, 0}, {-14400, 0, 90}, 2, 10, false, 0, 0},
        // 35 = 35 + 0.25·u + (2000 − 200·u)/3600: u = −2.86, a shift of 2571" > 2000".
        {"beyond the margin to the south", {2000, -200, 0}, {0, 0, 0}, 0, 10, false, 0, 0},
        // Constant shifts: 2" south and 3" west of the south-west corner.
        {"just outside the south-west corner", {2, 0, 0}, {-3, 0, 0}, 0, 0, true, south - 2.0 / 3600, west - 3.0 / 3600},
        // 0 = 0.25·u + (2000 − 5·u)/3600: u = −2000/895, a shift of 2011" (0.6 % above 2000").
        {"extrapolated within the margin", {2000, -5, 0}, {0, 0, 0}, 0, 10, true, south + 0.25 * (-2000.0 / 895.0),
         west + 10 * kStep},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WriteNadconPair(fixture_.DataDir(), "conus", PlaneGrid(k.las.a, k.las.b, k.las.c),
                        PlaneGrid(k.los.a, k.los.b, k.los.c));
        auto datum = Make();
        ASSERT_EQ(datum->GetStatus(), DATUM_OK);
        const double lat83 = LatitudeAt(areas_[0], k.row);
        const double lon83 = LongitudeAt(areas_[0], k.column);
        double lat = lat83;
        double lon = lon83;
        ASSERT_EQ(datum->InverseShift(lat, lon), k.kept);
        if (k.kept) {
            EXPECT_NEAR(Deg(lat), k.latDeg, 2e-9);
            EXPECT_NEAR(Deg(lon), k.lonDeg, 2e-9);
        } else {
            EXPECT_EQ(lat, lat83);
            EXPECT_EQ(lon, lon83);
        }
        // The same point through the datum's direction 3, as a host calls it.
        const Xyz p = ToCartesian(kGrs1980, {lat83, lon83, 0.0});
        double x = p.x, y = p.y, z = p.z;
        EXPECT_EQ(datum->Transform(x, y, z, LocalCartesianToGeodetic, u""), k.kept);
    }
}

// ---- Areas and files ------------------------------------------------------------------------------

// The arc-second latitude shift at (latDeg, lonDeg), or NaN when the shift fails.
double LatitudeShiftAt(NadconDatum& datum, double latDeg, double lonDeg) {
    double lat = Rad(latDeg);
    double lon = Rad(lonDeg);
    if (!datum.ForwardShift(lat, lon)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return (lat - Rad(latDeg)) / Rad(1.0 / 3600.0);
}

TEST_F(NadconTest, PointsUseTheFirstAreaThatHoldsThem) {
    // Alaska (here a grid from 97° W, 35.5° N) overlaps the conterminous area.
    WriteNadconPair(fixture_.DataDir(), "conus", ConstantGrid(1.0f), ConstantGrid(1.0f));
    WriteNadconPair(fixture_.DataDir(), "alaska", ConstantGrid(2.0f, -97.0f, 35.5f),
                    ConstantGrid(2.0f, -97.0f, 35.5f));
    auto datum = Make();
    ASSERT_EQ(datum->AreaCount(), 2u);
    EXPECT_NEAR(LatitudeShiftAt(*datum, 35.75, -96.0), 1.0, 1e-6);  // in both: the first
    EXPECT_EQ(datum->SelectedArea(), 0u);
    EXPECT_NEAR(LatitudeShiftAt(*datum, 36.5, -92.0), 2.0, 1e-6);   // only in Alaska
    EXPECT_EQ(datum->SelectedArea(), 1u);
    EXPECT_NEAR(LatitudeShiftAt(*datum, 35.75, -96.0), 1.0, 1e-6);
}

TEST_F(NadconTest, FilesStayOpenWithinAnAreaAndAreOpenedAfreshAfterLeavingIt) {
    WriteCurvedConus();
    auto datum = Make();
    const double inside = LatitudeShiftAt(*datum, 35.6, -99.9);
    EXPECT_NEAR(inside, Bilinear(CurvedLas(), 35.6, -99.9), 1e-5);
    // The same area again reads the files it already has, even once they are gone from disk.
    std::filesystem::remove(GridPath("conus.las"));
    std::filesystem::remove(GridPath("conus.los"));
    EXPECT_NEAR(LatitudeShiftAt(*datum, 35.6, -99.9), inside, 1e-12);

    // A point in no area: both directions fail; direction 2 has replaced the height already.
    const Geodetic outside{Rad(10.0), Rad(10.0), 50.0};
    double a = outside.lat, b = outside.lon, c = outside.h;
    EXPECT_FALSE(datum->Transform(a, b, c, LocalGeodeticToCartesian, u""));
    Xyz q = ToCartesian(kClarke1866, outside);
    EXPECT_NEAR(c, HeightOf(kGrs1980, {q.x - 8.0, q.y + 160.0, q.z + 176.0}), 1e-4);
    EXPECT_EQ(datum->SelectedArea(), kNadconAreaCount);
    q = ToCartesian(kGrs1980, outside);
    a = q.x, b = q.y, c = q.z;
    EXPECT_FALSE(datum->Transform(a, b, c, LocalCartesianToGeodetic, u""));

    // Back in the area the files are opened again: the new ones are read.
    WriteNadconPair(fixture_.DataDir(), "conus", ConstantGrid(7.0f), ConstantGrid(7.0f));
    EXPECT_NEAR(LatitudeShiftAt(*datum, 35.6, -99.9), 7.0, 1e-6);
}

// The headers are read at load time; a file that has become shorter than its records by the time
// a point falls in its area is not read.
TEST_F(NadconTest, FileShortenedAfterLoadingIsNotRead) {
    for (const char* file : {"conus.las", "conus.los"}) {
        SCOPED_TRACE(file);
        WriteCurvedConus();
        auto datum = Make();
        ASSERT_EQ(datum->GetStatus(), DATUM_OK);
        auto bytes = NadconFileBytes(CurvedLas());
        bytes.resize(bytes.size() - 4);
        std::filesystem::remove(GridPath(file));
        std::ofstream(GridPath(file), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(std::isnan(LatitudeShiftAt(*datum, 36.2, -94.3)));
    }
}

// The files are checked again when a point first falls in their area: a file replaced after
// loading by one of the same size whose node values are no datum shift is not read, and every
// direction through the area fails; other areas are not affected.
TEST_F(NadconTest, FileReplacedAfterLoadingWithDamagedValuesIsNotRead) {
    struct Case {
        const char* file;
        float value;
    };
    const std::vector<Case> cases = {
        {"conus.las", std::numeric_limits<float>::quiet_NaN()},
        {"conus.los", 3e38f},
        {"conus.las", -36000.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.value);
        WriteCurvedConus();
        WriteNadconPair(fixture_.DataDir(), "alaska", ConstantGrid(2.0f, -170.0f, 55.0f),
                        ConstantGrid(2.0f, -170.0f, 55.0f));
        auto datum = Make();
        ASSERT_EQ(datum->GetStatus(), DATUM_OK);
        NadconGrid damaged = std::string(c.file) == "conus.las" ? CurvedLas() : CurvedLos();
        damaged.values[3 * kColumns + 11] = c.value;
        const auto bytes = NadconFileBytes(damaged);
        ASSERT_EQ(bytes.size(), std::filesystem::file_size(GridPath(c.file)));
        // Written beside the file and renamed over it, as a replacement is made.
        const auto next = GridPath(std::string(c.file) + ".new");
        std::ofstream(next, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::filesystem::rename(next, GridPath(c.file));

        EXPECT_TRUE(std::isnan(LatitudeShiftAt(*datum, 36.2, -94.3)));
        double lat = Rad(36.2);
        double lon = Rad(-94.3);
        EXPECT_FALSE(datum->InverseShift(lat, lon));
        EXPECT_EQ(lat, Rad(36.2));
        double a = Rad(36.2), b = Rad(-94.3), h = 10.0;
        EXPECT_FALSE(datum->Transform(a, b, h, LocalGeodeticToCartesian, u""));
        const Xyz q = ToCartesian(kGrs1980, {Rad(36.2), Rad(-94.3), 10.0});
        a = q.x, b = q.y, h = q.z;
        EXPECT_FALSE(datum->Transform(a, b, h, LocalCartesianToGeodetic, u""));
        EXPECT_NEAR(LatitudeShiftAt(*datum, 56.0, -169.0), 2.0, 1e-6);  // Alaska still reads
    }
}

// A grid of one row or one column loads (its counts are positive) but has no cell to interpolate
// in: a point on it fails instead of reading the missing neighbour.
TEST_F(NadconTest, GridWithoutACellIsNeverRead) {
    for (const auto& [columns, rows] : {std::pair{kColumns, 1}, std::pair{1, kRows}}) {
        SCOPED_TRACE(testing::Message() << columns << " x " << rows);
        const auto g = NadconGrid::Make(columns, rows, kXmin, kStep, kYmin, kStep, [](int, int) { return 1.0f; });
        // Without identification text: in a file of one column the first 64 bytes hold nodes too.
        WriteNadconPairBytes(fixture_.DataDir(), "conus", BuildNadconFile(g), BuildNadconFile(g));
        auto datum = Make();
        ASSERT_EQ(datum->GetStatus(), DATUM_OK) << datum->StatusText();
        double lat = areas_[0].South();
        double lon = areas_[0].West();
        EXPECT_FALSE(datum->ForwardShift(lat, lon));
        EXPECT_FALSE(datum->InverseShift(lat, lon));
    }
}

// ---- Transform -------------------------------------------------------------------------------------

TEST_F(NadconTest, HeightsUseTheShiftDatumChosenByTheExactName) {
    WriteCurvedConus();
    struct Case {
        std::u16string name;
        double tx, ty, tz;
    };
    const std::vector<Case> cases = {
        {u"NAD27", -8.0, 160.0, 176.0},
        {u"AK27", -5.0, 135.0, 172.0},   // Alaska heights for a point in the conterminous area
        {u"PRVI27", 11.0, 72.0, -101.0},
        {u"ak27", -8.0, 160.0, 176.0},   // the comparison is exact
        {u"NAD27 copy", -8.0, 160.0, 176.0},
    };
    const NadconGrid las = CurvedLas();
    const NadconGrid los = CurvedLos();
    const Geodetic nad27{Rad(35.6), Rad(-99.9), 100.0};
    for (const Case& k : cases) {
        SCOPED_TRACE(ToUtf8(k.name));
        auto datum = Make(k.name);
        ASSERT_EQ(datum->GetStatus(), DATUM_OK);

        // Direction 2: height through Clarke 1866 and the translation, latitude and longitude by
        // the grids, then global Cartesian coordinates.
        const Xyz q = ToCartesian(kClarke1866, nad27);
        const double h = HeightOf(kGrs1980, {q.x + k.tx, q.y + k.ty, q.z + k.tz});
        const Geodetic nad83{nad27.lat + Rad(Bilinear(las, 35.6, -99.9) / 3600.0),
                        nad27.lon - Rad(Bilinear(los, 35.6, -99.9) / 3600.0), h};
        const Xyz expected = ToCartesian(kGrs1980, nad83);
        double a = nad27.lat, b = nad27.lon, c = nad27.h;
        ASSERT_TRUE(datum->Transform(a, b, c, LocalGeodeticToCartesian, u""));
        EXPECT_NEAR(a, expected.x, 1e-4);
        EXPECT_NEAR(b, expected.y, 1e-4);
        EXPECT_NEAR(c, expected.z, 1e-4);

        // Direction 3 back: the height on Clarke 1866 of the shifted point, the grids undone.
        const Xyz p{a, b, c};
        ASSERT_TRUE(datum->Transform(a, b, c, LocalCartesianToGeodetic, u""));
        EXPECT_NEAR(c, HeightOf(kClarke1866, {p.x - k.tx, p.y - k.ty, p.z - k.tz}), 1e-4);
        EXPECT_NEAR(a, nad27.lat, Rad(2e-9));
        EXPECT_NEAR(b, nad27.lon, Rad(2e-9));
    }
}

// The direct geodetic path (the batch's, between global and local latitude, longitude, height)
// against the chain of directions it stands for, with GRS 1980 between global geodetic and
// Cartesian coordinates: the same points succeed, latitude and longitude within 1e-11°, heights
// within 1e-8 m (the chain's round trips leave some nm). Outside every area a point fails both ways.
TEST_F(NadconTest, DirectGeodeticPathIsTheChainWithoutItsRoundTrips) {
    WriteCurvedConus();
    auto datum = Make();
    ASSERT_EQ(datum->GetStatus(), DATUM_OK);
    ASSERT_EQ(datum->ShiftsGeodetic(true), LocalDatum::GeodeticShift::kHeightConverted);
    const Ellipsoid grs80(kGrs1980.a, kGrs1980.inverseFlattening, 0, Ellipsoid::kInverseFlattening);
    std::size_t succeeded = 0;
    for (const bool toLocal : {true, false}) {
        for (int i = -1; i <= 7; ++i) {
            for (int j = -1; j <= 25; j += 2) {
                // Off the grid's lines: a point on its very edge may leave it by the chain's round trip.
                const double lat0 = Rad(35.013 + 0.2 * i), lon0 = Rad(-99.983 + 0.25 * j), h0 = 50.0 + 100.0 * i - 7.0 * j;
                double a = lat0, b = lon0, c = h0;
                bool chain = false;
                if (toLocal) {
                    chain = grs80.GeodeticToCartesian(a, b, c) &&
                            datum->Transform(a, b, c, GlobalToLocalCartesian, u"") &&
                            datum->Transform(a, b, c, LocalCartesianToGeodetic, u"");
                } else {
                    chain = datum->Transform(a, b, c, LocalGeodeticToCartesian, u"") &&
                            datum->Transform(a, b, c, LocalToGlobalCartesian, u"") && grs80.CartesianToGeodetic(a, b, c);
                }
                double lat = lat0, lon = lon0, h = h0;
                const bool direct = datum->ShiftGeodetic(lat, lon, h, toLocal, u"");
                ASSERT_EQ(direct, chain) << toLocal << " " << i << " " << j;
                if (!direct) {
                    EXPECT_TRUE(lat == lat0 && lon == lon0 && h == h0);
                    continue;
                }
                ++succeeded;
                EXPECT_NEAR(lat, a, Rad(1e-11)) << toLocal << " " << i << " " << j;
                EXPECT_NEAR(lon, b, Rad(1e-11)) << toLocal << " " << i << " " << j;
                EXPECT_NEAR(h, c, 1e-8) << toLocal << " " << i << " " << j;
            }
        }
    }
    EXPECT_GT(succeeded, 100u);
}

TEST_F(NadconTest, CartesianDirectionsUnknownDirectionsAndNonFiniteInput) {
    WriteCurvedConus();
    auto datum = Make();
    for (TransformDirection d : {GlobalToLocalCartesian, LocalToGlobalCartesian}) {
        double x = -1000000.0, y = -5000000.0, z = 3700000.0;
        ASSERT_TRUE(datum->Transform(x, y, z, d, u""));
        EXPECT_EQ(x, -1000000.0);
        EXPECT_EQ(y, -5000000.0);
        EXPECT_EQ(z, 3700000.0);
    }
    for (int d : {4, -1}) {
        double a = Rad(35.6), b = Rad(-99.9), c = 0.0;
        EXPECT_FALSE(datum->Transform(a, b, c, static_cast<TransformDirection>(d), u""));
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> bad = {
        {nan, Rad(-99.9), 0.0}, {Rad(35.6), nan, 0.0}, {Rad(35.6), Rad(-99.9), nan},
        {inf, Rad(-99.9), 0.0}, {Rad(35.6), 1e300, 0.0}};
    for (const auto& v : bad) {
        double a = v[0], b = v[1], c = v[2];
        EXPECT_FALSE(datum->Transform(a, b, c, LocalGeodeticToCartesian, u""));
        a = v[0], b = v[1], c = v[2];
        EXPECT_FALSE(datum->Transform(a, b, c, LocalCartesianToGeodetic, u""));
    }
}

// Once an area's files are mapped, transformations in it allocate nothing.
TEST_F(NadconTest, TransformsInAnOpenAreaAllocateNothing) {
    WriteCurvedConus();
    auto datum = Make();
    double a = Rad(35.6), b = Rad(-99.9), c = 100.0;
    ASSERT_TRUE(datum->Transform(a, b, c, LocalGeodeticToCartesian, u""));
    test::AllocationCounter allocations;
    bool ok = true;
    for (int i = 0; i < 50; ++i) {
        double x = Rad(35.1 + 0.02 * i), y = Rad(-99.9 + 0.1 * i), z = 10.0 * i;
        ok = datum->Transform(x, y, z, LocalGeodeticToCartesian, u"") && ok;
        ok = datum->Transform(x, y, z, LocalCartesianToGeodetic, u"") && ok;
    }
    const long allocated = allocations.Stop();
    EXPECT_TRUE(ok);
    EXPECT_EQ(allocated, 0);
}

// ---- Through the plugin ------------------------------------------------------------------------------

// The catalogue's three datums, loaded as a host loads them, read the NADCON folder and carry
// their published height parameters.
TEST(NadconPlugin, CatalogueDatumsReadTheGridsAndTheirHeightParameters) {
    test::DataFolderFixture fixture;
    WriteNadconPair(fixture.DataDir(), "conus", CurvedLas(), CurvedLos());
    test::Plugin plugin;
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();

    struct Case {
        const char* name;
        double tx, ty, tz;
    };
    const NadconGrid las = CurvedLas();
    const NadconGrid los = CurvedLos();
    const Geodetic nad27{Rad(35.6), Rad(-99.9), 100.0};
    for (const Case& k : {Case{"nad27", -8.0, 160.0, 176.0}, Case{"Ak27", -5.0, 135.0, 172.0},
                          Case{"PRVI27", 11.0, 72.0, -101.0}}) {
        SCOPED_TRACE(k.name);
        std::int32_t status = 12345;
        EXPECT_EQ(plugin.IsValidDatum(k.name, nullptr, &status, nullptr), 1);
        EXPECT_EQ(status, datumshift_api::DATUM_OK);
        std::string path;
        EXPECT_EQ(plugin.GetDatumFile(k.name, path), 1);
        EXPECT_EQ(path, (fixture.DataDir() / "NADCONdata").string());

        const Xyz q = ToCartesian(kClarke1866, nad27);
        const double h = HeightOf(kGrs1980, {q.x + k.tx, q.y + k.ty, q.z + k.tz});
        const Xyz expected = ToCartesian(
            kGrs1980,
            {nad27.lat + Rad(Bilinear(las, 35.6, -99.9) / 3600.0), nad27.lon - Rad(Bilinear(los, 35.6, -99.9) / 3600.0), h});
        double a = nad27.lat, b = nad27.lon, c = nad27.h;
        std::int32_t reserved = 7;
        ASSERT_EQ(plugin.TransformDatum(k.name, datumshift_api::LocalGeodeticToCartesian, &a, &b, &c, nullptr, &reserved), 1);
        EXPECT_NEAR(a, expected.x, 1e-4);
        EXPECT_NEAR(b, expected.y, 1e-4);
        EXPECT_NEAR(c, expected.z, 1e-4);
    }
}

}  // namespace
}  // namespace datumshift
