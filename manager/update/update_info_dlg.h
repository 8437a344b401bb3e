#pragma once

// The "Software Update" window: which server release is installed, which one is available, and
// the ways to the vendor's pages about it (opened in the desktop's browser).

#include "manager/client/update_check.h"
#include "platform/ui/dialog.h"

#include <QLabel>

#include <string>

class CUpdateInfoDlg final : public platform::Dialog {
public:
    static constexpr int kResourceId = 241;
    static constexpr int kMessageText = 1001;
    static constexpr int kInstalledVersion = 1003;
    static constexpr int kAvailableVersion = 1005;
    static constexpr int kMoreInfoLink = 1006;
    /// "&Download..." is the dialog's OK button.
    static constexpr int kDownloadButton = platform::IDOK;

    /// `update` is the model's last check outcome (its version and paths are shown and used);
    /// `installedVersion` is the connected server's version.
    CUpdateInfoDlg(UpdateRequestResult update, std::string installedVersion);

    /// Runs the window modally over `owner`: IDOK after Download, else IDCANCEL.
    int Run(QWidget* owner);

protected:
    void OnInitDialog() override;
    /// Download: opens the download page and closes; a failure keeps the window open.
    void OnOK() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OpenVendorPage(const std::string& path);

    UpdateRequestResult update_;
    std::string installedVersion_;
    QLabel* message_;
    QLabel* installed_;
    QLabel* available_;
    QPushButton* download_;
};
