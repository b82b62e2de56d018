// Describing NTv2, NADCON and container grid files, with the library's statuses and sentences.
#include "grid/grid_inspect.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/datum_registry.h"
#include "core/local_datum.h"
#include "datums/dff_grid/egsa87_datum.h"
#include "datums/dff_grid/grid_correction_datum.h"
#include "datums/dff_grid/ntf_grid_datum.h"
#include "datums/dff_grid/nzgd49_datum.h"
#include "datums/dff_grid/pl_etrf2000_datum.h"
#include "datums/dff_grid/rdnap2018_datum.h"
#include "datums/ntv2/offset_grid_loading.h"
#include "datums/ntv2/sa_s4283_datum.h"
#include "datums/ntv2/th_pd83_datum.h"
#include "datumshift/batch.hpp"
#include "formats/dff/grid_definition.h"
#include "formats/dff/keyed_container.h"
#include "formats/geotiff/geotiff_geoid.h"
#include "formats/geotiff/geotiff_grid_file.h"
#include "formats/geotiff/tiff_bytes.h"
#include "formats/nadcon/nadcon_area.h"
#include "formats/ntv2/ntv2_grid_file.h"
#include "geodesy/grid_cell.h"
#include "geodesy/units.h"
#include "grid/shift_grid.h"
#include "os/byte_reader.h"
#include "os/mapped_file.h"
#include "os/strings.h"

namespace datumshift {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kNtv2Precision = 9;

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// The smallest and largest finite value of a set, and how many are not finite.
struct Range {
    // The bounds start crossed, so the first finite value replaces both. A range that never met a
    // finite value keeps min > max, and that is the test for an empty range in ToJson and
    // DescribeGeoid.
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    std::int64_t notFinite = 0;

