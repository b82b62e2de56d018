// The batch interface of the library (C++, not exported by the plugin): find a datum once, build
// the plan of conversions between two coordinate kinds once, then transform whole spans of points
// held as structure of arrays, optionally on several threads.
//
//   auto datum = datumshift::FindDatum("Amersfoort2008");
//   auto plan = datumshift::Plan::Between(*datum, datumshift::CoordinateKind::kGlobalLlh,
//                                         datumshift::CoordinateKind::kLocalLlh);
//   datumshift::BatchOptions options;
//   options.angles = datumshift::AngleUnit::kDegrees;
//   std::size_t failed = datumshift::Transform(*datum, plan, lat, lon, h, ok, options);
//
// Every point gives the step-by-step results: what one TransformDatum call per datum step gives,
// with the global frame's own conversions on GRS 1980 between global geodetic and global Cartesian
// coordinates, as `datumshift transform --from --to` chains them; within 1e-11° in latitude and
// longitude and 5e-9 m (heights on a direct path: see below), the same points failing. The points
// go through the steps a block at a time: the conversions between geodetic and Cartesian
// coordinates (GRS 1980's and the closed-form datums' local ones) run on vector kernels chosen for
// the processor at run time (SSSE3 up to AVX-512, one lane at a time on an older processor; the
// environment variable DATUMSHIFT_SIMD=off turns them off), whose sines, cosines and arctangents differ from the per-point ones in the last bits:
// each conversion within 5e-9 m of the per-point one, and both within 5e-9 m of the exact value
// (1e-9 m RMS). The closed-form datums' seven-parameter shifts give the per-point results bit for
// bit. The results do not depend on the number of threads or on how a span is split, but may
// differ in the last bits between processors with different instruction sets. A direct path: between global-llh and local-llh, a datum whose conversions amount to a
// shift of latitude and longitude (the NTv2 datums, NADCON; see api/direct_paths.h) has the shift
// applied to latitude and longitude alone, without the chain's round trips through X, Y, Z, which
// cancel in the model but move heights by up to some 5e-9 m: the height comes back exactly as given
// where the model leaves it alone (the height datum is the global frame, as for DHDN90 and the
// other configurable tables), else as the datum's height frame converts it, without those round
// trips. Latitude and longitude lie within 1e-11° of the chain's, and the same points fail either
// way (except a point on the very edge of a grid, which the chain's round trips may move off it).
// BatchOptions::stepByStep turns the direct paths off.
//
// Installed with its own shared library (libdatumshift-batch.so; CMake: datumshift::batch,
// pkg-config: datumshift-batch), which holds the built-in datums and reads the data folder of its
// own base folder (see docs/host-guide.md). The header needs no other of the library's headers
// but datumshift/coordinate_chain.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datumshift/coordinate_chain.hpp"

// What the shared library exports; everything else in it stays hidden. Only its own build defines
// DATUMSHIFT_BATCH_EXPORTS: for its users (and for the programs that link the batch statically)
// the mark is empty.
#if defined(DATUMSHIFT_BATCH_EXPORTS)
#define DATUMSHIFT_BATCH_API __attribute__((visibility("default")))
#else
#define DATUMSHIFT_BATCH_API
#endif

namespace datumshift {

class LocalDatum;
class MapProjection;
class GeoidGrid;

// A registered datum, found once. It refers to the datum and does not own it: built-in datums
// live until the library is unloaded, user tables until the process ends.
class DATUMSHIFT_BATCH_API Datum {
public:
    // The registered name (UTF-8).
    std::string Name() const;
    // The datum's status now (DATUM_OK, ...), and whether it is usable.
    std::int32_t Status() const;
    bool Usable() const;
    // Why the datum has its status, for people; empty when nothing more is known.
    std::string StatusText() const;
    // The full path of its data file (UTF-8), empty when it reads none.
    std::string DataFile() const;
    // How its conversions link global and local geodetic coordinates.
    GeodeticChain Link() const;
    // True when its data file is marked as a synthetic sample (made-up numbers, not real data;
    // the status stays DATUM_OK and StatusText says so).
    bool IsSample() const;

