#pragma once

// The interface every named datum implements, and what it keeps for all of them: name and status.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/data_file_view.h"
#include "core/datum_status.h"
#include "datumshift/coordinate_chain.hpp"  // GeodeticChain

namespace datumshift {

// One line of what a datum is: a label and numbers in a unit, or a text.
struct DatumFact {
    std::string label;
    std::vector<double> values;
    std::string unit;  // of the values; empty for plain numbers
    std::string text;  // instead of values
};

// An ellipsoid a datum computes on and what for.
struct DatumEllipsoid {
    std::string role;  // "local": of directions 2 and 3; "height": of the height path
    double a = 0.0;    // metres
    double inverseFlattening = 0.0;
};

// The area a datum's data covers: bounds in `unit` (degrees, longitudes positive east, unless the
// unit says otherwise).
struct DatumArea {
    std::string label;
    double south = 0.0;
    double north = 0.0;
    double west = 0.0;
    double east = 0.0;
    std::string unit = "degrees";
};

// What a datum is, for people: its family, its parameters, its ellipsoids and its area. Values that
// come from a data file are given only while the datum's status is usable.
struct DatumDescription {
    std::string family;
    // The datum's data file is marked as a synthetic sample: made-up numbers, not real data.
    bool sample = false;
    std::vector<DatumFact> parameters;
    std::vector<DatumEllipsoid> ellipsoids;
    std::vector<DatumArea> areas;
};

// The accuracy a datum's grid states for its shift at a point, in metres on the ground: the
// latitude (north-south) and longitude (east-west) components and their root-sum-square, the
// horizontal figure. NaN where the grid states none, and for a datum without such figures.
struct PointAccuracy {
    double latitude = std::numeric_limits<double>::quiet_NaN();
    double longitude = std::numeric_limits<double>::quiet_NaN();
    double horizontal = std::numeric_limits<double>::quiet_NaN();
};

// The interface every named datum implements. A derived constructor builds its members, runs its
// own Initialize directly, stores the result as the status and registers the datum.
class LocalDatum {
public:
    explicit LocalDatum(std::u16string name);
    virtual ~LocalDatum();
    LocalDatum(const LocalDatum&) = delete;
    LocalDatum& operator=(const LocalDatum&) = delete;

    // The transformation of a datum that reads no file: what Transform does, as a plain function
    // of the datum and without the per-call file, so that a caller need not build one. On false
    // the three values are unchanged.
    using DirectTransform = bool (*)(const LocalDatum& datum, double& a, double& b, double& c,
                                     TransformDirection direction) noexcept;

    // Converts the three values in place as the direction says. On false their content is not to
    // be used. `dataFile` is an optional per-call file; empty means none.
    virtual bool Transform(double& a, double& b, double& c, TransformDirection direction,
                           DataFileView dataFile);
    // The datum's set-up; `name` may be null.
    virtual DatumStatus Initialize(const char16_t* name);
    virtual DatumStatus GetStatus() const;
    virtual DatumStatus SetDataFile(const std::u16string& path);
    // The status `path` has for this datum and why (`why` empty when nothing more is known),
    // loading nothing: what a call that handed the datum this file found. An empty path, or a file
    // the datum does not read, gives the datum's own status and text (the default).
    virtual DatumStatus DataFileStatus(const std::u16string& path, std::string& why);
    virtual std::u16string GetDataFile() const;
    virtual bool GetNames(std::u16string& source, std::u16string& target, std::u16string& local);
    virtual bool SetSourceName(const std::u16string& name);
    virtual bool GetEllipsoids(double* sourceA, double* sourceSecond, double* targetA,
                               double* targetSecond);
    // How global and local geodetic coordinates are linked; kThroughLocalCartesian unless a
    // family says otherwise.
    virtual GeodeticChain GetGeodeticChain() const;

