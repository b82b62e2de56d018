#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/local_datum.h"
#include "formats/dff/grid_definition.h"
#include "formats/dff/keyed_container.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// "RDNAP2018" and "RDCON2018": a seven-parameter shift for each direction between the global
// frame and the local ellipsoid, combined with a grid of latitude and longitude corrections
// (degrees) on the local ellipsoid. Everything comes from the container "<name>.dff".
//
// "DataVariant" chooses the procedure: 1 is the shift followed by the grid correction, with the
// shift alone where the grid gives nothing; 2 links global geodetic coordinates to local ones by
// the grid alone inside its area (directions 0 and 1 then change nothing) and uses the shifts
// with fixed heights (0 m, 43 m) outside; other values follow the tests for 1 and 2 literally.
//
// Grid layout: element row × NLon + column; row 0 at the south bound, rows running north.
class Rdnap2018Datum : public LocalDatum {
public:
    explicit Rdnap2018Datum(std::u16string name);
    ~Rdnap2018Datum() override;

    // Refuses everything unless the status is DATUM_OK. Directions 2 and 3 fall back as the
    // variant says where the grid gives no correction; they fail only when a conversion fails
    // (a coordinate that is not finite).
    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   std::u16string_view dataFile) override;
    // Loads "<data folder>/<own name>.dff"; the argument is not used.
    DatumStatus Initialize(const char16_t* name) override;
    std::u16string GetDataFile() const override { return fileName_; }

    // Inverse correction by iteration (at most 20 interpolations, to 1e-9 degrees), in degrees.
    virtual bool RemoveCorrection(double& latDeg, double& lonDeg) const;
    // Forward correction, in degrees.
    virtual bool ApplyCorrection(double& latDeg, double& lonDeg) const;

    bool InGridBounds(double latDeg, double lonDeg) const;
    bool InterpolateCorrection(double latDeg, double lonDeg, double& dLat, double& dLon) const;

    std::int8_t DataVariant() const { return dataVariant_; }
    const Ellipsoid& LocalEllipsoid() const { return ellipsoid_; }
    const GeodeticDatum& ForwardDatum() const { return forward_; }
    const GeodeticDatum& InverseDatum() const { return inverse_; }
    const GridDefinition& Grid() const { return grid_; }

private:
    DatumStatus Load();

    Ellipsoid ellipsoid_;
    GeodeticDatum forward_;
    GeodeticDatum inverse_;
    const unsigned char* dLat_ = nullptr;
    const unsigned char* dLon_ = nullptr;
    GridDefinition grid_;
    std::u16string fileName_;
    std::int8_t dataVariant_ = 0;
    std::unique_ptr<KeyedContainer> container_;
};

}  // namespace datumshift
