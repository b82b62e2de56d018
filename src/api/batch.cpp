// The batch interface: the per-point loop over a plan's steps, calling the datum's own Transform
// directly, and the split of a span into contiguous chunks run by a pool of threads kept for the
// process.
#include "datumshift/batch.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <pthread.h>

#include "api/crs_endpoint.h"
#include "api/datum_identity.h"
#include "api/direct_paths.h"
#include "core/datum_registry.h"
#include "core/datum_status.h"
#include "core/local_datum.h"
#include "datums/ntv2/configurable_ntv2_datum.h"
#include "formats/gtx/gtx_geoid.h"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "os/processors.h"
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
          checkLatitude_(IsGeodetic(plan.From()) && !plan.ProjectedFrom()),
          geodeticFrom_(IsGeodetic(plan.From())),
          geodeticTo_(IsGeodetic(plan.To())),
          directPath_(options.stepByStep ? std::nullopt : DirectGeodeticPath::For(datum, plan)),
          geoid_(options.geoid),
          geoidIn_(options.geoid != nullptr && plan.Steps().count > 0 && GeoidAppliesFrom(plan)),
          geoidOut_(options.geoid != nullptr && plan.Steps().count > 0 && GeoidAppliesTo(plan)) {}

    // Converts one point of a plan with a projected end in place, through the map projections'
    // leases of this thread (null for an end that is not projected); on false it is unchanged.
    // Between the projections and the steps, latitudes and longitudes are in degrees.
    bool ProjectedPoint(double& a, double& b, double& c, const MapProjection::Lease* in,
                        const MapProjection::Lease* out) const {
        double v0 = a;
        double v1 = b;
        double v2 = c;
        if (in != nullptr) {
            if (!std::isfinite(v2) || !in->Inverse(a, b, v0, v1)) {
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
        if (!Run(v0, v1, v2)) {
            return false;
        }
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
        if (checkLatitude_ && !(std::fabs(degrees_ ? v0 : v0 * kDegreesPerRadian) <= 90.0)) {
            return false;
        }
        ToRadians(v0, v1);
        if (!Run(v0, v1, v2)) {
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

    // Converts a point already in radians: by the plan's direct path when it has one, else by
    // its steps. On false it is unchanged.
    bool Run(double& v0, double& v1, double& v2) const {
        double h = v2;
        if (geoidIn_) {
            const std::optional<double> n = geoid_->Height(v0 * kDegreesPerRadian, v1 * kDegreesPerRadian);
            if (!n) {
                return false;
            }
            h += *n;
        }
        double lat = v0;
        double lon = v1;
        if (directPath_ ? !directPath_->Run(lat, lon, h, file_) : Steps(lat, lon, h) != chain_.count) {
            return false;
        }
        if (geoidOut_) {
            const std::optional<double> n = geoid_->Height(lat * kDegreesPerRadian, lon * kDegreesPerRadian);
            if (!n) {
                return false;
            }
            h -= *n;
        }
        v0 = lat;
        v1 = lon;
        v2 = h;
        return true;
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
    // carry about 100 µs of work. A plan of directly called datum steps only (closed forms, ~10 ns
    // a point) needs 8192 points for that; any other step costs 100 ns or more a point, and 2048
    // points are enough.
    std::size_t PointsWorthAThread() const {
        if (direct_ == nullptr) {
            return 2048;
        }
        for (std::size_t i = 0; i < chain_.count; ++i) {
            if (chain_.steps[i].kind != StepKind::kDatum) {
                return 2048;
            }
        }
        return 8192;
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
    bool geodeticFrom_;
    bool geodeticTo_;
    std::optional<DirectGeodeticPath> directPath_;
    const GeoidGrid* geoid_;
    bool geoidIn_;
    bool geoidOut_;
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
std::vector<ChunkLeases> LeasesFor(const Plan& plan, std::size_t chunks) {
    std::vector<ChunkLeases> leases;
    if (!plan.ProjectedFrom() && !plan.ProjectedTo()) {
        return leases;
    }
    leases.resize(chunks);
    for (ChunkLeases& lease : leases) {
        if (plan.FromProjection() != nullptr) {
            lease.in.emplace(plan.FromProjection()->Acquire());
        }
        if (plan.ToProjection() != nullptr) {
            lease.out.emplace(plan.ToProjection()->Acquire());
        }
    }
    return leases;
}

std::size_t RunChunk(const PointRunner& runner, std::span<double> a, std::span<double> b, std::span<double> c,
                     std::span<std::uint8_t> ok, bool nanOnFailure, const ChunkLeases* leases) {
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    std::size_t failed = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool done = leases != nullptr ? runner.ProjectedPoint(a[i], b[i], c[i], leases->In(), leases->Out())
                                            : runner.Point(a[i], b[i], c[i]);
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

// Worker threads kept for the whole process, started when a call first needs them. A call hands
// the pool a job of numbered parts; the calling thread and any idle workers take parts in turn
// until none is left, and the call returns once every part has run. A call whose workers are
// all busy (another call's parts, in another thread) runs its parts itself, so calls in several
// threads at once never wait for each other's parts.
//
// The pool is never destroyed: its workers wait on it until the process ends, so that nothing
// run at exit waits for or joins them. A child of fork has none of the workers, and may have
// inherited the pool's mutex (or a condition variable's inner state) as a worker held it when the
// parent forked: the child forgets its parent's pool (leaked, as it cannot be taken apart safely)
// and its first call starts a pool of its own.
class WorkerPool {
public:
    static WorkerPool& Get() {
        WorkerPool* pool = current_.load(std::memory_order_acquire);
        if (pool == nullptr) {
            auto fresh = std::unique_ptr<WorkerPool>(new WorkerPool);
            // Calls that start together agree on one pool; the others' are dropped unused.
            if (current_.compare_exchange_strong(pool, fresh.get(), std::memory_order_acq_rel,
                                                 std::memory_order_acquire)) {
                pool = fresh.release();
            }
        }
        return *pool;
    }

    // Run by fork in the child, where only the forking thread goes on: a store, which is safe there.
    static void ForgetInChild() { current_.store(nullptr, std::memory_order_relaxed); }

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t Threads() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return workers_;
    }

    // Runs part(0) to part(parts - 1), each once, on this thread and up to parts - 1 workers.
    // `part` must not throw.
    void Run(std::size_t parts, const std::function<void(std::size_t)>& part) {
        const auto job = std::make_shared<Job>(part, parts);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            StartWorkers(parts - 1);
            queue_.push_back(job);
        }
        wake_.notify_all();
        RunParts(*job);
        std::unique_lock<std::mutex> lock(mutex_);
        // Every part is taken: no worker that finds the job still queued would run anything.
        const auto queued = std::find(queue_.begin(), queue_.end(), job);
        if (queued != queue_.end()) {
            queue_.erase(queued);
        }
        done_.wait(lock, [&job] { return job->finished == job->parts; });
    }

private:
    struct Job {
        Job(const std::function<void(std::size_t)>& p, std::size_t n) : part(p), parts(n) {}
        const std::function<void(std::size_t)>& part;
        const std::size_t parts;
        std::atomic<std::size_t> next{0};  // the next part to take
        std::size_t finished = 0;          // parts run, under the pool's mutex
    };

    WorkerPool() = default;

    // Grows the pool towards `wanted` workers, at most one per other processor the process may
    // run on (UsableProcessors: its CPU affinity and cgroup quota); fewer when the system refuses
    // more threads (the calling thread then runs more of the parts).
    void StartWorkers(std::size_t wanted) {
        if (wanted <= workers_) {
            return;
        }
        const std::size_t usable = std::max<std::size_t>(2, UsableProcessors());
        wanted = std::min(wanted, usable - 1);
        while (workers_ < wanted) {
            try {
                std::thread([this] { Work(); }).detach();
            } catch (const std::exception&) {
                return;
            }
            ++workers_;
        }
    }

    // Takes and runs parts of `job` until none is left; then counts those it ran as finished.
    void RunParts(Job& job) {
        std::size_t ran = 0;
        for (std::size_t i = job.next.fetch_add(1); i < job.parts; i = job.next.fetch_add(1)) {
            job.part(i);
            ++ran;
        }
        if (ran == 0) {
            return;
        }
        bool last = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            job.finished += ran;
            last = job.finished == job.parts;
        }
        if (last) {
            done_.notify_all();
        }
    }

    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty(); });
            std::shared_ptr<Job> job = queue_.front();
            if (job->next.load() >= job->parts) {
                // Every part is taken already: the job needs no more workers.
                queue_.pop_front();
                continue;
            }
            lock.unlock();
            RunParts(*job);
            job.reset();
            lock.lock();
        }
    }

    static std::atomic<WorkerPool*> current_;  // the process's pool, null until a call needs one

    mutable std::mutex mutex_;
    std::condition_variable wake_;  // a job queued
    std::condition_variable done_;  // a job's last part finished
    std::deque<std::shared_ptr<Job>> queue_;
    std::size_t workers_ = 0;  // started, each running Work for the rest of the process
};

