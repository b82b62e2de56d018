/*
 * Supplies what a datum family inherits where it overrides nothing: the set-up calls report
 * success without doing anything, the conversions refuse, and the descriptive queries give empty
 * or neutral answers. The two block functions do the real work, passing each point to the direct
 * function or the virtual per-point one, so a family that overrides only the per-point functions
 * can still be run in batches.
 */
#include "core/local_datum.h"

#include <utility>

#include "os/point_blocks.h"

namespace datumshift {

LocalDatum::LocalDatum(std::u16string name) : name_(std::move(name)) {}

LocalDatum::~LocalDatum() = default;

bool LocalDatum::Transform(double&, double&, double&, TransformDirection, DataFileView) {
    return false;
}

DatumStatus LocalDatum::Initialize(const char16_t*) { return DATUM_OK; }

DatumStatus LocalDatum::GetStatus() const { return status_; }

DatumStatus LocalDatum::SetDataFile(const std::u16string&) { return DATUM_OK; }

// The path is ignored. Both answers come through virtual calls, so a family that overrides
// StatusText or GetStatus is reported with its own values.
DatumStatus LocalDatum::DataFileStatus(const std::u16string&, std::string& why) {
    why = StatusText();
    return GetStatus();
}

std::u16string LocalDatum::GetDataFile() const { return {}; }

bool LocalDatum::GetNames(std::u16string& source, std::u16string& target, std::u16string& local) {
    source = u"WGS84";
    target = name_;
    local = source;
    return true;
}

bool LocalDatum::SetSourceName(const std::u16string&) { return true; }

bool LocalDatum::GetEllipsoids(double*, double*, double*, double*) { return false; }

DatumDescription LocalDatum::Describe() const { return {}; }

std::string LocalDatum::PointProblem(double, double) const { return {}; }

PointAccuracy LocalDatum::GridAccuracy(double, double, bool, bool, DataFileView) { return {}; }

GeodeticChain LocalDatum::GetGeodeticChain() const { return GeodeticChain::kThroughLocalCartesian; }

LocalDatum::GeodeticShift LocalDatum::ShiftsGeodetic(bool) const { return GeodeticShift::kNone; }

bool LocalDatum::ShiftGeodetic(double&, double&, double&, bool, DataFileView) { return false; }

void LocalDatum::TransformBlock(double* a, double* b, double* c, std::uint8_t* ok, std::size_t n,
                                TransformDirection direction, DataFileView dataFile) {
    EachPointOfBlock(a, b, c, ok, n, [&](double& x, double& y, double& z) {
        // A direct function is noexcept and takes no file, so it needs no try block and dataFile
        // plays no part.
        if (direct_ != nullptr) {
            return direct_(*this, x, y, z, direction);
        }
        try {
            return Transform(x, y, z, direction, dataFile);
        } catch (...) {
            return false;
        }
    });
}

void LocalDatum::ShiftGeodeticBlock(double* latitude, double* longitude, double* height, std::uint8_t* ok,
                                    std::size_t n, bool toLocal, DataFileView dataFile) {
    // There is no direct shortcut for this path. In a family that leaves ShiftGeodetic alone,
    // every point tried fails.
    EachPointOfBlock(latitude, longitude, height, ok, n, [&](double& lat, double& lon, double& h) {
        try {
            return ShiftGeodetic(lat, lon, h, toLocal, dataFile);
        } catch (...) {
            return false;
        }
    });
}

}  // namespace datumshift
