#pragma once

// What the field calls each built-in datum: the EPSG code of its local geodetic CRS, the EPSG
// transformations it corresponds to, its area of use, the accuracy its publisher states, and its
// country and publisher. These are facts for people and for the front ends (info, list, EPSG
// codes at either end of a transformation); no transformation reads them.

#include <string_view>
#include <vector>

namespace datumshift {

struct DatumIdentity {
    std::string_view name;             // as registered
    int localCrs = 0;                  // EPSG code of the local geographic 2D CRS; 0 when none
    std::vector<int> transformations;  // EPSG codes of the transformations it corresponds to
    // Area of use in degrees (longitudes east positive); all four 0 when not known. An area that
    // crosses the antimeridian has west > east.
    double south = 0.0;
    double north = 0.0;
    double west = 0.0;
    double east = 0.0;
    std::string_view accuracy;   // as its publisher states it ("1 m"); empty when not known
    std::string_view country;    // or region
    std::string_view publisher;  // who publishes the parameters or the grid
    std::string_view localCrsName;  // EPSG's name of localCrs ("Amersfoort"); empty when none
    // The EPSG object (CRS or transformation) whose area of use the box above is; 0 when none.
    int areaSource = 0;
    // EPSG code of the geographic 2D CRS the datum's global side stands for: the target of its
    // transformations (4269 NAD83 for NAD27, 7844 GDA2020 for the GDA94 grids...); 4258 ETRS89,
    // which WGS 84 stands for as well, where that is the global side or nothing says otherwise.
    int globalCrs = 4258;
    std::string_view globalCrsName = "ETRS89";  // EPSG's name of globalCrs

    // Whether the global side is ETRS89 (and so WGS 84 as well).
    bool GlobalIsEtrs89() const { return globalCrs == 4258; }

    bool HasArea() const { return south != 0.0 || north != 0.0 || west != 0.0 || east != 0.0; }
    // Whether the point (degrees, longitude in any turn) lies in the area of use, bounds
    // included; false when there is no area or a coordinate is not finite.
    bool AreaContains(double latitude, double longitude) const;
};

// Every built-in datum's identity, in catalogue order.
const std::vector<DatumIdentity>& DatumIdentities();
// The identity of the built-in datum `name` (UTF-8, ASCII letters in any case); null for a name
// that has none (a user table, say).
const DatumIdentity* FindDatumIdentity(std::string_view name);

}  // namespace datumshift