    void Add(double v) {
        // An infinity would otherwise become a bound and hide the real extremes. It is counted
        // instead, and the describing functions turn the count into a problem line.
        if (!std::isfinite(v)) {
            ++notFinite;
            return;
        }
        min = std::min(min, v + 0.0);  // a negated 0 is shown as 0
        max = std::max(max, v + 0.0);
    }
    // An empty range gives null bounds, not infinities, and FormatGridDescription prints a null
    // bound as "-". The unit is free text and may carry a sign rule such as "positive west".
    Json ToJson(const char* unit) const {
        Json j;
        j["unit"] = unit;
        j["min"] = min <= max ? Json(min) : Json();
        j["max"] = min <= max ? Json(max) : Json();
        j["not_finite"] = notFinite;
        return j;
    }
};

Range RangeOf(const std::vector<float>& values) {
    Range r;
    for (const float v : values) {
        r.Add(v);
    }
    return r;
}

// Appends to the array DescribeGrid sets up. A problem does not change the file's status, so an
// entry under DATUM_OK is a remark on a file that still loads.
void AddProblem(Json& out, DatumStatus status, const std::string& why) {
    out["problems"].push_back({{"status", StatusLabel(status)}, {"why", why}});
}

// Sets the four status keys together, so they cannot disagree. An empty reason is stored as null,
// which FormatGridDescription leaves out. Problems added later do not alter "usable": it follows
// from the status alone.
void SetStatus(Json& out, DatumStatus status, const std::string& reason) {
    out["status"] = StatusLabel(status);
    out["status_code"] = status;
    out["usable"] = IsUsableStatus(status);
    out["reason"] = reason.empty() ? Json() : Json(reason);
}

// Bounds taken from longitudes stored positive west are negated, and a bound of 0 would then read
// "-0": adding 0 makes it 0.
Json Extent(double south, double north, double west, double east, const char* unit = "degrees") {
    return {{"unit", unit}, {"south", south + 0.0}, {"north", north + 0.0}, {"west", west + 0.0}, {"east", east + 0.0}};
}

Json Spacing(double latitude, double longitude, const char* unit = "degrees") {
    return {{"unit", unit}, {"latitude", latitude}, {"longitude", longitude}};
}

// The key "b" matters to FormatGridDescription: with it the semi-minor axis is printed, without it
// "inverse_flattening" is looked up, as DescribeDff supplies it.
Json Axes(double a, double b) { return {{"a", a}, {"b", b}}; }

// The semi-minor axis of an ellipsoid: as a file's header states it (MINOR_F) where the ellipsoid
// was set up from one, else derived (a file refused before its header was read leaves the
// default ellipsoid, set up by its inverse flattening).
double SemiMinorAxis(const Ellipsoid& e) {
    // The second value is either the semi-minor axis or the inverse flattening. In the first case
    // it agrees with B() to within a millimetre and is returned as stated; in the second, some 298
    // against some 6356752, the gap is millions and B() is the axis.
    return std::fabs(e.SecondValue() - e.B()) < 1e-3 ? e.SecondValue() : e.B();
}

// The sentence for nodes that are not finite.
std::string NotFinite(const std::string& where, std::int64_t count, std::int64_t nodes) {
    // `nodes` is the number of values looked at, so a caller that adds up two shifts per node
    // passes twice the node count.
    return where + ": " + std::to_string(count) + " of " + std::to_string(nodes) +
           " values are not finite; points in the cells around them are not transformed";
}

// ---- NTv2 ----

// A float as the double of the shortest decimal that reads back as it: accuracies are stated as
// decimals (0.05, not the 0.0500000007 that 0.05f is).
double ShortestDecimal(float v) {
    char text[32];
    // Without a precision argument to_chars writes the fewest digits that read back as the same
    // float. Parsing those digits as a double gives the double nearest to the decimal, so 0.05f
    // becomes 0.05. Since d starts as v, a failed parse would still return the float's own value.
    const auto written = std::to_chars(text, text + sizeof text, v);
    double d = v;
    std::from_chars(text, written.ptr, d);
    return d;
}

// The accuracies the nodes of a sub-grid state, each as the smallest and largest figure above 0
// in the unit the sub-grid keeps it in, and how many nodes state none (0, negative or not
// finite: the accuracy output gives no figure in their cells).
Json Accuracies(const Ntv2SubGrid& sub) {
    Range latitude;
    Range longitude;
    std::int64_t latitudeNone = 0;
    std::int64_t longitudeNone = 0;
    // A sub-grid without node data is not walked: both ranges stay empty and both counts of "none"
    // stay 0.
    for (std::int64_t k = 0; sub.nodes != nullptr && k < sub.nodeCount; ++k) {
        const Ntv2Node node = ReadNtv2Node(sub, k);
        const auto add = [](float v, Range& r, std::int64_t& none) {
            // The comparison is false for NaN as well as for 0 and negatives, and isfinite then
            // shuts out infinity, so the range receives positive finite figures only.
            if (v > 0.0f && std::isfinite(v)) {
                r.Add(ShortestDecimal(v));
            } else {
                ++none;
            }
        };
        add(node.latitudeAccuracy, latitude, latitudeNone);
        add(node.longitudeAccuracy, longitude, longitudeNone);
    }
    const auto describe = [](const Range& r, std::int64_t none, Ntv2AccuracyUnit unit) {
        // Each component carries its own unit, as a sub-grid may keep latitude and longitude
        // accuracies in different ones.
        Json j = r.ToJson(unit == Ntv2AccuracyUnit::kMetres ? "metres" : "arc-seconds");
        // The count would be 0 here, because figures that are not finite never reach the range.
        // "none" takes its place and covers them together with zeros and negatives.
        j.erase("not_finite");
        j["none"] = none;
        return j;
    };
    return {{"latitude", describe(latitude, latitudeNone, sub.latitudeAccuracyUnit)},
            {"longitude", describe(longitude, longitudeNone, sub.longitudeAccuracyUnit)}};
}

// An NTv2 file, or a GeoTIFF offset grid (`format` "geotiff"), which is read into the same model.
void DescribeNtv2(const std::string& path, Json& out, const char* format = "ntv2") {
    // Written before the file is opened, so a refused file still shows which format it was taken
    // for.
    out["format"] = format;
    Ntv2GridFile file;
    DatumStatus status = file.Open(WidenUtf8(path));
    if (status == DATUM_OK) {
        // Loading is tried only after a successful Open, so the status reported is that of the
        // first step that failed.
        status = LoadOffsetGrid(file, kNtv2Precision);
    }
    SetStatus(out, status, file.StatusText());
    // A status text can come with DATUM_OK too. It is then listed as a problem although the file
    // is usable, so that a remark on a file that loads is not lost.
    if (status != DATUM_OK || !file.StatusText().empty()) {
        AddProblem(out, status, file.StatusText());
    }
    // Only a file that could not be opened ends here. One that opened but was refused goes on, and
    // whatever sub-grids the model holds are described under the failing status.
    if (file.File() == nullptr || !file.File()->IsOpen()) {
        return;
    }
    const Ntv2GlobalSide side = file.GlobalSide();
    // "global" holds the name of a sibling key, "source" or "target", not a system's name:
    // FormatGridDescription uses it to look the system up in this same object. Null means that
    // neither side is the global one.
    out["systems"] = {{"source", ToUtf8(file.SourceSystemName())},
                      {"target", ToUtf8(file.TargetSystemName())},
                      {"global", side == Ntv2GlobalSide::To     ? Json("target")
                                 : side == Ntv2GlobalSide::From ? Json("source")
                                                                : Json()}};
    out["ellipsoids"] = {{"source", Axes(file.SourceEllipsoid().A(), SemiMinorAxis(file.SourceEllipsoid()))},
                         {"target", Axes(file.TargetEllipsoid().A(), SemiMinorAxis(file.TargetEllipsoid()))}};
    // The count the file declares is kept apart from the number of grids described, and the text
    // form shows both, as in "3 (4 declared)".
    out["declared_grids"] = file.DeclaredSubGridCount();
    const auto& subs = file.SubGrids();
    for (std::size_t i = 0; i < subs.size(); ++i) {
        const ShiftGrid g = ShiftGridFromNtv2(subs[i]);
        // Sentences count sub-grids from 1, while g.parent is an index from 0 into subs, negative
        // for a root.
        const std::string where = "sub-grid " + std::to_string(i + 1) + " (" + g.name + ")";
        Json j;
        j["name"] = g.name;
        j["parent"] = g.parent >= 0 ? Json(ToUtf8(subs[static_cast<std::size_t>(g.parent)].name)) : Json();
        j["extent"] = Extent(g.south, g.north, g.west, g.east);
        j["spacing"] = Spacing(g.latStep, g.lonStep);
        j["rows"] = g.rows;
        j["columns"] = g.columns;
        j["nodes"] = g.NodeCount();
        const Range lat = RangeOf(g.latitude);
        const Range lon = RangeOf(g.longitudeWest);
        j["shifts"] = {{"latitude", lat.ToJson("arc-seconds")},
                       {"longitude", lon.ToJson("arc-seconds, positive west")}};
        j["accuracies"] = Accuracies(subs[i]);
        out["grids"].push_back(std::move(j));

        // Both components go into one figure, set against two values per node: 3 bad latitudes and
        // 2 bad longitudes in a grid of 100 nodes read "5 of 200".
        if (lat.notFinite + lon.notFinite > 0) {
            AddProblem(out, status, NotFinite(where, lat.notFinite + lon.notFinite, 2 * g.NodeCount()));
        }
        // A cell needs two rows and two columns of nodes. A grid of 1 row and 50 columns has
        // values and an extent, yet no cell to interpolate in.
        if (g.rows < 2 || g.columns < 2) {
            AddProblem(out, status, where + " has " + std::to_string(g.rows) + " rows and " +
                                        std::to_string(g.columns) +
                                        " columns: without a whole cell its points are not transformed");
        }
        // NONE is the NTv2 word for a sub-grid without a parent. Another name together with a
        // negative index means that the name was not matched to a sub-grid.
        if (g.parent < 0 && !g.parentName.empty() && g.parentName != "NONE") {
            AddProblem(out, status, where + ": its parent \"" + g.parentName +
                                        "\" is no sub-grid read before it, so it is taken as a root");
        }
        if (g.parent >= 0) {
            const ShiftGrid p = ShiftGridFromNtv2(subs[static_cast<std::size_t>(g.parent)]);
            // The bounds are compared exactly: a shared edge counts as inside, and an overhang of
            // any size on one side is enough for the remark. It stays a remark, and the status is
            // left as it was.
            if (g.south < p.south || g.north > p.north || g.west < p.west || g.east > p.east) {
                AddProblem(out, status, where + " reaches beyond its parent " + p.name +
                                            ": points outside the parent never reach it");
            }
        }
    }
}

// ---- geoids ----

// The largest |N| of the Earth's geoid is some 110 m; a grid beyond this holds something else.
constexpr double kMaxPlausibleGeoid = 200.0;

// A GTX geoid, or a GeoTIFF one (`format` "geotiff_geoid"), read by the reader transform --geoid
// and the batch use.
void DescribeGeoid(const std::string& path, Json& out, const char* format) {
    out["format"] = format;
    std::string why;
    const std::optional<GeoidGrid> geoid = ReadGeoidFile(path, why);
    // The reader gives a sentence but no status of its own, so each refusal is reported as
    // DATUM_E_DATA_INVALID. Nothing of the grid is known then, and "grids" stays the empty array.
    if (!geoid) {
        SetStatus(out, DATUM_E_DATA_INVALID, why);
        AddProblem(out, DATUM_E_DATA_INVALID, why);
        return;
    }
    // From here on the file counts as readable. The findings below are added under DATUM_OK and
    // leave it usable.
    SetStatus(out, DATUM_OK, {});
    // An unnamed system becomes null, not an empty string. The text form prints "-" for it and
    // adds "(the file names none)" when both are null.
    const auto named = [](const std::string& s) { return s.empty() ? Json() : Json(s); };
    out["systems"] = {{"horizontal", named(geoid->SourceSystem())}, {"vertical", named(geoid->TargetSystem())}};
    out["unit"] = "metres";
    const auto& subs = geoid->SubGrids();
    for (std::size_t i = 0; i < subs.size(); ++i) {
        const GeoidGrid::SubGrid& g = subs[i];
        // An unnamed grid is called by its position, counted from 1. The parent search below
        // builds the same name for the same grid, so "parent" matches the "name" of the entry it
        // refers to.
        const std::string name = g.name.empty() ? "grid " + std::to_string(i + 1) : g.name;
        const std::string where = subs.size() > 1 ? "sub-grid " + std::to_string(i + 1) + " (" + name + ")" : "the grid";
        // The parent: the last grid before it that holds its extent.
        Json parent;
        // The decrement inside the test walks the unsigned index from i - 1 down to 0 without
        // wrapping, and not at all for the first grid. Going backwards lets the nearest earlier
        // grid win: with a world grid, a continent and a country inside both, the country's parent
        // is the continent.
        for (std::size_t k = i; k-- > 0;) {
            const GeoidGrid::SubGrid& p = subs[k];
            if (g.south >= p.south && g.North() <= p.North() && g.west >= p.west && g.East() <= p.East()) {
                parent = p.name.empty() ? "grid " + std::to_string(k + 1) : p.name;
                break;
            }
        }
        Json j;
        j["name"] = name;
        j["parent"] = parent;
        j["extent"] = Extent(g.south, g.North(), g.west, g.East());
        j["spacing"] = Spacing(g.latStep, g.lonStep);
        j["rows"] = g.rows;
        j["columns"] = g.columns;
        // The braces widen the rows first, so the product is worked out in 64 bits: 70000 x 70000
        // is 4900000000, more than 32 bits hold.
        j["nodes"] = std::int64_t{g.rows} * g.columns;
        j["wraps_around"] = g.wrapColumns > 0;
        const Range n = RangeOf(g.nodes);
        // Geoid values go under "heights", where offset grids use "shifts". FormatGridDescription
        // walks both keys, so the entries need the same layout.
        j["heights"] = {{"geoid_undulation", n.ToJson("metres")}};
        out["grids"].push_back(std::move(j));
        if (n.notFinite > 0) {
            AddProblem(out, DATUM_OK,
                       where + ": " + std::to_string(n.notFinite) + " of " + std::to_string(g.nodes.size()) +
                           " nodes hold no data; points in the cells around them fail");
        }
        // Only a range with a finite value is judged, and one bound past the limit is enough. An
        // undulation of 65 m stored in millimetres reads as 65000 and is caught here.
        if (n.min <= n.max && (n.min < -kMaxPlausibleGeoid || n.max > kMaxPlausibleGeoid)) {
            AddProblem(out, DATUM_OK,
                       where + ": its heights reach " + Number(n.min) + " .. " + Number(n.max) +
                           " m, beyond the 200 m of any geoid on Earth: check that the file holds geoid heights in metres");
        }
        // The first grid has nothing before it and is not expected to lie in another. For a later
        // one, a null parent means the search above found no earlier grid that holds its whole
        // extent.
        if (i > 0 && parent.is_null()) {
            AddProblem(out, DATUM_OK,
                       where + " lies in no grid before it: points there take it, others the grids around");
        }
    }
}

// True when the first directory of a TIFF file says it is a geoid grid: by its TYPE, or without
// one by a band described as geoid_undulation.
bool IsGeoTiffGeoid(const MappedFile& file) {
    TiffBytes tiff;
    std::string why;
    // A file whose directory cannot be read is not called a geoid. GuessFormat then takes it for
    // an offset grid, and DescribeNtv2 reports what the opening of it gives.
    if (!tiff.Open(std::span<const unsigned char>(file.Data(), file.Length()), why)) {
        return false;
    }
    const TiffItems items = tiff.Items();
    // When a TYPE is present it decides alone: with another value the result is false even if a
    // band is described as geoid_undulation.
    if (const TiffItem* type = FindTiffItem(items, "TYPE")) {
        return type->value == "VERTICAL_OFFSET_GEOGRAPHIC_TO_VERTICAL";
    }
    // A sample of 0 or more marks an item that belongs to a band, so a description of the whole
    // file does not count. Name and value are compared in lower case, unlike the TYPE value above.
    return std::any_of(items.begin(), items.end(), [](const TiffItem& item) {
        return item.sample >= 0 && LowerAscii(item.name) == "description" && LowerAscii(item.value) == "geoid_undulation";
    });
}

// ---- NADCON ----

bool IsNadconAreaName(const std::string& name) {
    // The comparison is exact, so a name that differs from the table in case alone is not one of
    // the areas.
    for (const NadconAreaName& area : kNadconAreaNames) {
        if (WidenUtf8(name) == area.fileBaseName) {
            return true;
        }
    }
    return false;
}

// Reads the grid row by row into a single vector. ReadNadconValue is given no file length, so the
// caller must already know that the file holds rows x columns values; for the second file of a
// pair DescribeNadcon compares the length first.
std::vector<float> NadconValues(const MappedFile& file, const NadconHeader& h) {
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(h.rows) * static_cast<std::size_t>(h.columns));
    // A record is one 4-byte word more than its columns: 22 columns make (22 + 1) x 4 = 92 bytes.
    // The sum is done in 64 bits so that a large column count does not overflow.
    const std::int64_t record = (std::int64_t{h.columns} + 1) * 4;
    for (std::int32_t r = 0; r < h.rows; ++r) {
        for (std::int32_t c = 0; c < h.columns; ++c) {
            values.push_back(ReadNadconValue(file.Data(), record, r, c));
        }
    }
    return values;
}

