/*
 * Drives the Software Update dialog directly, built from an UpdateRequestResult and an installed
 * version string. The fixture replaces the URL opener with a recorder that returns
 * browserAvailable, so tests see every address the dialog asks for and can make the browser fail.
 * Modal runs go through a ModalInterceptor whose callback acts on the open window and returns the
 * dialog's result, and the RecordingPresenter member counts the messages shown.
 */
#include "manager/update/update_info_dlg.h"

#include "manager/client/ui/console_failure_reporter.h"

#include "platform/base/presenter.h"
#include "platform/ui/link_control.h"
#include "platform/ui/modal_runner.h"
#include "platform/ui/url_opener.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kVendor = std::string("https://") + kVendorWebHost;

// Pumps events three times after showing so pending layout and paint work is handled before grab,
// then saves the image under ARTIFACTS_DIR; a failed save fails the test with its path.
void KeepScreenshot(QWidget& window, const std::string& file) {
    window.show();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    std::filesystem::create_directories(ARTIFACTS_DIR);
    const QString path = QString::fromStdString((std::filesystem::path(ARTIFACTS_DIR) / file).string());
    EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
    window.hide();
}

class UpdateInfoDlgTest : public ::testing::Test {
protected:
    UpdateInfoDlgTest() {
        InstallConsoleFailureReporter();
        update.status = UpdateRequestResult::UpdateAvailable;
        update.version = "4.1.0";
        update.informationPath = "/server/news/4.1 release.html";
        update.downloadPath = "/server/download?release=4.1.0";
        // browserAvailable is read through this at each call, so a test can switch it after
        // construction.
        platform::SetUrlOpener([this](const std::string& address) {
            opened.push_back(address);
            return browserAvailable;
        });
    }
    // Resetting the opener keeps the lambda that captures this from running after the fixture is
    // gone.
    ~UpdateInfoDlgTest() override { platform::SetUrlOpener({}); }

    std::string Text(CUpdateInfoDlg& dialog, int id) {
        return dialog.Control<QLabel>(id)->text().toStdString();
    }

    UpdateRequestResult update;
    std::vector<std::string> opened;
    bool browserAvailable = true;
    platform::RecordingPresenter presenter;
};

} // namespace

TEST_F(UpdateInfoDlgTest, ShowsTheInstalledAndTheAvailableVersion) {
    CUpdateInfoDlg dialog(update, "3.9.1.4711");
    dialog.PrepareModal();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Software Update");
    EXPECT_EQ(Text(dialog, CUpdateInfoDlg::kMessageText), "An important update to the Tessaro Server 4.1.0 is available.");
    EXPECT_EQ(Text(dialog, CUpdateInfoDlg::kInstalledVersion), "3.9.1.4711");
    EXPECT_EQ(Text(dialog, CUpdateInfoDlg::kAvailableVersion), "4.1.0");
    EXPECT_TRUE(dialog.Control<QLabel>(CUpdateInfoDlg::kInstalledVersion)->font().bold());
    EXPECT_TRUE(dialog.Control<QLabel>(CUpdateInfoDlg::kAvailableVersion)->font().bold());
    EXPECT_EQ(dialog.Control<QPushButton>(CUpdateInfoDlg::kDownloadButton)->text().toStdString(), "&Download...");
    KeepScreenshot(dialog, "update_info_dlg.png");
    // Showing and grabbing the window opens no address.
    EXPECT_TRUE(opened.empty());
}

TEST_F(UpdateInfoDlgTest, TheLinkOpensTheInformationPageAndDownloadOpensTheDownloadPageAndCloses) {
    CUpdateInfoDlg dialog(update, "3.9.1");
    platform::ModalInterceptor interceptor;
    // The link opens the information page and leaves the window open; Download opens the download
    // page and ends the dialog with IDOK, which result() then hands back to Run.
    interceptor.Then([&](QWidget&) {
        dialog.Control<platform::LinkControl>(CUpdateInfoDlg::kMoreInfoLink)->ActivateFirstLink();
        EXPECT_EQ(opened.size(), 1u) << "the link leaves the window open";
        dialog.PressButton(CUpdateInfoDlg::kDownloadButton);
        return dialog.result();
    });
    EXPECT_EQ(dialog.Run(nullptr), platform::IDOK);
    // The space in the information path is sent as %20, while the download query is passed on
    // unchanged.
    EXPECT_EQ(opened, (std::vector<std::string>{kVendor + "/server/news/4.1%20release.html",
                                                kVendor + "/server/download?release=4.1.0"}));
    EXPECT_EQ(presenter.count(), 0u);
}

TEST_F(UpdateInfoDlgTest, CancelOpensNothingAndABrowserThatFailsKeepsTheWindowOpen) {
    {
        CUpdateInfoDlg dialog(update, "3.9.1");
        platform::ModalInterceptor interceptor;
        interceptor.ThenPress(platform::IDCANCEL);
        EXPECT_EQ(dialog.Run(nullptr), platform::IDCANCEL);
        EXPECT_TRUE(opened.empty());
    }
    browserAvailable = false;
    CUpdateInfoDlg dialog(update, "3.9.1");
    platform::ModalInterceptor interceptor;
    interceptor.Then([&](QWidget&) {
        dialog.PressButton(CUpdateInfoDlg::kDownloadButton);
        // A result of 0 means the failed download left the dialog running, so Cancel must still
        // close it.
        EXPECT_EQ(dialog.result(), 0) << "still open";
        dialog.PressButton(platform::IDCANCEL);
        return dialog.result();
    });
    EXPECT_EQ(dialog.Run(nullptr), platform::IDCANCEL);
    ASSERT_EQ(presenter.count(), 1u);
    EXPECT_EQ(presenter.last().text,
              "Cannot open " + kVendor + "/server/download?release=4.1.0 in the web browser.");
}
