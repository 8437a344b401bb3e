#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

/// A fresh temporary folder, removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// Writes a file below the folder (parents created) and returns its full path.
    std::filesystem::path write(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path path_;
};

/// A temporary system root: TESSARO_ROOT and XDG_CONFIG_HOME point into a fresh folder and
/// TESSARO_HKCU is cleared for the object's lifetime, so nothing a test does reaches the real
/// home folder; TESSARO_UPDATE_URL names kUnreachableUpdateService, so no update check leaves
/// the computer.
class TempRoot : public TempDir {
public:
    static constexpr const char* kUnreachableUpdateService = "http://127.0.0.1:1/server/UpdateCheck.ashx";

    TempRoot();
    ~TempRoot();

private:
    std::string savedRoot_;
    std::string savedConfig_;
    bool hadRoot_ = false;
    bool hadConfig_ = false;
    std::string savedHkcu_;
    bool hadHkcu_ = false;
    std::string savedUpdateUrl_;
    bool hadUpdateUrl_ = false;
};

} // namespace testing_support
