// The geodetic/Cartesian conversions against an extended-precision reference written here, on every
// ellipsoid the library uses, world-wide: both poles, the equator, both sides of the antimeridian
// and heights from 1 km below to 100 km above the surface; and against GeographicLib.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include <GeographicLib/Geocentric.hpp>
#include <gtest/gtest.h>

#include "geodesy/ellipsoid.h"
#include "geodesy/vector/kernels.h"

namespace datumshift {
namespace {

// x86 80-bit long double: 64-bit significand, eleven bits more than double, so that the
// reference's own rounding (about 3e-13 m at the Earth's radius) does not count.
using Real = long double;
static_assert(std::numeric_limits<Real>::digits >= 64, "the reference needs extended precision");

constexpr Real kPi = std::numbers::pi_v<Real>;

// Accuracy asked of each conversion, in metres (the latitude and longitude differences as
// distances on the ground, combined with the height difference). GeographicLib's own error is
// about 3e-9 m.
constexpr double kTolerance = 5e-9;
// Round trips: the RMS closure over the table and every single one. Even correctly rounded
// conversions close only to 0.81 nm (geodetic) and 0.93 nm (Cartesian) at worst, since X, Y, Z are
// 0.93 nm apart at the Earth's radius; with one double sincos per angle every conversion adds
// rounding of its own (up to 3 nm), so single round trips are held to the conversions' bound and
// the 1 nm is asked of the RMS. GeographicLib, which answers for prolate ellipsoids, converts
// through degrees and closes to 1.5 nm RMS.
constexpr double kRoundTripRms = 1e-9;
constexpr double kGeneralMethodRoundTripRms = 2e-9;
constexpr double kRoundTripMax = kTolerance;

struct XyzL {
    Real x, y, z;
};
struct LlhL {
    Real lat, lon, h;  // radians, metres
};

// An ellipsoid as published: a with 1/f, or a with e² (S-JTSK). The reference derives e² here in
// extended precision; the library's ellipsoid is set up from the same published values.
struct Case {
    const char* name;
    double a;
    double inverseFlattening;  // 0: e² given instead
    double e2;

