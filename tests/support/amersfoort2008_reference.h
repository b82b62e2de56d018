#pragma once

// The reference for the hosts of the installed package and of the batch library.

#include "support/hand_geodesy.h"

namespace datumshift::test {

// Amersfoort2008, direction 0, written out from its published parameters: the seven-parameter
// step of the 2008 RDNAPTRANS procedure, about the pivot 52°09'22.178" N, 5°23'15.500" E on Bessel
// 1841 (a = 6377397.155 m, 1/f = 299.1528128): X_L = P_L + (1 + s)·R·(X_G − P_G), P_G = P_L − T,
// with the rotations in the coordinate frame convention. PROJ's cct (+proj=molobadekas with the
// same values) gives 3903453.1532, 368135.3186, 5012970.3121 m for the point below.
inline Xyz ExpectedAmersfoort2008(const Xyz& global) {
    constexpr double kArcSecondsPerRadian = 206264.80624709636;
    const double f = 1.0 / 299.1528128;
    const Xyz localPivot =
        HandGeodeticToCartesian(6377397.155, f * (2.0 - f), Rad(52.0 + 9.0 / 60 + 22.178 / 3600),
                                Rad(5.0 + 23.0 / 60 + 15.500 / 3600), 0.0);
    const Xyz t{-593.0248, -25.9984, -478.7459};
    const Xyz rotation{-1.9342e-06 * kArcSecondsPerRadian, 1.6677e-06 * kArcSecondsPerRadian,
                       -9.1019e-06 * kArcSecondsPerRadian};
    const double s = -4.0725e-06;
    const Xyz globalPivot{localPivot.x - t.x, localPivot.y - t.y, localPivot.z - t.z};
    return HandCoordinateFrameShift(
        localPivot, rotation, s,
        {global.x - globalPivot.x, global.y - globalPivot.y, global.z - globalPivot.z});
}

inline constexpr Xyz kGlobalPoint{3904046.178, 368161.317, 5013449.058};

}  // namespace datumshift::test
