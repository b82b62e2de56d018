// The seven-parameter transformation of a geodetic datum, both ways, and its ellipsoid conversions.

#include "geodesy/geodetic_datum.h"

#include <cmath>

#include "geodesy/units.h"

namespace datumshift {

namespace {
bool AllFinite(double a, double b, double c) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}
}  // namespace

GeodeticDatum::GeodeticDatum() = default;

GeodeticDatum::GeodeticDatum(const Ellipsoid& ellipsoid) : ellipsoid_(ellipsoid) {}

GeodeticDatum::GeodeticDatum(const Ellipsoid& ellipsoid, double tx, double ty, double tz, double rx,
                             double ry, double rz, double s, int option1, int option2, int option3,
                             int option4, int option5)
    : ellipsoid_(ellipsoid),
      translation_(tx, ty, tz),
      scale_(s),
      options_{option1, option2, option3, option4, option5} {
    SetRotation(Vector3(rx, ry, rz));
}

GeodeticDatum::GeodeticDatum(const Ellipsoid& ellipsoid, const Vector3& translation,
                             const Vector3& rotation, double s)
    : ellipsoid_(ellipsoid), translation_(translation), scale_(s) {
    SetRotation(rotation);
}

void GeodeticDatum::SetRotation(const Vector3& arcSeconds) {
    rotation_ = arcSeconds;
    rotationRad_ = arcSeconds * kRadiansPerArcSecond;
}

bool GeodeticDatum::ToGlobalCartesian(double& x, double& y, double& z) const {
    if (!AllFinite(x, y, z)) {
        return false;
    }
    const double rx = rotationRad_.x;
    const double ry = rotationRad_.y;
    const double rz = rotationRad_.z;
    const double k = 1.0 + scale_;
    const double ox = translation_.x + k * (x + rz * y - ry * z);
    const double oy = translation_.y + k * (-rz * x + y + rx * z);
    const double oz = translation_.z + k * (ry * x - rx * y + z);
    if (!AllFinite(ox, oy, oz)) {
        return false;
    }
    x = ox;
    y = oy;
    z = oz;
    return true;
}

bool GeodeticDatum::FromGlobalCartesian(double& x, double& y, double& z) const {
    if (!AllFinite(x, y, z)) {
        return false;
    }
    const double k = 1.0 + scale_;
    if (k == 0.0) {
        return false;
    }
    const double rx = rotationRad_.x;
    const double ry = rotationRad_.y;
    const double rz = rotationRad_.z;
    // Solve R · v = (out − T) / (1 + s) by Cramer's rule on the 3×3 matrix above.
    const double bx = (x - translation_.x) / k;
    const double by = (y - translation_.y) / k;
    const double bz = (z - translation_.z) / k;
    const double m00 = 1.0, m01 = rz, m02 = -ry;
    const double m10 = -rz, m11 = 1.0, m12 = rx;
    const double m20 = ry, m21 = -rx, m22 = 1.0;
    const double c00 = m11 * m22 - m12 * m21;
    const double c01 = m12 * m20 - m10 * m22;
    const double c02 = m10 * m21 - m11 * m20;
    const double det = m00 * c00 + m01 * c01 + m02 * c02;
    if (det == 0.0 || !std::isfinite(det)) {
        return false;
    }
    // Inverse = adjugate / det; adjugate rows are the cofactor columns.
    const double i00 = c00;
    const double i01 = m02 * m21 - m01 * m22;
    const double i02 = m01 * m12 - m02 * m11;
    const double i10 = c01;
    const double i11 = m00 * m22 - m02 * m20;
    const double i12 = m02 * m10 - m00 * m12;
    const double i20 = c02;
    const double i21 = m01 * m20 - m00 * m21;
    const double i22 = m00 * m11 - m01 * m10;
    const double vx = (i00 * bx + i01 * by + i02 * bz) / det;
    const double vy = (i10 * bx + i11 * by + i12 * bz) / det;
    const double vz = (i20 * bx + i21 * by + i22 * bz) / det;
    if (!AllFinite(vx, vy, vz)) {
        return false;
    }
    x = vx;
    y = vy;
    z = vz;
    return true;
}

bool GeodeticDatum::ApplyShift(double& x, double& y, double& z) const {
    return options_[0] != 0 ? ToGlobalCartesian(x, y, z) : FromGlobalCartesian(x, y, z);
}

bool GeodeticDatum::GeodeticToCartesian(double& a, double& b, double& c) const {
    return ellipsoid_ && ellipsoid_->GeodeticToCartesian(a, b, c);
}

bool GeodeticDatum::CartesianToGeodetic(double& a, double& b, double& c) const {
    return ellipsoid_ && ellipsoid_->CartesianToGeodetic(a, b, c);
}

}  // namespace datumshift