    Real E2() const {
        if (inverseFlattening == 0.0) {
            return e2;
        }
        const Real f = 1.0L / inverseFlattening;
        return f * (2.0L - f);
    }
    Ellipsoid Make() const {
        if (inverseFlattening == 0.0) {
            Ellipsoid e(a, 299.1528128);
            e.SetE2(e2);
            return e;
        }
        return Ellipsoid(a, inverseFlattening);
    }
    double F() const {
        return inverseFlattening == 0.0 ? 1.0 - std::sqrt(1.0 - e2) : 1.0 / inverseFlattening;
    }
};

// Geodetic to Cartesian, the exact formulae in extended precision.
XyzL ReferenceToCartesian(const Case& e, const LlhL& g) {
    const Real e2 = e.E2();
    const Real s = std::sin(g.lat);
    const Real n = e.a / std::sqrt(1.0L - e2 * s * s);
    return {(n + g.h) * std::cos(g.lat) * std::cos(g.lon),
            (n + g.h) * std::cos(g.lat) * std::sin(g.lon), (n * (1.0L - e2) + g.h) * s};
}

// Cartesian to geodetic: the exact relation tan φ = (z + e² N(φ) sin φ) / p, iterated to
// convergence (each pass shrinks the error by about |e²| N / (N + h), below 0.07 for points
// farther than a tenth of a from the centre), then the height from whichever of p / cos φ − N and
// z / sin φ − N (1 − e²) is better conditioned.
LlhL ReferenceToGeodetic(const Case& e, const XyzL& c) {
    const Real e2 = e.E2();
    const Real p = std::sqrt(c.x * c.x + c.y * c.y);
    Real lat = std::atan2(c.z, p * (1.0L - e2));
    for (int i = 0; i < 200; ++i) {
        const Real s = std::sin(lat);
        const Real next = std::atan2(c.z + e2 * e.a / std::sqrt(1.0L - e2 * s * s) * s, p);
        const bool settled = std::fabs(next - lat) <= 4 * std::numeric_limits<Real>::epsilon();
        lat = next;
        if (settled) {
            break;
        }
    }
    const Real s = std::sin(lat);
    const Real cosLat = std::cos(lat);
    const Real n = e.a / std::sqrt(1.0L - e2 * s * s);
    const Real h = std::fabs(cosLat) > std::fabs(s) ? p / cosLat - n : c.z / s - n * (1.0L - e2);
    return {lat, std::atan2(c.y, c.x), h};
}

// The distance between two geodetic positions near `at`: the latitude difference times the
// meridian radius of curvature M + h, the longitude difference (taken across the antimeridian
// where shorter) times the parallel's radius (N + h) cos φ, and the height difference.
Real GeodeticDistance(const Case& e, const LlhL& at, Real lat, Real lon, Real h) {
    const Real e2 = e.E2();
    const Real s = std::sin(at.lat);
    const Real w = std::sqrt(1.0L - e2 * s * s);
    const Real n = e.a / w;
    const Real m = e.a * (1.0L - e2) / (w * w * w);
    const Real dLon = std::remainder(lon - at.lon, 2.0L * kPi);
    const Real north = (lat - at.lat) * (m + at.h);
    const Real east = dLon * (n + at.h) * std::cos(at.lat);
    const Real up = h - at.h;
    return std::sqrt(north * north + east * east + up * up);
}

Real Distance(const XyzL& p, Real x, Real y, Real z) {
    return std::sqrt((x - p.x) * (x - p.x) + (y - p.y) * (y - p.y) + (z - p.z) * (z - p.z));
}

Real Rad(double degrees) {
    return degrees * kPi / 180.0L;
}

// The table: latitudes from pole to pole (the poles themselves, points a hair away from them and
// from the equator), longitudes round the world (both sides of the antimeridian and of the prime
// meridian), heights from −1 km to 100 km. Angles are the doubles nearest the radian values.
struct Point {
    double lat, lon, h;
};
std::vector<Point> Table() {
    const double lats[] = {-90.0,  -89.99999, -89.9, -75.0, -60.0,    -45.0, -33.865,
                           -15.5,  -1e-7,     0.0,   1e-9,  10.0,     30.0,  45.0,
                           52.156, 60.0,      75.0,  89.99, 89.99999, 90.0};
    const double lons[] = {-180.0, -179.99999, -135.0, -90.0, -45.0,   -1e-6,     0.0,  5.3876,
                           15.0,   45.0,       90.0,   135.0, 151.209, 179.99999, 180.0};
    const double hs[] = {-1000.0, -100.0, 0.0,     0.001,   43.0,
                         1500.0,  8848.0, 10000.0, 35000.0, 100000.0};
    std::vector<Point> table;
    for (double lat : lats) {
        for (double lon : lons) {
            for (double h : hs) {
                table.push_back({static_cast<double>(Rad(lat)), static_cast<double>(Rad(lon)), h});
            }
        }
    }
    return table;
}

XyzL Rounded(const XyzL& c) {
    return {static_cast<double>(c.x), static_cast<double>(c.y), static_cast<double>(c.z)};
}

// Every ellipsoid the catalogue and the datum families set up; one at the flattening limit of the
// closed reverse form, and a prolate one, which it leaves to GeographicLib.
const Case kCases[] = {
    {"Grs1980", 6378137.0, 298.257222101, 0.0},
    {"Wgs84", 6378137.0, 298.257223563, 0.0},
    {"International1924", 6378388.0, 297.0, 0.0},
    {"Bessel1841", 6377397.155, 299.1528128, 0.0},
    {"SjtskBesselWithPublishedE2", 6377397.155, 0.0, 0.00667437223062},
    {"Krassowsky1940", 6378245.0, 298.3, 0.0},
    {"Clarke1866", 6378206.4, 294.9786982, 0.0},
    {"Clarke1880Ign", 6378249.2, 293.4660212936, 0.0},
    {"EverestBorneo", 6377298.556, 300.8017, 0.0},
    {"EverestPeninsular", 6377304.063, 300.8017, 0.0},
    {"Flattening1in250", 6378137.0, 250.0, 0.0},
    {"Prolate", 6378137.0, -300.0, 0.0},
};

const Case& Named(std::string_view name) {
    return *std::find_if(std::begin(kCases), std::end(kCases),
                         [name](const Case& c) { return name == c.name; });
}

class ConversionAccuracy : public ::testing::TestWithParam<Case> {
protected:
    const Case& C() const { return GetParam(); }
    const std::vector<Point> table_ = Table();
};

TEST_P(ConversionAccuracy, GeodeticToCartesianMatchesTheExtendedPrecisionFormula) {
    const Ellipsoid e = C().Make();
    for (const Point& p : table_) {
        const XyzL want = ReferenceToCartesian(C(), {p.lat, p.lon, p.h});
        double x = p.lat, y = p.lon, z = p.h;
        ASSERT_TRUE(e.GeodeticToCartesian(x, y, z));
        EXPECT_LE(Distance(want, x, y, z), kTolerance)
            << "at " << p.lat << ", " << p.lon << ", " << p.h;
    }
}

TEST_P(ConversionAccuracy, CartesianToGeodeticMatchesTheIteratedExactRelation) {
    const Ellipsoid e = C().Make();
    for (const Point& p : table_) {
        const XyzL in = Rounded(ReferenceToCartesian(C(), {p.lat, p.lon, p.h}));
        const LlhL want = ReferenceToGeodetic(C(), in);
        double lat = static_cast<double>(in.x), lon = static_cast<double>(in.y),
               h = static_cast<double>(in.z);
        ASSERT_TRUE(e.CartesianToGeodetic(lat, lon, h));
        EXPECT_LE(std::fabs(lat), std::numbers::pi / 2);
        EXPECT_LE(std::fabs(lon), std::numbers::pi);
        EXPECT_LE(GeodeticDistance(C(), want, lat, lon, h), kTolerance)
            << "at " << p.lat << ", " << p.lon << ", " << p.h;
    }
}

TEST_P(ConversionAccuracy, RoundTripsClose) {
    const Ellipsoid e = C().Make();
    Real sumGeodetic = 0, sumCartesian = 0;
    for (const Point& p : table_) {
        // Geodetic -> Cartesian -> geodetic.
        double a = p.lat, b = p.lon, c = p.h;
        ASSERT_TRUE(e.GeodeticToCartesian(a, b, c));
        ASSERT_TRUE(e.CartesianToGeodetic(a, b, c));
        const Real dg = GeodeticDistance(C(), {p.lat, p.lon, p.h}, a, b, c);
        EXPECT_LE(dg, kRoundTripMax) << "at " << p.lat << ", " << p.lon << ", " << p.h;
        sumGeodetic += dg * dg;
        // Cartesian -> geodetic -> Cartesian.
        const XyzL in = Rounded(ReferenceToCartesian(C(), {p.lat, p.lon, p.h}));
        double x = static_cast<double>(in.x), y = static_cast<double>(in.y),
               z = static_cast<double>(in.z);
        ASSERT_TRUE(e.CartesianToGeodetic(x, y, z));
        ASSERT_TRUE(e.GeodeticToCartesian(x, y, z));
        const Real dc = Distance(in, x, y, z);
        EXPECT_LE(dc, kRoundTripMax) << "at " << p.lat << ", " << p.lon << ", " << p.h;
        sumCartesian += dc * dc;
    }
    const Real n = static_cast<Real>(table_.size());
    const double rms = C().F() >= 0.0 ? kRoundTripRms : kGeneralMethodRoundTripRms;
    EXPECT_LE(std::sqrt(sumGeodetic / n), rms);
    EXPECT_LE(std::sqrt(sumCartesian / n), rms);
}

TEST_P(ConversionAccuracy, AgreesWithGeographicLib) {
    const Ellipsoid e = C().Make();
    const GeographicLib::Geocentric g(C().a, C().F());
    constexpr double kDeg = 180.0 / std::numbers::pi;
    for (const Point& p : table_) {
        double gx = 0, gy = 0, gz = 0;
        g.Forward(p.lat * kDeg, p.lon * kDeg, p.h, gx, gy, gz);
        double x = p.lat, y = p.lon, z = p.h;
        ASSERT_TRUE(e.GeodeticToCartesian(x, y, z));
        EXPECT_LE(Distance({gx, gy, gz}, x, y, z), kTolerance)
            << "at " << p.lat << ", " << p.lon << ", " << p.h;

        double glat = 0, glon = 0, gh = 0;
        g.Reverse(gx, gy, gz, glat, glon, gh);
        double lat = gx, lon = gy, h = gz;
        ASSERT_TRUE(e.CartesianToGeodetic(lat, lon, h));
        const LlhL want{glat / kDeg, glon / kDeg, gh};
        EXPECT_LE(GeodeticDistance(C(), want, lat, lon, h), kTolerance)
            << "at " << p.lat << ", " << p.lon << ", " << p.h;
    }
}

// The block forms on each instruction set the vector kernels are compiled for and this processor
// runs, on the whole table at once (an odd number of points, so that the last group is partial):
// within the same bound of the reference for each point and 1 nm RMS, and within 3 nm of the
// per-point conversions.
TEST_P(ConversionAccuracy, BlockConversionsOnEveryInstructionSet) {
    const Ellipsoid e = C().Make();
    std::vector<Point> points = table_;
    points.pop_back();
    const std::size_t n = points.size();
    for (const std::int64_t target : vector::RunnableTargets()) {
        vector::ForceTarget(target);
        SCOPED_TRACE(vector::TargetName(target));
        std::vector<double> a(n), b(n), c(n);
        std::vector<std::uint8_t> ok(n, 1);
        for (std::size_t i = 0; i < n; ++i) {
            a[i] = points[i].lat;
            b[i] = points[i].lon;
            c[i] = points[i].h;
        }
        e.GeodeticToCartesianBlock(a.data(), b.data(), c.data(), ok.data(), n);
        Real sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Point& p = points[i];
            ASSERT_EQ(ok[i], 1);
            const Real d = Distance(ReferenceToCartesian(C(), {p.lat, p.lon, p.h}), a[i], b[i], c[i]);
            EXPECT_LE(d, kTolerance) << "at " << p.lat << ", " << p.lon << ", " << p.h;
            sum += d * d;
            double x = p.lat, y = p.lon, z = p.h;
            ASSERT_TRUE(e.GeodeticToCartesian(x, y, z));
            EXPECT_LE(Distance({x, y, z}, a[i], b[i], c[i]), 3e-9);
        }
        EXPECT_LE(std::sqrt(sum / static_cast<Real>(n)), kRoundTripRms);

        std::vector<XyzL> in(n);
        for (std::size_t i = 0; i < n; ++i) {
            in[i] = Rounded(ReferenceToCartesian(C(), {points[i].lat, points[i].lon, points[i].h}));
            a[i] = static_cast<double>(in[i].x);
            b[i] = static_cast<double>(in[i].y);
            c[i] = static_cast<double>(in[i].z);
        }
        e.CartesianToGeodeticBlock(a.data(), b.data(), c.data(), ok.data(), n);
        sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(ok[i], 1);
            EXPECT_LE(std::fabs(a[i]), std::numbers::pi / 2);
            EXPECT_LE(std::fabs(b[i]), std::numbers::pi);
            const Real d = GeodeticDistance(C(), ReferenceToGeodetic(C(), in[i]), a[i], b[i], c[i]);
            EXPECT_LE(d, kTolerance) << "at " << points[i].lat << ", " << points[i].lon << ", " << points[i].h;
            sum += d * d;
        }
        EXPECT_LE(std::sqrt(sum / static_cast<Real>(n)), C().F() >= 0.0 ? kRoundTripRms : kGeneralMethodRoundTripRms);
    }
    vector::ForceTarget(0);
}

