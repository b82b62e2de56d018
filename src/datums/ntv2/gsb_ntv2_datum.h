#pragma once

// The NTv2 datums that read one `.gsb` file and differ only in configuration.

#include <string>

#include "datums/ntv2/ntv2_datum.h"
#include "geodesy/ellipsoid.h"
#include "geodesy/geodetic_datum.h"

namespace datumshift {

// What a `.gsb` datum does after loading when it must settle which system is the global frame.
enum class Ntv2SideRule {
    // As the file says: the system named "ETRS89" is global; with neither, none is, and the datum
    // transforms nothing (status DATUM_W_NO_GLOBAL_FRAME).
    kAsRead,
    // As the file says, but with neither system "ETRS89" the source system is taken as global
    // and the target system as local.
    kTargetLocalWithoutGlobalFrame,
    // Whenever the file loads, the target system is global and is reported as "ETRS89".
    kTargetAlwaysGlobal,
};

// The configuration of one `.gsb` datum. The pointers are read during construction only: the
// height datum is copied, the ellipsoid must be static.
struct GsbNtv2Config {
    int precision = 9;  // decimals the sub-grid headers are rounded to
    const Ellipsoid* localEllipsoid = nullptr;
    const GeodeticDatum* heightDatum = nullptr;
    Ntv2SideRule sideRule = Ntv2SideRule::kAsRead;
};

// Makes a datum that starts with no data file: it reads nothing at construction.
struct WithoutFile {
    explicit WithoutFile() = default;
};

// An NTv2 datum on the file data folder + "/" + name + ".gsb", configured by a GsbNtv2Config.
// The constructor registers the datum (when asked), opens and loads the file, and settles the
// global side by the configured rule. The status text repeats why the file was refused (or what
// it lacks) and says when the rule overrode the side the file gave.
class GsbNtv2Datum : public Ntv2Datum {
public:
    ~GsbNtv2Datum() override;

    // Sets the base name, derives the data-file path from it unless a path is set already, and
    // opens that file: DATUM_OK or DATUM_E_DATA_MISSING.
    DatumStatus Initialize(const char16_t* name) override;
    // Ntv2Datum's description with the rule that settles the global side.
    DatumDescription Describe() const override;

protected:
    GsbNtv2Datum(std::u16string name, const GsbNtv2Config& config, bool registerDatum);
    // The configured datum with no data file, no base name and no grid of its own (it shares an
    // empty one), status DATUM_E_DATA_MISSING; not registered. It reads nothing.
    GsbNtv2Datum(std::u16string name, const GsbNtv2Config& config, WithoutFile);

    // Loads the opened grid file, settles the global side by the rule, and stores the status.
    DatumStatus LoadAndSettle();
    // The same on a grid of the caller's, with the datum's precision and rule; `why` receives the
    // sentence for the status. The datum itself is not changed.
    DatumStatus LoadAndSettle(Ntv2GridFile& grid, std::string& why) const;

private:
    Ntv2SideRule sideRule_;
};

}  // namespace datumshift
