#pragma once

// "RDNAP2018" and "RDCON2018": the Dutch RD datum by a seven-parameter shift each way and a
// latitude/longitude correction grid on the local ellipsoid.

#include <cstdint>
#include <memory>
#include <string>

#include "core/local_datum.h"
#include "datums/dff_grid/correction_grid.h"
#include "datums/dff_grid/grid_container.h"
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
// Source: the procedure, its two parameter sets and its correction grid are the Dutch
// RDNAPTRANS™2018, published by Kadaster and Rijkswaterstaat through the Netherlands' geodetic
// infrastructure partnership (NSGI). The library ships none of the data.
// Accuracy: inside the grid, that of the published procedure, at the centimetre level for
// horizontal positions; the removal stops at 1e-9° (about 0.1 mm). Outside the grid only the
// shifts apply, good to a metre or so, and the fixed heights are rough.
//
// Deliberate, and kept exactly (the tests pin each):
// - steps rounded to 5 decimals and positions in node units to 8 before indexing: the steps are
//   short decimals of a degree, and a point that lands a hair short of a node goes onto it;
// - latitude corrections rounded to 10 decimals and stored back in single precision before they
//   are interpolated (the longitude corrections are used as stored): this family's results have
//   always been computed so, to the last bit;
// - the removal stops after 20 interpolations: a smooth grid needs a few, the limit ends a point
//   whose estimates leave the grid and come back;
// - outside the grid the heights are placeholders, not results: direction 2 takes the point on
//   the local ellipsoid (0 m) in every variant, and direction 3 of variant 2 at 43 m, about the
//   ellipsoidal height of Dutch ground level (the geoid lies some 40 m above the ellipsoid);
// - a direction-3 result of variant 1 whose removal did not converge keeps the shifted,
//   uncorrected position; the other variants fail there.
//
// Directions 2 and 3 take and give global Cartesian coordinates in every variant (the shifts of
// variant 1 are part of them), so global geodetic coordinates are linked to local ones by
// direction 3 and direction 2 alone (GeodeticChain::kFromGlobalCartesian).
//
// Grid layout: element row × NLon + column; row 0 at the south bound, rows running north.
class Rdnap2018Datum : public LocalDatum {
public:
    explicit Rdnap2018Datum(std::u16string name);
    ~Rdnap2018Datum() override;

    // Refuses everything unless the status is DATUM_OK, and every coordinate that is not finite.
    // Directions 2 and 3 fall back as the variant says where the grid gives no correction;
    // direction 3 of the variants other than 1 fails where the correction cannot be removed.
    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   DataFileView dataFile) override;
    // Loads "<data folder>/<own name>.dff"; the argument is not used.
    DatumStatus Initialize(const char16_t* name) override;
    std::u16string GetDataFile() const override { return fileName_; }
    // The variant, both parameter sets and the grid, once the container loaded.
    DatumDescription Describe() const override;
    GeodeticChain GetGeodeticChain() const override { return GeodeticChain::kFromGlobalCartesian; }

    // Inverse correction by iteration (at most 20 interpolations, to 1e-9 degrees), in degrees.
    virtual bool RemoveCorrection(double& latDeg, double& lonDeg) const;
    // Forward correction, in degrees.
    virtual bool ApplyCorrection(double& latDeg, double& lonDeg) const;

    // Corrections in degrees at a point in degrees; false (both 0) where no cell holds the point.
    bool InterpolateCorrection(double latDeg, double lonDeg, double& dLat, double& dLon) const;

    std::int8_t DataVariant() const { return dataVariant_; }
    const Ellipsoid& LocalEllipsoid() const { return ellipsoid_; }
    const GeodeticDatum& ForwardDatum() const { return forward_; }
    const GeodeticDatum& InverseDatum() const { return inverse_; }
    const GridDefinition& Grid() const { return grid_.Definition(); }

private:
    DatumStatus Load(std::string& why);
    DatumStatus ReadKeys(const DataKeys& section, std::string& why);
    // Directions 2 and 3 as the variant says, in place on the copies RunDirection hands over.
    bool GeodeticToCartesianWithGrid(double& x, double& y, double& z) const;
    bool CartesianToGeodeticWithGrid(double& x, double& y, double& z) const;

    Ellipsoid ellipsoid_;
    GeodeticDatum forward_;
    GeodeticDatum inverse_;
    CorrectionGrid grid_;  // "DataDLat", "DataDLon"
    std::u16string fileName_;
    std::int8_t dataVariant_ = 0;
    std::unique_ptr<KeyedContainer> container_;
};

}  // namespace datumshift
