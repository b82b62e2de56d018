#pragma once

// The NADCON datums NAD27, AK27 and PRVI27.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/local_datum.h"
#include "formats/nadcon/nadcon_area.h"
#include "geodesy/geodetic_datum.h"
#include "os/mapped_file.h"

namespace datumshift {

// NAD 1927 to the global frame with the NADCON method: latitude and longitude shifts interpolated
// from the .las/.los grid pair of the area that holds the point; the height is carried through a
// three-parameter datum on Clarke 1866. The NAD 83 coordinates NADCON gives are used as global
// frame coordinates.
//
// Loading reads only the file headers and fills the shared area table; an area's files are mapped
// when a point first falls in it and stay mapped while the following points stay in it.
//
// The grids are the U.S. National Geodetic Survey's; NGS states their accuracy (decimetres in the
// conterminous states, coarser elsewhere). The three-parameter datums are the catalogue's mean
// NAD 27 shifts, good only to metres, so heights are much less accurate than positions. Quirks:
// - Cells are limited to the grid, so that an estimate of the inverse iteration just outside the
//   area still gets a shift (extrapolated from the nearest cell) instead of failing the point.
// - The inverse stops at 1e-9° (about 0.1 mm) or after 16 evaluations: the shifts change far
//   less than their own size across a cell, so a few passes settle; the limit stops a grid that
//   never does.
class NadconDatum : public LocalDatum {
public:
    // `areas` is the area table the datum fills and reads; the three shift datums carry the height
    // for "NAD27" (and any other name), "AK27" and "PRVI27". All must outlive the datum.
    NadconDatum(std::u16string name, NadconAreaTable& areas, const GeodeticDatum& nad27Shift,
                const GeodeticDatum& ak27Shift, const GeodeticDatum& prvi27Shift);
    ~NadconDatum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   DataFileView dataFile) override;
    // Reads the headers of the seven areas' files (the argument is not used).
    DatumStatus Initialize(const char16_t* name) override;
    // The data folder followed by "/NADCONdata".
    std::u16string GetDataFile() const override;
    // The height datum and the areas whose files loaded.
    DatumDescription Describe() const override;

    // Number of areas entered at load time.
    std::size_t AreaCount() const { return areaCount_; }
    // Index of the selected area, or kNadconAreaCount when none is selected.
    std::size_t SelectedArea() const { return selected_; }
    // The height datum chosen at load time.
    const GeodeticDatum& ShiftDatum() const { return *shiftDatum_; }

    // Selects the first area that contains the point (radians) and maps its two files unless it
    // is selected already; true when both files are usable.
    bool SelectArea(double lat, double lon);
    // NAD 27 to NAD 83, radians, in place.
    bool ForwardShift(double& lat, double& lon);
    // NAD 83 to NAD 27 by fixed-point iteration, radians, in place; unchanged on false.
    bool InverseShift(double& lat, double& lon);

private:
    // What Initialize does, with the sentence for the status in `why`: which files were refused
    // and why, and, when no area loaded, which files are missing.
    DatumStatus LoadAreas(std::string& why);

    // The geometry of the mapped pair, copied from its area when the files were checked.
    struct GridShape {
        double south = 0.0;
        double west = 0.0;
        double rowSpacing = 1.0;
        double columnSpacing = 1.0;
        std::int32_t rows = 0;
        std::int32_t columns = 0;
        std::int64_t recordLength = 0;
    };

    // Bilinear shift in arc-seconds at (lat, lon) from one mapped grid of the selected area.
    bool InterpolateShift(const MappedFile& grid, double lat, double lon, double& shift) const;
    // True when the mapped file holds every record of `shape_` and the grid has a cell.
    bool GridUsable(const MappedFile& grid) const;
    void CloseGrids();

    NadconAreaTable& areas_;
    const GeodeticDatum& nad27Shift_;
    const GeodeticDatum& ak27Shift_;
    const GeodeticDatum& prvi27Shift_;
    const GeodeticDatum* shiftDatum_;
    MappedFile longitudeGrid_;
    MappedFile latitudeGrid_;
    GridShape shape_;
    std::size_t selected_ = kNadconAreaCount;
    std::size_t areaCount_ = 0;
};

}  // namespace datumshift