void DescribeNadcon(const std::string& path, Json& out) {
    out["format"] = "nadcon";
    const std::string base = NadconBasePath(path);
    const std::string name = std::filesystem::path(base).filename().string();
    // Whatever NadconBasePath took off the end of the path, which works because the base is a
    // leading part of it.
    const std::string extension = path.substr(base.size());
    const bool latitude = extension == ".las" || extension == ".LAS";
    // These two names serve the sentences only; the path of the second file is put together
    // further down from the base.
    const std::string own = name + (latitude ? ".las" : ".los");
    const std::string counterpart = name + (latitude ? ".los" : ".las");

    // The mapping has to live to the end of the function, as the header and later the node values
    // are read straight from its bytes.
    const MappedFile file(WidenUtf8(path));
    NadconHeader h;
    std::string why;
    if (!file.IsOpen()) {
        why = own + " cannot be opened" + (file.Problem().empty() ? std::string() : " (" + file.Problem() + ")");
    } else if (!ReadNadconHeader(file.Data(), file.Length(), h, &why)) {
        why = own + ": " + why;
    }
    // The sentence doubles as the failure flag. Both branches above put the file's name in front,
    // so it is not empty after a failure even if the header reader gave no words of its own.
    if (!why.empty()) {
        // The NADCON datums refuse the area, and without another area they have no data.
        SetStatus(out, DATUM_E_DATA_MISSING, why);
        AddProblem(out, DATUM_E_DATA_MISSING, why);
        return;
    }
    out["systems"] = {{"source", "NAD27"}, {"target", "NAD83"}, {"global", "target"}};
    // Constants, not figures from the file: the semi-axes in metres of Clarke 1866 for NAD27 and
    // of GRS 1980 for NAD83.
    out["ellipsoids"] = {{"source", Axes(6378206.4, 6356583.8)}, {"target", Axes(6378137.0, 6356752.314140356)}};

    // The other file of the pair: the datums load an area only with both files and equal headers.
    NadconHeader other;
    std::string otherWhy;
    const std::string counterpartPath = base + (latitude ? ".los" : ".las");
    DatumStatus status = DATUM_OK;
    std::string reason;
    if (!ReadNadconHeaderFile(WidenUtf8(counterpartPath), other, &otherWhy)) {
        status = DATUM_E_DATA_MISSING;
        // Tells an absent file from one that is there but whose header was not accepted; only the
        // second has a sentence from the reader worth showing.
        reason = std::filesystem::exists(counterpartPath)
                     ? counterpart + ": " + otherWhy
                     : counterpart + " is missing: an area loads only with both files";
    } else if (other.rows != h.rows || other.columns != h.columns || other.dy != h.dy || other.dx != h.dx ||
               other.ymin != h.ymin || other.xmin != h.xmin) {
        status = DATUM_E_DATA_MISSING;
        reason = name + ".las and " + name + ".los: the headers describe different grids";
    }
    SetStatus(out, status, reason);
    // A bad pair does not end the description. This file's own header was read, so its extent and
    // values still follow, listed under the failing status.
    if (!reason.empty()) {
        AddProblem(out, status, reason);
    }

    Json j;
    j["name"] = name;
    j["parent"] = Json();
    // The header keeps the south-west corner, and the north and east bounds are that corner plus
    // the extents.
    j["extent"] = Extent(h.ymin, h.ymin + h.latExtent, h.xmin, h.xmin + h.lonExtent);
    j["spacing"] = Spacing(h.dy, h.dx);
    j["rows"] = h.rows;
    j["columns"] = h.columns;
    j["nodes"] = std::int64_t{h.rows} * h.columns;
    const Range own_range = RangeOf(NadconValues(file, h));
    std::optional<Range> counterpart_range;
    // The second file's values are read with this file's header, which is right only because
    // DATUM_OK here means that the two headers agree. If it cannot be mapped or is shorter than
    // the grid needs, its range stays unset and that shift is left out.
    if (status == DATUM_OK) {
        const MappedFile pair(WidenUtf8(counterpartPath));
        if (pair.IsOpen() && pair.Length() >= NadconRequiredLength(h.columns, h.rows)) {
            counterpart_range = RangeOf(NadconValues(pair, h));
        }
    }
    // The opened file's range goes to the component its extension names, the other file's to the
    // other. For a .los file lon points to own_range and lat to the counterpart's range, or is
    // null if that was not read. Both point into locals of this function.
    const Range* lat = latitude ? &own_range : counterpart_range ? &*counterpart_range : nullptr;
    const Range* lon = !latitude ? &own_range : counterpart_range ? &*counterpart_range : nullptr;
    if (lat != nullptr) {
        j["shifts"]["latitude"] = lat->ToJson("arc-seconds");
    }
    if (lon != nullptr) {
        j["shifts"]["longitude"] = lon->ToJson("arc-seconds, positive west");
    }
    out["grids"].push_back(std::move(j));

    const std::int64_t nodes = std::int64_t{h.rows} * h.columns;
    if (own_range.notFinite > 0) {
        AddProblem(out, status, NotFinite(own, own_range.notFinite, nodes));
    }
    if (counterpart_range && counterpart_range->notFinite > 0) {
        AddProblem(out, status, NotFinite(counterpart, counterpart_range->notFinite, nodes));
    }
    // At 22 columns a record is exactly 92 bytes and holds the text and header. At 21 it is 88, so
    // the last 4 bytes of the header fall into the record after it.
    if (h.columns < 22) {
        AddProblem(out, status, own + ": NC " + std::to_string(h.columns) +
                                    " makes records shorter than the 92 bytes of text and header, which lie over "
                                    "the first rows: those values are read from the header's bytes");
    }
    if (h.rows < 2 || h.columns < 2) {
        AddProblem(out, status, own + ": without a whole cell the NADCON datums transform no point in it");
    }
    // A name outside the table does not stop the file from being described, since its bytes read
    // the same. The list in the sentence is built from the table and so follows any change to it.
    if (!IsNadconAreaName(name)) {
        std::string names;
        for (const NadconAreaName& area : kNadconAreaNames) {
            names += names.empty() ? "" : ", ";
            names += ToUtf8(area.fileBaseName);
        }
        AddProblem(out, status, "the NADCON datums read only the areas " + names +
                                    " (datums/NADCONdata/<area>.las and .los): \"" + name + "\" is none of them");
    }
}