INSTANTIATE_TEST_SUITE_P(EveryEllipsoid, ConversionAccuracy, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// Far from the surface: inside a/2 and beyond 10 a another method answers; just inside both limits
// the closed form does. All stay as accurate relative to the distance from the centre (5 nm per
// Earth radius), on an Earth ellipsoid and on the most flattened one the closed form takes; a
// strongly flattened ellipsoid (1/150) would be off by 5e-8 m at 0.51 a in the closed form.
TEST(ConversionAccuracyFarFromTheSurface, BothSidesOfTheClosedFormLimits) {
    const double radii[] = {0.1, 0.3, 0.49, 0.51, 0.7, 2.0, 6.6, 9.9, 10.1, 60.0, 1e4};
    const double lats[] = {-90.0, -60.0, -30.0, -1e-6, 0.0, 20.0, 45.0, 70.0, 89.999, 90.0};
    const Case cases[] = {Named("Grs1980"),
                          Named("Clarke1880Ign"),
                          Named("Flattening1in250"),
                          {"Flattening1in150", 6378137.0, 150.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ellipsoid e = c.Make();
        for (double k : radii) {
            for (double latDeg : lats) {
                // A point on the ray at geocentric latitude latDeg, at k times a from the centre.
                const Real psi = Rad(latDeg);
                const XyzL in =
                    Rounded({k * c.a * std::cos(psi) * std::cos(0.4L),
                             k * c.a * std::cos(psi) * std::sin(0.4L), k * c.a * std::sin(psi)});
                const LlhL want = ReferenceToGeodetic(c, in);
                double lat = static_cast<double>(in.x), lon = static_cast<double>(in.y),
                       h = static_cast<double>(in.z);
                ASSERT_TRUE(e.CartesianToGeodetic(lat, lon, h));
                const double allowed = kTolerance * std::max(1.0, k);
                EXPECT_LE(GeodeticDistance(c, want, lat, lon, h), allowed)
                    << "at " << k << " a, " << latDeg;

                double x = lat, y = lon, z = h;
                ASSERT_TRUE(e.GeodeticToCartesian(x, y, z));
                EXPECT_LE(Distance(in, x, y, z), 2 * allowed) << "at " << k << " a, " << latDeg;
            }
        }
    }
}

// Ellipsoids of the Earth's shape at sizes far from its own: both conversions stay as accurate
// relative to a, whether the closed form answers (its products reach the 12th power of the radius,
// so it takes only the sizes where they cannot overflow or underflow) or the general method does.
TEST(ConversionAccuracyFarFromTheSurface, SemiMajorAxesFarFromTheEarths) {
    const double sizes[] = {1e-60, 1e-21, 1e-19, 1e-3, 7e8, 1e19, 1e21, 1e60, 1e120};
    const double lats[] = {-89.9, -45.0, 0.0, 30.0, 60.0, 90.0};
    const double heights[] = {-0.4, 0.0, 1e-4, 2.0};  // times a
    for (double size : sizes) {
        const Case c{"Scaled", size, 298.257222101, 0.0};
        const Ellipsoid e = c.Make();
        for (double latDeg : lats) {
            for (double k : heights) {
                const LlhL in{Rad(latDeg), 0.4L, k * c.a};
                const XyzL want = ReferenceToCartesian(c, in);
                double x = static_cast<double>(in.lat), y = static_cast<double>(in.lon),
                       z = static_cast<double>(in.h);
                const double allowed = kTolerance * size / 6378137.0 * (1.0 + std::fabs(k));
                ASSERT_TRUE(e.GeodeticToCartesian(x, y, z)) << size << " " << latDeg << " " << k;
                EXPECT_LE(Distance(want, x, y, z), allowed) << size << " " << latDeg << " " << k;

                const XyzL point = Rounded(want);
                const LlhL back = ReferenceToGeodetic(c, point);
                double lat = static_cast<double>(point.x), lon = static_cast<double>(point.y),
                       h = static_cast<double>(point.z);
                ASSERT_TRUE(e.CartesianToGeodetic(lat, lon, h)) << size << " " << latDeg << " " << k;
                EXPECT_LE(GeodeticDistance(c, back, lat, lon, h), allowed)
                    << size << " " << latDeg << " " << k;
            }
        }
    }
}

// The centre, the axis and points on the equator just off the centre have answers by convention:
// the centre is the point of latitude ±90° and height −b, as on the axis.
TEST(ConversionAccuracyFarFromTheSurface, CentreAndAxis) {
    const Ellipsoid e = Named("Grs1980").Make();
    const double b = e.B();
    double lat = 0.0, lon = 0.0, h = 0.0;
    ASSERT_TRUE(e.CartesianToGeodetic(lat, lon, h));
    EXPECT_EQ(std::fabs(lat), std::numbers::pi / 2);
    EXPECT_NEAR(h, -b, 1e-6);
    for (double z : {-7e6, -b, -100.0, 100.0, b, 7e6}) {
        double a = 0.0, bb = 0.0, c = z;
        ASSERT_TRUE(e.CartesianToGeodetic(a, bb, c));
        EXPECT_EQ(a, std::copysign(std::numbers::pi / 2, z)) << z;
        EXPECT_NEAR(c, std::fabs(z) - b, 1e-8) << z;
    }
}

// Where atan2's longitude is exact (±0 or ±π: on the axis and on the meridian plane, signs of zero
// included) the conversion gives that value, and a hair off the antimeridian the nearest one.
TEST(ConversionAccuracyFarFromTheSurface, LongitudeOnTheMeridianPlaneAndTheAxis) {
    const Ellipsoid e = Named("Grs1980").Make();
    const double r = 6.4e6;
    struct Xy {
        double x, y;
    };
    const Xy cases[] = {{r, 0.0},  {r, -0.0},  {-r, 0.0},  {-r, -0.0},  {0.0, 0.0},
                        {-0.0, 0.0}, {0.0, -0.0}, {-0.0, -0.0}, {0.0, r},  {0.0, -r},
                        {-0.0, r}, {-r, 1e-9}, {-r, -1e-9}, {-r, 1e-3}, {r, 1e-300}};
    for (const Xy& c : cases) {
        const double z = (c.x == 0.0 && c.y == 0.0) ? r : 1000.0;
        double a = c.x, b = c.y, h = z;
        ASSERT_TRUE(e.CartesianToGeodetic(a, b, h));
        const double want = std::atan2(c.y, c.x);
        EXPECT_NEAR(b, want, 2e-16 * std::fabs(want)) << c.x << ", " << c.y;
        EXPECT_EQ(std::signbit(b), std::signbit(want)) << c.x << ", " << c.y;
    }
}

}  // namespace
}  // namespace datumshift
