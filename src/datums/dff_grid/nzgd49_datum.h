#pragma once

#include <memory>
#include <string>

#include "core/local_datum.h"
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
class Nzgd49Datum : public LocalDatum {
public:
    // `shiftDatum` must outlive the datum.
    Nzgd49Datum(std::u16string name, const GeodeticDatum& shiftDatum);
    ~Nzgd49Datum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   std::u16string_view dataFile) override;
    // Data file := data folder + "/" + name (which ends in ".dff"), then loading.
    DatumStatus Initialize(const char16_t* name) override;
    std::u16string GetDataFile() const override { return dataFile_; }

    virtual bool ApplyGridCorrection(double& lat, double& lon) const;
    virtual bool RemoveGridCorrection(double& lat, double& lon) const;

    bool InGridArea(double latDeg, double lonDeg) const;
    // Corrections in degrees; false only for a grid of fewer than two rows or columns (whose
    // clamped index would leave the grid) or a non-finite point.
    bool InterpolateGridCorrection(double latDeg, double lonDeg, double& dLat, double& dLon) const;

    const GridDefinition& Grid() const { return grid_; }

private:
    const unsigned char* corrections_ = nullptr;
    std::u16string dataFile_;
    std::unique_ptr<KeyedContainer> container_;
    // Each instance keeps its own grid definition: its corrections array was checked against it.
    GridDefinition grid_;
    const GeodeticDatum& shift_;
};

}  // namespace datumshift
