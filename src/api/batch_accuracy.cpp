// The batch's accuracy output: each transformed point's position on the datum's side it ended on,
// in geodetic coordinates, and the datum's GridAccuracy there.
#include "api/batch_accuracy.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "api/point_runner.h"
#include "api/worker_pool.h"
#include "core/local_datum.h"
#include "geodesy/units.h"

namespace datumshift {

namespace {

bool IsLocalKind(CoordinateKind kind) {
    return kind == CoordinateKind::kLocalLlh || kind == CoordinateKind::kLocalXyz;
}

// Where a plan's output is in geodetic coordinates of its side.
class OutputPosition {
public:
    OutputPosition(const Datum& datum, const Plan& plan, const BatchOptions& options)
        : degrees_(options.angles == AngleUnit::kDegrees && IsGeodetic(plan.To()) && !plan.ProjectedTo()),
          projected_(plan.ProjectedTo()),
          cartesian_(!IsGeodetic(plan.To())),
          toGeodetic_(Plan::Between(datum, plan.To(),
                                    IsLocalKind(plan.To()) ? CoordinateKind::kLocalLlh : CoordinateKind::kGlobalLlh)),
          runner_(datum.Implementation(), toGeodetic_, RadiansWithFile(options)) {}

    // Latitude and longitude in radians of the output (a, b, c); false when it has none.
    bool Find(double a, double b, double c, const MapProjection::Lease* out, double& lat, double& lon) const {
        if (projected_) {
            if (out == nullptr || !out->Inverse(a, b, lat, lon)) {
                return false;
            }
            lat *= kRadiansPerDegree;
            lon *= kRadiansPerDegree;
            return true;
        }
        if (cartesian_ && !runner_.Run(a, b, c)) {
            return false;
        }
        lat = degrees_ ? a * kRadiansPerDegree : a;
        lon = degrees_ ? b * kRadiansPerDegree : b;
        return true;
    }

private:
    // The options of the conversion to geodetic coordinates: the call's file, radians, no geoid.
    static BatchOptions RadiansWithFile(const BatchOptions& options) {
        BatchOptions radians;
        radians.dataFile = options.dataFile;
        return radians;
    }

    bool degrees_;
    bool projected_;
    bool cartesian_;
    Plan toGeodetic_;
    PointRunner runner_;
};

}  // namespace

void FillAccuracy(const Datum& datum, const Plan& plan, std::span<const double> a, std::span<const double> b,
                  std::span<const double> c, std::span<const std::uint8_t> ok, const BatchOptions& options,
                  std::size_t chunks) {
    const std::span<double> accuracy = options.accuracy;
    // Only a plan between the two sides goes through the datum's grid shift.
    if (plan.Steps().count == 0 || IsLocalKind(plan.From()) == IsLocalKind(plan.To())) {
        std::fill(accuracy.begin(), accuracy.end(), std::numeric_limits<double>::quiet_NaN());
        return;
    }
    const bool local = IsLocalKind(plan.To());
    const bool metres = options.accuracyUnit == AccuracyUnit::kMetres;
    const DataFileView file = DataFileView::FromUtf8(options.dataFile.value_or(std::string_view()));
    const OutputPosition position(datum, plan, options);
    LocalDatum& implementation = datum.Implementation();
    chunks = std::max<std::size_t>(chunks, 1);
    const std::vector<ChunkLeases> leases = LeasesFor(plan, chunks);
    const std::size_t n = accuracy.size();
    const std::size_t base = n / chunks;
    const std::size_t extra = n % chunks;
    const auto run = [&](std::size_t t) {
        const std::size_t begin = t * base + std::min(t, extra);
        const std::size_t end = begin + base + (t < extra ? 1 : 0);
        const MapProjection::Lease* out = leases.empty() ? nullptr : leases[t].Out();
        for (std::size_t i = begin; i < end; ++i) {
            double lat = 0.0;
            double lon = 0.0;
            accuracy[i] = std::numeric_limits<double>::quiet_NaN();
            if (ok[i] != 0 && position.Find(a[i], b[i], c[i], out, lat, lon)) {
                try {
                    accuracy[i] = implementation.GridAccuracy(lat, lon, local, metres, file).horizontal;
                } catch (...) {
                    // No accuracy for this point; the transformation stands.
                }
            }
        }
    };
    if (chunks == 1) {
        run(0);
    } else {
        WorkerPool::Get().Run(chunks, run);
    }
}

}  // namespace datumshift
