#pragma once

// A three-component vector of doubles.

namespace datumshift {

// Three-component vector of doubles (translations, rotations, Cartesian points); the units are
// those of what it holds.
struct Vector3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    constexpr Vector3() = default;
    constexpr Vector3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(double k) const { return {x * k, y * k, z * k}; }
    constexpr bool operator==(const Vector3&) const = default;
};

}  // namespace datumshift
