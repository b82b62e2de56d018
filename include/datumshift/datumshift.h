// datumshift: named geodetic datum transformations between the global frame (GRS 1980, as used
// by WGS84/ETRS89) and local datums. This header declares the eight functions the plugin exports.
//
// Angles are radians, lengths metres. Results are 0 (false) or 1 (true). Narrow input strings are
// UTF-8; a null name counts as an empty string. Output strings are UTF-8. The version of these
// headers and of the plugin they came with is in datumshift/version.h.
//
// One C++ standard library: GetDatumFile, GetDatumSourceTargetNames, GetDatumEllipsoids and
// RegisterUserTableDatum take std::string by reference, so the host must use the same C++
// standard library as the plugin, with the same ABI (GCC's libstdc++, the same
// _GLIBCXX_USE_CXX11_ABI). The other four functions pass only plain C types.
//
// Threads: any of the functions may run in many threads at once, on one datum or on several,
// except while the table of datums changes (the last point below).
// - A transformation takes no lock, and the only thing it writes that other calls read is where
//   to start looking: an NTv2 datum's search for the sub-grid of a point starts where the last
//   search ended, in whichever thread. That start saves work and never changes a result: a point
//   in roots that overlap gets the first of them in file order, whatever came before.
//   A configurable NTv2 datum's current file is the other (next point).
// - A configurable NTv2 datum transforms with the grid of the file each call names, whatever other
//   threads hand it meanwhile. It holds the last few grids it read or was handed, and finds the
//   grid of a held file without a lock (only a file it does not hold is read, under a lock), so
//   that threads naming different held files scale as threads naming one; a grid it lets go is
//   freed once no call uses it. A call without a file uses the file the datum holds then: the
//   last one a call switched to (a thread naming the file it switched to last changes nothing).
// - A NADCON datum maps an area's files once, under a lock, when a point first falls in it (and
//   again after a point that falls in no area, which lets them go once no call reads them).
// - IsValidDatum with a data file, GetDatumSourceTargetNames and GetDatumEllipsoids hand the file
//   to the datum and then answer for the file the datum holds, which a call in another thread may
//   have changed in between (a file that was refused or did not load is answered for itself).
// - RegisterUserTableDatum, and IsValidDatum with a fallbackName (which may create a user table),
//   change the table of datums that every call searches: no other call may run meanwhile.
#pragma once

#include <cstdint>
#include <string>

#if defined(DATUMSHIFT_BUILDING)
#define DATUMSHIFT_API __attribute__((visibility("default")))
#else
#define DATUMSHIFT_API
#endif

namespace datumshift_api {

// The four conversions of TransformDatum.
enum TransformDirection : std::int32_t {
    GlobalToLocalCartesian = 0,    // global X, Y, Z -> the datum's X, Y, Z
    LocalToGlobalCartesian = 1,    // the datum's X, Y, Z -> global X, Y, Z
    LocalGeodeticToCartesian = 2,  // the datum's latitude, longitude, height -> its X, Y, Z
    LocalCartesianToGeodetic = 3,  // the datum's X, Y, Z -> its latitude, longitude, height
};

// Status values reported by IsValidDatum.
inline constexpr std::int32_t DATUM_OK = 0;
inline constexpr std::int32_t DATUM_S_FALSE = 1;
inline constexpr std::int32_t DATUM_E_DATA_MISSING = static_cast<std::int32_t>(0x80040616u);
inline constexpr std::int32_t DATUM_E_UNKNOWN_DATUM = static_cast<std::int32_t>(0x80040617u);
inline constexpr std::int32_t DATUM_E_DATA_INVALID = static_cast<std::int32_t>(0x80040619u);
inline constexpr std::int32_t DATUM_W_NO_GLOBAL_FRAME = static_cast<std::int32_t>(0x80040620u);
inline constexpr std::int32_t DATUM_E_FAIL = static_cast<std::int32_t>(0x80004005u);
inline constexpr std::int32_t DATUM_E_NO_DATA_SECTION = static_cast<std::int32_t>(0x80040102u);

}  // namespace datumshift_api

extern "C" {

// Converts (a, b, c) in place for the named datum. `reserved` (may be null) always receives 0. On
// false the coordinates are unchanged.
//
// `dataFile` (may be null) is the grid file of the configurable NTv2 datums (NAD27(CSRS),
// NAD83(CSRS), ATS77(CSRS), DHDN90, NTV2_USER and the user tables). Such a datum is handed its
// file with every call and switches to it when it differs from its current one; a file that cannot
// be loaded fails that call alone, and the datum keeps the grid it held. A null or empty
// `dataFile` means the file the datum holds: it keeps its grid (GetDatumFile names that file; at
// start-up the one the datum loaded). The NTv2 datums of a fixed file fail the call for any file
// but their own; other datums ignore it.
DATUMSHIFT_API std::int32_t TransformDatum(const char* name, std::int32_t direction, double* a,
                                           double* b, double* c, const char* dataFile,
                                           std::int32_t* reserved);

// True when the datum and its data are usable. `status` (may be null) receives the datum's status,
// or DATUM_E_UNKNOWN_DATUM. A `dataFile` that is neither null nor empty is handed to the datum
// first, and the answer is that file's: a file the datum refuses (an NTv2 datum of a fixed file
// given another, DATUM_E_FAIL) or cannot load gives its failure, while the datum keeps the grid it
// held, so that the same call without a file still reports that grid's status. With a non-null
// `fallbackName`, an unknown `name` is created as a user table without a file, and an empty `name`
// validates `fallbackName` instead.
DATUMSHIFT_API std::int32_t IsValidDatum(const char* name, const char* dataFile,
                                         std::int32_t* status, const char* fallbackName);

// The full path of the file the datum reads; false when it reads none.
DATUMSHIFT_API std::int32_t GetDatumFile(const char* name, std::string& path);

// The names of the datum's two systems and of the one that is the local side. `dataFile` is handed
// to the datum first, as TransformDatum hands it: an empty one means the file the datum holds.
DATUMSHIFT_API std::int32_t GetDatumSourceTargetNames(const char* name, const std::string& dataFile,
                                                      std::string& source, std::string& target,
                                                      std::string& local);

// The semi-major axes and second defining values of the source and target ellipsoids (NTv2
// datums only). `dataFile` is handed to the datum first, as for GetDatumSourceTargetNames.
DATUMSHIFT_API std::int32_t GetDatumEllipsoids(const char* name, const std::string& dataFile,
                                               double* sourceA, double* sourceSecond,
                                               double* targetA, double* targetSecond);

// Chooses by name which of a configurable grid's systems is the local one.
DATUMSHIFT_API std::int32_t SetDatumSourceName(const char* name, const char* sourceName);

// Registers (or re-points) a user NTv2 table under `name`, matched in any letter case. The same
// path again reads the file again only when it names another file since (replaced by rename).
// False when the file cannot be loaded (a table that held a grid keeps it) and for any file but
// its own handed to an NTv2 datum of a fixed file.
DATUMSHIFT_API std::int32_t RegisterUserTableDatum(const char* name, const std::string& gridFile);

// Always 0.
DATUMSHIFT_API std::int32_t IsDatumGeoidal();

}  // extern "C"
