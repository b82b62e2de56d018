/*
 * Opens the plugin library, looks up its entry points by name and closes it on Unload or
 * destruction. When loading fails, the function pointers stay null and the error text says why.
 */
#include "support/plugin.h"

#include <dlfcn.h>

namespace datumshift::test {

Plugin::Plugin() {
    handle_ = ::dlopen(DATUMSHIFT_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* e = ::dlerror();
        error_ = e ? e : "dlopen failed";
        return;
    }
    // A missing symbol leaves its pointer null without setting error_, so Loaded() alone does not
    // show that every function was found.
    TransformDatum = reinterpret_cast<decltype(TransformDatum)>(Symbol("TransformDatum"));
    IsValidDatum = reinterpret_cast<decltype(IsValidDatum)>(Symbol("IsValidDatum"));
    GetDatumFile = reinterpret_cast<decltype(GetDatumFile)>(Symbol("GetDatumFile"));
    GetDatumSourceTargetNames =
        reinterpret_cast<decltype(GetDatumSourceTargetNames)>(Symbol("GetDatumSourceTargetNames"));
    GetDatumEllipsoids = reinterpret_cast<decltype(GetDatumEllipsoids)>(Symbol("GetDatumEllipsoids"));
    SetDatumSourceName = reinterpret_cast<decltype(SetDatumSourceName)>(Symbol("SetDatumSourceName"));
    RegisterUserTableDatum =
        reinterpret_cast<decltype(RegisterUserTableDatum)>(Symbol("RegisterUserTableDatum"));
    IsDatumGeoidal = reinterpret_cast<decltype(IsDatumGeoidal)>(Symbol("IsDatumGeoidal"));
}

Plugin::~Plugin() { Unload(); }

void* Plugin::Symbol(const char* name) const {
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

int Plugin::Unload() {
    if (handle_ == nullptr) {
        return 0;
    }
    const int r = ::dlclose(handle_);
    // Clearing the handle makes a later Unload, including the destructor's, return 0 without
    // closing twice. The function pointers keep their old values and must not be called
    // afterwards.
    handle_ = nullptr;
    return r;
}

}  // namespace datumshift::test
