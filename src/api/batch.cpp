// The batch interface: the per-point loop over a plan's steps, calling the datum's own Transform
// directly, and the split of a span into contiguous chunks on threads.
#include "datumshift/batch.hpp"

#include <cmath>
#include <exception>
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/datum_registry.h"
#include "core/local_datum.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "os/strings.h"

namespace datumshift {
namespace {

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
          checkLatitude_(IsGeodetic(plan.From())) {}

    // Converts one point in place; on false it is unchanged.
    bool Point(double& a, double& b, double& c) const {
        double v0 = a;
        double v1 = b;
        double v2 = c;
        if (checkLatitude_ && !(std::fabs(degrees_ ? v0 : v0 * kDegreesPerRadian) <= 90.0)) {
            return false;
        }
        ToRadians(v0, v1);
        if (Steps(v0, v1, v2) < chain_.count) {
            return false;
        }
        if (geodeticOut_ && degrees_) {
            v0 *= kDegreesPerRadian;
            v1 *= kDegreesPerRadian;
        }
        a = v0;
        b = v1;
        c = v2;
        return true;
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

    void ToRadians(double& v0, double& v1) const {
        if (geodeticIn_ && degrees_) {
            v0 *= kRadiansPerDegree;
            v1 *= kRadiansPerDegree;
        }
    }

private:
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
};

std::size_t RunChunk(const PointRunner& runner, std::span<double> a, std::span<double> b, std::span<double> c,
                     std::span<std::uint8_t> ok, bool nanOnFailure) {
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    std::size_t failed = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool done = runner.Point(a[i], b[i], c[i]);
        ok[i] = done ? 1 : 0;
        if (!done) {
            ++failed;
            if (nanOnFailure) {
                a[i] = kNan;
                b[i] = kNan;
                c[i] = kNan;
            }
        }
    }
    return failed;
}

}  // namespace

std::string Datum::Name() const { return ToUtf8(datum_->Name()); }
std::int32_t Datum::Status() const { return datum_->GetStatus(); }
bool Datum::Usable() const { return IsUsableStatus(datum_->GetStatus()); }
std::string Datum::StatusText() const { return datum_->StatusText(); }
std::string Datum::DataFile() const { return ToUtf8(datum_->GetDataFile()); }
GeodeticChain Datum::Link() const { return datum_->GetGeodeticChain(); }

std::optional<Datum> FindDatum(std::string_view name) {
    LocalDatum* datum = GetRegistry().FindUtf8(name);
    if (datum == nullptr) {
        return std::nullopt;
    }
    return Datum(*datum);
}

bool IsSafeForThreads(const Datum&) {
    // Every family is: the closed-form, polynomial and .dff grid datums write nothing during a
    // transformation, and the NTv2 and NADCON datums read published grids (the sub-grid hint is
    // an atomic, a configurable table switches files under a lock).
    return true;
}

Plan Plan::Between(const Datum& datum, CoordinateKind from, CoordinateKind to) {
    return Plan(from, to, datum.Link());
}

Plan Plan::Direction(const Datum& datum, int direction) {
    if (direction < 0 || direction > 3) {
        throw std::invalid_argument("datumshift::Plan::Direction: direction " + std::to_string(direction) +
                                    " is not one of 0 to 3");
    }
    const auto [from, to] = DirectionKinds(direction);
    Plan plan(from, to, datum.Link());
    // Exactly the one conversion, whatever the datum's link would chain between the two kinds.
    plan.chain_ = Chain{};
    plan.chain_.steps[0] = Step{StepKind::kDatum, direction};
    plan.chain_.count = 1;
    return plan;
}

std::size_t Transform(const Datum& datum, const Plan& plan, std::span<double> a, std::span<double> b,
                      std::span<double> c, std::span<std::uint8_t> ok, const BatchOptions& options) {
    const std::size_t n = a.size();
    if (b.size() != n || c.size() != n || ok.size() != n) {
        throw std::invalid_argument("datumshift::Transform: the spans a, b, c and ok differ in length");
    }
    if (plan.Link() != datum.Link()) {
        throw std::invalid_argument("datumshift::Transform: the plan was built for a datum of another link");
    }
    const PointRunner runner(datum.Implementation(), plan, options);
    std::size_t threads = options.threads == 0 ? 1 : options.threads;
    if (!IsSafeForThreads(datum)) {
        threads = 1;
    }
    threads = std::min(threads, n);
    if (threads <= 1) {
        return RunChunk(runner, a, b, c, ok, options.nanOnFailure);
    }
    // Contiguous chunks, the first n % threads one point longer; this thread runs the last.
    std::vector<std::size_t> failed(threads, 0);
    std::vector<std::jthread> workers;
    workers.reserve(threads - 1);
    const std::size_t base = n / threads;
    const std::size_t extra = n % threads;
    std::size_t begin = 0;
    for (std::size_t t = 0; t < threads; ++t) {
        const std::size_t length = base + (t < extra ? 1 : 0);
        const auto run = [&, t, begin, length] {
            failed[t] = RunChunk(runner, a.subspan(begin, length), b.subspan(begin, length),
                                 c.subspan(begin, length), ok.subspan(begin, length), options.nanOnFailure);
        };
        if (t + 1 < threads) {
            workers.emplace_back(run);
        } else {
            run();
        }
        begin += length;
    }
    workers.clear();  // joins
    std::size_t total = 0;
    for (const std::size_t f : failed) {
        total += f;
    }
    return total;
}

std::size_t Transform(const Datum& datum, int direction, std::span<double> a, std::span<double> b,
                      std::span<double> c, std::span<std::uint8_t> ok, const BatchOptions& options) {
    return Transform(datum, Plan::Direction(datum, direction), a, b, c, ok, options);
}

std::size_t FailingStep(const Datum& datum, const Plan& plan, double a, double b, double c,
                        const BatchOptions& options) {
    const PointRunner runner(datum.Implementation(), plan, options);
    runner.ToRadians(a, b);
    return runner.Steps(a, b, c);
}

}  // namespace datumshift
