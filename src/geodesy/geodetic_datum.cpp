// The seven-parameter transformation of a geodetic datum: the matrices worked out at set-up.

#include "geodesy/geodetic_datum.h"

#include <algorithm>
#include <cmath>

#include "geodesy/units.h"
#include "geodesy/vector/kernels.h"

namespace datumshift {

// Turns rotations and scale into a matrix, its inverse and two scale factors, then applies them to
// arrays of points in either direction. The constructors and the scale and rotation setters end in
// Derive(), because the transformations read only its results and the translation, not the raw
// rotation and scale. The block methods choose between a per-point loop and the vector kernel, and
// both report refused points through ok.
GeodeticDatum::GeodeticDatum() { Derive(); }

GeodeticDatum::GeodeticDatum(const Ellipsoid& ellipsoid) : ellipsoid_(ellipsoid) { Derive(); }

GeodeticDatum::GeodeticDatum(const Ellipsoid& ellipsoid, double tx, double ty, double tz, double rx,
                             double ry, double rz, double s, int option1, int option2, int option3,
                             int option4, int option5)
    : translation_(tx, ty, tz),
      rotation_(rx, ry, rz),
      scale_(s),
      options_{option1, option2, option3, option4, option5},
      ellipsoid_(ellipsoid) {
    Derive();
}

GeodeticDatum::GeodeticDatum(const Ellipsoid& ellipsoid, const Vector3& translation,
                             const Vector3& rotation, double s)
    : translation_(translation), rotation_(rotation), scale_(s), ellipsoid_(ellipsoid) {
    Derive();
}

// The scale is a plain difference, not parts per million: 1 ppm is passed as 1e-6 and gives a
// factor of 1.000001.
void GeodeticDatum::SetScale(double s) {
    scale_ = s;
    Derive();
}

void GeodeticDatum::SetRotation(const Vector3& arcSeconds) {
    rotation_ = arcSeconds;
    Derive();
}

void GeodeticDatum::Derive() {
    const Vector3 rad = rotation_ * kRadiansPerArcSecond;
    const double rx = rad.x;
    const double ry = rad.y;
    const double rz = rad.z;
    const double m00 = 1.0, m01 = rz, m02 = -ry;
    const double m10 = -rz, m11 = 1.0, m12 = rx;
    const double m20 = ry, m21 = -rx, m22 = 1.0;
    r_ = {m00, m01, m02, m10, m11, m12, m20, m21, m22};
    scale1_ = 1.0 + scale_;
    // With s = −1 this divides by zero and gives infinity, which the invertible_ test below
    // catches.
    inverseScale1_ = 1.0 / scale1_;

    // The inverse by Cramer's rule: the adjugate (the transposed cofactors) over the determinant.
    const double c00 = m11 * m22 - m12 * m21;
    // The cofactor's minus sign is already folded into the order of the products, so the
    // determinant is a plain sum. For this R it works out to 1 + rx² + ry² + rz², at least 1 for
    // finite rotations.
    const double c01 = m12 * m20 - m10 * m22;
    const double c02 = m10 * m21 - m11 * m20;
    const double det = m00 * c00 + m01 * c01 + m02 * c02;
    const double adjugate[9] = {
        c00, m02 * m21 - m01 * m22, m01 * m12 - m02 * m11,
        c01, m00 * m22 - m02 * m20, m02 * m10 - m00 * m12,
        c02, m01 * m20 - m00 * m21, m00 * m11 - m01 * m10,
    };
    bool finiteInverse = true;
    for (int i = 0; i < 9; ++i) {
        inverse_[static_cast<std::size_t>(i)] = adjugate[i] / det;
        finiteInverse = finiteInverse && std::isfinite(inverse_[static_cast<std::size_t>(i)]);
    }
    // An infinite 1 + s has the inverse 0, which would map every point to a finite T: refused.
    invertible_ = scale1_ != 0.0 && std::isfinite(scale1_) && inverseScale1_ != 0.0 &&
                  std::isfinite(inverseScale1_) && det != 0.0 && std::isfinite(det) && finiteInverse;
}

void GeodeticDatum::ToGlobalCartesianBlock(double* x, double* y, double* z, std::uint8_t* ok, std::size_t n,
                                           const Vector3& offset) const {
    if (!vector::Enabled()) {
        for (std::size_t i = 0; i < n; ++i) {
            if (ok[i] == 0) {
                continue;
            }
            // The offset is subtracted in copies, so a refused point keeps its original
            // coordinates rather than the shifted ones.
            double a = x[i] - offset.x;
            double b = y[i] - offset.y;
            double c = z[i] - offset.z;
            if (ToGlobalCartesian(a, b, c)) {
                x[i] = a;
                y[i] = b;
                z[i] = c;
            } else {
                ok[i] = 0;
            }
        }
        return;
    }
    // The kernel computes t2 + k2 · (m · ((p − t1) · k1)). Here the offset is t1, and k1 keeps its
    // default because the forward formula has no factor before the matrix.
    vector::Affine f;
    f.t1[0] = offset.x;
    f.t1[1] = offset.y;
    f.t1[2] = offset.z;
    std::copy(r_.begin(), r_.end(), f.m);
    f.k2 = scale1_;
    f.t2[0] = translation_.x;
    f.t2[1] = translation_.y;
    f.t2[2] = translation_.z;
    vector::ApplyAffine(f, x, y, z, ok, n);
}

void GeodeticDatum::FromGlobalCartesianBlock(double* x, double* y, double* z, std::uint8_t* ok, std::size_t n) const {
    // The kernel knows nothing of invertible_, so a datum that cannot be inverted takes the loop,
    // where FromGlobalCartesian refuses each wanted point.
    if (!invertible_ || !vector::Enabled()) {
        for (std::size_t i = 0; i < n; ++i) {
            if (ok[i] != 0 && !FromGlobalCartesian(x[i], y[i], z[i])) {
                ok[i] = 0;
            }
        }
        return;
    }
    // The translation goes in t1 and the inverse scale in k1, so both act before the matrix, in
    // the per-point order that bit-for-bit equality depends on.
    vector::Affine f;
    f.t1[0] = translation_.x;
    f.t1[1] = translation_.y;
    f.t1[2] = translation_.z;
    f.k1 = inverseScale1_;
    std::copy(inverse_.begin(), inverse_.end(), f.m);
    vector::ApplyAffine(f, x, y, z, ok, n);
}

}  // namespace datumshift
