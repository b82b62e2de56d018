// _datumshift: the compiled half of the Python package. It holds the library's catalogue of
// datums in-process and runs whole arrays through the batch interface with the GIL released.
// Argument checking, broadcasting and the exceptions people see live in the Python half
// (datumshift/_api.py); this file keeps to what must be C++.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <map>
#include <limits>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "api/datum_identity.h"
#include "core/datum_registry.h"
#include "core/local_datum.h"
#include "datumshift/batch.hpp"
#include "datumshift/datumshift.h"
#include "datums/ntv2/configurable_ntv2_datum.h"
#include "os/files.h"
#include "os/strings.h"

namespace py = pybind11;

namespace datumshift {

// The base folder of the Python module, fixed for the process at the first call (while the
// catalogue loads): DATUMSHIFT_BASE_DIR when set and not empty, else the folder written in the
// package's base_folder.txt when it was built (the build folder) or installed (<libdir>, the
// installed plugin's and program's folder), else the package's own folder. A later change of the
// variable is not seen: the datums loaded their files from this folder.
std::u16string ProcessBaseFolder() {
    static const std::u16string folder = [] {
        if (const char* env = std::getenv("DATUMSHIFT_BASE_DIR"); env != nullptr && *env != '\0') {
            return WidenUtf8(env);
        }
        Dl_info info{};
        if (::dladdr(reinterpret_cast<const void*>(&ProcessBaseFolder), &info) == 0 || info.dli_fname == nullptr) {
            return std::u16string();
        }
        std::string package = info.dli_fname;
        const std::size_t slash = package.rfind('/');
        package = slash == std::string::npos ? std::string(".") : package.substr(0, slash);
        std::ifstream recorded(package + "/base_folder.txt");
        std::string line;
        if (std::getline(recorded, line) && !line.empty() && IsValidUtf8(line)) {
            return WidenUtf8(line);
        }
        return WidenUtf8(package);
    }();
    return folder;
}

}  // namespace datumshift

namespace datumshift::python {
namespace {

// Registering a user table or choosing a grid's local system changes what every transformation
// reads, so those take this lock alone; transformations and queries share it.
std::shared_mutex& TableLock() {
    static std::shared_mutex lock;
    return lock;
}

// A 1-D view of a C-contiguous, writable NumPy array of the element type T; throws TypeError
// otherwise (the Python half hands only arrays it made or checked).
template <typename T>
std::span<T> Writable(py::array& array, const char* what) {
    if (!array.dtype().is(py::dtype::of<T>()) || !(array.flags() & py::array::c_style) ||
        !array.writeable()) {
        throw py::type_error(std::string(what) + " must be a writable C-contiguous array of the right type");
    }
    return {static_cast<T*>(array.mutable_data()), static_cast<std::size_t>(array.size())};
}

// Names and paths reach the library's C functions as C strings: a NUL inside would cut them short
// there (a name "DHDN90\0x" would re-point DHDN90), so one is refused before any call.
void RefuseNul(const std::string& text, const char* what) {
    if (text.find('\0') != std::string::npos) {
        throw py::value_error(std::string(what) + " holds a NUL character");
    }
}

// What a run returns to Python: the number of failed points, the index of the first (or -1) and,
// when asked for, why it failed.
using RunResult = std::tuple<std::size_t, std::int64_t, std::string>;

// The plan between two ends as the front ends name them (a kind, or "EPSG:CODE"). A plan with a
// CRS end costs look-ups in PROJ's database and a map projection: it is built once per datum and
// pair of ends and kept for the process. An end that is neither, or a CRS the datum does not lead
// to, raises ValueError (saying why) before any point is seen.
Plan PlanFor(const Datum& datum, const std::string& from, const std::string& to, const std::string& file) {
    const std::optional<Endpoint> f = Endpoint::Parse(from);
    const std::optional<Endpoint> t = Endpoint::Parse(to);
    if (!f || !t) {
        throw py::value_error("unknown coordinate kind \"" + (f ? to : from) + "\"");
    }
    if (f->epsg == 0 && t->epsg == 0) {
        return Plan::Between(datum, f->kind, t->kind);
    }
    // A configurable or user table's CRS ends are those of the grid it uses: the run's file is
    // handed to it first, and its plan is made anew for every run (its grid may change between).
    if (dynamic_cast<const ConfigurableNtv2Datum*>(&datum.Implementation()) != nullptr) {
        try {
            py::gil_scoped_release unlocked;
            std::shared_lock lock(TableLock());
            if (!file.empty()) {
                IsValidDatum(datum.Name().c_str(), file.c_str(), nullptr, nullptr);
            }
            return Plan::Between(datum, *f, *t);
        } catch (const std::invalid_argument& error) {
            throw py::value_error(error.what());
        }
    }
    static std::mutex mutex;
    static std::map<std::tuple<const LocalDatum*, std::string, std::string>, Plan> plans;
    const auto key = std::make_tuple(&datum.Implementation(), f->Text(), t->Text());
    const std::lock_guard<std::mutex> lock(mutex);
    if (const auto found = plans.find(key); found != plans.end()) {
        return found->second;
    }
    try {
        return plans.emplace(key, Plan::Between(datum, *f, *t)).first->second;
    } catch (const std::invalid_argument& error) {
        throw py::value_error(error.what());
    }
}

// The geoid grid at `path`, read once and kept for later calls: a small cache keyed by the path,
// with the file's size and modification time, so that a file changed since is read again. It holds
// at most kCachedGeoids grids (a 15' global grid takes 4 MB, a 1' one some 900 MB), the one used
// longest ago dropped first; a grid still in use by a call stays alive through its shared_ptr.
// Safe on several threads: the file is read outside the lock, and two threads reading the same
// changed file at once both keep a correct grid.
std::shared_ptr<const GeoidGrid> CachedGeoid(const std::string& path) {
    constexpr std::size_t kCachedGeoids = 4;
    struct Entry {
        std::string path;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        std::shared_ptr<const GeoidGrid> grid;
    };
    static std::mutex mutex;
    static std::list<Entry> entries;  // the one used last first

    std::error_code error;
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    const std::filesystem::file_time_type modified =
        error ? std::filesystem::file_time_type() : std::filesystem::last_write_time(file, error);
    if (!error) {
        const std::lock_guard<std::mutex> lock(mutex);
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->path == path && it->size == size && it->modified == modified) {
                entries.splice(entries.begin(), entries, it);
                return it->grid;
            }
        }
    }
    // Not kept, changed, or not there (LoadGeoid then says why).
    std::shared_ptr<const GeoidGrid> grid = LoadGeoid(path);
    if (!error) {
        const std::lock_guard<std::mutex> lock(mutex);
        std::erase_if(entries, [&path](const Entry& entry) { return entry.path == path; });
        entries.push_front(Entry{path, size, modified, grid});
        if (entries.size() > kCachedGeoids) {
            entries.pop_back();
        }
    }
    return grid;
}