    LocalDatum& Implementation() const { return *datum_; }

private:
    explicit Datum(LocalDatum& datum) : datum_(&datum) {}
    friend DATUMSHIFT_BATCH_API std::optional<Datum> FindDatum(std::string_view name);

    LocalDatum* datum_;
};

// The datum registered under `name` (UTF-8, ASCII letters in any case), found as the exported
// functions find it; nullopt when there is none.
DATUMSHIFT_BATCH_API std::optional<Datum> FindDatum(std::string_view name);

// True when the batch may run the datum's points on several threads at once. Every built-in
// family may: their transformations write no shared state but an NTv2 datum's atomic sub-grid
// hint, and a configurable table switches files under a lock.
DATUMSHIFT_BATCH_API bool IsSafeForThreads(const Datum& datum);

// One end of a plan as the front ends name it: one of the four kinds ("global-llh"), or a CRS of
// PROJ's database by its EPSG code ("EPSG:28992", any letter case).
struct DATUMSHIFT_BATCH_API Endpoint {
    CoordinateKind kind = CoordinateKind::kGlobalLlh;  // when epsg is 0
    int epsg = 0;                                       // else the CRS EPSG:epsg

    // The kind's name as ParseCoordinateKind reads it, or "EPSG:" and digits in any letter case;
    // nullopt for any other text.
    static std::optional<Endpoint> Parse(std::string_view text);
    // "global-llh" or "EPSG:28992".
    std::string Text() const;
    bool operator==(const Endpoint&) const = default;
};

// The conversions from one coordinate kind to another, built once for a datum's link.
class DATUMSHIFT_BATCH_API Plan {
public:
    // The chain from `from` to `to` for `datum` (no steps when they are equal).
    static Plan Between(const Datum& datum, CoordinateKind from, CoordinateKind to);
    // The chain between two ends, either of which may be a CRS by EPSG code: a geographic (2D or
    // 3D) or geocentric CRS of the datum's local side (its local CRS's datum, see
    // FindDatumIdentity) or of the global frame (ETRS89 or WGS 84) stands for local-llh,
    // local-xyz, global-llh or global-xyz; a projected CRS whose base geographic CRS is one of
    // those adds PROJ's map projection between its easting, northing (in that order, whatever
    // the CRS declares; heights pass through) and that base. The datum part stays the chain of
    // the kinds. Throws std::invalid_argument, before any point is seen, for a code that PROJ's
    // database does not hold, a CRS of another type or on another datum (the text names both
    // datums), or ends that are the same coordinates.
    static Plan Between(const Datum& datum, const Endpoint& from, const Endpoint& to);
    // One conversion of the datum, as TransformDatum's direction 0 to 3; throws
    // std::invalid_argument for any other number.
    static Plan Direction(const Datum& datum, int direction);

    // The kinds the chain starts and ends at: for a projected CRS, its base geographic CRS's.
    CoordinateKind From() const { return from_; }
    CoordinateKind To() const { return to_; }
    const Chain& Steps() const { return chain_; }
    GeodeticChain Link() const { return link_; }
    // True when the input or output is easting, northing of a projected CRS.
    bool ProjectedFrom() const { return fromMap_ != nullptr; }
    bool ProjectedTo() const { return toMap_ != nullptr; }
    // The ends as given ("EPSG:28992 (Amersfoort / RD New)" for a CRS, with its name).
    std::string FromText() const { return fromText_.empty() ? CoordinateKindName(from_) : fromText_; }
    std::string ToText() const { return toText_.empty() ? CoordinateKindName(to_) : toText_; }
    const MapProjection* FromProjection() const { return fromMap_.get(); }
    const MapProjection* ToProjection() const { return toMap_.get(); }
    // The datum a plan with a CRS end was built for (it holds for that datum alone); null otherwise.
    const LocalDatum* BuiltFor() const { return builtFor_; }

private:
    Plan(CoordinateKind from, CoordinateKind to, GeodeticChain link)
        : from_(from), to_(to), link_(link), chain_(PlanChain(from, to, link)) {}

