#pragma once

// "EGSA87": the Greek Geodetic Reference System 1987 by a seven-parameter shift and a grid of
// northing and easting corrections laid out on a Transverse Mercator projection.

#include <memory>
#include <string>
#include <string_view>

#include "core/local_datum.h"
#include "datums/dff_grid/correction_grid.h"
#include "datums/dff_grid/grid_container.h"
#include "formats/dff/grid_definition.h"
#include "formats/dff/keyed_container.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"
#include "geodesy/projection.h"

namespace datumshift {

// The grid keys of "EGSA87.dff": northings and eastings (m) of the grid projection, the rows
// counted along the northing.
inline constexpr GridDefinitionKeys kEgsa87GridKeys{u"Bounds_S", u"Bounds_N", u"Bounds_W", u"Bounds_E",
                                                    u"NS_Step",  u"WE_Step",  u"NN",       u"NE"};

// The shared datum through which direction 2 of "EGSA87" finds its lookup point: the
// seven-parameter datum on GRS 1980 with (−203.437, 73.461, 243.594) m, (0.17, 0.06, 0.151)″ and
// a scale difference of 0.294 ppm. Created on first use, destroyed at unload.
const GeodeticDatum& Egsa87ReferenceDatum();

// "EGSA87": a seven-parameter shift combined with a correction grid that lives in a map
// projection. Northing and easting corrections (centimetres) are interpolated from a regular grid
// indexed by the coordinates of a "grid projection", and applied to the coordinates of a second,
// "correction" projection before the point is projected back. Everything comes from the container
// "EGSA87.dff" in the data folder.
//
// The datum's Cartesian coordinates are those of its own datum (the shift from the container):
// directions 0 and 1 are its plain seven-parameter shift, directions 2 and 3 apply the grid.
//
// Source: the transformation between the Greek HEPOS reference frame and EGSA87 (its seven
// parameters and its correction grid on the TM07 projection) is published by Ktimatologio S.A.,
// the Hellenic Cadastre. The library ships none of the data.
// Accuracy: that of the published model, a few centimetres to a decimetre. The removal looks the
// grid up twice instead of iterating: the corrections change by far less than 1e-3 per metre, so
// the second lookup leaves well under a millimetre.
//
// Grid layout: element row × NE + column; row 0 at the south bound, rows running north; column 0
// at the west bound; no rounding before indexing. Single-precision values in centimetres, read in
// place from the container.
class Egsa87Datum : public LocalDatum {
public:
    // Loads "EGSA87.dff" whatever the name, then registers the datum.
    explicit Egsa87Datum(std::u16string name);
    ~Egsa87Datum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   DataFileView dataFile) override;
    // Data file := data folder + "/" + name (a file name with its extension), then loading.
    DatumStatus Initialize(const char16_t* name) override;
    std::u16string GetDataFile() const override { return dataFile_; }
    // The own seven parameters, the projections' presence and the grid (in metres on the grid
    // projection), once the container loaded.
    DatumDescription Describe() const override;

    // Corrections (metres) at a point of the grid projection; false without grids, with a count
    // below 1, outside the grid area or where no cell holds the point.
    virtual bool GetGridCorrection(double northing, double easting, double& dN, double& dE) const;
    // Corrections for removal: interpolated at the point, then again at the point moved back by
    // the first result. Only the first point is tested against the grid area.
    virtual bool GetInverseGridCorrection(double northing, double easting, double& dN, double& dE) const;

    // Bilinear corrections in metres; false where no cell holds the point. dN and dE are written
    // only on success.
    bool InterpolateGridCorrection(double northing, double easting, double& dN, double& dE) const;

    const GridDefinition& Grid() const { return grid_.Definition(); }
    const GeodeticDatum& OwnDatum() const { return ownDatum_; }
    const Ellipsoid& LocalEllipsoid() const { return ellipsoid_; }
    const Projection* GridProjection() const { return gridProjection_.get(); }
    const Projection* CorrectionProjection() const { return correctionProjection_.get(); }

private:
    DatumStatus Load(const char16_t* name, std::string& why);
    DatumStatus ReadKeys(const DataKeys& section, std::string& why);
    // Directions 2 and 3, in place on the copies RunDirection hands over.
    bool GeodeticToCartesianWithGrid(double& x, double& y, double& z) const;
    bool CartesianToGeodeticWithGrid(double& x, double& y, double& z) const;

    // Bounds and steps as northings and eastings of the grid projection: latStep is "NS_Step",
    // lonStep "WE_Step", nLat "NN" (rows), nLon "NE" (columns); arrays "DataN", "DataE" (cm).
    CorrectionGrid grid_;
    std::u16string dataFile_;
    GeodeticDatum ownDatum_;
    Ellipsoid ellipsoid_;
    std::unique_ptr<Projection> gridProjection_;        // "TableProjParameters"
    std::unique_ptr<Projection> correctionProjection_;  // "Proj87Parameters"
    std::unique_ptr<KeyedContainer> container_;
};

}  // namespace datumshift
