#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace datumshift::test {

// A fresh folder below the system temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Creates (and returns) a sub-folder.
    std::filesystem::path MakeDir(const std::string& relative) const;
    // Writes bytes to a file below the folder, creating parent folders; returns its path.
    std::filesystem::path WriteFile(const std::string& relative,
                                    const std::vector<unsigned char>& bytes) const;
    std::filesystem::path WriteText(const std::string& relative, const std::string& text) const;

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the lifetime of the object and restores the previous value.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

// A temporary base folder with an empty "datums" data folder, pointed to by DATUMSHIFT_BASE_DIR
// while the object lives. Fixture files go into DataDir().
class DataFolderFixture {
public:
    DataFolderFixture();
    const std::filesystem::path& BaseDir() const { return dir_.Path(); }
    std::filesystem::path DataDir() const { return dir_.Path() / "datums"; }
    const TempDir& Dir() const { return dir_; }

private:
    TempDir dir_;
    ScopedEnv env_;
};

}  // namespace datumshift::test