// ---- containers ----

enum class Layout { kLatLon, kEgsa87, kNtf, kContainerNtv2 };

// One grid array of a container schema: its key, values per node, their names and unit.
struct GridArrayKey {
    // The container's key as ContainerSection looks it up. It also stands at the head of the
    // sentence on values that are not finite.
    const char16_t* key;
    // The stride of the array: the values of a node lie side by side, so component c of node k is
    // value k x perNode + c.
    int perNode;
    // Only the first perNode entries are filled and the rest are null, so an index must stay below
    // perNode.
    std::array<const char*, 4> names;
    // Given to each component of the array; where it matters it also tells how the datum applies
    // the value.
    const char* unit;
};

// One row of the table behind the container description: the files or the keys lead to a family,
// the layout tells DescribeGridKeys how the grid is stated, the arrays tell DescribeDff what to
// measure, and the name picks the datum in MakeDatum.
struct DffFamily {
    // Also compared as text in FindFamily and MakeDatum, so a renamed family has to be renamed
    // there too.
    const char* name;
    std::vector<const char*> files;  // the data files of the datums that read this schema
    Layout layout;
    std::vector<GridArrayKey> arrays;
};

const std::vector<DffFamily>& DffFamilies() {
    // Built once on the first call and not changed afterwards, so the pointers FindFamily returns
    // into it stay good. Each file name here must end in ".dff", because DatumNameFor cuts off the
    // last four characters.
    static const std::vector<DffFamily> families = {
        {"grid-correction",
         {"Germany MV S42_83 (3).dff", "Germany MV RD_83.dff"},
         Layout::kLatLon,
         {{u"DataDLat", 1, {"latitude"}, "degrees, subtracted in direction 2"},
          {u"DataDLon", 1, {"longitude"}, "degrees, subtracted in direction 2"}}},
        {"pl-etrf2000",
         {"PL_ETRF2000.dff"},
         Layout::kLatLon,
         {{u"DataDLat", 1, {"latitude"}, "degrees, added"},
          {u"DataDLon", 1, {"longitude"}, "degrees, added"},
          {u"DataDH", 1, {"height"}, "metres, added"}}},
        {"nzgd49",
         {"nzgd2kgrid9911.dff"},
         Layout::kLatLon,
         {{u"Data", 2, {"latitude", "longitude"}, "degrees, added"}}},
        {"rdnap2018",
         {"RDNAP2018.dff", "RDCON2018.dff"},
         Layout::kLatLon,
         {{u"DataDLat", 1, {"latitude"}, "degrees, added"}, {u"DataDLon", 1, {"longitude"}, "degrees, added"}}},
        {"container-ntv2",
         {"TH_PD83.dff", "SA_S4283.dff"},
         Layout::kContainerNtv2,
         {{u"Data", 4, {"latitude", "longitude", "latitude accuracy", "longitude accuracy"},
           "arc-seconds, longitudes positive west"}}},
        {"egsa87",
         {"EGSA87.dff"},
         Layout::kEgsa87,
         {{u"DataN", 1, {"northing"}, "centimetres"}, {u"DataE", 1, {"easting"}, "centimetres"}}},
        {"ntf-grille",
         {"NTFgrille.dff"},
         Layout::kNtf,
         {{u"DataX", 1, {"tx"}, "metres"}, {u"DataY", 1, {"ty"}, "metres"}, {u"DataZ", 1, {"tz"}, "metres"}}},
    };
    return families;
}

