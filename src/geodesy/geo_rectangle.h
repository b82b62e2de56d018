#pragma once

// A closed latitude/longitude rectangle in radians.

#include <array>
#include <cstddef>

namespace datumshift {

// A latitude/longitude rectangle in radians: south latitude, latitude extent, west longitude,
// longitude extent. Intervals are closed. (Callers with longitudes positive west store them that
// way; the rule is the same.)
class GeoRectangle {
public:
    GeoRectangle() = default;
    GeoRectangle(double south, double latExtent, double west, double lonExtent)
        : values_{south, latExtent, west, lonExtent} {}

    double& operator[](std::size_t i) { return values_[i]; }
    double operator[](std::size_t i) const { return values_[i]; }

    // The flag is accepted for callers that pass one and does not change the rule.
    bool ContainsPoint(double lat, double lon, int flag = 0) const {
        (void)flag;
        return lat >= values_[0] && lat <= values_[0] + values_[1] && lon >= values_[2] &&
               lon <= values_[2] + values_[3];
    }

private:
    std::array<double, 4> values_{};
};

}  // namespace datumshift
