// The grid tools' conversions: an NTv2 or NADCON grid converted to each family, loaded by that
// family's datum and compared with the source's own datum point by point; and what a conversion
// refuses or leaves on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "datums/dff_grid/grid_correction_datum.h"
#include "datums/dff_grid/nzgd49_datum.h"
#include "datums/dff_grid/pl_etrf2000_datum.h"
#include "datums/dff_grid/rdnap2018_datum.h"
#include "datums/nadcon/nadcon_datum.h"
#include "datums/ntv2/configurable_ntv2_datum.h"
#include "datums/ntv2/th_pd83_datum.h"
#include "geodesy/shared_frames.h"
#include "grid/grid_convert.h"
#include "os/mapped_file.h"
#include "os/strings.h"
#include "support/constant_gsb.h"
#include "support/gsb_writer.h"
#include "support/hand_geodesy.h"
#include "support/nadcon_writer.h"
#include "support/temp_dir.h"

namespace datumshift {
namespace {

using test::EllipsoidParams;

constexpr EllipsoidParams kWgs84{6378137.0, 298.257223563};
constexpr EllipsoidParams kGrs1980 = test::kGrs1980;
// The fixtures' global ellipsoid as the NTv2 header gives it (a, b): the PL_ETRF2000 container
// carries it as its own.
constexpr double kGlobalA = 6378137.0;
constexpr double kGlobalB = 6356752.314;
constexpr EllipsoidParams kFileGlobal{kGlobalA, kGlobalA / (kGlobalA - kGlobalB)};

constexpr double kTolerance = 1e-9;  // degrees

// 5 rows of 0.5° × 25 columns of 0.125° over 47°..49° N, 7°..10° E (a NADCON file needs 22
// columns at least). Smooth shifts of a few arc-seconds that curve
// (the row × column terms), so that interpolation inside a cell is no plane.
test::GsbFile NtGrid(bool sourceGlobal) {
    test::GsbFile file;
    if (sourceGlobal) {
        file.systemF = "ETRS89";
        file.systemT = "LOCAL";
    }
    file.majorF = file.majorT = kGlobalA;
    file.minorF = file.minorT = kGlobalB;
    file.subGrids.push_back(test::SubGridOver("FIXTURE", 47.0, 49.0, 7.0, 10.0, 1800.0, 450.0, [](int r, int c) {
        return std::pair<float, float>(static_cast<float>(2.5 + 0.05 * r + 0.008 * c + 0.001 * r * c),
                                       static_cast<float>(-4.0 + 0.04 * r - 0.005 * c - 0.0008 * r * c));
    }));
    return file;
}

// Points well inside the fixture grid, in degrees, where every family finds a whole cell.
const std::vector<std::pair<double, double>> kInside = {
    {47.31, 7.22}, {47.77, 8.05}, {48.21, 8.93}, {48.69, 9.71}, {48.02, 7.64}, {47.5, 9.25}};

// A datum and the ellipsoid of the Cartesian coordinates its directions 1 and 0 exchange with
// its geodetic side (directions 2 and 3).
struct Path {
    LocalDatum& datum;
    EllipsoidParams cartesian;
    std::u16string dataFile;

