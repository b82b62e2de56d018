#pragma once

// NTv2 tables whose grid file the caller chooses.

#include <string>
#include <string_view>

#include "datums/ntv2/gsb_ntv2_datum.h"

namespace datumshift {

// An NTv2 datum whose grid file the caller chooses: with SetDataFile, or with the data file that
// comes with every Transform. The grid is reloaded whenever the path differs from the current one.
// SetSourceName picks the local system by its name in the file. Heights come from the global
// frame; the local ellipsoid is GRS 1980; headers are rounded to 9 decimals.
//
// The grid is whatever file the host names, so its source and accuracy are the file's: for the
// built-in names, grids such as Natural Resources Canada's for NAD27 and the German surveying
// authorities' (AdV) BETA2007 for DHDN90. Quirks:
// - Target system local when neither is ETRS89, as for the HS2 grids; SetSourceName chooses the
//   other side where a file is laid out the other way.
// - Heights unchanged: an NTv2 grid carries no height, and these tables have no datum of their own.
class ConfigurableNtv2Datum : public GsbNtv2Datum {
public:
    // Loads data folder + "/" + name + ".gsb"; registers the datum as a static object when
    // `registerDatum` is set.
    ConfigurableNtv2Datum(std::u16string name, bool registerDatum);
    ~ConfigurableNtv2Datum() override;

    // SetDataFile(dataFile), then the NTv2 transformation when that left a usable status. A file
    // given as UTF-8 bytes is compared with the bytes of the current path and decoded only when
    // it differs, so that the same file with every call costs neither a conversion nor an
    // allocation.
    bool Transform(double& a, double& b, double& c, TransformDirection direction,
                   DataFileView dataFile) override;
    // Reloads the grid from `path` unless it is the current path and a grid file object exists;
    // returns the resulting status.
    DatumStatus SetDataFile(const std::u16string& path) override;
    // As GsbNtv2Datum's: the base name, and the derived path when none is set.
    DatumStatus Initialize(const char16_t* name) override;
    // `name` must be one of the grid's two system names: the source system's name makes the
    // source system local (global side To), the target system's the target (From).
    bool SetSourceName(const std::u16string& name) override;

private:
    // SetDataFile on a view: copies the path only when it reloads, so that a Transform with the
    // current file allocates nothing.
    DatumStatus SwitchDataFile(std::u16string_view path);
    // SetDataFile on UTF-8 bytes (decoded as WidenUtf8 decodes them). Since no two byte strings
    // decode to the same text, equal bytes mean an equal path.
    DatumStatus SwitchDataFileUtf8(std::string_view path);
    // Records the bytes that decode to the current path; a path that no bytes decode to (a lone
    // surrogate other than an escaped byte) has none, and then every byte path differs from it.
    void NotePathBytes();

    std::string pathBytes_;      // WidenUtf8(pathBytes_) == DataFilePath() when pathHasBytes_
    bool pathHasBytes_ = false;
};

}  // namespace datumshift
