#pragma once

// A geodetic datum: an ellipsoid and a seven-parameter (Helmert) transformation to the global frame.

#include <array>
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
    void SetScale(double s) { scale_ = s; }
    // Rotations in arc-seconds; keeps the derived rotation terms up to date.
    void SetRotation(const Vector3& arcSeconds);

    // The ellipsoid the datum is built on, or null.
    const Ellipsoid* GetEllipsoid() const { return ellipsoid_ ? &*ellipsoid_ : nullptr; }
    void SetEllipsoid(const Ellipsoid& e) { ellipsoid_ = e; }

    // Cartesian shifts, in place; false for non-finite values.
    bool ToGlobalCartesian(double& x, double& y, double& z) const;
    bool FromGlobalCartesian(double& x, double& y, double& z) const;
    // The seven parameters in the direction chosen at construction: option word 1 non-zero
    // applies them as ToGlobalCartesian does, zero as FromGlobalCartesian does.
    bool ApplyShift(double& x, double& y, double& z) const;

    // Geodetic conversions on the datum's ellipsoid; false without one.
    bool GeodeticToCartesian(double& a, double& b, double& c) const;
    bool CartesianToGeodetic(double& a, double& b, double& c) const;

private:
    std::optional<Ellipsoid> ellipsoid_;
    Vector3 translation_;
    Vector3 rotation_;      // arc-seconds
    Vector3 rotationRad_;   // radians, derived
    double scale_ = 0.0;
    OptionWords options_{};
};

}  // namespace datumshift
