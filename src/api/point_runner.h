// How the batch runs a plan on points: one point through the steps (or the direct geodetic path,
// with the geoid at the global geodetic end), a chunk of points on one thread, and the map
// projections' leases a chunk's thread holds.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/crs_endpoint.h"
#include "api/direct_paths.h"
#include "core/data_file_view.h"
#include "core/local_datum.h"
#include "datumshift/batch.hpp"
#include "formats/gtx/gtx_geoid.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"

namespace datumshift {

// The map projections' leases a chunk's thread holds, as Block takes them: `projected` when the
// plan has a projected end, `in` and `out` null for an end that is not projected.
struct ChunkLeasePair {
    bool projected = false;
    const MapProjection::Lease* in = nullptr;
    const MapProjection::Lease* out = nullptr;
};

// What one point goes through, fixed for a whole call.
class PointRunner {
public:
    PointRunner(LocalDatum& datum, const Plan& plan, const BatchOptions& options)
        : datum_(datum),
          direct_(datum.Direct()),
          global_(Grs1980Ellipsoid()),
          chain_(plan.Steps()),
          file_(DataFileView::FromUtf8(options.dataFile.value_or(std::string_view()))),
          geodeticIn_(IsGeodetic(plan.From()) && plan.Steps().count > 0),
          geodeticOut_(IsGeodetic(plan.To()) && plan.Steps().count > 0),
          degrees_(options.angles == AngleUnit::kDegrees),
          checkLatitude_(IsGeodetic(plan.From()) && !plan.ProjectedFrom()),
          geodeticFrom_(IsGeodetic(plan.From())),
          geodeticTo_(IsGeodetic(plan.To())),
          directPath_(options.stepByStep ? std::nullopt : DirectGeodeticPath::For(datum, plan)),
          geoid_(options.geoid),
          geoidIn_(options.geoid != nullptr && plan.Steps().count > 0 && GeoidAppliesFrom(plan)),
          geoidOut_(options.geoid != nullptr && plan.Steps().count > 0 && GeoidAppliesTo(plan)),
          blocks_(!options.stepByStep) {}

    // Converts one point of a plan with a projected end in place, through the map projections'
    // leases of this thread (null for an end that is not projected); on false it is unchanged.
    // Between the projections and the steps, latitudes and longitudes are in degrees.
    bool ProjectedPoint(double& a, double& b, double& c, const MapProjection::Lease* in,
                        const MapProjection::Lease* out) const {
        double v0 = a;
        double v1 = b;
        double v2 = c;
        if (!EnterProjected(v0, v1, v2, in) || !Run(v0, v1, v2) || !LeaveProjected(v0, v1, v2, out)) {
            return false;
        }
        a = v0;
        b = v1;
        c = v2;
        return true;
    }

    // Converts one point in place; on false it is unchanged.
    bool Point(double& a, double& b, double& c) const {
        double v0 = a;
        double v1 = b;
        double v2 = c;
        if (!Enter(v0, v1)) {
            return false;
        }
        if (!Run(v0, v1, v2)) {
            return false;
        }
        Leave(v0, v1);
        a = v0;
        b = v1;
        c = v2;
        return true;
    }

    // Converts a point already in radians: by the plan's direct path when it has one, else by
    // its steps. On false it is unchanged.
    bool Run(double& v0, double& v1, double& v2) const {
        double lat = v0;
        double lon = v1;
        double h = v2;
        if (!GeoidIn(lat, lon, h)) {
            return false;
        }
        if (directPath_ ? !directPath_->Run(lat, lon, h, file_) : Steps(lat, lon, h) != chain_.count) {
            return false;
        }
        if (!GeoidOut(lat, lon, h)) {
            return false;
        }
        v0 = lat;
        v1 = lon;
        v2 = h;
        return true;
    }

    // False when the points go one by one through Point and ProjectedPoint (step by step, as
    // BatchOptions::stepByStep asks); true when they go a block at a time through Block.
    bool Blocks() const { return blocks_; }

