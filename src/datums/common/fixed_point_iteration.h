#pragma once

// The bounded loop of the polynomial datums' iterative inverses. A polynomial correction is
// given from the local datum towards the global frame, global = local + d(local); its inverse is
// found by fixed-point passes that evaluate d at the current estimate and move the estimate by
// the residual. Near the area the polynomial was fitted to d varies slowly and a few passes
// settle; far from it the higher-order terms dominate and the passes diverge, so the loop gives
// up after a fixed number of passes instead of running on.

namespace datumshift {

// Runs `pass(n)` for n = 0, 1, ... until it returns true (the estimate has settled), at most
// `maxPasses` times; false when it never did. Each datum's pass keeps its own arithmetic,
// tolerance and update rule; the call is inlined.
template <class Pass>
inline bool IterateFixedPoint(int maxPasses, Pass&& pass) {
    for (int n = 0; n < maxPasses; ++n) {
        if (pass(n)) {
            return true;
        }
    }
    return false;
}

}  // namespace datumshift
