// The software update line of the live start page: the check made on connecting reaches the
// page, and its link opens the Software Update window with the connected server's version.

#include "manager/client/update_check.h"
#include "manager/update/update_info_dlg.h"
#include "platform/ui/modal_runner.h"

#ifdef TESSARO_HAVE_PROVIDER
#include "tests/manager/client/local_http_server.h"
#include "tests/manager/snapin/provider_console.h"
#include "tests/support/qt_ui_dispatcher.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scoped_env.h"
#endif

#include <QLabel>

#include <gtest/gtest.h>

#ifdef TESSARO_HAVE_PROVIDER

namespace {

// Every request to the fake service gets this reply; the page and the window are both expected to
// show its Version, 4.1.0.
constexpr const char* kUpdate =
    "<Response><Update><Version>4.1.0</Version><Date>134129520000000000</Date>"
    "<LearnMore>/news/4.1.html</LearnMore><Download>/download/4.1</Download></Update></Response>";

// Installs ui_ as the process-wide UI dispatcher on construction and clears it on destruction,
// before ui_ itself is destroyed, so later tests never see a dispatcher that points at a dead
// member.
class UpdateNoticeTest : public ProviderConsoleTest {
protected:
    UpdateNoticeTest() { platform::SetUiDispatcher(&ui_); }
    ~UpdateNoticeTest() override { platform::SetUiDispatcher(nullptr); }

    // A missing element yields "<missing>", which never equals "visible", so waits keep polling
    // instead of failing on an empty optional.
    std::string ClassOf(const std::string& id) { return View().Document().ClassName(id).value_or("<missing>"); }

    testing_support::QtUiDispatcher ui_;
};

} // namespace

TEST_F(UpdateNoticeTest, TheStartPageTellsOfAnUpdateAndItsLinkOpensTheSoftwareUpdateWindow) {
    testing_support::LocalHttpServer service(
        [](const std::string&) { return testing_support::LocalHttpServer::Answer{200, kUpdate}; });
    testing_support::ScopedEnv address(kUpdateServiceUrlVariable, service.Url("/server/UpdateCheck.ashx"));
    StartProvider();
    OpenConsole();
    // The notice shows only after the check completes, so the test polls for up to 20 seconds and
    // prints the page HTML if it never appears.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return ClassOf("updates-available-info") == "visible"; }, std::chrono::seconds(20)))
        << View().Html().html;
    EXPECT_EQ(View().Document().InnerText("updates-available-ver").value_or(""), "4.1.0");
    // The expected query uses the version the page displays, so the test holds for any server
    // version; an absent element gives "?" and the request check then fails.
    const std::string serverVersion = View().Document().InnerText("tsro_server_ver").value_or("?");
    ASSERT_EQ(service.Requests().size(), 1u);
    EXPECT_EQ(service.Requests()[0], "/server/UpdateCheck.ashx?Version=" + serverVersion);

    std::string installed, available;
    platform::ModalInterceptor interceptor;
    // Reads both version labels from the window the link opens and returns IDCANCEL, so the window
    // closes without downloading and ClickLink can return.
    interceptor.Then([&](QWidget& window) {
        auto& dialog = dynamic_cast<CUpdateInfoDlg&>(window);
        installed = dialog.Control<QLabel>(CUpdateInfoDlg::kInstalledVersion)->text().toStdString();
        available = dialog.Control<QLabel>(CUpdateInfoDlg::kAvailableVersion)->text().toStdString();
        return static_cast<int>(platform::IDCANCEL);
    });
    bool taken = false;
    EXPECT_EQ(View().ClickLink("tessaro://ServerUpdate/", &taken), S_OK);
    EXPECT_TRUE(taken);
    EXPECT_EQ(installed, serverVersion);
    EXPECT_EQ(available, "4.1.0");
}

TEST_F(UpdateNoticeTest, AFailedCheckIsShownWithItsReason) {
    // The temporary root sends the check to a loopback port where nothing listens.
    StartProvider();
    OpenConsole();
    ASSERT_TRUE(testing_support::WaitUntil([&] { return ClassOf("updates-check-failure") == "visible"; }, std::chrono::seconds(20)));
    EXPECT_EQ(View().Document().InnerText("updates-check-failure-msg").value_or(""), "connection error. (0x800C0004)");
    // Checked with EXPECT_NE because a hidden notice may carry any other class or be absent, which
    // gives "<missing>".
    EXPECT_NE(ClassOf("updates-available-info"), "visible");
}

#endif
