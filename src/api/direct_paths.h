// The direct geodetic paths of the batch: where a datum's conversions between global and local
// geodetic coordinates amount to a shift of latitude and longitude with the height unchanged
// (LocalDatum::ShiftsGeodetic), a plan between the two geodetic kinds applies the shift to
// latitude and longitude alone and hands the height back as given, instead of chaining the
// conversions through X, Y, Z whose round trips cancel in the model (and leave some 1e-9 m and
// 1e-15 rad of rounding in the results).
//
// Which datums offer one: the NTv2 datums whose height datum is the global frame (the
// configurable and user tables, the HS2 and other GRS 1980 tables), both ways when the local
// ellipsoid is GRS 1980 and global to local otherwise. The others keep the step-by-step chain:
// - an NTv2 datum with a height datum of its own (a seven-parameter set) takes the height through
//   that set, a conversion that does not cancel;
// - local to global on another local ellipsoid: the height becomes that of the local point on
//   GRS 1980 (local ellipsoid to X, Y, Z, then the height on GRS 1980), which does not cancel;
// - NADCON shifts latitude and longitude but carries heights through a three-parameter datum on
//   Clarke 1866;
// - the .dff grid families take heights through a seven- or three-parameter shift (the
//   correction grids, NZGD49, EGSA87, NTF), correct them from a grid (PL_ETRF2000) or link local geodetic
//   coordinates to global Cartesian ones (RDNAP2018): a height conversion remains in each, so
//   they keep their chains.
#pragma once

#include <optional>

#include "core/data_file_view.h"
#include "core/local_datum.h"
#include "datumshift/batch.hpp"

namespace datumshift {

class DirectGeodeticPath {
public:
    // The direct path of `plan` for `datum`: engaged when the plan goes from global-llh to
    // local-llh or back through the datum's step-by-step chain and the datum shifts geodetic
    // coordinates that way.
    static std::optional<DirectGeodeticPath> For(LocalDatum& datum, const Plan& plan);

    // Shifts a point (radians, metres) in place; the height is left as it is. On false nothing
    // changes: a value that is not finite, or a point the shift refuses (outside the grid, no
    // usable data, another file than the datum reads). An exception is a failure, as for a step.
    bool Run(double& latitude, double& longitude, double height, DataFileView file) const;

private:
    DirectGeodeticPath(LocalDatum& datum, bool toLocal) : datum_(&datum), toLocal_(toLocal) {}

    LocalDatum* datum_;
    bool toLocal_;
};

}  // namespace datumshift