RunResult Run(const Datum& datum, py::array& a, py::array& b, py::array& c, py::array& ok, const std::string& from,
              const std::string& to, bool degrees, std::optional<py::bytes> dataFile, std::optional<py::bytes> geoidFile,
              unsigned threads, bool explain, std::optional<py::array> accuracy, bool accuracyMetres) {
    std::span<double> sa = Writable<double>(a, "a");
    std::span<double> sb = Writable<double>(b, "b");
    std::span<double> sc = Writable<double>(c, "c");
    std::span<bool> flags = Writable<bool>(ok, "ok");
    if (sb.size() != sa.size() || sc.size() != sa.size() || flags.size() != sa.size()) {
        throw py::value_error("a, b, c and ok differ in size");
    }
    // NumPy's bool is one byte holding 0 or 1, as the batch's flags.
    static_assert(sizeof(bool) == sizeof(std::uint8_t));
    const std::span<std::uint8_t> sok(reinterpret_cast<std::uint8_t*>(flags.data()), flags.size());

    std::string file;
    BatchOptions options;
    if (dataFile) {
        file = std::string(*dataFile);
        RefuseNul(file, "a data file's path");
        options.dataFile = file;
    }
    options.threads = threads;
    options.angles = degrees ? AngleUnit::kDegrees : AngleUnit::kRadians;
    if (accuracy) {
        options.accuracy = Writable<double>(*accuracy, "accuracy");
        if (options.accuracy.size() != sa.size()) {
            throw py::value_error("accuracy and a differ in size");
        }
        options.accuracyUnit = accuracyMetres ? AccuracyUnit::kMetres : AccuracyUnit::kFile;
    }
    const Plan plan = PlanFor(datum, from, to, file);
    // The geoid grid, read before any point is touched (kept from an earlier call when the file is unchanged).
    std::shared_ptr<const GeoidGrid> geoid;
    if (geoidFile) {
        const std::string path = std::string(*geoidFile);
        RefuseNul(path, "a geoid grid's path");
        if (!GeoidAppliesFrom(plan) && !GeoidAppliesTo(plan)) {
            throw py::value_error("geoid= gives the heights at the global geodetic end (global-llh, or an EPSG "
                                  "geographic or projected CRS of the global frame), and this call has none: it goes from " +
                                  plan.FromText() + " to " + plan.ToText());
        }
        try {
            geoid = CachedGeoid(path);
        } catch (const std::runtime_error& error) {
            throw py::value_error(error.what());
        }
        options.geoid = geoid.get();
    }

    py::gil_scoped_release unlocked;
    std::shared_lock lock(TableLock());
    // Failed points keep their input here, so that the first one can be explained; NaN after.
    const std::size_t failed = Transform(datum, plan, sa, sb, sc, sok, options);
    std::int64_t first = -1;
    std::string reason;
    if (failed > 0) {
        constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
        for (std::size_t i = 0; i < sok.size(); ++i) {
            if (sok[i] != 0) {
                continue;
            }
            if (first < 0) {
                first = static_cast<std::int64_t>(i);
                if (explain) {
                    reason = ExplainFailure(datum, plan, sa[i], sb[i], sc[i], options);
                }
            }
            sa[i] = kNan;
            sb[i] = kNan;
            sc[i] = kNan;
        }
    }
    return {failed, first, reason};
}