std::atomic<WorkerPool*> WorkerPool::current_{nullptr};
static_assert(std::atomic<WorkerPool*>::is_always_lock_free);

// Registered when the library is loaded, before any thread of it runs.
[[maybe_unused]] const int kForkHandler = pthread_atfork(nullptr, nullptr, &WorkerPool::ForgetInChild);

// `value` as the shortest text that reads back as the same double, or with nine significant
// digits.
std::string NumberText(double value, bool shortest) {
    char text[64];
    if (shortest) {
        const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
        return ec == std::errc() ? std::string(text, end) : std::string("nan");
    }
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// The areas a point is checked against: the caller's, or those in degrees of the description.
std::vector<LatLonArea> AreasOf(const Datum& datum, const FailureTextOptions& text) {
    if (text.areas) {
        return *text.areas;
    }
    std::vector<LatLonArea> areas;
    for (const DatumArea& area : datum.Implementation().Describe().areas) {
        if (area.unit == "degrees") {
            areas.push_back({area.south, area.north, area.west, area.east});
        }
    }
    return areas;
}

}  // namespace

std::string StatusLabel(std::int32_t status) {
    if (const char* name = StatusName(status)) {
        return name;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

std::size_t BatchWorkerThreads() { return WorkerPool::Get().Threads(); }

std::string Datum::Name() const { return ToUtf8(datum_->Name()); }
std::int32_t Datum::Status() const { return datum_->GetStatus(); }
bool Datum::Usable() const { return IsUsableStatus(datum_->GetStatus()); }
std::string Datum::StatusText() const { return datum_->StatusText(); }
std::string Datum::DataFile() const { return ToUtf8(datum_->GetDataFile()); }
GeodeticChain Datum::Link() const { return datum_->GetGeodeticChain(); }
bool Datum::IsSample() const { return datum_->Describe().sample; }

std::string SampleWarning(const Datum& datum) {
    if (!datum.IsSample()) {
        return {};
    }
    const std::string file = datum.DataFile();
    return "datum \"" + datum.Name() + "\" computes with a SYNTHETIC SAMPLE (" + (file.empty() ? "its data file" : file) +
           "): its numbers are made up, not real data; put the published grid in its place";
}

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

std::optional<Endpoint> Endpoint::Parse(std::string_view text) {
    if (const std::optional<CoordinateKind> kind = ParseCoordinateKind(text)) {
        return Endpoint{*kind, 0};
    }
    if (const std::optional<int> code = ParseEpsgCode(text)) {
        return Endpoint{CoordinateKind::kGlobalLlh, *code};
    }
    return std::nullopt;
}

std::string Endpoint::Text() const {
    return epsg != 0 ? "EPSG:" + std::to_string(epsg) : std::string(CoordinateKindName(kind));
}

namespace {

// The EPSG codes a datum's two sides stand for (0: no EPSG end on that side) and, for a table
// whose grid is chosen at run time, a note naming the grid's systems for the refusals.
struct SideCodes {
    int localCrs = 0;
    int globalCrs = 0;
    std::string gridNote;
};

// A built-in datum's sides are its identity's. A configurable or user table's are its grid's: the
// global side ETRS89 (WGS 84 as well) when the grid names it so, the CRS of an "EPSG:<code>"
// name, and none for any other name ("RGF93", "NAD83"), whose frame the program does not guess.
// The local side is the identity's local CRS only where the grid's local name is that CRS's name
// or the datum's, else the CRS of an "EPSG:<code>" name, else none; a grid whose sides are not
// known (neither named ETRS89 and none chosen) gives neither side a code. A table without a usable
// grid keeps its identity's sides (no point transforms without one). The grid is the one the
// table holds when the plan is made.
SideCodes CodesOf(const Datum& datum, const std::string& name) {
    const DatumIdentity* identity = FindDatumIdentity(name);
    const SideCodes named{identity != nullptr ? identity->localCrs : 0, identity != nullptr ? identity->globalCrs : 4258, {}};
    auto* table = dynamic_cast<ConfigurableNtv2Datum*>(&datum.Implementation());
    std::u16string source16, target16, local16;
    // Without a usable grid no point transforms: the identity's sides stand.
    if (table == nullptr || !IsUsableStatus(table->GetStatus()) || !table->GetNames(source16, target16, local16)) {
        return named;
    }
    const DatumStatus status = table->GetStatus();
    const std::string source = ToUtf8(source16);
    const std::string target = ToUtf8(target16);
    const std::string local = ToUtf8(local16);
    SideCodes codes;
    codes.gridNote = "has the grid " + (datum.DataFile().empty() ? std::string("-") : datum.DataFile()) +
                     ", from \"" + source + "\" to \"" + target + "\"";
    if (local.empty() || (status == DATUM_W_NO_GLOBAL_FRAME && !table->SidesChosen())) {
        codes.gridNote += ", of which the local side is not known";
        return codes;
    }
    const std::string global = local16 == source16 ? target : source;
    codes.gridNote += " (local \"" + local + "\", global \"" + global + "\")";
    if (SameAsciiText(global, "ETRS89")) {
        codes.globalCrs = 4258;
    } else if (const std::optional<int> code = ParseEpsgCode(global)) {
        codes.globalCrs = *code;
    }
    if (const std::optional<int> code = ParseEpsgCode(local)) {
        codes.localCrs = *code;
    } else if (identity != nullptr && identity->localCrs != 0 &&
               (SameAsciiText(local, identity->localCrsName) || SameAsciiText(local, identity->name))) {
        codes.localCrs = identity->localCrs;
    }
    return codes;
}

}  // namespace

Plan Plan::Between(const Datum& datum, const Endpoint& from, const Endpoint& to) {
    if (from.epsg == 0 && to.epsg == 0) {
        return Between(datum, from.kind, to.kind);
    }
    const std::string name = datum.Name();
    // A configurable or user table takes its sides from the grid it holds now.
    const SideCodes codes = CodesOf(datum, name);
    const int localCrs = codes.localCrs;
    const int globalCrs = codes.globalCrs;
    const auto resolve = [&](const Endpoint& end, std::string& text) -> std::pair<CoordinateKind, std::shared_ptr<const MapProjection>> {
        if (end.epsg == 0) {
            return {end.kind, nullptr};
        }
        EpsgEnd resolved = ResolveEpsgEnd(name, localCrs, globalCrs, end.epsg, codes.gridNote);
        text = end.Text() + " (" + resolved.name + ")";
        return {resolved.kind, std::move(resolved.projection)};
    };
    std::string fromText;
    std::string toText;
    auto [fromKind, fromMap] = resolve(from, fromText);
    auto [toKind, toMap] = resolve(to, toText);
    if (fromKind == toKind && fromMap == nullptr && toMap == nullptr) {
        throw std::invalid_argument((fromText.empty() ? from.Text() : fromText) + " and " +
                                    (toText.empty() ? to.Text() : toText) + " are the same coordinates (" +
                                    CoordinateKindName(fromKind) + ")");
    }
    if (from.epsg != 0 && from.epsg == to.epsg) {
        throw std::invalid_argument(fromText + " is both ends");
    }
    Plan plan(fromKind, toKind, datum.Link());
    plan.fromText_ = std::move(fromText);
    plan.toText_ = std::move(toText);
    plan.fromMap_ = std::move(fromMap);
    plan.toMap_ = std::move(toMap);
    plan.builtFor_ = &datum.Implementation();
    return plan;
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
    if (plan.BuiltFor() != nullptr && plan.BuiltFor() != &datum.Implementation()) {
        throw std::invalid_argument("datumshift::Transform: the plan's CRS ends were resolved for another datum");
    }
    if (options.geoid != nullptr && !GeoidAppliesFrom(plan) && !GeoidAppliesTo(plan)) {
        throw std::invalid_argument("datumshift::Transform: a geoid gives heights at a global geodetic end (global-llh "
                                    "or an EPSG geographic CRS of the global frame), and neither end of the plan (" +
                                    plan.FromText() + " to " + plan.ToText() + ") is one");
    }
    const PointRunner runner(datum.Implementation(), plan, options);
    std::size_t threads = options.threads == 0 ? 1 : options.threads;
    if (!IsSafeForThreads(datum)) {
        threads = 1;
    }
    // Each thread gets at least minPointsPerThread points: a shorter span runs on fewer threads,
    // one too short to split on this thread alone.
    const std::size_t least = std::max<std::size_t>(options.minPointsPerThread.value_or(runner.PointsWorthAThread()), 1);
    threads = std::min(threads, std::max<std::size_t>(n / least, 1));
    const std::vector<ChunkLeases> leases = LeasesFor(plan, threads);
    const auto leasesOf = [&leases](std::size_t t) { return leases.empty() ? nullptr : &leases[t]; };
    if (threads <= 1) {
        return RunChunk(runner, a, b, c, ok, options.nanOnFailure, leasesOf(0));
    }
    // Contiguous chunks, the first n % threads one point longer, run by this thread and the pool.
    std::vector<std::size_t> failed(threads, 0);
    const std::size_t base = n / threads;
    const std::size_t extra = n % threads;
    WorkerPool::Get().Run(threads, [&](std::size_t t) {
        const std::size_t begin = t * base + std::min(t, extra);
        const std::size_t length = base + (t < extra ? 1 : 0);
        failed[t] = RunChunk(runner, a.subspan(begin, length), b.subspan(begin, length), c.subspan(begin, length),
                             ok.subspan(begin, length), options.nanOnFailure, leasesOf(t));
    });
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

bool GeoidAppliesFrom(const Plan& plan) {
    return plan.From() == CoordinateKind::kGlobalLlh && !plan.ProjectedFrom();
}

bool GeoidAppliesTo(const Plan& plan) { return plan.To() == CoordinateKind::kGlobalLlh && !plan.ProjectedTo(); }

std::shared_ptr<const GeoidGrid> LoadGeoid(std::string_view path) {
    std::string why;
    std::optional<GeoidGrid> grid = GeoidGrid::FromFile(std::string(path), why);
    if (!grid) {
        throw std::runtime_error(why);
    }
    return std::make_shared<const GeoidGrid>(std::move(*grid));
}

std::optional<double> GeoidHeight(const GeoidGrid& geoid, double latitude, double longitude, std::string* why) {
    return geoid.Height(latitude, longitude, why);
}

std::size_t FailingStep(const Datum& datum, const Plan& plan, double a, double b, double c,
                        const BatchOptions& options) {
    const PointRunner runner(datum.Implementation(), plan, options);
    if (const MapProjection* projection = plan.FromProjection()) {
        double lat = 0.0;
        double lon = 0.0;
        if (!projection->Acquire().Inverse(a, b, lat, lon)) {
            return plan.Steps().count;
        }
        a = lat * kRadiansPerDegree;
        b = lon * kRadiansPerDegree;
        return runner.Steps(a, b, c);
    }
    runner.ToRadians(a, b);
    return runner.Steps(a, b, c);
}

namespace {

// ExplainFailure's text without the note on samples.
std::string ExplainPointFailure(const Datum& datum, const Plan& plan, double a, double b, double c,
                                const BatchOptions& options, const FailureTextOptions& text) {
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) {
        return "the point holds a value that is not finite";
    }
    const bool degrees = options.angles == AngleUnit::kDegrees;
    const bool geodetic = IsGeodetic(plan.From());
    if (geodetic && !(std::fabs(degrees ? a : a * kDegreesPerRadian) <= 90.0)) {
        std::string why = "latitude ";
        why += NumberText(a, text.shortestNumbers);
        why += degrees ? "°" : " rad";
        why += " is beyond 90°";
        return why;
    }
    if (options.geoid != nullptr && !plan.ProjectedFrom() && !plan.ProjectedTo()) {
        const PointRunner runner(datum.Implementation(), plan, options);
        if (std::string why = runner.GeoidFailure(a, b, c); !why.empty()) {
            return why;
        }
    }
    const Chain& chain = plan.Steps();
    const std::size_t index = FailingStep(datum, plan, a, b, c, options);
    if (index >= chain.count) {
        return "the point could not be transformed";
    }
    const Step& step = chain.steps[index];
    std::string why = StepName(step);
    why += " failed";
    if (step.kind != StepKind::kDatum) {
        return why;
    }
    const std::string name = datum.Name();
    const std::string file =
        options.dataFile && !options.dataFile->empty() ? std::string(*options.dataFile) : datum.DataFile();
    // With a file of its own the call stands or falls with that file, whatever the datum holds.
    std::string reason;
    const std::int32_t status = options.dataFile && !options.dataFile->empty()
                                    ? datum.Implementation().DataFileStatus(WidenUtf8(*options.dataFile), reason)
                                    : datum.Status();
    if (!options.dataFile || options.dataFile->empty()) {
        reason = datum.StatusText();
    }
    if (!IsUsableStatus(status)) {
        std::string out = "datum \"";
        out += name;
        out += "\" has no usable data (";
        out += StatusLabel(status);
        if (!reason.empty()) {
            out += ": ";
            out += reason;
        }
        out += "; data file ";
        out += file.empty() ? "none" : file;
        out += ")";
        return out;
    }
    // Where the point lies, in degrees; a Cartesian point that cannot be located is only said to
    // have failed the step.
    double lat = a;
    double lon = b;
    if (geodetic) {
        if (!degrees) {
            lat *= kDegreesPerRadian;
            lon *= kDegreesPerRadian;
        }
    } else {
        double x = a;
        double y = b;
        double z = c;
        if (!Grs1980Ellipsoid().CartesianToGeodetic(x, y, z)) {
            return why;
        }
        lat = x * kDegreesPerRadian;
        lon = y * kDegreesPerRadian;
    }
    const std::vector<LatLonArea> areas = AreasOf(datum, text);
    bool inside = areas.empty();
    for (const LatLonArea& area : areas) {
        inside = inside || area.Contains(lat, lon);
    }
    // Bounds come back from radians with a last-bit error (60° as 59.99999999999999°, 0° as -0°):
    // shown to 12 significant digits, far below any grid spacing, and never as -0.
    const auto bound = [&text](double value) {
        char rounded[32];
        std::snprintf(rounded, sizeof rounded, "%.12g", value);
        const double shown = std::strtod(rounded, nullptr) + 0.0;
        std::string out = NumberText(shown, text.shortestNumbers);
        if (text.shortestNumbers) {
            out += "°";
        }
        return out;
    };
    if (!inside) {
        std::string out = "outside the grid of ";
        if (file.empty()) {
            out += "datum \"";
            out += name;
            out += "\"";
        } else {
            out += file;
        }
        if (areas.size() == 1) {
            const LatLonArea& area = areas.front();
            out += " (latitude ";
            out += bound(area.south);
            out += " to ";
            out += bound(area.north);
            out += ", longitude ";
            out += bound(area.west);
            out += " to ";
            out += bound(area.east);
            out += ")";
        } else {
            out += " (";
            out += std::to_string(areas.size());
            out += " areas)";
        }
        return out;
    }
    why += " for datum \"";
    why += name;
    why += "\" (";
    if (text.statusAndOwnFile) {
        const std::string own = datum.DataFile();
        why += "status ";
        why += StatusLabel(status);
        why += ", data file ";
        why += own.empty() ? "none" : own;
    } else {
        why += StatusLabel(status);
        if (!file.empty()) {
            why += "; data file ";
            why += file;
        }
    }
    why += ")";
    if (const std::string problem = datum.Implementation().PointProblem(lat * kRadiansPerDegree, lon * kRadiansPerDegree);
        !problem.empty()) {
        why += ": ";
        why += problem;
    }
    return why;
}

// The plan's chain without its map projections: from and to the kinds of the CRSs' bases.
Plan WithoutProjections(const Datum& datum, const Plan& plan) {
    return Plan::Between(datum, plan.From(), plan.To());
}

// Why a point fails a plan with a projected end: a map projection that fails, or else the chain
// between the projections' bases as for any plan.
std::string ExplainProjectedFailure(const Datum& datum, const Plan& plan, double a, double b, double c,
                                    const BatchOptions& options, const FailureTextOptions& text) {
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) {
        return "the point holds a value that is not finite";
    }
    const bool degrees = options.angles == AngleUnit::kDegrees;
    if (const MapProjection* projection = plan.FromProjection()) {
        double lat = 0.0;
        double lon = 0.0;
        std::string why;
        if (!projection->Acquire().Inverse(a, b, lat, lon, &why)) {
            return "the map projection of " + plan.FromText() + " failed for easting " +
                   NumberText(a, text.shortestNumbers) + ", northing " + NumberText(b, text.shortestNumbers) +
                   " (PROJ: " + why + ")";
        }
        a = degrees ? lat : lat * kRadiansPerDegree;
        b = degrees ? lon : lon * kRadiansPerDegree;
    }
    const Plan chain = WithoutProjections(datum, plan);
    if (chain.Steps().count > 0 || IsGeodetic(chain.From())) {
        double v0 = a;
        double v1 = b;
        double v2 = c;
        const PointRunner runner(datum.Implementation(), chain, options);
        if (!runner.Point(v0, v1, v2)) {
            return ExplainPointFailure(datum, chain, a, b, c, options, text);
        }
        a = v0;
        b = v1;
        c = v2;
    }
    if (const MapProjection* projection = plan.ToProjection()) {
        double easting = 0.0;
        double northing = 0.0;
        std::string why;
        const double lat = degrees ? a : a * kDegreesPerRadian;
        const double lon = degrees ? b : b * kDegreesPerRadian;
        if (!projection->Acquire().Forward(lat, lon, easting, northing, &why)) {
            return "the map projection to " + plan.ToText() + " failed for latitude " +
                   NumberText(lat, text.shortestNumbers) + "°, longitude " + NumberText(lon, text.shortestNumbers) +
                   "° (PROJ: " + why + ")";
        }
    }
    return "the point could not be transformed";
}

}  // namespace

std::string ExplainFailure(const Datum& datum, const Plan& plan, double a, double b, double c,
                           const BatchOptions& options, const FailureTextOptions& text) {
    std::string why = plan.ProjectedFrom() || plan.ProjectedTo()
                          ? ExplainProjectedFailure(datum, plan, a, b, c, options, text)
                          : ExplainPointFailure(datum, plan, a, b, c, options, text);
    if (const std::string sample = SampleWarning(datum); !sample.empty()) {
        why += " (" + sample + ")";
    }
    return why;
}

}  // namespace datumshift