    // Point (or ProjectedPoint with a chunk's leases) on each of the n points, n at most kBlock:
    // each step, or the direct path, runs on the whole block (TransformBlock, the Ellipsoid's and
    // the direct path's block forms) with a mask of the points still going; the projections and
    // the geoid work per point. ok[i] becomes 1 or 0; a failed point keeps its values.
    static constexpr std::size_t kBlock = 256;
    void Block(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n, const ChunkLeasePair& leases) const {
        const bool plain = !leases.projected && !geoidIn_ && !geoidOut_;
        if (plain && !directPath_ && chain_.count == 1 && !(geodeticIn_ && degrees_) && !(geodeticOut_ && degrees_)) {
            // One step in the steps' own units: on the points themselves, since a block step
            // leaves a point it refuses as it was.
            EnterFlags(a, ok, n);
            StepBlock(chain_.steps[0], a, b, c, ok, n);
            return;
        }
        double v0[kBlock];
        double v1[kBlock];
        double v2[kBlock];
        if (plain) {
            // Enter and Leave as plain loops the compiler vectorises: a factor of 1 where the
            // options keep the unit changes nothing.
            const double in = geodeticIn_ && degrees_ ? kRadiansPerDegree : 1.0;
            for (std::size_t i = 0; i < n; ++i) {
                v0[i] = a[i] * in;
                v1[i] = b[i] * in;
                v2[i] = c[i];
            }
            EnterFlags(a, ok, n);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                v0[i] = a[i];
                v1[i] = b[i];
                v2[i] = c[i];
                const bool entered =
                    leases.projected ? EnterProjected(v0[i], v1[i], v2[i], leases.in) : Enter(v0[i], v1[i]);
                ok[i] = entered && GeoidIn(v0[i], v1[i], v2[i]) ? 1 : 0;
            }
        }
        if (directPath_) {
            directPath_->RunBlock(v0, v1, v2, ok, n, file_);
        } else {
            for (std::size_t s = 0; s < chain_.count; ++s) {
                StepBlock(chain_.steps[s], v0, v1, v2, ok, n);
            }
        }
        if (plain) {
            const double out = geodeticOut_ && degrees_ ? kDegreesPerRadian : 1.0;
            if (std::find(ok, ok + n, std::uint8_t{0}) == ok + n) {
                for (std::size_t i = 0; i < n; ++i) {
                    a[i] = v0[i] * out;
                    b[i] = v1[i] * out;
                    c[i] = v2[i];
                }
                return;
            }
            for (std::size_t i = 0; i < n; ++i) {
                const bool done = ok[i] != 0;
                a[i] = done ? v0[i] * out : a[i];
                b[i] = done ? v1[i] * out : b[i];
                c[i] = done ? v2[i] : c[i];
            }
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (ok[i] == 0) {
                continue;
            }
            bool left = GeoidOut(v0[i], v1[i], v2[i]);
            if (left && leases.projected) {
                left = LeaveProjected(v0[i], v1[i], v2[i], leases.out);
            } else if (left) {
                Leave(v0[i], v1[i]);
            }
            if (!left) {
                ok[i] = 0;
                continue;
            }
            a[i] = v0[i];
            b[i] = v1[i];
            c[i] = v2[i];
        }
    }

    // Why the geoid refuses a point (in the options' angle unit, not projected) at either end;
    // empty when it does not.
    std::string GeoidFailure(double v0, double v1, double v2) const {
        std::string why;
        if (!geoidIn_ && !geoidOut_) {
            return why;
        }
        ToRadians(v0, v1);
        if (geoidIn_) {
            const std::optional<double> n = geoid_->Height(v0 * kDegreesPerRadian, v1 * kDegreesPerRadian, &why);
            if (!n) {
                return "the input point's geoid height: " + why;
            }
            v2 += *n;
        }
        if (directPath_ ? !directPath_->Run(v0, v1, v2, file_) : Steps(v0, v1, v2) != chain_.count) {
            return why;
        }
        if (geoidOut_ && !geoid_->Height(v0 * kDegreesPerRadian, v1 * kDegreesPerRadian, &why)) {
            return "the output point's geoid height: " + why;
        }
        return std::string();
    }

