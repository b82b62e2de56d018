#pragma once

// The NADCON datums NAD27, AK27 and PRVI27.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/local_datum.h"
#include "datums/common/reader_gate.h"
#include "formats/nadcon/nadcon_area.h"
#include "geodesy/geodetic_datum.h"
#include "os/mapped_file.h"

namespace datumshift {

// NAD 1927 to the global frame with the NADCON method: latitude and longitude shifts interpolated
// from the .las/.los grid pair of the area that holds the point; the height is carried through a
// three-parameter datum on Clarke 1866. The NAD 83 coordinates NADCON gives are used as global
// frame coordinates.
//
// Loading checks the files (headers and node values) and fills the shared area table; an area's
// files are mapped when a point first falls in it, checked again (they may have been replaced
// since) and stay mapped. A point in no area lets the mapped files go, so that the next point in
// an area maps its files afresh.
//
// Threads: every call may run in many threads at once. Transformations read the mapped files
// without a lock; an area's files are mapped once, under a lock, by the first call that needs
// them, and files that are let go are unmapped once no call reads them.
//
// The grids are the U.S. National Geodetic Survey's; NGS states their accuracy (decimetres in the
// conterminous states, coarser elsewhere). The three-parameter datums are the catalogue's mean
// NAD 27 shifts, good only to metres, so heights are much less accurate than positions. Quirks:
// - Cells are limited to the grid, so that an estimate of the inverse iteration just outside the
//   area still gets a shift (extrapolated from the nearest cell) instead of failing the point.
// - A shift is applied only when it is no larger than the grid holds: each component within the
//   largest node magnitude of its file, 1 % and 0.001" to spare (rounding, and the small change
//   of a smooth grid extrapolated just outside). An iteration that settles on a far point, where
//   the extrapolation gives a shift no node holds, fails; the NAD 27 point of a result lies at
//   most that shift outside the area.
// - The inverse stops at 1e-9° (about 0.1 mm) or after 16 evaluations: the shifts change far
//   less than their own size across a cell, so a few passes settle; the limit stops a grid that
//   never does.
class NadconDatum : public LocalDatum {
public:
    // `areas` is the area table the datum fills and reads; the three shift datums carry the height
    // for "NAD27" (and any other name), "AK27" and "PRVI27"; `files` is where the grid files are
    // read (the files themselves unless a test or fuzz program serves them from memory). All must
    // outlive the datum.
    NadconDatum(std::u16string name, NadconAreaTable& areas, const GeodeticDatum& nad27Shift,
                const GeodeticDatum& ak27Shift, const GeodeticDatum& prvi27Shift,
                const NadconGridFiles& files = MappedNadconGridFiles());
    ~NadconDatum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   DataFileView dataFile) override;
    // The direct geodetic path: the NADCON shift of latitude and longitude, the height through the
    // three-parameter datum as directions 2 and 3 take it, without the round trips on GRS 1980
    // and the global frame's shifts there and back (its parameters are zero).
    GeodeticShift ShiftsGeodetic(bool toLocal) const override;
    bool ShiftGeodetic(double& latitude, double& longitude, double& height, bool toLocal,
                       DataFileView dataFile) override;
    // Reads and checks the seven areas' files (the argument is not used).
    DatumStatus Initialize(const char16_t* name) override;
    // The data folder followed by "/NADCONdata".
    std::u16string GetDataFile() const override;
    // The height datum and the areas whose files loaded.
    DatumDescription Describe() const override;

    // Number of areas entered at load time.
    std::size_t AreaCount() const { return areaCount_; }
    // Index of the area the last point fell in, or kNadconAreaCount when it fell in none.
    std::size_t SelectedArea() const { return selected_.load(std::memory_order_relaxed); }
    // The height datum chosen at load time.
    const GeodeticDatum& ShiftDatum() const { return *shiftDatum_; }

    // Selects the first area that contains the point (radians) and maps its two files unless they
    // are mapped already; true when both files are usable.
    bool SelectArea(double lat, double lon);
    // NAD 27 to NAD 83, radians, in place.
    bool ForwardShift(double& lat, double& lon);
    // NAD 83 to NAD 27 by fixed-point iteration, radians, in place; unchanged on false.
    bool InverseShift(double& lat, double& lon);

private:
    // What Initialize does, with the sentence for the status in `why`: which files were refused
    // and why, and, when no area loaded, which files are missing. With no area loaded the status
    // is DATUM_E_DATA_INVALID when every area whose files are there was refused for what they
    // hold, else DATUM_E_DATA_MISSING.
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

    // The two mapped files of one area, with the layout copied from the area when they were
    // mapped.
    struct AreaGrids {
        MappedFile longitude;
        MappedFile latitude;
        GridShape shape;
        bool usable = false;  // both files hold every record of `shape` and the grid has a cell
        // The largest latitude and longitude shifts kept, arc-seconds (see the class comment).
        double latitudeLimit = 0.0;
        double longitudeLimit = 0.0;
    };

    // The mapped files of the first area that contains the point, mapping them when no call has
    // yet; they stay valid while `pass` lives. Null when no area contains the point (the mapped
    // files are then let go) or when the area's files are not usable.
    const AreaGrids* UseArea(double lat, double lon, std::optional<ReaderGate::Pass>& pass);
    // Maps the two files of area `index` and checks them against the area's layout, node values
    // included: files that fail are not usable.
    std::unique_ptr<AreaGrids> MapArea(std::size_t index) const;
    // Lets every mapped area go, once no call reads it.
    void ReleaseAreas();
    // True when the NAD 27 point (radians) and the shift applied there (arc-seconds, longitude
    // positive west) are within what `area` holds: each shift component within its limit, the
    // point within that distance of the area.
    static bool HoldsShift(const AreaGrids& area, double lat, double lon, double dLat, double dLon);
    // Bilinear shift in arc-seconds at (lat, lon) from one mapped grid of `area`.
    static bool InterpolateShift(const AreaGrids& area, const MappedFile& grid, double lat, double lon,
                                 double& shift);

    NadconAreaTable& areas_;
    const GeodeticDatum& nad27Shift_;
    const GeodeticDatum& ak27Shift_;
    const GeodeticDatum& prvi27Shift_;
    const NadconGridFiles& files_;
    const GeodeticDatum* shiftDatum_;
    std::size_t areaCount_ = 0;
    std::atomic<std::size_t> selected_{kNadconAreaCount};

    // What the transformations read, per area; published once mapped.
    std::array<std::atomic<const AreaGrids*>, kNadconAreaCount> mapped_{};
    ReaderGate gate_;
    // Writer side, under `changes_`: the owners of the mapped areas.
    std::mutex changes_;
    std::array<std::unique_ptr<AreaGrids>, kNadconAreaCount> owned_;
};

}  // namespace datumshift
