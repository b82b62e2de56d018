#pragma once

// Removing a grid correction, whose inverse has no closed form: by fixed-point iteration with a
// limit, or (two families) by looking the correction up twice. A family supplies its own step, so
// that its arithmetic, iteration limit and tolerances stay exactly its own.

#include <array>
#include <cmath>
#include <cstddef>

namespace datumshift {

// A point of N coordinates (latitude, longitude and perhaps height) while a correction is removed.
template <std::size_t N>
using GridPoint = std::array<double, N>;

// Finds the point that the correction takes to `point`, starting from `point` itself.
// `step(target, estimate, change)` moves `estimate` one step towards the solution, in place, and
// stores in `change` how far from it the estimate was (per coordinate, in the step's own
// arithmetic); it returns false where the grid gives no correction. The iteration ends when every
// |change| is below its tolerance (`point` := the estimate, true) or after `maxSteps` steps, or at
// a failed step (false, `point` unchanged).
template <std::size_t N, class Step>
bool InvertCorrection(GridPoint<N>& point, int maxSteps, const GridPoint<N>& tolerance, Step&& step) {
    const GridPoint<N> target = point;
    GridPoint<N> estimate = point;
    for (int i = 0; i < maxSteps; ++i) {
        GridPoint<N> change{};
        if (!step(target, estimate, change)) {
            return false;
        }
        bool converged = true;
        for (std::size_t k = 0; k < N; ++k) {
            converged = converged && std::fabs(change[k]) < tolerance[k];
        }
        if (converged) {
            point = estimate;
            return true;
        }
    }
    return false;
}

// The step for a correction applied as `forward(estimate, image)` (false where there is none):
// the estimate moves back by its error, change = forward(estimate) − target.
template <std::size_t N, class Forward>
auto ErrorCorrectingStep(Forward forward) {
    return [forward](const GridPoint<N>& target, GridPoint<N>& estimate, GridPoint<N>& change) {
        GridPoint<N> image{};
        if (!forward(estimate, image)) {
            return false;
        }
        for (std::size_t k = 0; k < N; ++k) {
            change[k] = image[k] - target[k];
            estimate[k] -= change[k];
        }
        return true;
    };
}

// The correction to remove at a corrected point without iterating: `lookup(point, correction)`
// (false where there is none) at the point, then again at the point moved back by that first
// correction. `correction` is written only on success.
template <std::size_t N, class Lookup>
bool LookUpTwice(const GridPoint<N>& point, GridPoint<N>& correction, Lookup&& lookup) {
    GridPoint<N> first{};
    if (!lookup(point, first)) {
        return false;
    }
    GridPoint<N> moved{};
    for (std::size_t k = 0; k < N; ++k) {
        moved[k] = point[k] - first[k];
    }
    GridPoint<N> second{};
    if (!lookup(moved, second)) {
        return false;
    }
    correction = second;
    return true;
}

}  // namespace datumshift
