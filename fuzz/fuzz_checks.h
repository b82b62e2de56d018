#pragma once

// What every fuzz target asserts of a result that was reported as a success. A violation prints
// what was found and aborts, so that libFuzzer keeps the input as a crash.
//
// - Coordinates are finite; a latitude lies within ±90° (radians, with rounding slack).
// - A grid shift is finite and no larger than a grid can hold: the readers refuse node values
//   beyond 10° (36000"), and an interpolation of such values stays within them.
// - A NADCON shift moves a point by no more than the largest node magnitude its file holds, with
//   the datum's slack of 1 % and 0.001".
// - An ellipsoid has a finite positive semi-major axis and a finite positive second value; a
//   second value given as the semi-minor axis is no longer than the semi-major axis.

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace datumshift::fuzz {

[[noreturn]] inline void Violation(const char* what, double a, double b, double c) {
    std::fprintf(stderr, "fuzz invariant violated: %s (%.17g, %.17g, %.17g)\n", what, a, b, c);
    std::fflush(stderr);
    std::abort();
}

inline void Check(bool holds, const char* what, double a = 0.0, double b = 0.0, double c = 0.0) {
    if (!holds) {
        Violation(what, a, b, c);
    }
}

// Half a turn of latitude and the largest shift a grid holds, in radians.
inline constexpr double kHalfPi = 1.5707963267948966;
inline constexpr double kMaxGridShift = 36000.0 * 4.84813681109536e-6;
// Rounding slack on either bound: a few units in the last place of the values compared.
inline constexpr double kSlack = 1e-12;

inline void CheckFinite(double a, double b, double c, const char* what) {
    Check(std::isfinite(a) && std::isfinite(b) && std::isfinite(c), what, a, b, c);
}

// A successful conversion to latitude, longitude, height (radians, metres).
inline void CheckGeodetic(double lat, double lon, double h, const char* what) {
    CheckFinite(lat, lon, h, what);
    Check(std::fabs(lat) <= kHalfPi + kSlack, what, lat, lon, h);
}

// A successful shift interpolation, radians.
inline void CheckGridShift(double dLat, double dLon, const char* what) {
    Check(std::isfinite(dLat) && std::isfinite(dLon), what, dLat, dLon, 0.0);
    Check(std::fabs(dLat) <= kMaxGridShift * (1 + kSlack) && std::fabs(dLon) <= kMaxGridShift * (1 + kSlack), what,
          dLat, dLon, kMaxGridShift);
}

// A point moved by a grid shift applied or removed (radians): it stays finite and moves by no
// more than a grid can hold.
inline void CheckShiftedPoint(double lat0, double lon0, double lat, double lon, const char* what) {
    Check(std::isfinite(lat) && std::isfinite(lon), what, lat, lon, 0.0);
    Check(std::fabs(lat - lat0) <= kMaxGridShift * (1 + 1e-9) && std::fabs(lon - lon0) <= kMaxGridShift * (1 + 1e-9),
          what, lat - lat0, lon - lon0, kMaxGridShift);
}

// A point moved by a NADCON shift (radians) from (lat0, lon0) to (lat, lon), the .las and .los
// files holding node values up to largestLat and largestLon arc-seconds in magnitude: each
// component moves by no more than that, with the datum's slack of 1 % and 0.001" and a little
// for rounding (CheckNadconValues gives the two magnitudes of a grid image; take them before the
// first point). Longitudes are compared modulo a turn (a result from Cartesian coordinates lies
// within ±180°).
inline void CheckNadconMove(double lat0, double lon0, double lat, double lon, double largestLat, double largestLon,
                            const char* what) {
    constexpr double kArcSecond = 4.84813681109536e-6;
    constexpr double kTurn = 6.283185307179586;
    Check(std::isfinite(lat) && std::isfinite(lon), what, lat, lon, 0.0);
    const double latLimit = (largestLat * 1.01 + 0.001) * kArcSecond * (1 + 1e-9);
    const double lonLimit = (largestLon * 1.01 + 0.001) * kArcSecond * (1 + 1e-9);
    const double dLat = lat - lat0;
    const double dLon = std::remainder(lon - lon0, kTurn);
    Check(std::fabs(dLat) <= latLimit, what, dLat, latLimit, 0.0);
    Check(std::fabs(dLon) <= lonLimit, what, dLon, lonLimit, 0.0);
}

// An ellipsoid handed out as semi-major axis and semi-minor axis.
inline void CheckAxes(double major, double minor, const char* what) {
    Check(std::isfinite(major) && major > 0.0 && std::isfinite(minor) && minor > 0.0 && minor <= major, what, major,
          minor, 0.0);
}

// An ellipsoid handed out as semi-major axis and some positive second value.
inline void CheckEllipsoid(double a, double second, const char* what) {
    Check(std::isfinite(a) && a > 0.0 && std::isfinite(second) && second > 0.0, what, a, second, 0.0);
}

}  // namespace datumshift::fuzz