    // Runs the steps on a point already in radians; the index of the step that failed, or the
    // number of steps.
    std::size_t Steps(double& v0, double& v1, double& v2) const {
        for (std::size_t i = 0; i < chain_.count; ++i) {
            if (!RunStep(chain_.steps[i], v0, v1, v2)) {
                return i;
            }
        }
        return chain_.count;
    }

    // The fewest points worth handing to another thread: that costs tens of µs, so a chunk should
    // carry about 100 µs of work. A plan of directly called datum steps only (closed forms, some
    // 3.5 ns a point a block at a time) needs 32768 points for that, one with the global
    // conversions as well (10 to 15 ns each) 8192; any other datum step costs 100 ns or more a
    // point, and 2048 points are enough.
    std::size_t PointsWorthAThread() const {
        if (direct_ == nullptr) {
            return 2048;
        }
        for (std::size_t i = 0; i < chain_.count; ++i) {
            if (chain_.steps[i].kind != StepKind::kDatum) {
                return 8192;
            }
        }
        return 32768;
    }

    void ToRadians(double& v0, double& v1) const {
        if (geodeticIn_ && degrees_) {
            v0 *= kRadiansPerDegree;
            v1 *= kRadiansPerDegree;
        }
    }

private:
    // ok[i] for a block of points as Enter's latitude test gives it.
    void EnterFlags(const double* a, std::uint8_t* ok, std::size_t n) const {
        if (!checkLatitude_) {
            std::fill(ok, ok + n, std::uint8_t{1});
            return;
        }
        const double check = degrees_ ? 1.0 : kDegreesPerRadian;
        for (std::size_t i = 0; i < n; ++i) {
            ok[i] = std::fabs(a[i] * check) <= 90.0 ? 1 : 0;
        }
    }
    // Into the steps' units, for a plan without projected ends: false for a latitude beyond 90°.
    bool Enter(double& v0, double& v1) const {
        if (checkLatitude_ && !(std::fabs(degrees_ ? v0 : v0 * kDegreesPerRadian) <= 90.0)) {
            return false;
        }
        ToRadians(v0, v1);
        return true;
    }
    // Out of them: degrees where the options ask for them.
    void Leave(double& v0, double& v1) const {
        if (geodeticOut_ && degrees_) {
            v0 *= kDegreesPerRadian;
            v1 *= kDegreesPerRadian;
        }
    }
    // The same for a plan with a projected end, through the lease of the input projection (null
    // when that end is not projected).
    bool EnterProjected(double& v0, double& v1, double v2, const MapProjection::Lease* in) const {
        if (in != nullptr) {
            const double easting = v0;
            const double northing = v1;
            if (!std::isfinite(v2) || !in->Inverse(easting, northing, v0, v1)) {
                return false;
            }
            v0 *= kRadiansPerDegree;
            v1 *= kRadiansPerDegree;
        } else if (geodeticFrom_) {
            if (!(std::fabs(degrees_ ? v0 : v0 * kDegreesPerRadian) <= 90.0)) {
                return false;
            }
            if (degrees_) {
                v0 *= kRadiansPerDegree;
                v1 *= kRadiansPerDegree;
            }
        }
        return true;
    }
    bool LeaveProjected(double& v0, double& v1, double v2, const MapProjection::Lease* out) const {
        if (out != nullptr) {
            double easting = 0.0;
            double northing = 0.0;
            if (!std::isfinite(v2) ||
                !out->Forward(v0 * kDegreesPerRadian, v1 * kDegreesPerRadian, easting, northing)) {
                return false;
            }
            v0 = easting;
            v1 = northing;
        } else if (geodeticTo_ && degrees_) {
            v0 *= kDegreesPerRadian;
            v1 *= kDegreesPerRadian;
        }
        return true;
    }
    // The geoid height added at the input end and taken off at the output end, where the plan has
    // them (radians); false where the geoid has none.
    bool GeoidIn(double lat, double lon, double& h) const { return AddGeoid(geoidIn_, lat, lon, h, 1.0); }
    bool GeoidOut(double lat, double lon, double& h) const { return AddGeoid(geoidOut_, lat, lon, h, -1.0); }
    // h + sign · N where `applies` (h − N exactly for the sign −1).
    bool AddGeoid(bool applies, double lat, double lon, double& h, double sign) const {
        if (!applies) {
            return true;
        }
        const std::optional<double> n = geoid_->Height(lat * kDegreesPerRadian, lon * kDegreesPerRadian);
        if (!n) {
            return false;
        }
        h += sign * *n;
        return true;
    }

