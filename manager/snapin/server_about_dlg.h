#pragma once

// The server's About window: the product name, the server's version with the versions of its
// Subversion and Apache, and a link to the product's help page.

#include "platform/ui/dialog.h"

#include <QLabel>

#include <string>

class CServerAboutDlg final : public platform::Dialog {
public:
    static constexpr int kResourceId = 236;
    static constexpr int kIcon = 1000;
    static constexpr int kProductText = 1001;
    static constexpr int kVersionText = 1002;
    static constexpr int kHelpLink = 1128;
    static constexpr const char* kHelpAddress = "https://help.tessaro-server.com/server/about";

    /// The versions are shown as given (any may be empty).
    CServerAboutDlg(std::string serverVersion, std::string subversionVersion, std::string apacheVersion);

    /// Runs the window modally over `owner`; IDOK, or IDCANCEL when it could not be filled (the
    /// failure was shown over `owner`).
    int Run(QWidget* owner);

    std::string VersionText() const;

private:
    void Fill();

    std::string serverVersion_;
    std::string subversionVersion_;
    std::string apacheVersion_;
    QLabel* product_;
    QLabel* version_;
};