    // Local latitude/longitude (degrees) to global, through directions 2 and 1.
    bool ToGlobal(double& lat, double& lon) const {
        double a = test::Rad(lat), b = test::Rad(lon), c = 100.0;
        if (!datum.Transform(a, b, c, LocalGeodeticToCartesian, dataFile) ||
            !datum.Transform(a, b, c, LocalToGlobalCartesian, dataFile)) {
            return false;
        }
        const test::Llh out = test::ClosedFromXyz(cartesian, {a, b, c});
        lat = out.latDeg;
        lon = out.lonDeg;
        return true;
    }
    // Global latitude/longitude (degrees) to local, through directions 0 and 3.
    bool ToLocal(double& lat, double& lon) const {
        const test::Xyz g = test::ClosedToXyz(cartesian, {lat, lon, 100.0});
        double a = g.x, b = g.y, c = g.z;
        if (!datum.Transform(a, b, c, GlobalToLocalCartesian, dataFile) ||
            !datum.Transform(a, b, c, LocalCartesianToGeodetic, dataFile)) {
            return false;
        }
        lat = test::Deg(a);
        lon = test::Deg(b);
        return true;
    }
};

// Both ways at every point: the converted datum agrees with the reference to 1e-9°.
void ExpectSameShifts(const Path& reference, const Path& converted,
                      const std::vector<std::pair<double, double>>& points) {
    for (const auto& [lat, lon] : points) {
        SCOPED_TRACE(testing::Message() << lat << " N " << lon << " E");
        double rLat = lat, rLon = lon, cLat = lat, cLon = lon;
        ASSERT_TRUE(reference.ToGlobal(rLat, rLon));
        ASSERT_TRUE(converted.ToGlobal(cLat, cLon));
        // The grid moves the point by arc-seconds: a test that compared unshifted points would pass.
        EXPECT_GT(std::fabs(rLat - lat), 1e-4);
        EXPECT_NEAR(cLat, rLat, kTolerance);
        EXPECT_NEAR(cLon, rLon, kTolerance);
        rLat = lat, rLon = lon, cLat = lat, cLon = lon;
        ASSERT_TRUE(reference.ToLocal(rLat, rLon));
        ASSERT_TRUE(converted.ToLocal(cLat, cLon));
        EXPECT_NEAR(cLat, rLat, kTolerance);
        EXPECT_NEAR(cLon, rLon, kTolerance);
    }
}

class GridConvertTest : public ::testing::Test {
protected:
    std::filesystem::path Source(const test::GsbFile& file, const std::string& name = "source.gsb") {
        return scratch_.WriteFile(name, test::WriteGsb(file));
    }
    bool Convert(const std::filesystem::path& source, const std::filesystem::path& out, GridFamily family,
                 std::string& error, std::optional<std::string> subGrid = std::nullopt,
                 std::optional<GlobalSystem> global = std::nullopt) {
        ConvertRequest request;
        request.source = source.string();
        request.output = out.string();
        request.family = family;
        request.subGrid = std::move(subGrid);
        request.global = global;
        ConvertResult result;
        return ConvertGrid(request, result, error);
    }
    // An NTv2 datum on `path` whose local system is `localSystem`.
    std::unique_ptr<ConfigurableNtv2Datum> Ntv2(const std::filesystem::path& path, const char16_t* localSystem) {
        auto datum = std::make_unique<ConfigurableNtv2Datum>(u"GRID TOOL REFERENCE", false);
        EXPECT_TRUE(IsUsableStatus(datum->SetDataFile(WidenUtf8(path.string()))));
        EXPECT_TRUE(datum->SetSourceName(localSystem));
        return datum;
    }
    Path Ntv2Path(ConfigurableNtv2Datum& datum) const { return {datum, kGrs1980, datum.GetDataFile()}; }