    CoordinateKind from_;
    CoordinateKind to_;
    GeodeticChain link_;
    Chain chain_;
    std::string fromText_;
    std::string toText_;
    std::shared_ptr<const MapProjection> fromMap_;
    std::shared_ptr<const MapProjection> toMap_;
    const LocalDatum* builtFor_ = nullptr;
};

enum class AngleUnit { kRadians, kDegrees };

struct BatchOptions {
    // The file handed to every datum step, as TransformDatum's `dataFile` (UTF-8 bytes);
    // nullopt is its null pointer. The configurable and user NTv2 tables read it (a null or empty
    // file means the file the table holds); every other datum ignores it.
    std::optional<std::string_view> dataFile;
    // Points are split into at most this many contiguous chunks, one per thread (0 counts as 1),
    // each of at least minPointsPerThread points: a span shorter than twice that runs on the
    // calling thread alone. A datum that IsSafeForThreads refuses runs on the calling thread
    // regardless. The other threads come from a pool the batch keeps for the process (see
    // BatchWorkerThreads); the result is the same on any number of threads.
    unsigned threads = 1;
    // The fewest points worth a thread of their own (0 counts as 1): below this, handing points to
    // another thread costs more than it saves. nullopt chooses by the plan: 2048 points, or as many
    // as carry about 100 µs of work when every step is cheap (a closed-form datum's shift costs
    // some 3.5 ns a point, so its chunks are about 32768 points, 8192 with the global conversions).
    std::optional<std::size_t> minPointsPerThread;
    // The unit of latitudes and longitudes, in and out (the kinds global-llh and local-llh).
    AngleUnit angles = AngleUnit::kRadians;
    // A failed point keeps its input values, as TransformDatum leaves them; with this set, its
    // three values become NaN instead.
    bool nanOnFailure = false;
    // Runs every step of the plan point by point, bit for bit as one TransformDatum call per datum
    // step, without the vector kernels and also where a direct geodetic path applies (see the top
    // of this header). The same points fail either way.
    bool stepByStep = false;
    // Heights above this geoid (LoadGeoid) at the plan's global geodetic end (global-llh, or an
    // EPSG geographic CRS of the global frame, not a projected one): an input height H becomes the
    // ellipsoidal h = H + N before the datum, an output h becomes H = h - N after it, N the geoid
    // height interpolated at the point's global latitude and longitude. A point outside the geoid
    // grid, or next to a node without data, fails. Null: heights are ellipsoidal at both ends.
    // Transform throws std::invalid_argument when neither end of the plan is global geodetic.
    const GeoidGrid* geoid = nullptr;
};

// A geoid grid read from a GTX file (path in UTF-8), for BatchOptions::geoid. Throws
// std::runtime_error naming the file and what is wrong with it when it cannot be read or its
// header is damaged.
DATUMSHIFT_BATCH_API std::shared_ptr<const GeoidGrid> LoadGeoid(std::string_view path);

// The geoid height N (metres) of the grid at a latitude and longitude in degrees; nullopt, with
// `why` set when given, outside the grid or next to a node without data.
DATUMSHIFT_BATCH_API std::optional<double> GeoidHeight(const GeoidGrid& geoid, double latitude, double longitude,
                                                       std::string* why = nullptr);

// True when a plan's end takes heights above a geoid (see BatchOptions::geoid).
DATUMSHIFT_BATCH_API bool GeoidAppliesFrom(const Plan& plan);
DATUMSHIFT_BATCH_API bool GeoidAppliesTo(const Plan& plan);

// Transforms the points (a[i], b[i], c[i]) in place by the plan: X, Y, Z in metres, or latitude,
// longitude, height for the geodetic kinds. ok[i] becomes 1 for a transformed point and 0 for a
// failed one, which keeps its input (or gets NaN, see BatchOptions). A point fails where a step
// fails (a value that is not finite, a datum without usable data, a point outside its grid) and,
// for geodetic input, when its latitude is beyond 90° (as `datumshift transform` refuses it).
// Returns the number of failed points.
//
// With a projected end, the map projection runs on each thread with a PROJ object of its own
// (taken before any point is touched: std::runtime_error if PROJ cannot copy one); a point whose
// projection fails fails too.
//
// Throws std::invalid_argument, before touching any point, when the four spans differ in length
// or the plan was built for a datum of another link (or, with a CRS end, for another datum).
DATUMSHIFT_BATCH_API std::size_t Transform(const Datum& datum, const Plan& plan, std::span<double> a,
                                           std::span<double> b, std::span<double> c,
                                           std::span<std::uint8_t> ok, const BatchOptions& options = {});

// The number of worker threads the batch keeps for its calls on several threads: none until a
// call first needs them, then as many as the largest call has used (up to one fewer than
// UsableProcessors), reused by every later call until the process ends. A child of fork starts
// with none, whatever its parent was running, and its own calls start workers of its own.
DATUMSHIFT_BATCH_API std::size_t BatchWorkerThreads();

// The number of processors this process may use (at least 1): the CPUs of its affinity mask,
// or fewer when a cgroup v2 CPU quota (cpu.max) of its group or one above it allows less time.
// The pool above starts at most one fewer workers; front ends take it for "threads: 0".
DATUMSHIFT_BATCH_API std::size_t UsableProcessors();

// One direction of the datum (0 to 3), as Plan::Direction(datum, direction).
DATUMSHIFT_BATCH_API std::size_t Transform(const Datum& datum, int direction, std::span<double> a,
                                           std::span<double> b, std::span<double> c,
                                           std::span<std::uint8_t> ok, const BatchOptions& options = {});

// The step of the plan at which the point (in the options' angle unit) fails: its index in
// plan.Steps(), or plan.Steps().count when every step succeeds. For reporting why a point failed;
// the latitude check is not a step and is not looked at, nor are map projections: a projected
// input is first taken to its base geographic CRS (count when that fails).
DATUMSHIFT_BATCH_API std::size_t FailingStep(const Datum& datum, const Plan& plan, double a, double b,
                                             double c, const BatchOptions& options = {});

// A latitude/longitude rectangle in degrees, longitudes positive east, bounds included.
struct LatLonArea {
    double south = 0.0;
    double north = 0.0;
    double west = 0.0;
    double east = 0.0;