// The family by the file's name (the datums look for fixed names), else by its keys.
const DffFamily* FindFamily(const std::string& fileName, const ContainerSection& s, std::string& datumFile) {
    // An exact file name settles the family before any key is looked at. It also keeps the right
    // datum where several share a schema: SA_S4283.dff is read as SA_S4283, not as the family's
    // first file.
    for (const DffFamily& f : DffFamilies()) {
        for (const char* file : f.files) {
            if (fileName == file) {
                datumFile = file;
                return &f;
            }
        }
    }
    const auto has = [&s](const char16_t* key) { return s.HasKey(key); };
    // The order matters, because families share keys. A container with DataDLat, DataDLon and
    // DataDH must meet the DataDH test first, and one with DataVariant that test; if DataDLat were
    // asked earlier, both would pass for grid-correction. The strings must match the names in the
    // table.
    const char* family = has(u"Region") && has(u"dirConversion") ? "container-ntv2"
                         : has(u"Region") && has(u"NX")          ? "ntf-grille"
                         : has(u"DataVariant")                   ? "rdnap2018"
                         : has(u"DataN") || has(u"TableProjParameters") ? "egsa87"
                         : has(u"DataDH")                               ? "pl-etrf2000"
                         : has(u"Data") && has(u"Bounds_LatS")          ? "nzgd49"
                         : has(u"DataDLat")                             ? "grid-correction"
                                                                        : nullptr;
    for (const DffFamily& f : DffFamilies()) {
        if (family != nullptr && std::string(f.name) == family) {
            // Found by its keys, the file is treated as the first one listed for the family: a
            // renamed container with DataVariant is loaded as RDNAP2018.dff would be.
            datumFile = f.files.front();
            return &f;
        }
    }
    return nullptr;
}

// The datum that reads `file`: its name is the file's stem, except for NZGD49.
std::u16string DatumNameFor(const std::string& file) {
    if (file == "nzgd2kgrid9911.dff") {
        return u"NZGD49";
    }
    // Drops the four characters of ".dff", so "EGSA87.dff" gives "EGSA87". The names passed in
    // come from the family table.
    return WidenUtf8(file.substr(0, file.size() - 4));
}

// A temporary base folder whose data folder holds only a link to the file under the name a datum
// looks for, pointed to by DATUMSHIFT_BASE_DIR while the object lives.
class ProbeFolder {
public:
    ProbeFolder(const std::string& target, const std::string& fileName) {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. The six X at the end are the pattern mkdtemp needs.
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/datumshift-grid-XXXXXX";
        // mkdtemp writes the final name into the string itself, hence the writable data(). On
        // failure base_ stays empty and the environment is left alone, which is what Ready and the
        // destructor test.
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        base_ = pattern;
        // With an error code these calls do not throw. If the folder or the link cannot be made,
        // the object still counts as ready, and the datum finds no file under the name it looks
        // for.
        std::error_code ec;
        std::filesystem::create_directory(base_ / "datums", ec);
        link_ = base_ / "datums" / fileName;
        // The target is made absolute because a relative one would be resolved from the folder of
        // the link, not from the working directory.
        std::filesystem::create_symlink(std::filesystem::absolute(target, ec), link_, ec);
        // The old value is copied before setenv, which may overwrite the memory getenv points to.
        // The variable belongs to the whole process, so probes must not overlap in time and no
        // other thread should read the environment meanwhile.
        if (const char* old = std::getenv("DATUMSHIFT_BASE_DIR")) {
            old_ = old;
        }
        ::setenv("DATUMSHIFT_BASE_DIR", base_.c_str(), 1);
    }
    ~ProbeFolder() {
        // Without a folder the constructor changed nothing, so there is nothing to put back.
        if (base_.empty()) {
            return;
        }
        // An optional tells a variable that was unset from one set to an empty string, so each
        // comes back as it was.
        if (old_) {
            ::setenv("DATUMSHIFT_BASE_DIR", old_->c_str(), 1);
        } else {
            ::unsetenv("DATUMSHIFT_BASE_DIR");
        }
        std::error_code ec;
        // Removes the link, not what it points to, so the user's file stays. The error code keeps
        // the destructor from throwing.
        std::filesystem::remove_all(base_, ec);
    }
    // A copy would restore the environment and delete the folder a second time, possibly while the
    // first object is still in use.
    ProbeFolder(const ProbeFolder&) = delete;
    ProbeFolder& operator=(const ProbeFolder&) = delete;

