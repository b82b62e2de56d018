#pragma once

// The pieces of a DatumDescription that the datum families share: seven-parameter sets,
// ellipsoids, regular grids and plain values.

#include <initializer_list>
#include <string>
#include <utility>

#include "core/local_datum.h"
#include "formats/dff/grid_definition.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

inline void AddValues(DatumDescription& d, std::string label, std::initializer_list<double> values,
                      std::string unit = {}) {
    d.parameters.push_back({std::move(label), values, std::move(unit), {}});
}

inline void AddText(DatumDescription& d, std::string label, std::string text) {
    d.parameters.push_back({std::move(label), {}, {}, std::move(text)});
}

// "<label> translation" (m), "<label> rotation" (arc-seconds, coordinate frame) and
// "<label> scale difference", as the set holds them.
inline void AddSevenParameters(DatumDescription& d, const std::string& label, const GeodeticDatum& set) {
    const Vector3& t = set.Translation();
    const Vector3& r = set.Rotation();
    AddValues(d, label + " translation", {t.x, t.y, t.z}, "m");
    AddValues(d, label + " rotation", {r.x, r.y, r.z}, "arc-seconds");
    AddValues(d, label + " scale difference", {set.Scale()});
}

inline void AddEllipsoid(DatumDescription& d, std::string role, const Ellipsoid& e) {
    d.ellipsoids.push_back({std::move(role), e.A(), e.InverseFlattening()});
}

// The set's ellipsoid, when it has one.
inline void AddEllipsoid(DatumDescription& d, std::string role, const GeodeticDatum& set) {
    if (const Ellipsoid* e = set.GetEllipsoid()) {
        AddEllipsoid(d, std::move(role), *e);
    }
}

// The rows, columns and steps of a regular grid, and its bounds as the datum's area.
inline void AddGrid(DatumDescription& d, const GridDefinition& g, const std::string& unit = "degrees") {
    AddValues(d, "grid rows, columns", {static_cast<double>(g.nLat), static_cast<double>(g.nLon)});
    AddValues(d, "grid steps (rows, columns)", {g.latStep, g.lonStep}, unit);
    d.areas.push_back({"grid", g.south, g.north, g.west, g.east, unit});
}

}  // namespace datumshift