    bool Contains(double latitude, double longitude) const {
        return latitude >= south && latitude <= north && longitude >= west && longitude <= east;
    }
};

// How ExplainFailure words its text. The defaults give the Python module's wording.
struct FailureTextOptions {
    // Numbers as the shortest text that reads back as the same double, and the bounds of an area
    // with a degree sign; otherwise nine significant digits and bare bounds.
    bool shortestNumbers = false;
    // The rectangles the datum's data covers, checked in place of the areas in degrees of its
    // Describe().
    std::optional<std::vector<LatLonArea>> areas;
    // A datum step that fails inside the areas ends in "(status S, data file F)" with the datum's
    // own file ("none" without one); otherwise in "(S; data file F)" with the file the step read,
    // or "(S)" when it read none.
    bool statusAndOwnFile = false;
};

// The warning a front end gives once when it transforms with a datum whose data file is a
// synthetic sample (Datum::IsSample), naming the datum and the file; empty for any other datum.
DATUMSHIFT_BATCH_API std::string SampleWarning(const Datum& datum);

// The name of a status (DATUM_OK, ...), or its value in hexadecimal when it has none.
DATUMSHIFT_BATCH_API std::string StatusLabel(std::int32_t status);

// Why the point (a, b, c), given as Transform takes it, fails the plan, for people: the first
// found of a value that is not finite, a geodetic latitude beyond 90°, a datum step whose datum
// has no usable data (its status, why and data file), a point outside the datum's areas (Cartesian
// input located on GRS 1980), a map projection that failed (with PROJ's reason), or else the
// step that failed. The file named is options.dataFile
// when it is not empty and the datum's own file otherwise. For a datum whose file is a synthetic
// sample the text ends with SampleWarning in parentheses.
DATUMSHIFT_BATCH_API std::string ExplainFailure(const Datum& datum, const Plan& plan, double a, double b,
                                                double c, const BatchOptions& options = {},
                                                const FailureTextOptions& text = {});

}  // namespace datumshift
