// The batch interface: finding datums, building plans between coordinate kinds and EPSG ends,
// and transforming spans of points, split into contiguous chunks run by the worker pool
// (api/worker_pool.h), each chunk point by point (api/point_runner.h).
#include "datumshift/batch.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/batch_accuracy.h"
#include "api/crs_endpoint.h"
#include "api/datum_identity.h"
#include "api/point_runner.h"
#include "api/worker_pool.h"
#include "core/datum_registry.h"
#include "core/datum_status.h"
#include "core/local_datum.h"
#include "datums/ntv2/configurable_ntv2_datum.h"
#include "formats/geotiff/geotiff_geoid.h"
#include "formats/gtx/gtx_geoid.h"
#include "geodesy/units.h"
#include "os/strings.h"

namespace datumshift {

std::size_t BatchWorkerThreads() { return WorkerPool::Get().Threads(); }

std::string Datum::Name() const { return ToUtf8(datum_->Name()); }
std::int32_t Datum::Status() const { return datum_->GetStatus(); }
bool Datum::Usable() const { return IsUsableStatus(datum_->GetStatus()); }
std::string Datum::StatusText() const { return datum_->StatusText(); }
std::string Datum::DataFile() const { return ToUtf8(datum_->GetDataFile()); }
GeodeticChain Datum::Link() const { return datum_->GetGeodeticChain(); }
bool Datum::IsSample() const { return datum_->Describe().sample; }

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
    if (!options.accuracy.empty() && options.accuracy.size() != n) {
        throw std::invalid_argument("datumshift::Transform: the accuracy span is neither empty nor as long as the points");
    }
    if (plan.Link() != datum.Link()) {
        throw std::invalid_argument("datumshift::Transform: the plan was built for a datum of another link");
    }
    if (plan.BuiltFor() != nullptr && plan.BuiltFor() != &datum.Implementation()) {
        throw std::invalid_argument("datumshift::Transform: the plan's CRS ends were resolved for another datum");
    }
    if (options.geoid != nullptr && !GeoidAppliesFrom(plan) && !GeoidAppliesTo(plan)) {
        throw std::invalid_argument("datumshift::Transform: a geoid gives heights at a global geodetic end (global-llh "
                                    "or an EPSG geographic or projected CRS of the global frame), and neither end of "
                                    "the plan (" +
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
        const std::size_t failed = RunChunk(runner, a, b, c, ok, options.nanOnFailure, leasesOf(0));
        if (!options.accuracy.empty()) {
            FillAccuracy(datum, plan, a, b, c, ok, options, 1);
        }
        return failed;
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
    if (!options.accuracy.empty()) {
        FillAccuracy(datum, plan, a, b, c, ok, options, threads);
    }
    return total;
}

std::size_t Transform(const Datum& datum, int direction, std::span<double> a, std::span<double> b,
                      std::span<double> c, std::span<std::uint8_t> ok, const BatchOptions& options) {
    return Transform(datum, Plan::Direction(datum, direction), a, b, c, ok, options);
}

// A projected end whose base is global-llh takes heights above the geoid too, N at the base's
// latitude and longitude.
bool GeoidAppliesFrom(const Plan& plan) { return plan.From() == CoordinateKind::kGlobalLlh; }

bool GeoidAppliesTo(const Plan& plan) { return plan.To() == CoordinateKind::kGlobalLlh; }

std::shared_ptr<const GeoidGrid> LoadGeoid(std::string_view path) {
    std::string why;
    std::optional<GeoidGrid> grid = ReadGeoidFile(std::string(path), why);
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

}  // namespace datumshift
