#pragma once

// "PL_ETRF2000": latitude, longitude and height corrections from three grids on the datum's own
// seven-parameter datum.

#include <memory>
#include <string>

#include "core/local_datum.h"
#include "datums/dff_grid/correction_grid.h"
#include "formats/dff/grid_definition.h"
#include "formats/dff/keyed_container.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// "PL_ETRF2000": the container schema of GridCorrectionDatum with a third grid "DataDH" (metres),
// correcting latitude, longitude and height together; every conversion uses the datum's own
// seven-parameter datum. The corrections are added; their removal iterates on all three values.
// The direction flag starts true: without a "Direction" key, direction 2 removes the corrections
// and direction 3 adds them.
//
// Source: the grids and the parameters come from the container; for Poland they are published by
// the Head Office of Geodesy and Cartography (GUGiK). The library ships none of them.
// Accuracy: that of the published grids, at the centimetre level at best. Bilinear interpolation
// adds little where the corrections vary smoothly; the inverse stops at 3e-8° (about 3 mm) and
// 3 mm in height.
//
// Grid layout as GridCorrectionDatum: row 0 at the north bound, steps and positions rounded to 10
// decimals before indexing (kTenDecimals).
class PlEtrf2000Datum : public LocalDatum {
public:
    explicit PlEtrf2000Datum(std::u16string name);
    ~PlEtrf2000Datum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   DataFileView dataFile) override;
    // Data file := data folder + "/" + name + ".dff", then loading.
    DatumStatus Initialize(const char16_t* name) override;
    std::u16string GetDataFile() const override { return dataFile_; }
    // The datum's seven parameters, the direction flag and the grid, once the container loaded.
    DatumDescription Describe() const override;

    // Radians and metres, in place.
    virtual bool ApplyGridCorrection(double& lat, double& lon, double& h) const;
    // At most 20 interpolations, to 3e-8 degrees and 3 mm.
    virtual bool RemoveGridCorrection(double& lat, double& lon, double& h) const;

    // Corrections (degrees, degrees, metres) at a point in degrees; false where no cell holds it.
    bool InterpolateGridCorrection(double latDeg, double lonDeg, double& dLat, double& dLon,
                                   double& dH) const;

    const GridDefinition& Grid() const { return grid_.Definition(); }
    const GeodeticDatum& ShiftDatum() const { return shift_; }
    bool DirectionFlag() const { return direction_; }

private:
    DatumStatus Load(const char16_t* name, std::string& why);

    std::u16string dataFile_;
    GeodeticDatum shift_;
    Ellipsoid ellipsoid_;
    CorrectionGrid grid_;  // "DataDLat", "DataDLon", "DataDH"
    std::unique_ptr<KeyedContainer> container_;
    bool direction_ = true;
};

}  // namespace datumshift
