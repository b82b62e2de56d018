#pragma once

// The base of the NTv2 datums: sub-grid choice, bilinear shift and its removal.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/local_datum.h"
#include "formats/ntv2/ntv2_grid_file.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// The base of every NTv2 datum. It holds one grid, picks the sub-grid that covers a point,
// interpolates the latitude and longitude shifts bilinearly there, applies them forward or removes
// them by fixed-point iteration, and takes the ellipsoidal height from a seven-parameter height
// datum. Subclasses decide where the grid comes from, the height datum, the local ellipsoid, the
// header precision and how the global side is settled.
//
// Accuracy: latitude and longitude are as good as the grid the datum reads, which its publisher
// states (the nodes' accuracy fields are not read); the interpolation of single-precision nodes in
// double precision and the removal to 1e-14 rad add well under a millimetre. The height comes
// from a seven-parameter set and is much less accurate than the grid: decimetres to metres for
// the national sets, unless the set is the identity and the height passes through unchanged.
//
// Grids from other sources (a grid-definition container, say) plug in through the protected
// interface: set the paths, height datum and local ellipsoid, append sub-grids whose nodes point
// into storage handed to MutableGrid().SetNodeStorage(), set the declared count and the global
// side, and make the first sub-grid current.
class Ntv2Datum : public LocalDatum {
public:
    explicit Ntv2Datum(std::u16string name);
    ~Ntv2Datum() override;

    // Directions 0 and 1 convert between global and local Cartesian coordinates through the grid;
    // 2 and 3 convert on the local ellipsoid. Every direction fails while the global side is None.
    // The data-file argument is not used here. Allocates nothing.
    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   std::u16string_view dataFile) override;
    // Sets the base name (data folder + "/" + name). A name containing "/", "\\" or ".." gives no
    // base name, so no file path is derived from it.
    DatumStatus Initialize(const char16_t* name) override;
    std::u16string GetDataFile() const override;
    bool GetNames(std::u16string& source, std::u16string& target, std::u16string& local) override;
    bool GetEllipsoids(double* sourceA, double* sourceSecond, double* targetA,
                       double* targetSecond) override;

    // Makes current the sub-grid to use at (lat, lonWest), radians with longitude positive west:
    // among the root sub-grids the current one first, then the first in file order; then, when
    // that sub-grid has children, the deepest descendant containing the point (ties in file
    // order). False when none contains it; the last root then stays current.
    virtual bool SelectSubGrid(double lat, double lonWest);

    // The shift at (lat, lon), radians in and out, longitude positive east.
    bool InterpolateGridShift(double lat, double lon, double& dLat, double& dLon);
    // Adds the shift (forward) or removes it by iteration, as `toGlobal` and the global side say.
    bool ApplyGridShift(bool toGlobal, double& lat, double& lon);
    // Forgets the loaded grid; names, paths, ellipsoids, height datum and precision stay.
    void ResetGrid();

    const Ntv2GridFile& Grid() const { return grid_; }
    Ntv2GlobalSide GlobalSide() const { return grid_.GlobalSide(); }
    // Index of the current sub-grid in the list, -1 for none.
    std::int32_t CurrentSubGrid() const { return current_; }
    int Precision() const { return precision_; }
    const std::u16string& BaseName() const { return baseName_; }
    const GeodeticDatum& HeightDatum() const { return heightDatum_; }
    const Ellipsoid* LocalEllipsoid() const { return localEllipsoid_; }

protected:
    // Opens the data-file path as the grid file; DATUM_OK or DATUM_E_DATA_MISSING.
    DatumStatus OpenGridFile();
    // Reads the open grid file into the datum with the datum's precision.
    DatumStatus LoadGrid();

    void SetPrecision(int precision) { precision_ = precision; }
    const std::u16string& DataFilePath() const { return dataFilePath_; }
    void SetDataFilePath(std::u16string path) { dataFilePath_ = std::move(path); }
    // The base name followed by `extension`, or empty when the name gave no base name.
    std::u16string DerivedPath(std::u16string_view extension) const;
    void SetHeightDatum(const GeodeticDatum& datum);
    void SetLocalEllipsoid(const Ellipsoid& ellipsoid);
    void SetGlobalSide(Ntv2GlobalSide side) { grid_.SetGlobalSide(side); }
    Ntv2GridFile& MutableGrid() { return grid_; }
    // Makes sub-grid `index` current; false for an index outside the list.
    bool MakeSubGridCurrent(std::int32_t index);

private:
    // The deepest sub-grid below `root` (root included) that contains the point; ties at one
    // depth go to the earlier sub-grid in file order.
    std::int32_t DeepestContaining(std::int32_t root, double lat, double lonWest) const;
    // Notes which conversions of the height path return their input exactly (see Transform).
    void NoteIdentityConversions();

    std::int32_t current_ = -1;
    int precision_ = 9;
    std::u16string baseName_;
    std::u16string dataFilePath_;
    GeodeticDatum heightDatum_;
    const Ellipsoid* localEllipsoid_ = nullptr;  // static, not owned
    // The global frame's seven parameters are all zero: its shifts return their input.
    bool globalUnshifted_ = false;
    // The height datum is the global frame's unshifted datum on the global frame's ellipsoid: its
    // conversion of a global point repeats the global frame's own.
    bool heightIsGlobalFrame_ = false;
    // The height datum's seven parameters are all zero: its shift returns its input.
    bool heightUnshifted_ = false;
    // The local ellipsoid is the global frame's (the same a and f).
    bool localIsGlobalEllipsoid_ = false;
    Ntv2GridFile grid_;
};

}  // namespace datumshift
