#include "api/direct_paths.h"

#include <cmath>

namespace datumshift {

std::optional<DirectGeodeticPath> DirectGeodeticPath::For(LocalDatum& datum, const Plan& plan) {
    const bool toLocal = plan.From() == CoordinateKind::kGlobalLlh && plan.To() == CoordinateKind::kLocalLlh;
    const bool toGlobal = plan.From() == CoordinateKind::kLocalLlh && plan.To() == CoordinateKind::kGlobalLlh;
    if (!toLocal && !toGlobal) {
        return std::nullopt;
    }
    // The chain the shift stands for: GRS 1980 to X, Y, Z, direction 0, direction 3 (and back by
    // direction 2, direction 1, X, Y, Z to GRS 1980). A plan with any other steps keeps them.
    const Chain expected = PlanChain(plan.From(), plan.To(), GeodeticChain::kThroughLocalCartesian);
    const Chain& steps = plan.Steps();
    if (plan.Link() != GeodeticChain::kThroughLocalCartesian || steps.count != expected.count) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < steps.count; ++i) {
        if (!(steps.steps[i] == expected.steps[i])) {
            return std::nullopt;
        }
    }
    if (datum.ShiftsGeodetic(toLocal) == LocalDatum::GeodeticShift::kNone) {
        return std::nullopt;
    }
    return DirectGeodeticPath(datum, toLocal);
}

bool DirectGeodeticPath::Run(double& latitude, double& longitude, double& height, DataFileView file) const {
    // The chain's first conversion (to X, Y, Z) refuses values that are not finite.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(height)) {
        return false;
    }
    double lat = latitude;
    double lon = longitude;
    double h = height;
    try {
        if (!datum_->ShiftGeodetic(lat, lon, h, toLocal_, file)) {
            return false;
        }
    } catch (...) {
        return false;
    }
    latitude = lat;
    longitude = lon;
    height = h;
    return true;
}

void DirectGeodeticPath::RunBlock(double* latitude, double* longitude, double* height, std::uint8_t* ok,
                                  std::size_t n, DataFileView file) const {
    // As Run: values that are not finite fail before the datum sees them.
    for (std::size_t i = 0; i < n; ++i) {
        if (ok[i] != 0 && !(std::isfinite(latitude[i]) && std::isfinite(longitude[i]) && std::isfinite(height[i]))) {
            ok[i] = 0;
        }
    }
    datum_->ShiftGeodeticBlock(latitude, longitude, height, ok, n, toLocal_, file);
}

}  // namespace datumshift
