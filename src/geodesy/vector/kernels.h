#pragma once

// Kernels that run many points at once in the processor's vector registers: the conversions
// between geodetic and Cartesian coordinates and the seven-parameter similarity transformation,
// over arrays of points (structure of arrays) with a mask of the points to work on.
//
// The code is compiled for several instruction sets (see kernels.cpp: Highway's targets, with
// SLEEF's vector sine, cosine and arctangent of 1 ulp, 3.5 for the latitude's) and the best one
// the processor runs is chosen on the first call. The environment variable DATUMSHIFT_SIMD=off,
// read once, turns the kernels off: Enabled() is then false and the callers (Ellipsoid,
// GeodeticDatum) take their per-point path.
//
// Every kernel works on the points i < n whose ok[i] is 1 and leaves the others alone. A point it
// converts gets its results and keeps ok[i] = 1; a point it refuses keeps its values and gets
// ok[i] = 0; a point it leaves to the per-point code (kLeftToScalar) keeps its values too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace datumshift::vector {

// ok[i] of a point a kernel does not convert but the caller's per-point code must.
inline constexpr std::uint8_t kLeftToScalar = 2;

// What the conversions need of an ellipsoid (see Ellipsoid for the meaning).
struct EllipsoidConstants {
    double a = 0.0;
    double e2 = 0.0;
    double oneMinusE2 = 1.0;
    double oneMinusF = 1.0;
    double oneMinusF2 = 1.0;
    double e2A = 0.0;
    double ep2B = 0.0;
    double minRadius2 = 0.0;  // the closed reverse form's radii, squared
    double maxRadius2 = 0.0;
};

// (latitude, longitude, height) in radians and metres -> (X, Y, Z), as
// Ellipsoid::GeodeticToCartesian: non-finite input, latitudes beyond ±90° and non-finite results
// are refused; heights beyond ±1e300 m, where the vector and the per-point results could overflow
// differently, and longitudes beyond ±15 rad are left to the per-point code. Each point's result
// depends on its own values only, never on the other points of its group.
void GeodeticToCartesian(const EllipsoidConstants& e, double* a, double* b, double* c, std::uint8_t* ok,
                         std::size_t n);
// (X, Y, Z) -> (latitude, longitude, height) by the closed reverse form of Ellipsoid; points whose
// squared radius lies outside [minRadius2, maxRadius2] are left to the per-point code, non-finite
// ones refused. The latitude is kept within ±π/2 as rounded to double.
void CartesianToGeodetic(const EllipsoidConstants& e, double* a, double* b, double* c, std::uint8_t* ok,
                         std::size_t n);

// out = t2 + k2 · M · ((in − t1) · k1), M row by row, with the operations in the order
// GeodeticDatum evaluates them, so that the results are bit for bit its per-point ones. A point
// with a non-finite result is refused.
struct Affine {
    double t1[3] = {0.0, 0.0, 0.0};
    double k1 = 1.0;
    double m[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    double k2 = 1.0;
    double t2[3] = {0.0, 0.0, 0.0};
};
void ApplyAffine(const Affine& f, double* a, double* b, double* c, std::uint8_t* ok, std::size_t n);

// False when DATUMSHIFT_SIMD=off (or SetEnabled(false)): the callers use their per-point code.
bool Enabled();
// The name of the instruction set the kernels run on ("AVX2", "AVX3", "SSE4", "EMU128", ...).
std::string ActiveTarget();

// For the tests: the instruction sets compiled in that this processor can run, each of which
// ForceTarget makes the one the kernels use (0: back to the best), and a switch for Enabled().
std::vector<std::int64_t> RunnableTargets();
std::string TargetName(std::int64_t target);
void ForceTarget(std::int64_t target);
void SetEnabled(bool enabled);

}  // namespace datumshift::vector
