#pragma once

#include <cstdint>
#include <string>

#include "datumshift/datumshift.h"

namespace datumshift::test {

// The built plugin loaded as a host loads it (dlopen, RTLD_LOCAL), with its eight functions
// resolved. Set DATUMSHIFT_BASE_DIR before constructing: data files are opened at load time.
class Plugin {
public:
    Plugin();
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    void* Symbol(const char* name) const;

    decltype(&::TransformDatum) TransformDatum = nullptr;
    decltype(&::IsValidDatum) IsValidDatum = nullptr;
    decltype(&::GetDatumFile) GetDatumFile = nullptr;
    decltype(&::GetDatumSourceTargetNames) GetDatumSourceTargetNames = nullptr;
    decltype(&::GetDatumEllipsoids) GetDatumEllipsoids = nullptr;
    decltype(&::SetDatumSourceName) SetDatumSourceName = nullptr;
    decltype(&::RegisterUserTableDatum) RegisterUserTableDatum = nullptr;
    decltype(&::IsDatumGeoidal) IsDatumGeoidal = nullptr;

    // Unloads now; returns dlclose's result.
    int Unload();

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace datumshift::test