    bool Ready() const { return !base_.empty(); }
    std::string LinkPath() const { return link_.string(); }

private:
    std::filesystem::path base_;
    std::filesystem::path link_;
    std::optional<std::string> old_;
};

// Maps a family's name to its datum class. The NTF datum at the end has no test of its own, so a
// family added to the table without a branch here would end up there.
std::unique_ptr<LocalDatum> MakeDatum(const DffFamily& family, const std::u16string& name) {
    const std::string f = family.name;
    if (f == "grid-correction") return std::make_unique<GridCorrectionDatum>(name);
    if (f == "pl-etrf2000") return std::make_unique<PlEtrf2000Datum>(name);
    if (f == "nzgd49") {
        // Static, so the shift is made once and is still there for a datum that ProbeDatum keeps
        // after the call.
        static const GeodeticDatum shift = MakeNzgd49ShiftDatum();
        return std::make_unique<Nzgd49Datum>(name, shift);
    }
    if (f == "rdnap2018") return std::make_unique<Rdnap2018Datum>(name);
    if (f == "container-ntv2") {
        if (name == u"SA_S4283") return std::make_unique<SaS4283Datum>(name);
        // TH_PD83 is also what a container recognised by its keys gets, as it is the family's
        // first file.
        return std::make_unique<ThPd83Datum>(name);
    }
    if (f == "egsa87") return std::make_unique<Egsa87Datum>(name);
    // The ellipsoid comes first because the datum below is built from it; both are made once and
    // kept.
    static const Ellipsoid clarke1880Ign(kNtfEllipsoidA, kNtfEllipsoidInverseF);
    static const GeodeticDatum ntf(clarke1880Ign, kNtfTranslationX, kNtfTranslationY, kNtfTranslationZ, 0.0, 0.0,
                                   0.0, 0.0);
    return std::make_unique<NtfGridDatum>(name, ntf);
}

// The status and sentence the family's datum loads the file with.
std::pair<DatumStatus, std::string> ProbeDatum(const DffFamily& family, const std::string& datumFile,
                                               const std::string& path) {
    // Must stand before the datum is made and until its status and text have been read. Declared
    // first, it is also destroyed last, so the folder outlives a datum that is dropped at the end
    // of this function.
    ProbeFolder folder(path, datumFile);
    if (!folder.Ready()) {
        return {DATUM_E_FAIL, "no temporary folder to load the container in"};
    }
    const std::u16string name = DatumNameFor(datumFile);
    std::unique_ptr<LocalDatum> datum = MakeDatum(family, name);
    // Status and text are taken into the pair at once, as the datum may be gone when the function
    // returns.
    std::pair<DatumStatus, std::string> result{datum->GetStatus(), datum->StatusText()};
    // Sentences name the file the datum opened; name the user's instead.
    std::string& why = result.second;
    // The search goes on behind the inserted path. Starting again at the same place could loop
    // without end if the user's path itself contained the link's path.
    for (auto at = why.find(folder.LinkPath()); at != std::string::npos; at = why.find(folder.LinkPath(), at)) {
        why.replace(at, folder.LinkPath().size(), path);
        at += path.size();
    }
    // A datum registers itself unless its name is taken (the program holds the catalogue, which
    // takes every name). One that did enter the registry stays alive, as the registry refers to it.
    if (GetRegistry().FindByName(name) == datum.get()) {
        static std::vector<std::unique_ptr<LocalDatum>> registered;
        registered.push_back(std::move(datum));
    }
    return result;
}

// Fills extent, spacing and counts from the container's own keys, without the datum. The figures
// are therefore there even for a file the datum refused.
void DescribeGridKeys(const DffFamily& family, const ContainerSection& s, Json& grid) {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    switch (family.layout) {
        case Layout::kLatLon:
        case Layout::kEgsa87: {
            // Both layouts state the grid in the same terms and differ in the key names and the
            // unit, which is metres for EGSA87.
            const bool metres = family.layout == Layout::kEgsa87;
            GridDefinition d;
            ReadGridDefinition(s, metres ? kEgsa87GridKeys : kLatLonGridKeys, d);
            const char* unit = metres ? "metres on the grid projection" : "degrees";
            grid["extent"] = Extent(d.south, d.north, d.west, d.east, unit);
            grid["spacing"] = Spacing(d.latStep, d.lonStep, unit);
            rows = d.nLat;
            columns = d.nLon;
            break;
        }
        case Layout::kNtf:
        case Layout::kContainerNtv2: {
            std::array<double, 6> r{};
            for (std::uint32_t i = 0; i < 6; ++i) {
                // Region holds six angles in radians, turned into degrees here. As used below, 0
                // is the south bound, 2 the longitude bound, 4 and 5 the steps; 1 and 3, the
                // extents, are used for the NTv2 layout only.
                r[i] = ReadDouble(s, u"Region", 0.0, i) * kDegreesPerRadian;
            }
            if (family.layout == Layout::kNtf) {
                columns = ReadInt32(s, u"NX", 0);
                rows = ReadInt32(s, u"NY", 0);
                // The far edges come from the counts, and n nodes span n - 1 steps: 101 rows of
                // 0.1 degrees from 41 reach 41 + 100 x 0.1 = 51.
                grid["extent"] = Extent(r[0], r[0] + (rows - 1) * r[4], r[2], r[2] + (columns - 1) * r[5]);
            } else {
                rows = ReadInt32(s, u"NLat", 0);
                columns = ReadInt32(s, u"NLon", 0);
                // Longitudes are positive west here, so the signs turn and the bounds swap: with
                // r[2] = -106 and r[3] = 9 the east bound is 106 and the west bound -(-106 + 9) =
                // 97.
                grid["extent"] = Extent(r[0], r[0] + r[1], -(r[2] + r[3]), -r[2]);
            }
            grid["spacing"] = Spacing(r[4], r[5]);
            break;
        }
    }
    grid["rows"] = rows;
    grid["columns"] = columns;
    // DescribeDff reads this figure back for its sentences, so it must be set for each layout.
    grid["nodes"] = std::int64_t{rows} * columns;
}

