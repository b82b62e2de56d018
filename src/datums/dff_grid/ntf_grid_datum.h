#pragma once

// "NTFgrille": the French NTF datum by a grid of geocentric translations.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/local_datum.h"
#include "datums/dff_grid/grid_container.h"
#include "formats/dff/keyed_container.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// The Clarke 1880 (IGN) ellipsoid of the French NTF datum.
inline constexpr double kNtfEllipsoidA = 6378249.2;
inline constexpr double kNtfEllipsoidInverseF = 293.4660212936;
// The fixed translations of the NTF datum (m), used to find a local point's approximate position.
inline constexpr double kNtfTranslationX = -168.0;
inline constexpr double kNtfTranslationY = -60.0;
inline constexpr double kNtfTranslationZ = 320.0;

// "NTFgrille": the French NTF datum by a grid of geocentric translations. At a point's position
// TX, TY, TZ (metres) are interpolated bilinearly from a regular latitude/longitude grid and
// applied in Cartesian coordinates as the translation of a datum on the NTF ellipsoid. The grid
// comes from the container "<name>.dff" in the data folder.
//
// The datum's Cartesian coordinates are NTF Cartesian coordinates: directions 0 and 1 apply the
// grid, directions 2 and 3 are plain conversions on the NTF datum.
//
// Grid layout: the value of latitude node i (0 ≤ i < NY) and longitude node j (0 ≤ j < NX) is
// element j × NY + i, the latitude index varying fastest; node (i, j) lies at latitude
// Region[0] + i × Region[4] and longitude Region[2] + j × Region[5] (radians). Single-precision
// values, read in place from the container.
//
// Source: the grid of NTF to RGF93 translations is published by IGN, the French national mapping
// agency (Institut national de l'information géographique et forestière); the fixed translations
// are IGN's published NTF shift. The library ships no grid.
// Accuracy: that of IGN's grid, a few centimetres at best. LocalToGlobal looks the grid up in one
// pass where the fixed translations put the point, about a metre from the exact place, which
// costs micrometres.
//
// Deliberate: there is no area test, so a point less than one spacing beyond the last nodes is
// extrapolated from the last cell; a grid array of another size is left out without a failure
// (directions 0 and 1 then fail) and loading reports the last failure, not the first. The grid
// does not use CorrectionGrid: its latitude index varies fastest, its "Region" is in radians with
// two unused values, and these loading rules differ from those of the other grid families.
class NtfGridDatum : public LocalDatum {
public:
    // `ntfDatum` is the shared NTF datum (translations −168, −60, 320 m on the NTF ellipsoid); it
    // must outlive this datum and is never changed.
    NtfGridDatum(std::u16string name, const GeodeticDatum& ntfDatum);
    ~NtfGridDatum() override;

    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   DataFileView dataFile) override;
    // Data file := data folder + "/" + name + ".dff"; opens the container there and reads its
    // keys (ReadKeys). A container that cannot be opened gives its status, one without a
    // section DATUM_E_DATA_MISSING.
    DatumStatus Initialize(const char16_t* name) override;
    // Data folder + "/" + name + ".dff", set by loading.
    std::u16string GetDataFile() const override { return dataFile_; }
    // The fixed NTF translations, the ellipsoid and, once the container loaded, the grid.
    DatumDescription Describe() const override;

    // Global Cartesian to NTF Cartesian, in place; false (values untouched) without grids,
    // outside the grid or when a conversion fails.
    virtual bool GlobalToLocal(double& x, double& y, double& z) const;
    // NTF Cartesian to global Cartesian in one pass: the grid is interpolated where the fixed NTF
    // translations put the point. In place; false (values untouched) as above.
    virtual bool LocalToGlobal(double& x, double& y, double& z) const;

    // The translations (m) at a latitude and longitude in radians; false (all three 0) when a
    // grid is missing or no cell holds the point.
    bool InterpolateTranslations(double lat, double lon, double& tx, double& ty, double& tz) const;

    const std::array<double, 6>& Region() const { return region_; }
    std::int32_t NX() const { return nx_; }
    std::int32_t NY() const { return ny_; }
    bool HasGrids() const { return gridX_ != nullptr && gridY_ != nullptr && gridZ_ != nullptr; }
    const GeodeticDatum& NtfDatum() const { return ntfDatum_; }

private:
    DatumStatus Load(const char16_t* name, std::string& why);
    // Reads the keys from the data section; every failure replaces the result (and `why`) and
    // reading goes on, so the last failure is the status.
    DatumStatus ReadKeys(const DataKeys& section, std::string& why);

    const unsigned char* gridX_ = nullptr;  // "DataX"
    const unsigned char* gridY_ = nullptr;  // "DataY"
    const unsigned char* gridZ_ = nullptr;  // "DataZ"
    std::array<double, 6> region_{};        // "Region", radians
    std::int32_t nx_ = 0;                   // longitude nodes
    std::int32_t ny_ = 0;                   // latitude nodes
    std::u16string dataFile_;
    std::unique_ptr<KeyedContainer> container_;
    const GeodeticDatum& ntfDatum_;
};

}  // namespace datumshift