    // One step on the points of a block whose ok is 1, as RunStep on each.
    void StepBlock(const Step& step, double* x, double* y, double* z, std::uint8_t* ok, std::size_t n) const {
        switch (step.kind) {
            case StepKind::kGlobalGeodeticToCartesian: global_.GeodeticToCartesianBlock(x, y, z, ok, n); return;
            case StepKind::kGlobalCartesianToGeodetic: global_.CartesianToGeodeticBlock(x, y, z, ok, n); return;
            case StepKind::kDatum: break;
        }
        datum_.TransformBlock(x, y, z, ok, n, static_cast<TransformDirection>(step.direction), file_);
    }

    bool RunStep(const Step& step, double& x, double& y, double& z) const {
        switch (step.kind) {
            case StepKind::kGlobalGeodeticToCartesian: return global_.GeodeticToCartesian(x, y, z);
            case StepKind::kGlobalCartesianToGeodetic: return global_.CartesianToGeodetic(x, y, z);
            case StepKind::kDatum: break;
        }
        // As TransformDatum: a datum that reads no file directly, the others on copies, which are
        // kept only when it succeeds, and an exception is a failure.
        if (direct_ != nullptr) {
            return direct_(datum_, x, y, z, static_cast<TransformDirection>(step.direction));
        }
        double dx = x;
        double dy = y;
        double dz = z;
        try {
            if (!datum_.Transform(dx, dy, dz, static_cast<TransformDirection>(step.direction), file_)) {
                return false;
            }
        } catch (...) {
            return false;
        }
        x = dx;
        y = dy;
        z = dz;
        return true;
    }

    LocalDatum& datum_;
    LocalDatum::DirectTransform direct_;
    const Ellipsoid& global_;  // GRS 1980, looked up once rather than per point
    const Chain& chain_;
    DataFileView file_;
    bool geodeticIn_;
    bool geodeticOut_;
    bool degrees_;
    bool checkLatitude_;
    bool geodeticFrom_;
    bool geodeticTo_;
    std::optional<DirectGeodeticPath> directPath_;
    const GeoidGrid* geoid_;
    bool geoidIn_;
    bool geoidOut_;
    bool blocks_;
};

// The PROJ objects of one chunk, one per projected end, held by the thread that runs it.
struct ChunkLeases {
    std::optional<MapProjection::Lease> in;
    std::optional<MapProjection::Lease> out;

    const MapProjection::Lease* In() const { return in ? &*in : nullptr; }
    const MapProjection::Lease* Out() const { return out ? &*out : nullptr; }
};

// Leases for `chunks` chunks of a plan with projected ends (none for another plan), taken on the
// calling thread before any point is touched: PROJ failing to copy an object throws here, not
// in a worker.
std::vector<ChunkLeases> LeasesFor(const Plan& plan, std::size_t chunks);

// Runs the points of one chunk on this thread; the number that failed.
std::size_t RunChunk(const PointRunner& runner, std::span<double> a, std::span<double> b, std::span<double> c,
                     std::span<std::uint8_t> ok, bool nanOnFailure, const ChunkLeases* leases);

}  // namespace datumshift
