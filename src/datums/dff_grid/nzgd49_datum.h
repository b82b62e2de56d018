#pragma once

// "NZGD49": New Zealand Geodetic Datum 1949, latitude and longitude from a correction grid, the
// height from the published seven-parameter shift.

#include <memory>
#include <string>

#include "core/local_datum.h"
#include "datums/dff_grid/correction_grid.h"
#include "formats/dff/grid_definition.h"
#include "formats/dff/keyed_container.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// The published NZGD49 seven-parameter shift on the International 1924 ellipsoid: the height path
// of "NZGD49".
GeodeticDatum MakeNzgd49ShiftDatum();

// "NZGD49": built like GridCorrectionDatum, with one grid "Data" of two single-precision values
// per node (latitude correction, then longitude correction, degrees) read from
// "nzgd2kgrid9911.dff". Row 0 lies at the south bound and rows run north; the cell index is
// clamped to the grid, so points on an edge are extrapolated from the nearest cell. The
// corrections are added; their removal takes two evaluations. The height comes from the shift
// datum given at construction.
//
// Source: Land Information New Zealand (LINZ) publishes both the NZGD49 to NZGD2000 distortion
// grid this container holds and the seven-parameter NZGD49 shift built in here. The library
// ships no grid.
// Accuracy: no better than the grid, which models the distortion of a 1949 network: expect
// decimetres, not centimetres. The seven-parameter height path is good to a few metres only.
//
// Deliberate: the removal evaluates the grid twice and does not iterate. Each evaluation shrinks
// the error by the gradient of the corrections, far below 1e-3 per degree on a real grid, so two
// leave far less than a millimetre. The grid needs two rows and two columns at least: the clamp
// needs one whole cell.
class Nzgd49Datum : public LocalDatum {
public:
    // `shiftDatum` must outlive the datum.
    Nzgd49Datum(std::u16string name, const GeodeticDatum& shiftDatum);
    ~Nzgd49Datum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   DataFileView dataFile) override;
    // Data file := data folder + "/" + name (which ends in ".dff"), then loading.
    DatumStatus Initialize(const char16_t* name) override;
    std::u16string GetDataFile() const override { return dataFile_; }
    // The built-in height shift and, once the container loaded, the grid.
    DatumDescription Describe() const override;

    virtual bool ApplyGridCorrection(double& lat, double& lon) const;
    virtual bool RemoveGridCorrection(double& lat, double& lon) const;

    // Corrections in degrees; false only for a grid of fewer than two rows or columns (whose
    // clamped index would leave the grid) or a non-finite point.
    bool InterpolateGridCorrection(double latDeg, double lonDeg, double& dLat, double& dLon) const;

    const GridDefinition& Grid() const { return grid_.Definition(); }

private:
    DatumStatus Load(const char16_t* name, std::string& why);

    std::u16string dataFile_;
    std::unique_ptr<KeyedContainer> container_;
    // Each instance keeps its own grid: its corrections array was checked against its definition.
    CorrectionGrid grid_;  // "Data"
    const GeodeticDatum& shift_;
};

}  // namespace datumshift