    // How a datum's conversions between global geodetic coordinates on GRS 1980 and its local
    // geodetic ones reduce once the round trips through Cartesian coordinates that cancel are left
    // out (see ShiftsGeodetic).
    enum class GeodeticShift {
        kNone,              // they do not reduce: the chain of directions is the path
        kHeightUnchanged,   // a shift of latitude and longitude, the height passing through
        kHeightConverted,   // that shift, the height converted through another frame
    };
    // The direct geodetic path of a datum whose model is a shift of latitude and longitude, the
    // way `toLocal` says. kNone in the base; the answer holds for the datum's life, whatever file
    // it reads.
    virtual GeodeticShift ShiftsGeodetic(bool toLocal) const;
    // Applies that path to latitude and longitude (radians) and height (metres) in place, with the
    // per-call file as Transform takes it; with kHeightUnchanged the height is not touched. On
    // false the three values are unchanged. For a datum whose ShiftsGeodetic(toLocal) is kNone it
    // fails; the threads rules are Transform's.
    virtual bool ShiftGeodetic(double& latitude, double& longitude, double& height, bool toLocal,
                               DataFileView dataFile);

    // Many points at once, for the batch: the same as Transform (or ShiftGeodetic) on each point
    // i < n whose ok[i] is 1, each on copies of its values, so that a point that fails keeps them
    // and gets ok[i] = 0 (an exception thrown for a point is its failure). Points whose ok[i] is 0
    // are left alone. The base calls the per-point function (the DirectTransform where there is
    // one); a family may work on many points together, its results within the batch's tolerances
    // of the per-point ones and failing the same points.
    virtual void TransformBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n,
                                TransformDirection direction, DataFileView dataFile);
    virtual void ShiftGeodeticBlock(double* latitude, double* longitude, double* height, std::uint8_t* ok,
                                    std::size_t n, bool toLocal, DataFileView dataFile);

    // The accuracy of the datum's grid shift at the geodetic point (latitude, longitude; radians,
    // longitude east) of its local side (`local`) or of the global frame, with the per-call file
    // as Transform takes it. `storedMetres` reads the grid's accuracies as metres on the ground
    // whatever unit the file declares (for files known to store metres in angular fields). NaN in
    // the base: the closed forms, polynomials, .dff grids and NADCON carry no accuracies. Never
    // changes a point; the threads rules are Transform's.
    virtual PointAccuracy GridAccuracy(double latitude, double longitude, bool local, bool storedMetres,
                                       DataFileView dataFile);

    // What the datum is (see DatumDescription); empty in the base. Reads members only: it neither
    // loads nor changes anything.
    virtual DatumDescription Describe() const;

    // Why a transformation at (lat, lon), radians, longitude east, may fail where the datum's area
    // holds the point, in words for people; empty when the datum knows nothing more (the base).
    // For the messages of a failed point, not for deciding anything.
    virtual std::string PointProblem(double lat, double lon) const;

    // The datum's DirectTransform, or null when it has none (it reads a file): then only
    // Transform transforms.
    DirectTransform Direct() const { return direct_; }

    const std::u16string& Name() const { return name_; }
    // Why the datum has its status, in words for people (which file, record, offset or value was
    // refused); empty when nothing more is known than the status itself. A copy: a family whose
    // status changes while other threads read it (the NTv2 datums) gives the sentence as it was
    // published, whatever another thread changes meanwhile. The base gives the sentence its
    // constructor set.
    virtual std::string StatusText() const { return statusText_; }

protected:
    // Sets the status and the sentence that explains it (empty for none). For the set-up: a family
    // that changes them later publishes them to its readers itself (see StatusText).
    void SetStatus(DatumStatus s, std::string why = {}) {
        status_ = s;
        statusText_ = std::move(why);
    }
    DatumStatus Status() const { return status_; }
    // For a family whose Transform ignores its file; `direct` must give exactly what Transform
    // gives (DirectOf makes one from the family's const member Convert).
    void SetDirect(DirectTransform direct) { direct_ = direct; }

private:
    // What a transformation reads first, together.
    DirectTransform direct_ = nullptr;
    DatumStatus status_ = DATUM_S_FALSE;
    std::u16string name_;
    std::string statusText_;
};

// The DirectTransform of a family with the member
// `bool Convert(double& a, double& b, double& c, TransformDirection direction) const`.
template <class Family>
bool DirectOf(const LocalDatum& datum, double& a, double& b, double& c, TransformDirection direction) noexcept {
    return static_cast<const Family&>(datum).Convert(a, b, c, direction);
}

}  // namespace datumshift