// Hands `dataFile` to the datum (None: it keeps its file), then gives the grid's two system names
// when the datum is a configurable or user table whose grid names no global frame and whose
// local system nobody chose: its sides are only the library's guess. None otherwise.
py::object GuessedSides(const Datum& datum, std::optional<py::bytes> dataFile) {
    const auto* table = dynamic_cast<const ConfigurableNtv2Datum*>(&datum.Implementation());
    const std::string file = dataFile ? std::string(*dataFile) : std::string();
    // Only these tables take the file and have sides to choose. A path with a NUL would name
    // another file as a C string: the run refuses it instead.
    if (table == nullptr || file.find('\0') != std::string::npos) {
        return py::none();
    }
    const std::string name = datum.Name();
    std::string source, target, local;
    bool guessed = false;
    {
        py::gil_scoped_release unlocked;
        std::shared_lock lock(TableLock());
        std::int32_t status = DATUM_OK;
        IsValidDatum(name.c_str(), file.empty() ? nullptr : file.c_str(), &status, nullptr);
        guessed = status == DATUM_W_NO_GLOBAL_FRAME && !table->SidesChosen() &&
                  GetDatumSourceTargetNames(name.c_str(), std::string(), source, target, local) != 0;
    }
    if (!guessed) {
        return py::none();
    }
    return py::make_tuple(source, target);
}

py::object Names(const Datum& datum) {
    std::string source, target, local;
    std::int32_t done = 0;
    {
        py::gil_scoped_release unlocked;
        std::shared_lock lock(TableLock());
        done = GetDatumSourceTargetNames(datum.Name().c_str(), std::string(), source, target, local);
    }
    if (done == 0) {
        return py::none();
    }
    // Bytes: the names come from the grid file and need not be UTF-8.
    return py::make_tuple(py::bytes(source), py::bytes(target), py::bytes(local));
}

py::object GridEllipsoids(const Datum& datum) {
    double sa = 0.0, ss = 0.0, ta = 0.0, ts = 0.0;
    std::int32_t done = 0;
    {
        py::gil_scoped_release unlocked;
        std::shared_lock lock(TableLock());
        done = GetDatumEllipsoids(datum.Name().c_str(), std::string(), &sa, &ss, &ta, &ts);
    }
    if (done == 0) {
        return py::none();
    }
    return py::make_tuple(py::make_tuple(sa, ss), py::make_tuple(ta, ts));
}

py::list EllipsoidsUsed(const Datum& datum) {
    py::list used;
    for (const DatumEllipsoid& e : datum.Implementation().Describe().ellipsoids) {
        used.append(py::make_tuple(e.role, e.a, e.inverseFlattening));
    }
    return used;
}

std::string LinkName(const Datum& datum) {
    return datum.Link() == GeodeticChain::kFromGlobalCartesian ? "from-global-cartesian"
                                                                : "through-local-cartesian";
}

}  // namespace
}  // namespace datumshift::python