void DescribeDff(const std::string& path, Json& out) {
    out["format"] = "dff";
    const KeyedContainer container(WidenUtf8(path));
    const ContainerStatus cs = container.GetContainerStatus();
    // Kept under a key of its own. The container can be sound while the datum refuses its
    // contents, and "status" then reports the datum's view.
    out["container_status"] = StatusLabel(cs);
    if (cs != CONTAINER_OK) {
        SetStatus(out, cs, container.GetErrorText());
        AddProblem(out, cs, container.GetErrorText());
        return;
    }
    if (container.SectionCount() == 0) {
        SetStatus(out, DATUM_E_NO_DATA_SECTION, "the container has no section");
        AddProblem(out, DATUM_E_NO_DATA_SECTION, "the container has no section");
        return;
    }
    // The first section is the one described; any further ones are not looked at.
    const ContainerSection s = container.Section(0);
    std::string datumFile;
    const DffFamily* family = FindFamily(std::filesystem::path(path).filename().string(), s, datumFile);
    if (family == nullptr) {
        const std::string why = "the data section holds none of the keys a grid family reads (DataDLat, Data, "
                                "Region, DataN, DataVariant)";
        SetStatus(out, DATUM_E_DATA_MISSING, why);
        AddProblem(out, DATUM_E_DATA_MISSING, why);
        return;
    }
    // FormatGridDescription prints the datum as soon as "family" is present, so the two keys have
    // to be set together.
    out["family"] = family->name;
    out["datum"] = ToUtf8(DatumNameFor(datumFile));
    out["sample"] = IsSampleSection(s);
    // The status is found by loading the file with the real datum, not by judging the keys here,
    // so it is the one the library itself would give.
    const auto [status, why] = ProbeDatum(*family, datumFile, path);
    SetStatus(out, status, why);
    if (status != DATUM_OK || !why.empty()) {
        AddProblem(out, status, why);
    }
    out["systems"] = {{"local", ToUtf8(DatumNameFor(datumFile))}, {"global", "the global frame (GRS 1980)"}};
    if (s.HasKey(u"Ellipsoid_A") || s.HasKey(u"Ellipsoid_F")) {
        out["ellipsoids"] = {{"local", {{"a", ReadDouble(s, u"Ellipsoid_A", 0.0)},
                                        {"inverse_flattening", ReadDouble(s, u"Ellipsoid_F", 0.0)}}}};
    }

    Json grid;
    grid["name"] = ToUtf8(DatumNameFor(datumFile));
    grid["parent"] = Json();
    DescribeGridKeys(*family, s, grid);
    const std::int64_t nodes = grid["nodes"].get<std::int64_t>();
    for (const GridArrayKey& a : family->arrays) {
        const std::span<const unsigned char> bytes = s.Array(a.key);
        // An array that is absent or empty is left out of "shifts" rather than shown with empty
        // bounds.
        if (bytes.empty()) {
            continue;
        }
        const std::int64_t values = static_cast<std::int64_t>(bytes.size() / 4);
        for (int c = 0; c < a.perNode; ++c) {
            Range r;
            // Steps through one component of interleaved values: with two per node, c = 1 visits
            // values 1, 3, 5 and so on. The limit is the array's real length, not rows x columns,
            // so a mismatch between the two cannot lead past the end.
            for (std::int64_t i = c; i < values; i += a.perNode) {
                r.Add(LoadGridFloat(bytes.data(), i));
            }
            grid["shifts"][a.names[static_cast<std::size_t>(c)]] = r.ToJson(a.unit);
            // The first two components are shifts. In a four-value node the other two are
            // accuracies, whose bad values show in the range's count but are not listed as a
            // problem.
            if (r.notFinite > 0 && c < 2) {
                AddProblem(out, status, NotFinite(ToUtf8(a.key), r.notFinite, nodes));
            }
        }
    }
    out["grids"].push_back(std::move(grid));
}

const unsigned char kNtv2Magic[] = {'N', 'U', 'M', '_', 'O', 'R', 'E', 'C'};

// The format by the first bytes, else by the extension.
const char* GuessFormat(const std::string& path) {
    const MappedFile file(WidenUtf8(path));
    // Both marks are eight bytes long, so a shorter file must not be compared with them.
    if (file.IsOpen() && file.Length() >= 8) {
        if (std::equal(kContainerMagic, kContainerMagic + 8, file.Data())) {
            return "dff";
        }
        if (std::equal(kNtv2Magic, kNtv2Magic + 8, file.Data())) {
            return "ntv2";
        }
    }
    if (file.IsOpen() && HasTiffSignature(std::span<const unsigned char>(file.Data(), file.Length()))) {
        // The signature alone cannot tell the two kinds of GeoTIFF apart, so the first directory
        // is read.
        return IsGeoTiffGeoid(file) ? "geotiff_geoid" : "geotiff";
    }
    // Neither mark fits a NADCON file, so it is known by its path. This and the extensions below
    // work for a file that cannot be opened as well, and the format's own reader then says why.
    if (IsNadconPath(path)) {
        return "nadcon";
    }
    std::string extension = std::filesystem::path(path).extension().string();
    // Extensions in capitals match too. The parameter is an unsigned char because tolower is
    // undefined for negative values, which a plain char may hold for bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".gsb"   ? "ntv2"
           : extension == ".dff" ? "dff"
           : extension == ".gtx" ? "gtx"
                                 : nullptr;
}

}  // namespace

Json DescribeGrid(const std::string& path) {
    // An ordered_json keeps keys in the order they are first set, so the keys below fix the order
    // of the output. A later assignment replaces the value and not the place.
    Json out;
    out["file"] = path;
    out["format"] = Json();
    out["status"] = Json();
    // Empty arrays, not nulls, so a file without grids or problems gives [] and readers can count
    // and loop without a test.
    out["grids"] = Json::array();
    out["problems"] = Json::array();
    const char* format = GuessFormat(path);
    const std::string f = format != nullptr ? format : "";
    if (f == "ntv2" || f == "geotiff") {
        DescribeNtv2(path, out, format);
    } else if (f == "gtx" || f == "geotiff_geoid") {
        DescribeGeoid(path, out, format);
    } else if (f == "nadcon") {
        DescribeNadcon(path, out);
    } else if (f == "dff") {
        DescribeDff(path, out);
    } else {
        // Reached when no format was guessed. A missing file with a known extension does not come
        // here: its reader reports it.
        const std::string why = std::filesystem::exists(path)
                                    ? "neither an NTv2 file, a GeoTIFF offset or geoid grid, a GTX geoid (.gtx), a NADCON file (.las, .los) "
                                      "nor a .dff container"
                                    : "cannot open " + path;
        SetStatus(out, DATUM_E_DATA_MISSING, why);
        AddProblem(out, DATUM_E_DATA_MISSING, why);
    }
    return out;
}

