#pragma once

// Unit factors between radians, degrees and arc-seconds.

namespace datumshift {

// Unit factors; every unit conversion in the library is a multiplication by one of these, written
// to full double precision, so that a conversion rounds once and alike everywhere.
inline constexpr double kDegreesPerRadian = 57.29577951308232;
inline constexpr double kRadiansPerDegree = 0.017453292519943295;
inline constexpr double kRadiansPerArcSecond = 4.84813681109536e-6;
inline constexpr double kArcSecondsPerRadian = 206264.80624709636;
inline constexpr double kDegreesPerArcSecond = 0.0002777777777777778;

}  // namespace datumshift
