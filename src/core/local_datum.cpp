#include "core/local_datum.h"

#include <utility>

namespace datumshift {

LocalDatum::LocalDatum(std::u16string name) : name_(std::move(name)) {}

LocalDatum::~LocalDatum() = default;

bool LocalDatum::Transform(double&, double&, double&, TransformDirection, DataFileView) {
    return false;
}

DatumStatus LocalDatum::Initialize(const char16_t*) { return DATUM_OK; }

DatumStatus LocalDatum::GetStatus() const { return status_; }

DatumStatus LocalDatum::SetDataFile(const std::u16string&) { return DATUM_OK; }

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
    for (std::size_t i = 0; i < n; ++i) {
        if (ok[i] == 0) {
            continue;
        }
        double x = a[i];
        double y = b[i];
        double z = c[i];
        bool done = false;
        if (direct_ != nullptr) {
            done = direct_(*this, x, y, z, direction);
        } else {
            try {
                done = Transform(x, y, z, direction, dataFile);
            } catch (...) {
                done = false;
            }
        }
        if (done) {
            a[i] = x;
            b[i] = y;
            c[i] = z;
        } else {
            ok[i] = 0;
        }
    }
}

void LocalDatum::ShiftGeodeticBlock(double* latitude, double* longitude, double* height, std::uint8_t* ok,
                                    std::size_t n, bool toLocal, DataFileView dataFile) {
    for (std::size_t i = 0; i < n; ++i) {
        if (ok[i] == 0) {
            continue;
        }
        double lat = latitude[i];
        double lon = longitude[i];
        double h = height[i];
        bool done = false;
        try {
            done = ShiftGeodetic(lat, lon, h, toLocal, dataFile);
        } catch (...) {
            done = false;
        }
        if (done) {
            latitude[i] = lat;
            longitude[i] = lon;
            height[i] = h;
        } else {
            ok[i] = 0;
        }
    }
}

}  // namespace datumshift
