/*
 * Gives tests a uniquely named folder that is deleted with its object, and environment variables
 * that return to their earlier state. DataFolderFixture joins the two by pointing the base
 * directory variable at such a folder.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace datumshift::test {

TempDir::TempDir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("datumshift-test-" + std::to_string(rd()) + std::to_string(rd()));
        // False means the name already exists, so another is tried and a folder made by someone
        // else is never adopted; other errors throw.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // The error_code overload reports failure without a filesystem exception, which must not leave
    // a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::MakeDir(const std::string& relative) const {
    const auto p = path_ / relative;
    std::filesystem::create_directories(p);
    return p;
}

std::filesystem::path TempDir::WriteFile(const std::string& relative,
                                         const std::vector<unsigned char>& bytes) const {
    const auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + p.string());
    }
    return p;
}

std::filesystem::path TempDir::WriteText(const std::string& relative, const std::string& text) const {
    return WriteFile(relative, std::vector<unsigned char>(text.begin(), text.end()));
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        // The value is copied before setenv, which may invalidate the pointer from getenv. The
        // flag tells a variable set to empty text from one that was unset.
        old_ = old;
        hadOld_ = true;
    }
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (hadOld_) {
        ::setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

// Members initialise in declaration order, so dir_ has to be declared before env_, which reads its
// path.
DataFolderFixture::DataFolderFixture() : env_("DATUMSHIFT_BASE_DIR", dir_.Path().string()) {
    dir_.MakeDir("datums");
}

}  // namespace datumshift::test
