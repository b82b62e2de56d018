#pragma once

// NTv2 datums whose single sub-grid lives in a .dff container.

#include <memory>
#include <string>

#include "datums/ntv2/ntv2_datum.h"
#include "formats/dff/keyed_container.h"

namespace datumshift {

// An NTv2 datum whose single grid is stored in a grid-definition container (`.dff`) instead of a
// `.gsb` file. The container's data section holds:
//
//   "Region"        six doubles: south latitude, latitude extent, east longitude, longitude
//                   extent, latitude step, longitude step; radians, longitude positive west
//   "NLat", "NLon"  rows and columns (32-bit integers)
//   "dirConversion" one signed byte: the global side (1 the source system, 2 the target system)
//   "Data"          rows × columns node records of 16 bytes, laid out as in a `.gsb` sub-grid
//
// The container is kept as the grid's node storage: the sub-grid's nodes point into it, and it is
// released with the grid. A container grid has no system names and no ellipsoid records.
class ContainerNtv2Datum : public Ntv2Datum {
public:
    ~ContainerNtv2Datum() override;

    // The open grid container, or null when the datum holds none (or reads a `.gsb` file).
    const KeyedContainer* GridContainer() const;

    // Ntv2Datum's description, marked as a sample when the container is one.
    DatumDescription Describe() const override;

protected:
    explicit ContainerNtv2Datum(std::u16string name);

    // Opens a new container on `path`, which replaces (and closes) the one held before; a grid
    // that pointed into the old one is dropped first. The result is the container's own status
    // (0 when usable).
    DatumStatus OpenGridContainer(const std::u16string& path);

    // Why the container at the data-file path could not be opened: the path and the container's
    // own sentence.
    std::string ContainerProblem() const;

    // Builds the single sub-grid from the grid container. The container's own status when it is
    // not usable; DATUM_E_DATA_MISSING without a container or data section. Otherwise every key is
    // checked and the last failure wins: DATUM_E_DATA_MISSING for a missing or ill-shaped "Region"
    // or a missing "dirConversion", DATUM_E_DATA_INVALID for non-finite "Region" values, a zero
    // step, fewer than one row or column, steps or extents that CheckGridAxis refuses (below 0, or
    // extents that do not hold the rows and columns), or a "Data" array that is not
    // rows × columns × 16 bytes. The sub-grid is made (and made current) only when every check
    // passed. `why` receives the sentence for the status (the data-file path and what was
    // refused), empty for DATUM_OK unless the container is a synthetic sample (SampleSentence).
    DatumStatus LoadContainerGrid(std::string& why);
};

}  // namespace datumshift
