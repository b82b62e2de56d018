/*
 * Prepares the map projections' leases for a batch and converts one chunk of points in place. The
 * leases come first, one entry per chunk; a run then borrows its entry by pointer, null meaning no
 * projected ends. Conversion writes a flag per point, and a last pass over the flags counts the
 * failures.
 */
#include "api/point_runner.h"

#include <algorithm>
#include <limits>

namespace datumshift {

// Leases for `chunks` chunks of a plan with projected ends (none for another plan), taken on the
// calling thread before any point is touched: PROJ failing to copy an object throws here, not
// in a worker.
std::vector<ChunkLeases> LeasesFor(const Plan& plan, std::size_t chunks) {
    std::vector<ChunkLeases> leases;
    if (!plan.ProjectedFrom() && !plan.ProjectedTo()) {
        return leases;
    }
    leases.resize(chunks);
    for (ChunkLeases& lease : leases) {
        // An end that is not projected leaves its optional empty, which In() and Out() turn into
        // null.
        if (plan.FromProjection() != nullptr) {
            lease.in.emplace(plan.FromProjection()->Acquire());
        }
        if (plan.ToProjection() != nullptr) {
            lease.out.emplace(plan.ToProjection()->Acquire());
        }
    }
    return leases;
}

// Only the size of a bounds the loops, so b, c and ok must be at least as long.
std::size_t RunChunk(const PointRunner& runner, std::span<double> a, std::span<double> b, std::span<double> c,
                     std::span<std::uint8_t> ok, bool nanOnFailure, const ChunkLeases* leases) {
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    if (runner.Blocks()) {
        ChunkLeasePair pair;
        if (leases != nullptr) {
            pair = {true, leases->In(), leases->Out()};
        }
        for (std::size_t begin = 0; begin < a.size(); begin += PointRunner::kBlock) {
            // Block's stack arrays hold kBlock points, so the last block is cut short: 600 points
            // go as 256, 256 and 88.
            const std::size_t n = std::min(PointRunner::kBlock, a.size() - begin);
            runner.Block(&a[begin], &b[begin], &c[begin], &ok[begin], n, pair);
        }
    } else {
        for (std::size_t i = 0; i < a.size(); ++i) {
            const bool done = leases != nullptr ? runner.ProjectedPoint(a[i], b[i], c[i], leases->In(), leases->Out())
                                                : runner.Point(a[i], b[i], c[i]);
            ok[i] = done ? 1 : 0;
        }
    }
    std::size_t failed = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ok[i] == 0) {
            ++failed;
            // Without nanOnFailure a failed point keeps its input values, and only its flag tells
            // it apart.
            if (nanOnFailure) {
                a[i] = kNan;
                b[i] = kNan;
                c[i] = kNan;
            }
        }
    }
    return failed;
}

}  // namespace datumshift
