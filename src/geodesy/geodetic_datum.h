#pragma once

// A geodetic datum: an ellipsoid and a seven-parameter (Helmert) transformation to the global frame.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "geodesy/ellipsoid.h"
#include "geodesy/vector3.h"

namespace datumshift {

// A geodetic datum: an ellipsoid (possibly none) and a seven-parameter similarity transformation
// towards the global frame in the coordinate frame convention (rotations in arc-seconds, scale
// difference s as a plain factor):
//
//     ToGlobalCartesian:   out = T + (1 + s) · R · in
//     R = |  1    rz  −ry |
//         | −rz   1    rx |
//         |  ry  −rx   1  |
//
// FromGlobalCartesian is the exact inverse (the 3×3 system is solved, the parameters are not
// negated). With in = 0 ToGlobalCartesian gives T exactly.
//
// R is the small-angle (linearised) rotation of the standard seven-parameter transformation, the
// form in which national agencies publish their sets; in the position vector convention the
// rotations have the opposite sign. Coordinates are geocentric Cartesian, in metres.
//
// R, its inverse (the adjugate over the determinant), 1 + s and 1 / (1 + s) are worked out
// whenever a parameter is set, so that either direction is a matrix product; a transformation
// only reads the datum, so any number of threads may use one datum at once.
class GeodeticDatum {
public:
    using OptionWords = std::array<int, 5>;

    // No ellipsoid, zero shift.
    GeodeticDatum();
    // Unshifted datum on an ellipsoid.
    explicit GeodeticDatum(const Ellipsoid& ellipsoid);
    // Seven-parameter construction: translations (m), rotations (arc-seconds), scale difference.
    GeodeticDatum(const Ellipsoid& ellipsoid, double tx, double ty, double tz, double rx, double ry,
                  double rz, double s, int option1 = 0, int option2 = 0, int option3 = 0,
                  int option4 = 0, int option5 = 0);
    // Vector form, option words zero.
    GeodeticDatum(const Ellipsoid& ellipsoid, const Vector3& translation, const Vector3& rotation,
                  double s);

    const Vector3& Translation() const { return translation_; }
    const Vector3& Rotation() const { return rotation_; }
    double Scale() const { return scale_; }
    const OptionWords& Options() const { return options_; }

    void SetTranslation(const Vector3& t) { translation_ = t; }
    // Each of these keeps the derived matrices and scale factors up to date.
    void SetScale(double s);
    // Rotations in arc-seconds.
    void SetRotation(const Vector3& arcSeconds);

    // The ellipsoid the datum is built on, or null.
    const Ellipsoid* GetEllipsoid() const { return ellipsoid_ ? &*ellipsoid_ : nullptr; }
    void SetEllipsoid(const Ellipsoid& e) { ellipsoid_ = e; }

    // Cartesian shifts, in place; false for non-finite values (input or result), and
    // FromGlobalCartesian also when 1 + s is zero or not finite or R has no finite inverse (so a
    // non-finite parameter never gives a finite result). On false the values are unchanged.
    bool ToGlobalCartesian(double& x, double& y, double& z) const {
        // Every result takes every input with a factor (0 · ∞ is NaN), so a non-finite input
        // gives a non-finite result, which Store refuses: the inputs need no check of their own.
        const double ox = translation_.x + scale1_ * (r_[0] * x + r_[1] * y + r_[2] * z);
        const double oy = translation_.y + scale1_ * (r_[3] * x + r_[4] * y + r_[5] * z);
        const double oz = translation_.z + scale1_ * (r_[6] * x + r_[7] * y + r_[8] * z);
        return Store(ox, oy, oz, x, y, z);
    }
    bool FromGlobalCartesian(double& x, double& y, double& z) const {
        if (!invertible_) {
            return false;
        }
        // R · v = (out − T) / (1 + s), solved with the inverse of R; as above, a non-finite input
        // gives a non-finite result.
        const double bx = (x - translation_.x) * inverseScale1_;
        const double by = (y - translation_.y) * inverseScale1_;
        const double bz = (z - translation_.z) * inverseScale1_;
        const double vx = inverse_[0] * bx + inverse_[1] * by + inverse_[2] * bz;
        const double vy = inverse_[3] * bx + inverse_[4] * by + inverse_[5] * bz;
        const double vz = inverse_[6] * bx + inverse_[7] * by + inverse_[8] * bz;
        return Store(vx, vy, vz, x, y, z);
    }
    // Both on each point i < n whose ok[i] is 1, the point less `offset` first where one is
    // given (x − offset, then the transformation, as a pivot is applied): a point refused keeps
    // its values and gets ok[i] = 0. The vector kernel (geodesy/vector) evaluates the same
    // operations in the same order, so that the results are the per-point ones bit for bit.
    void ToGlobalCartesianBlock(double* x, double* y, double* z, std::uint8_t* ok, std::size_t n,
                                const Vector3& offset = Vector3()) const;
    void FromGlobalCartesianBlock(double* x, double* y, double* z, std::uint8_t* ok, std::size_t n) const;
    // The seven parameters in the direction chosen at construction: option word 1 non-zero
    // applies them as ToGlobalCartesian does, zero as FromGlobalCartesian does.
    bool ApplyShift(double& x, double& y, double& z) const {
        return options_[0] != 0 ? ToGlobalCartesian(x, y, z) : FromGlobalCartesian(x, y, z);
    }

    // Geodetic conversions on the datum's ellipsoid; false without one.
    bool GeodeticToCartesian(double& a, double& b, double& c) const {
        return ellipsoid_ && ellipsoid_->GeodeticToCartesian(a, b, c);
    }
    bool CartesianToGeodetic(double& a, double& b, double& c) const {
        return ellipsoid_ && ellipsoid_->CartesianToGeodetic(a, b, c);
    }

private:
    // Writes the result to the outputs when all three values are finite: v − v is 0 for a finite
    // v and NaN otherwise, so one comparison checks all three without a branch each.
    static bool Store(double a, double b, double c, double& x, double& y, double& z) {
        if (!((a - a) + (b - b) + (c - c) == 0.0)) {
            return false;
        }
        x = a;
        y = b;
        z = c;
        return true;
    }
    // Works out R, its inverse, 1 + s and 1 / (1 + s) from the rotations and the scale.
    void Derive();

    // What a transformation reads, first and together.
    Vector3 translation_;
    std::array<double, 9> r_{};        // R, row by row
    std::array<double, 9> inverse_{};  // R⁻¹, row by row
    double scale1_ = 1.0;              // 1 + s
    double inverseScale1_ = 1.0;       // 1 / (1 + s)
    bool invertible_ = true;           // 1 + s and its inverse finite and non-zero, R⁻¹ finite

    // The parameters as given.
    Vector3 rotation_;  // arc-seconds
    double scale_ = 0.0;
    OptionWords options_{};
    std::optional<Ellipsoid> ellipsoid_;
};

}  // namespace datumshift