// Expects an object made by DescribeGrid. In a const Json, operator[] on a missing key is
// undefined, so keys that only some formats set are asked for with contains or value first.
std::string FormatGridDescription(const Json& d) {
    std::string out;
    const auto line = [&out](const std::string& label, const std::string& value) {
        std::string padded = label;
        // Pads the label to 12 characters, but by at least one space, so a longer label still
        // stands clear of its value.
        padded.resize(std::max<std::size_t>(padded.size() + 1, 12), ' ');
        out += padded + value + "\n";
    };
    // Strings come out without the quotes dump would add, and null becomes "-".
    const auto text = [](const Json& v) { return v.is_string() ? v.get<std::string>() : v.is_null() ? "-" : v.dump(); };
    const auto number = [](const Json& v) { return v.is_number() ? Number(v.get<double>()) : std::string("-"); };
    line("File:", text(d["file"]));
    const std::string format = text(d["format"]);
    line("Format:", format == "ntv2"      ? "NTv2 grid file"
                    : format == "geotiff" ? "GeoTIFF offset grid"
                    : format == "geotiff_geoid" ? "GeoTIFF geoid grid"
                    : format == "gtx"     ? "GTX geoid grid"
                    : format == "nadcon" ? "NADCON grid file"
                    : format == "dff"    ? "grid-definition container (" +
                                            (d.contains("family") ? text(d["family"]) + " family, read by " +
                                                                        text(d["datum"])
                                                                  : std::string("no grid family")) +
                                            ")"
                                         : std::string("not recognised"));
    line("Status:", text(d["status"]) + (d.value("usable", false) ? " (usable)" : " (not usable)"));
    if (d.value("sample", false)) {
        line("Sample:", "SYNTHETIC SAMPLE: the container's numbers are made up, not real data");
    }
    if (d.contains("reason") && !d["reason"].is_null()) {
        line("Reason:", text(d["reason"]));
    }
    if (d.contains("systems")) {
        const Json& s = d["systems"];
        // The keys tell which function filled the object: "horizontal" comes from a geoid,
        // "source" from an NTv2, GeoTIFF offset or NADCON file, and otherwise it is a container
        // with "local" and "global".
        if (s.contains("horizontal")) {
            line("Systems:", "horizontal " + text(s["horizontal"]) + ", heights " + text(s["vertical"]) +
                                 (s["horizontal"].is_null() && s["vertical"].is_null() ? " (the file names none)" : ""));
        } else if (s.contains("source")) {
            // Holds a key of s, or null. For a NADCON file it is "target", so the line reads
            // "NAD27 -> NAD83; global: NAD83 (the target)".
            const Json& g = s["global"];
            line("Systems:", text(s["source"]) + " -> " + text(s["target"]) + "; global: " +
                                 (g.is_null() ? std::string("neither is named ETRS89")
                                              : text(s[g.get<std::string>()]) + " (the " + text(g) + ")"));
        } else {
            line("Systems:", text(s["local"]) + " (local) and " + text(s["global"]));
        }
    }
    if (d.contains("ellipsoids")) {
        std::string e;
        for (const auto& [side, axes] : d["ellipsoids"].items()) {
            e += e.empty() ? "" : "; ";
            e += side + " a = " + number(axes["a"]) + " m, " +
                 (axes.contains("b") ? "b = " + number(axes["b"]) + " m"
                                     : "1/f = " + number(axes["inverse_flattening"]));
        }
        line("Ellipsoids:", e);
    }
    const Json& grids = d["grids"];
    std::string count = std::to_string(grids.size());
    if (d.contains("declared_grids")) {
        count += " (" + d["declared_grids"].dump() + " declared)";
    }
    line("Grids:", count);
    for (const Json& g : grids) {
        out += "  " + text(g["name"]) + (g["parent"].is_null() ? "" : " (in " + text(g["parent"]) + ")") + "\n";
        if (g.contains("extent")) {
            const Json& x = g["extent"];
            out += "    extent      " + number(x["south"]) + " .. " + number(x["north"]) + " north, " +
                   number(x["west"]) + " .. " + number(x["east"]) + " east (" + text(x["unit"]) + ")\n";
            const Json& s = g["spacing"];
            out += "    spacing     " + number(s["latitude"]) + " x " + number(s["longitude"]) + " (" +
                   text(s["unit"]) + ")\n";
        }
        out += "    nodes       " + g["rows"].dump() + " rows x " + g["columns"].dump() + " columns = " +
               g["nodes"].dump() + "\n";
        if (g.value("wraps_around", false)) {
            out += "    wraps       round the globe in longitude\n";
        }
        for (const char* values : {"shifts", "heights"}) {
            if (!g.contains(values)) {
                continue;
            }
            for (const auto& [name, r] : g[values].items()) {
                std::string label = "    " + name;
                label.resize(std::max<std::size_t>(label.size() + 1, 16), ' ');
                out += label + number(r["min"]) + " .. " + number(r["max"]) + " (" + text(r["unit"]) + ")";
                if (r["not_finite"].get<std::int64_t>() > 0) {
                    out += ", " + r["not_finite"].dump() + " not finite";
                }
                out += "\n";
            }
        }
        if (g.contains("accuracies")) {
            for (const auto& [name, r] : g["accuracies"].items()) {
                out += "    " + name + " accuracy ";
                // Null bounds mean that no node states an accuracy. The line ends here, since a
                // range and a count of nodes without one would add nothing.
                if (r["min"].is_null()) {
                    out += "none stated\n";
                    continue;
                }
                out += number(r["min"]) + " .. " + number(r["max"]) + " (" + text(r["unit"]) + ")";
                if (r["none"].get<std::int64_t>() > 0) {
                    out += ", none at " + r["none"].dump() + " nodes";
                }
                out += "\n";
            }
        }
    }
    if (d["problems"].empty()) {
        line("Problems:", "none");
    } else {
        // Counts remarks as well as failures, so a usable file can have problems listed; the
        // status in front of each tells them apart.
        line("Problems:", std::to_string(d["problems"].size()));
        for (const Json& p : d["problems"]) {
            out += "  - " + text(p["status"]) + ": " + text(p["why"]) + "\n";
        }
    }
    return out;
}

}  // namespace datumshift