PYBIND11_MODULE(_datumshift, m) {
    using namespace datumshift;
    using namespace datumshift::python;
    m.doc() = "The compiled core of datumshift; use the datumshift package instead.";

    py::class_<Datum>(m, "Handle")
        .def_property_readonly("name", &Datum::Name)
        .def_property_readonly("status_code",
                               [](const Datum& d) { return static_cast<std::uint32_t>(d.Status()); })
        .def_property_readonly("status", [](const Datum& d) { return StatusLabel(d.Status()); })
        .def_property_readonly("usable", &Datum::Usable)
        // Bytes, as the library holds them: a path need not be UTF-8, and the Python half decodes
        // them as the file system's names are decoded (os.fsdecode).
        .def_property_readonly("reason", [](const Datum& d) { return py::bytes(d.StatusText()); })
        .def_property_readonly("data_file", [](const Datum& d) { return py::bytes(d.DataFile()); })
        // True for the NTv2 tables whose file the caller hands over (configurable and user tables),
        // which load it again when it is handed over again.
        .def_property_readonly("takes_files",
                               [](const Datum& d) {
                                   return dynamic_cast<const ConfigurableNtv2Datum*>(&d.Implementation()) !=
                                          nullptr;
                               })
        .def_property_readonly("family", [](const Datum& d) { return d.Implementation().Describe().family; })
        .def_property_readonly("link", &LinkName)
        // The EPSG identity of a built-in datum as a tuple (local CRS code, transformation codes,
        // (south, north, west, east) or None, accuracy, country, publisher, global CRS code); None
        // for a user table.
        .def_property_readonly("identity",
                               [](const Datum& d) -> py::object {
                                   const DatumIdentity* id = FindDatumIdentity(d.Name());
                                   if (id == nullptr) {
                                       return py::none();
                                   }
                                   py::object area = py::none();
                                   if (id->HasArea()) {
                                       area = py::make_tuple(id->south, id->north, id->west, id->east);
                                   }
                                   return py::make_tuple(id->localCrs, id->transformations, area,
                                                         std::string(id->accuracy), std::string(id->country),
                                                         std::string(id->publisher), id->globalCrs);
                               })
        .def_property_readonly("is_sample", &Datum::IsSample)
        .def_property_readonly("sample_warning", [](const Datum& d) { return SampleWarning(d); })
        .def("names", &Names)
        .def("guessed_sides", &GuessedSides, py::arg("data_file"))
        .def("grid_ellipsoids", &GridEllipsoids)
        .def("ellipsoids_used", &EllipsoidsUsed)
        .def("set_local_system",
             [](const Datum& d, const std::string& system) {
                 RefuseNul(system, "a system name");
                 const std::string name = d.Name();
                 py::gil_scoped_release unlocked;
                 std::unique_lock lock(TableLock());
                 return SetDatumSourceName(name.c_str(), system.c_str()) != 0;
             })
        .def("run",
             [](const Datum& d, py::array& a, py::array& b, py::array& c, py::array& ok, const std::string& from,
                const std::string& to, bool degrees, std::optional<py::bytes> dataFile, std::optional<py::bytes> geoid,
                unsigned threads, bool explain, std::optional<py::array> accuracy, bool accuracyMetres) {
                 auto [failed, first, reason] = Run(d, a, b, c, ok, from, to, degrees, dataFile, geoid, threads, explain,
                                                    std::move(accuracy), accuracyMetres);
                 // The reason may name a file whose path is not UTF-8: bytes, decoded in Python.
                 return py::make_tuple(failed, first, py::bytes(reason));
             },
             py::arg("a"), py::arg("b"), py::arg("c"), py::arg("ok"), py::arg("src"),
             py::arg("dst"), py::arg("degrees"), py::arg("data_file"), py::arg("geoid"), py::arg("threads"),
             py::arg("explain"), py::arg("accuracy") = py::none(), py::arg("accuracy_metres") = false)
        // What the ends stand for with this datum: the kinds the chain runs between (by value)
        // and whether each end is a projected CRS (easting, northing); ValueError for a refused end.
        // A configurable or user table's CRS ends are those of `data_file` when one is given (the
        // file the run hands it), else of the grid it holds.
        .def(
            "ends",
            [](const Datum& d, const std::string& from, const std::string& to, std::optional<py::bytes> dataFile) {
                std::string file;
                if (dataFile) {
                    file = std::string(*dataFile);
                    RefuseNul(file, "a data file's path");
                }
                const Plan plan = PlanFor(d, from, to, file);
                return py::make_tuple(static_cast<int>(plan.From()), static_cast<int>(plan.To()),
                                      plan.ProjectedFrom(), plan.ProjectedTo());
            },
            py::arg("src"), py::arg("dst"), py::arg("data_file") = py::none());

    m.def("find", [](const std::string& name) { return FindDatum(name); });
    m.def("names", [] {
        std::vector<std::string> names;
        std::shared_lock lock(TableLock());
        GetRegistry().ForEach([&names](const std::u16string&, LocalDatum& datum) {
            names.push_back(ToUtf8(datum.Name()));
        });
        return names;
    });
    m.def("register_user_table", [](const std::string& name, const py::bytes& path) {
        const std::string file(path);
        RefuseNul(name, "a user table's name");
        RefuseNul(file, "a grid file's path");
        py::gil_scoped_release unlocked;
        std::unique_lock lock(TableLock());
        return RegisterUserTableDatum(name.c_str(), file) != 0;
    });
    m.def("base_folder", [] { return ToUtf8(GetBaseFolder()); });
    m.def("usable_processors", [] { return UsableProcessors(); });
    m.def("status_name", [](std::int64_t code) { return StatusLabel(static_cast<std::int32_t>(code)); });
    // By the kinds' values, which `run` takes back as its src and dst.
    py::tuple kinds(kAllCoordinateKinds.size());
    for (const CoordinateKind kind : kAllCoordinateKinds) {
        kinds[static_cast<std::size_t>(kind)] = CoordinateKindName(kind);
    }
    m.attr("KINDS") = kinds;
}
