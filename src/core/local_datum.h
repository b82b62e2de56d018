#pragma once

// The interface every named datum implements, and what it keeps for all of them: name and status.

#include <string>
#include <utility>

#include "core/data_file_view.h"
#include "core/datum_status.h"

namespace datumshift {

// The interface every named datum implements. A derived constructor builds its members, runs its
// own Initialize directly, stores the result as the status and registers the datum.
class LocalDatum {
public:
    explicit LocalDatum(std::u16string name);
    virtual ~LocalDatum();
    LocalDatum(const LocalDatum&) = delete;
    LocalDatum& operator=(const LocalDatum&) = delete;

    // Converts the three values in place as the direction says. On false their content is not to
    // be used. `dataFile` is an optional per-call file; empty means none.
    virtual bool Transform(double& a, double& b, double& c, TransformDirection direction,
                           DataFileView dataFile);
    // The datum's set-up; `name` may be null.
    virtual DatumStatus Initialize(const char16_t* name);
    virtual DatumStatus GetStatus() const;
    virtual DatumStatus SetDataFile(const std::u16string& path);
    virtual std::u16string GetDataFile() const;
    virtual bool GetNames(std::u16string& source, std::u16string& target, std::u16string& local);
    virtual bool SetSourceName(const std::u16string& name);
    virtual bool GetEllipsoids(double* sourceA, double* sourceSecond, double* targetA,
                               double* targetSecond);

    const std::u16string& Name() const { return name_; }
    // Why the datum has its status, in words for people (which file, record, offset or value was
    // refused); empty when nothing more is known than the status itself.
    const std::string& StatusText() const { return statusText_; }

protected:
    // Sets the status and the sentence that explains it (empty for none).
    void SetStatus(DatumStatus s, std::string why = {}) {
        status_ = s;
        statusText_ = std::move(why);
    }
    DatumStatus Status() const { return status_; }

private:
    std::u16string name_;
    DatumStatus status_ = DATUM_S_FALSE;
    std::string statusText_;
};

}  // namespace datumshift
