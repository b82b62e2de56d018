// The direct geodetic paths of the batch: where a datum's conversions between global and local
// geodetic coordinates amount to a shift of latitude and longitude (LocalDatum::ShiftsGeodetic),
// a plan between the two geodetic kinds applies the shift to latitude and longitude alone instead
// of chaining the conversions through X, Y, Z whose round trips cancel in the model (and leave
// some 1e-15 rad and up to some 5e-9 m of rounding in the results).
//
// Which datums offer one: every NTv2 datum and NADCON. An NTv2 datum's height:
// - unchanged, as given, where the height datum is the global frame (DHDN90 and the other
//   configurable tables, NTV2_USER and user tables, HS2TN02, HS2TN15), both ways, their local
//   ellipsoid being GRS 1980;
// - else converted as directions 0 and 1 convert it, which stays: global to local through the
//   height datum's seven parameters onto its ellipsoid, local to global from the local ellipsoid
//   through them onto GRS 1980 (NTV2SPAIN, NTV2BALE, NTV2D73, NTV2DLx, the GDA94(2020) grids,
//   SA_S4283, TH_PD83). Only the round trips on GRS 1980 and on the local ellipsoid are left out.
// NADCON (NAD27, AK27, PRVI27) carries heights through a three-parameter datum on Clarke 1866,
// which stays; the round trips on GRS 1980 and the global frame's zero shifts are left out.
// The same points fail as in the chain, but for a point on the very edge of a grid, which the
// chain's round trip may move off it by some 1e-16 rad.
// The others keep the step-by-step chain:
// - the .dff grid families take heights through a seven- or three-parameter shift (the
//   correction grids, NZGD49, EGSA87, NTF), correct them from a grid (PL_ETRF2000) or link local
//   geodetic coordinates to global Cartesian ones (RDNAP2018), in conversions of their own that
//   they do not expose, so they keep their chains.
#pragma once

#include <cstddef>
#include <cstdint>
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

    // Shifts a point (radians, metres) in place; the height is left as it is unless the datum
    // converts it through another frame. On false nothing changes: a value that is not finite, or a point the shift refuses (outside the grid, no
    // usable data, another file than the datum reads). An exception is a failure, as for a step.
    bool Run(double& latitude, double& longitude, double& height, DataFileView file) const;
    // Run on each point i < n whose ok[i] is 1, through the datum's ShiftGeodeticBlock: a point
    // that fails keeps its values and gets ok[i] = 0.
    void RunBlock(double* latitude, double* longitude, double* height, std::uint8_t* ok, std::size_t n,
                  DataFileView file) const;

private:
    DirectGeodeticPath(LocalDatum& datum, bool toLocal) : datum_(&datum), toLocal_(toLocal) {}

    LocalDatum* datum_;
    bool toLocal_;
};

}  // namespace datumshift
