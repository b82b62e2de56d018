// The texts that say why a point fails a plan, and the names of statuses, for the front ends.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/point_runner.h"
#include "core/datum_status.h"
#include "core/local_datum.h"
#include "datumshift/batch.hpp"
#include "geodesy/shared_frames.h"
#include "geodesy/units.h"
#include "os/strings.h"

namespace datumshift {
namespace {

// `value` as the shortest text that reads back as the same double, or with nine significant
// digits.
std::string NumberText(double value, bool shortest) {
    char text[64];
    if (shortest) {
        const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
        // to_chars writes no terminating zero, so the string is built from the range it returns.
        // The longest shortest form of a double has 24 characters, which fits the buffer.
        return ec == std::errc() ? std::string(text, end) : std::string("nan");
    }
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// The areas a point is checked against: the caller's, or those in degrees of the description.
std::vector<LatLonArea> AreasOf(const Datum& datum, const FailureTextOptions& text) {
    // A list the caller gives is taken as it stands, even when it is empty. An empty list makes
    // ExplainPointFailure treat the point as inside, so no "outside the grid" text can follow.
    if (text.areas) {
        return *text.areas;
    }
    std::vector<LatLonArea> areas;
    for (const DatumArea& area : datum.Implementation().Describe().areas) {
        // ExplainPointFailure compares the point in degrees, so an area in another unit is left
        // out. If none remains, the list is empty and the point is not said to be outside.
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
    // The cast makes a negative status print as its 32-bit pattern: -1 gives 0xFFFFFFFF. That is
    // ten characters and the terminator, within the 16 of the buffer.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

std::string SampleWarning(const Datum& datum) {
    // The empty text is also the signal ExplainFailure tests to leave the note out.
    if (!datum.IsSample()) {
        return {};
    }
    const std::string file = datum.DataFile();
    return "datum \"" + datum.Name() + "\" computes with a SYNTHETIC SAMPLE (" + (file.empty() ? "its data file" : file) +
           "): its numbers are made up, not real data; put the published grid in its place";
}

namespace {

// ExplainFailure's text without the note on samples.
std::string ExplainPointFailure(const Datum& datum, const Plan& plan, double a, double b, double c,
                                const BatchOptions& options, const FailureTextOptions& text) {
    // The causes are tried from the most basic to the most specific, and the first that applies is
    // returned. Later tests rely on this order: from here on the three values are finite.
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) {
        return "the point holds a value that is not finite";
    }
    const bool degrees = options.angles == AngleUnit::kDegrees;
    const bool geodetic = IsGeodetic(plan.From());
    // The limit is compared in degrees, but the text quotes the value in the caller's unit: 1.6
    // rad is about 91.7° and reads "latitude 1.6 rad is beyond 90°". Longitude has no such limit
    // here.
    if (geodetic && !(std::fabs(degrees ? a : a * kDegreesPerRadian) <= 90.0)) {
        std::string why = "latitude ";
        why += NumberText(a, text.shortestNumbers);
        why += degrees ? "°" : " rad";
        why += " is beyond 90°";
        return why;
    }
    // A plan with a projected end is skipped because a and b may be easting and northing.
    // ExplainProjectedFailure calls this function with a plan stripped of its projections, so the
    // geoid is still asked for there.
    if (options.geoid != nullptr && !plan.ProjectedFrom() && !plan.ProjectedTo()) {
        const PointRunner runner(datum.Implementation(), plan, options);
        if (std::string why = runner.GeoidFailure(a, b, c); !why.empty()) {
            return why;
        }
    }
    const Chain& chain = plan.Steps();
    const std::size_t index = FailingStep(datum, plan, a, b, c, options);
    // An index at or past the end names no step to blame. The test must come before the chain is
    // indexed below.
    if (index >= chain.count) {
        return "the point could not be transformed";
    }
    const Step& step = chain.steps[index];
    std::string why = StepName(step);
    why += " failed";
    // Only a datum step has a data file, a status and areas to tell about; for other steps the
    // name is all there is to say.
    if (step.kind != StepKind::kDatum) {
        return why;
    }
    const std::string name = datum.Name();
    const std::string file =
        options.dataFile && !options.dataFile->empty() ? std::string(*options.dataFile) : datum.DataFile();
    // With a file of its own the call stands or falls with that file, whatever the datum holds.
    std::string reason;
    // DataFileStatus fills in the reason for the call's own file. The datum's StatusText is about
    // the file it holds, so it is read below only when the call brings none.
    const std::int32_t status = options.dataFile && !options.dataFile->empty()
                                    ? datum.Implementation().DataFileStatus(WidenUtf8(*options.dataFile), reason)
                                    : datum.Status();
    if (!options.dataFile || options.dataFile->empty()) {
        reason = datum.StatusText();
    }
    // This comes before the area test: without usable data, the point's position explains nothing.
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
        // The conversion works in place: on success x holds the latitude and y the longitude, both
        // in radians. GRS 1980 is used whichever frame the plan starts from, as the position only
        // serves to choose and word the reason.
        if (!Grs1980Ellipsoid().CartesianToGeodetic(x, y, z)) {
            return why;
        }
        lat = x * kDegreesPerRadian;
        lon = y * kDegreesPerRadian;
    }
    const std::vector<LatLonArea> areas = AreasOf(datum, text);
    // With no known area the point counts as inside, since nothing shows that it lies outside.
    bool inside = areas.empty();
    for (const LatLonArea& area : areas) {
        inside = inside || area.Contains(lat, lon);
    }
    // Bounds come back from radians with a last-bit error (60° as 59.99999999999999°, 0° as -0°):
    // shown to 12 significant digits, far below any grid spacing, and never as -0.
    const auto bound = [&text](double value) {
        char rounded[32];
        std::snprintf(rounded, sizeof rounded, "%.12g", value);
        // Adding 0.0 turns -0 into +0 and changes no other value. For 59.99999999999999 the text
        // above is "60", which reads back as exactly 60.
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
        // Bounds are spelled out for a single area only; for several, their number is given
        // instead.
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
    // This form names the file the datum holds, even when the call used another; the other form
    // names the file the call used. The status is the one found above in both.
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
    // lat and lon are in degrees by now, whatever the caller's unit, and PointProblem is given
    // radians.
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
    // The point is replayed stage by stage (inverse projection, chain, forward projection), each
    // stage feeding the next through a, b and c, until one fails and gives the text.
    if (const MapProjection* projection = plan.FromProjection()) {
        double lat = 0.0;
        double lon = 0.0;
        std::string why;
        if (!projection->Acquire().Inverse(a, b, lat, lon, &why)) {
            return "the map projection of " + plan.FromText() + " failed for easting " +
                   NumberText(a, text.shortestNumbers) + ", northing " + NumberText(b, text.shortestNumbers) +
                   " (PROJ: " + why + ")";
        }
        // Inverse gives degrees, while the runner and ExplainPointFailure read angles in the unit
        // of the options. A latitude of 52 stays 52 for degrees and becomes about 0.9076 for
        // radians.
        a = degrees ? lat : lat * kRadiansPerDegree;
        b = degrees ? lon : lon * kRadiansPerDegree;
    }
    const Plan chain = WithoutProjections(datum, plan);
    if (chain.Steps().count > 0 || IsGeodetic(chain.From())) {
        // The runner works on copies, so that a, b and c still hold the chain's input when its
        // failure is explained.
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
        // Forward takes degrees, so radians are converted first, and the failure text quotes these
        // degrees whatever the caller's unit.
        const double lat = degrees ? a : a * kDegreesPerRadian;
        const double lon = degrees ? b : b * kDegreesPerRadian;
        if (!projection->Acquire().Forward(lat, lon, easting, northing, &why)) {
            return "the map projection to " + plan.ToText() + " failed for latitude " +
                   NumberText(lat, text.shortestNumbers) + "°, longitude " + NumberText(lon, text.shortestNumbers) +
                   "° (PROJ: " + why + ")";
        }
    }
    // Reached when each stage succeeds in the replay, so there is no stage to name.
    return "the point could not be transformed";
}

}  // namespace

std::string ExplainFailure(const Datum& datum, const Plan& plan, double a, double b, double c,
                           const BatchOptions& options, const FailureTextOptions& text) {
    std::string why = plan.ProjectedFrom() || plan.ProjectedTo()
                          ? ExplainProjectedFailure(datum, plan, a, b, c, options, text)
                          : ExplainPointFailure(datum, plan, a, b, c, options, text);
    // The note is added to whatever reason was found, as made-up numbers matter for each kind of
    // failure.
    if (const std::string sample = SampleWarning(datum); !sample.empty()) {
        why += " (" + sample + ")";
    }
    return why;
}

}  // namespace datumshift
