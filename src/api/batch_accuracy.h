// The batch's accuracy output (BatchOptions::accuracy): a pass of its own over the points a
// transformation has left, apart from the loop that transforms them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "datumshift/batch.hpp"

namespace datumshift {

// Fills options.accuracy (as long as the points) for the transformed points: the horizontal
// accuracy of the datum's grid at each point whose ok[i] is 1, found from its output position
// (a, b, c as Transform left them), NaN elsewhere. Runs in `chunks` contiguous chunks on the
// worker pool, as the transformation did. Throws what taking PROJ objects for a projected output
// throws, before any value is written.
void FillAccuracy(const Datum& datum, const Plan& plan, std::span<const double> a, std::span<const double> b,
                  std::span<const double> c, std::span<const std::uint8_t> ok, const BatchOptions& options,
                  std::size_t chunks);

}  // namespace datumshift