    test::DataFolderFixture data_;
    test::TempDir scratch_;
    NadconAreaTable areas_;
    GeodeticDatum unshifted_{Grs1980Ellipsoid()};
    GeodeticDatum nzgd49Shift_ = MakeNzgd49ShiftDatum();
};

// The file each family's datum reads, the datum, and the ellipsoid of its Cartesian side.
struct Converted {
    std::unique_ptr<LocalDatum> datum;
    EllipsoidParams cartesian;
};

struct FamilyCase {
    GridFamily family;
    const char* file;  // below the data folder
    bool sourceGlobalToo;  // the family can also hold a grid whose source system is global
};

const FamilyCase kFamilies[] = {
    {GridFamily::kGridCorrection, "Germany MV RD_83.dff", true},
    {GridFamily::kPlEtrf2000, "PL_ETRF2000.dff", true},
    {GridFamily::kNzgd49, "nzgd2kgrid9911.dff", false},
    {GridFamily::kRdnap2018, "RDNAP2018.dff", false},
    {GridFamily::kContainerNtv2, "TH_PD83.dff", true},
    {GridFamily::kNtv2, "converted.gsb", true},
    {GridFamily::kNadcon, "NADCONdata/conus", false},
};

TEST_F(GridConvertTest, EachFamilyReproducesTheNtv2GridBothWays) {
    for (const FamilyCase& c : kFamilies) {
        for (const bool sourceGlobal : {false, true}) {
            SCOPED_TRACE(std::string(GridFamilyName(c.family)) + (sourceGlobal ? ", source global" : ", target global"));
            const auto source = Source(NtGrid(sourceGlobal));
            const auto out = data_.DataDir() / c.file;
            std::filesystem::create_directories(out.parent_path());
            std::string error;
            const bool converted = Convert(source, out, c.family, error);
            if (sourceGlobal && !c.sourceGlobalToo) {
                EXPECT_FALSE(converted);
                EXPECT_NE(error.find("--global target"), std::string::npos) << error;
                continue;
            }
            ASSERT_TRUE(converted) << error;

            const auto reference = Ntv2(source, sourceGlobal ? u"LOCAL" : u"DHDN90");
            Converted made;
            switch (c.family) {
                case GridFamily::kGridCorrection:
                    made = {std::make_unique<GridCorrectionDatum>(u"Germany MV RD_83"), kWgs84};
                    break;
                case GridFamily::kPlEtrf2000:
                    made = {std::make_unique<PlEtrf2000Datum>(u"PL_ETRF2000"), kFileGlobal};
                    break;
                case GridFamily::kNzgd49:
                    made = {std::make_unique<Nzgd49Datum>(u"NZGD49", nzgd49Shift_), kWgs84};
                    break;
                case GridFamily::kRdnap2018:
                    made = {std::make_unique<Rdnap2018Datum>(u"RDNAP2018"), kGrs1980};
                    break;
                case GridFamily::kContainerNtv2:
                    made = {std::make_unique<ThPd83Datum>(u"TH_PD83"), kGrs1980};
                    break;
                case GridFamily::kNtv2:
                case GridFamily::kGeoTiff:  // converted and checked against PROJ in geotiff_grid_test
                    made = {Ntv2(out, sourceGlobal ? u"LOCAL" : u"DHDN90"), kGrs1980};
                    break;
                case GridFamily::kNadcon:
                    made = {std::make_unique<NadconDatum>(u"NAD27", areas_, unshifted_, unshifted_, unshifted_),
                            kGrs1980};
                    break;
            }
            ASSERT_EQ(made.datum->GetStatus(), DATUM_OK) << made.datum->StatusText();
            ExpectSameShifts(Ntv2Path(*reference), {*made.datum, made.cartesian, made.datum->GetDataFile()}, kInside);
        }
    }
}

// With zero parameters a grid-correction container carries heights from the local ellipsoid to
// GRS 1980 unshifted, which moves them by the ellipsoids' separation; the conversion says by how
// much at the grid's centre, and says nothing when the parameters are given or the ellipsoids agree.
TEST_F(GridConvertTest, ZeroParametersBetweenOtherEllipsoidsWarnWithTheHeightChangeAtTheCentre) {
    constexpr double kBesselA = 6377397.155;
    constexpr double kBesselB = 6356078.963;
    test::GsbFile bessel = NtGrid(false);
    bessel.majorF = kBesselA;
    bessel.minorF = kBesselB;
    // At the centre (48° N, 8.5° E), height 0 on Bessel 1841 put on GRS 1980 by hand.
    const test::EllipsoidParams besselParams{kBesselA, kBesselA / (kBesselA - kBesselB)};
    const double h = test::HandToGeodetic(test::kGrs1980, test::HandToCartesian(besselParams, {test::Rad(48.0), test::Rad(8.5), 0.0})).h;
    ASSERT_GT(std::fabs(h), 100.0);
    char expected[32];
    std::snprintf(expected, sizeof expected, "becomes %+.3f m on GRS 1980", h);

    struct Case {
        const char* what;
        test::GsbFile file;
        std::array<double, 7> parameters;
        bool warns;
    };
    const Case cases[] = {
        {"Bessel, zero parameters", bessel, {}, true},
        {"Bessel, published parameters", bessel, {598.1, 73.7, 418.2, 0.202, 0.045, -2.455, 6.7e-6}, false},
        {"the same ellipsoid on both sides, zero parameters", NtGrid(false), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConvertRequest request;
        request.source = Source(c.file).string();
        request.output = (data_.DataDir() / "Germany MV RD_83.dff").string();
        request.family = GridFamily::kGridCorrection;
        request.parameters = c.parameters;
        ConvertResult result;
        std::string error;
        ASSERT_TRUE(ConvertGrid(request, result, error)) << error;
        ASSERT_EQ(result.warnings.size(), c.warns ? 1u : 0u);
        if (c.warns) {
            EXPECT_NE(result.warnings[0].find(expected), std::string::npos) << result.warnings[0] << " / " << expected;
            EXPECT_NE(result.warnings[0].find("centre (48 N, 8.5 E)"), std::string::npos) << result.warnings[0];
        }
    }
}

// The rdnap2018 family rounds its steps to five decimals before it finds a cell: with 10′ steps
// (1/6°) it reads points a little west of where they lie, more so towards the east edge. The
// conversion warns with a bound of the difference, which the converted datum does exceed 1e-9°
// by and stays within; 0.125° steps (kept by the rounding) give no warning.
TEST_F(GridConvertTest, Rdnap2018WarnsWhereItsRoundedStepsMoveTheShifts) {
    test::GsbFile tenMinutes = NtGrid(false);
    tenMinutes.subGrids = {test::SubGridOver("FIXTURE", 47.0, 49.0, 7.0, 10.0, 1800.0, 600.0, [](int r, int c) {
        return std::pair<float, float>(static_cast<float>(2.5 + 0.05 * r + 0.03 * c + 0.001 * r * c),
                                       static_cast<float>(-4.0 + 0.04 * r - 0.05 * c - 0.0008 * r * c));
    })};
    const auto out = data_.DataDir() / "RDNAP2018.dff";
    for (const bool rounded : {true, false}) {
        SCOPED_TRACE(rounded ? "10' steps" : "0.125 degree steps");
        const auto source = Source(rounded ? tenMinutes : NtGrid(false));
        ConvertRequest request;
        request.source = source.string();
        request.output = out.string();
        request.family = GridFamily::kRdnap2018;
        ConvertResult result;
        std::string error;
        ASSERT_TRUE(ConvertGrid(request, result, error)) << error;
        if (!rounded) {
            EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
            continue;
        }
        ASSERT_EQ(result.warnings.size(), 1u);
        const std::string& w = result.warnings[0];
        EXPECT_NE(w.find("rounds LonStep 0.166666667 to 0.16667"), std::string::npos) << w;
        const std::string marker = "up to about ";
        const std::size_t at = w.rfind(marker);
        ASSERT_NE(at, std::string::npos) << w;
        const double bound = std::stod(w.substr(at + marker.size()));

        const auto reference = Ntv2(source, u"DHDN90");
        Rdnap2018Datum datum(u"RDNAP2018");
        ASSERT_EQ(datum.GetStatus(), DATUM_OK);
        const Path ref = Ntv2Path(*reference);
        const Path conv{datum, kGrs1980, datum.GetDataFile()};
        double largest = 0.0;
        for (double lat = 47.05; lat < 49.0; lat += 0.2) {
            for (double lon = 7.03; lon < 10.0; lon += 0.07) {
                double rLat = lat, rLon = lon, cLat = lat, cLon = lon;
                ASSERT_TRUE(ref.ToGlobal(rLat, rLon));
                ASSERT_TRUE(conv.ToGlobal(cLat, cLon));
                largest = std::max({largest, std::fabs(cLat - rLat), std::fabs(cLon - rLon)});
            }
        }
        EXPECT_GT(largest, 1e-9);
        EXPECT_LE(largest, bound);
    }
}

// The output replaces the file by a rename, never by writing into it: a host that has the old
// file mapped keeps reading the old bytes (a file truncated under a mapping would raise SIGBUS).
TEST_F(GridConvertTest, OutputReplacesAMappedFileWithoutTouchingIt) {
    const auto source = Source(test::ConstantShiftGsb(1.0f));
    const auto out = data_.DataDir() / "replaced.gsb";
    const std::vector<unsigned char> old = test::WriteGsb(test::ConstantShiftGsb(2.0f));
    data_.Dir().WriteFile("datums/replaced.gsb", old);
    struct stat before {};
    ASSERT_EQ(::stat(out.c_str(), &before), 0);
    const MappedFile mapped(WidenUtf8(out.string()));
    ASSERT_TRUE(mapped.IsOpen());

    std::string error;
    ASSERT_TRUE(Convert(source, out, GridFamily::kNtv2, error)) << error;
    struct stat after {};
    ASSERT_EQ(::stat(out.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    ASSERT_EQ(mapped.Length(), old.size());
    EXPECT_TRUE(std::equal(old.begin(), old.end(), mapped.Data()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data_.DataDir()), {}), 1);
}

TEST_F(GridConvertTest, NadconPairBecomesAnNtv2GridWithTheSameShifts) {
    // 24 × 6 nodes of 0.25° from 100° W, 35° N, curved shifts.
    const auto las = test::NadconGrid::Make(24, 6, -100.0f, 0.25f, 35.0f, 0.25f, [](int r, int c) {
        return static_cast<float>(0.4 + 0.05 * r - 0.01 * c + 0.002 * r * c);
    });
    const auto los = test::NadconGrid::Make(24, 6, -100.0f, 0.25f, 35.0f, 0.25f, [](int r, int c) {
        return static_cast<float>(1.5 - 0.03 * r + 0.02 * c - 0.001 * r * c);
    });
    test::WriteNadconPair(data_.DataDir(), "conus", las, los);
    const auto out = scratch_.Path() / "conus.gsb";
    std::string error;
    ASSERT_TRUE(Convert(data_.DataDir() / "NADCONdata" / "conus.los", out, GridFamily::kNtv2, error)) << error;

    NadconDatum nadcon(u"NAD27", areas_, unshifted_, unshifted_, unshifted_);
    ASSERT_EQ(nadcon.GetStatus(), DATUM_OK);
    const auto ntv2 = Ntv2(out, u"NAD27");
    ExpectSameShifts({nadcon, kGrs1980, {}}, Ntv2Path(*ntv2),
                     {{35.1, -99.9}, {35.6, -97.3}, {36.1, -94.8}, {36.2, -96.05}});
}

TEST_F(GridConvertTest, PublishedNzGridBecomesTheNzgd49Container) {
    const std::filesystem::path grid = std::filesystem::path(DATUMSHIFT_PROJ_DATA_DIR) / "nzgd2kgrid0005.gsb";
    if (!std::filesystem::exists(grid)) {
        GTEST_SKIP() << grid << " is not installed (Debian: proj-data)";
    }
    std::string error;
    // NZGD49 to NZGD2000 names no ETRS89: the conversion is told which side is global, or refuses.
    const auto out = data_.DataDir() / "nzgd2kgrid9911.dff";
    for (const GridFamily family : {GridFamily::kNzgd49, GridFamily::kGridCorrection, GridFamily::kContainerNtv2}) {
        EXPECT_FALSE(Convert(grid, out, family, error));
        EXPECT_NE(error.find("names neither ETRS89"), std::string::npos) << error;
        EXPECT_NE(error.find("--global source (NZGD49) or --global target (NZGD2000)"), std::string::npos) << error;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    ASSERT_TRUE(Convert(grid, out, GridFamily::kNzgd49, error, std::nullopt, GlobalSystem::kTarget)) << error;
    Nzgd49Datum nzgd49(u"NZGD49", nzgd49Shift_);
    ASSERT_EQ(nzgd49.GetStatus(), DATUM_OK) << nzgd49.StatusText();
    // NZGD49 is the grid's source system; NZGD2000 (its target) is the global frame.
    const auto reference = Ntv2(grid, u"NZGD49");
    // Auckland, Wellington, Christchurch, Dunedin, Invercargill, Gisborne.
    ExpectSameShifts(Ntv2Path(*reference), {nzgd49, kWgs84, nzgd49.GetDataFile()},
                     {{-36.85, 174.76}, {-41.29, 174.78}, {-43.53, 172.63}, {-45.87, 170.5}, {-46.41, 168.35},
                      {-38.66, 178.02}});
}

TEST_F(GridConvertTest, TakesTheNamedSubGridAndRefusesToGuess) {
    test::GsbFile file = NtGrid(false);
    test::GsbSubGrid child = test::SubGridOver("CHILD", 47.5, 48.5, 8.0, 9.0, 900.0, 900.0, [](int r, int c) {
        return std::pair<float, float>(3.0f + 0.02f * r, -3.5f + 0.01f * c);
    });
    child.parent = "FIXTURE";
    file.subGrids.push_back(child);
    const auto source = Source(file);
    const auto out = data_.DataDir() / "TH_PD83.dff";

    std::string error;
    EXPECT_FALSE(Convert(source, out, GridFamily::kContainerNtv2, error));
    EXPECT_NE(error.find("FIXTURE, CHILD"), std::string::npos) << error;
    EXPECT_FALSE(Convert(source, out, GridFamily::kContainerNtv2, error, "NOSUCH"));
    EXPECT_NE(error.find("no sub-grid \"NOSUCH\""), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(out));

    ASSERT_TRUE(Convert(source, out, GridFamily::kContainerNtv2, error, "CHILD")) << error;
    ThPd83Datum datum(u"TH_PD83");
    ASSERT_EQ(datum.GetStatus(), DATUM_OK) << datum.StatusText();
    // Inside the child the reference uses the child too.
    const auto reference = Ntv2(source, u"DHDN90");
    ExpectSameShifts(Ntv2Path(*reference), {datum, kGrs1980, {}}, {{47.6, 8.1}, {48.3, 8.85}, {47.95, 8.5}});
}

TEST_F(GridConvertTest, WritesWithTheUmaskModeAndLeavesNothingOnFailure) {
    const auto source = Source(NtGrid(false));
    const mode_t old = ::umask(027);
    std::string error;
    const auto out = scratch_.Path() / "out" / "grid.dff";
    std::filesystem::create_directories(out.parent_path());
    const bool ok = Convert(source, out, GridFamily::kGridCorrection, error);
    const bool pair = Convert(source, scratch_.Path() / "out" / "area.las", GridFamily::kNadcon, error);
    ::umask(old);
    ASSERT_TRUE(ok) << error;
    ASSERT_TRUE(pair) << error;
    for (const char* name : {"grid.dff", "area.las", "area.los"}) {
        struct stat st {};
        ASSERT_EQ(::stat((scratch_.Path() / "out" / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
    }

    // A grid the family cannot hold, and a source that is not a grid: nothing new appears.
    const auto bad = data_.DataDir() / "nzgd2kgrid9911.dff";
    EXPECT_FALSE(Convert(Source(NtGrid(true), "global-source.gsb"), bad, GridFamily::kNzgd49, error));
    EXPECT_FALSE(Convert(scratch_.WriteText("not-a-grid.gsb", "hello"), bad, GridFamily::kNzgd49, error));
    EXPECT_NE(error.find("not-a-grid.gsb"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(bad));
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.Path() / "out")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 3u) << "no staging file is left behind";
}

// A NADCON pair is put in place whole or not at all. When the .los cannot take its place (a
// folder of that name here) after the .las has, the old .las is put back byte for byte, or the new
// one removed when there was none; no staging or kept file is left. Without the obstacle both
// files are replaced.
TEST_F(GridConvertTest, NadconPairIsReplacedWholeOrNotAtAll) {
    const auto source = Source(NtGrid(false));
    const auto reference = scratch_.Path() / "reference";
    std::filesystem::create_directories(reference);
    std::string error;
    ASSERT_TRUE(Convert(source, reference / "area.las", GridFamily::kNadcon, error)) << error;
    const auto dir = scratch_.Path() / "pair";
    const auto las = dir / "area.las";
    const auto los = dir / "area.los";
    const std::vector<unsigned char> oldLas = {'o', 'l', 'd', ' ', 'l', 'a', 's'};
    const std::vector<unsigned char> oldLos = {'o', 'l', 'd', ' ', 'l', 'o', 's'};
    const auto bytes = [](const std::filesystem::path& path) {
        const MappedFile file(WidenUtf8(path.string()));
        return file.IsOpen() ? std::vector<unsigned char>(file.Data(), file.Data() + file.Length())
                             : std::vector<unsigned char>{};
    };
    const auto names = [&dir] {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            out.push_back(entry.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const bool lasThere : {true, false}) {
        SCOPED_TRACE(lasThere ? "an old .las" : "no .las");
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(los / "inside");
        if (lasThere) {
            scratch_.WriteFile("pair/area.las", oldLas);
        }
        EXPECT_FALSE(Convert(source, las, GridFamily::kNadcon, error));
        EXPECT_NE(error.find("area.los"), std::string::npos) << error;
        if (lasThere) {
            EXPECT_EQ(bytes(las), oldLas);
            EXPECT_EQ(names(), (std::vector<std::string>{"area.las", "area.los"}));
        } else {
            EXPECT_EQ(names(), std::vector<std::string>{"area.los"});
        }
        EXPECT_TRUE(std::filesystem::is_directory(los));
    }

    std::filesystem::remove_all(los);
    scratch_.WriteFile("pair/area.los", oldLos);
    ASSERT_TRUE(Convert(source, las, GridFamily::kNadcon, error)) << error;
    EXPECT_EQ(bytes(las), bytes(reference / "area.las"));
    EXPECT_EQ(bytes(los), bytes(reference / "area.los"));
    EXPECT_NE(bytes(los), oldLos);
    EXPECT_EQ(names(), (std::vector<std::string>{"area.las", "area.los"}));
}

TEST_F(GridConvertTest, NadconRefusesAGridItsHeaderCannotPlace) {
    struct Case {
        double lonInc;  // arc-seconds
        float slope;    // longitude shift added per column (arc-seconds)
        const char* why;
    };
    // 1/120° steps, which single precision moves by some 1e-8° at the last node: on a grid whose
    // shift changes by 100" a node that changes the result by more than 1e-9°. 0.5° steps: 7
    // columns, too few for the header to fit the first record.
    for (const Case& c : {Case{30.0, 100.0f, "change the shift by up to"}, Case{1800.0, 0.0f, "7 columns"}}) {
        test::GsbFile file = NtGrid(false);
        file.subGrids[0].longInc = c.lonInc;
        file.subGrids[0].shift = [&c](int, int column) {
            return std::pair<float, float>(1.0f, c.slope * static_cast<float>(column));
        };
        const auto source = Source(file);
        std::string error;
        EXPECT_FALSE(Convert(source, scratch_.Path() / "fine", GridFamily::kNadcon, error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_FALSE(std::filesystem::exists(scratch_.Path() / "fine.las"));
    }
}

// proj-data's French grid names NTF and RGF93, neither ETRS89: refused for every family that
// needs to know the global side until --global says it, and copied as NTv2 without it.
TEST_F(GridConvertTest, AGridNamingNoGlobalFrameNeedsGlobalSaid) {
    const std::filesystem::path grid = std::filesystem::path(DATUMSHIFT_PROJ_DATA_DIR) / "ntf_r93.gsb";
    if (!std::filesystem::exists(grid)) {
        GTEST_SKIP() << grid << " is not installed (Debian: proj-data)";
    }
    const auto out = scratch_.Path() / "out";
    std::string error;
    for (const GridFamily family : {GridFamily::kGridCorrection, GridFamily::kPlEtrf2000, GridFamily::kContainerNtv2,
                                    GridFamily::kNadcon}) {
        SCOPED_TRACE(GridFamilyName(family));
        EXPECT_FALSE(Convert(grid, out, family, error));
        EXPECT_NE(error.find("leads from \"NTF\" to \"RGF93\" and names neither ETRS89"), std::string::npos) << error;
        EXPECT_NE(error.find("--global source (NTF) or --global target (RGF93)"), std::string::npos) << error;
        EXPECT_TRUE(std::filesystem::is_empty(scratch_.Path()));
    }
    EXPECT_TRUE(Convert(grid, out, GridFamily::kContainerNtv2, error, std::nullopt, GlobalSystem::kSource)) << error;
    EXPECT_TRUE(Convert(grid, scratch_.Path() / "copy.gsb", GridFamily::kNtv2, error)) << error;
}

// proj-data's BETA2007 (0.1° by 1/6°, which no float holds) in a NADCON pair: its nodes move by
// 2.8e-7° (3 cm), which changes no shift by 1e-9° on a grid this smooth; the conversion says so
// and the NADCON datum reproduces the NTv2 grid to 1e-9°.
TEST_F(GridConvertTest, NadconTakesAGridItsHeaderPlacesWithinTheTolerance) {
    const std::filesystem::path grid = std::filesystem::path(DATUMSHIFT_PROJ_DATA_DIR) / "BETA2007.gsb";
    if (!std::filesystem::exists(grid)) {
        GTEST_SKIP() << grid << " is not installed (Debian: proj-data)";
    }
    std::filesystem::create_directories(data_.DataDir() / "NADCONdata");
    ConvertRequest request;
    request.source = grid.string();
    request.output = (data_.DataDir() / "NADCONdata" / "conus").string();
    request.family = GridFamily::kNadcon;
    ConvertResult result;
    std::string error;
    ASSERT_TRUE(ConvertGrid(request, result, error)) << error;
    ASSERT_EQ(result.notes.size(), 1u);
    EXPECT_NE(result.notes[0].find("move nodes by up to 2.83e-07°"), std::string::npos) << result.notes[0];
    NadconDatum nadcon(u"NAD27", areas_, unshifted_, unshifted_, unshifted_);
    ASSERT_EQ(nadcon.GetStatus(), DATUM_OK) << nadcon.StatusText();
    const auto reference = Ntv2(grid, u"DHDN90");
    ExpectSameShifts(Ntv2Path(*reference), {nadcon, kGrs1980, {}},
                     {{47.05, 5.55}, {50.73, 7.1}, {52.52, 13.4}, {48.14, 11.58}, {55.25, 15.6}, {53.55, 9.99}});
}

}  // namespace
}  // namespace datumshift
