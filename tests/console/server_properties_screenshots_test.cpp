// The server's properties in the server manager in the console window over the real provider with
// its web server running: Properties on the server root opens the sheet (also pictured as the
// command line takes it); the port, the listen addresses and the repositories URL prefix are
// changed through the Network page, and after the restart the web server serves the repository
// at the new address. An empty address list and a port another program holds are refused on the
// way: the page stays modified and the server keeps serving where it did.

#include "console/console_window.h"
#include "console/scripted_screenshot.h"

#ifdef TESSARO_HAVE_SERVER_MANAGER

#include "tests/console/server_console.h"

#include "manager/client/model.h"
#include "manager/repository/customize_repo_url_dlg.h"
#include "manager/server/server_network_page.h"
#include "manager/server/server_property_sheet.h"
#include "manager/snapin/root_commands.h"
#include "manager/snapin/service_state_dlg.h"
#include "platform/base/presenter.h"
#include "platform/ui/modal_runner.h"
#include "tests/support/loopback.h"
#include "tests/support/qt_ui_dispatcher.h"
#include "tests/support/qt_wait.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using testing_support::WaitUntil;
using Network = CServerNetworkPage;

/// `svn ls` of `url` as alice; the listing, or "failed: " and the output.
std::string SvnLs(const std::string& url) {
    // svn is pointed at a config folder named svn-config beside the folder TESSARO_ROOT names; the
    // command needs that variable to be set.
    const std::string config = std::string(std::getenv("TESSARO_ROOT")) + "/../svn-config";
    // Non-interactive with no credential cache, so each call authenticates as alice afresh; 2>&1
    // folds svn's errors into the captured text.
    const std::string command = "svn ls --non-interactive --no-auth-cache --config-dir '" + config +
                                "' --username alice --password alice-secret " + url + " 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        // Reads the pipe in chunks of up to 512 bytes until fread returns 0 at end of output.
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, count);
        // A nonzero status from svn turns the text into "failed: " plus its output; if popen
        // itself fails the result is an empty string.
        if (::pclose(pipe) != 0) output = "failed: " + output;
    }
    return output;
}

std::string RepositoryUrl(std::uint16_t port, const std::string& prefix) {
    return "http://127.0.0.1:" + std::to_string(port) + prefix + "/proj";
}

/// A socket listening on 127.0.0.1 at a port of the system's choice, as another program would.
class BusyPort {
public:
    // The zeroed address leaves the port at 0, so bind takes one the system picks; getsockname
    // reads it back afterwards.
    BusyPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // length is in and out for getsockname: it starts at the buffer's size and receives the
        // address's size.
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Listening, not just binding, is what makes the port look taken to a server trying to
        // open it.
        EXPECT_EQ(::listen(fd_, 1), 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        // The port comes back in network byte order.
        port_ = ntohs(address.sin_port);
    }
    // Closing the socket releases the port when the object leaves its scope.
    ~BusyPort() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

/// Starts the web server on 127.0.0.1:`port` with the repository "proj" that alice may read.
void StartWebServer(std::uint16_t port) {
    // The web server's workers run as an ordinary account when the tests run as root.
    const std::filesystem::path root(std::getenv("TESSARO_ROOT"));
    // Execute permission for group and others lets another account pass through the root's parent
    // folder without being able to list it.
    std::filesystem::permissions(root.parent_path(), std::filesystem::perms::owner_all |
                                                         std::filesystem::perms::group_exec |
                                                         std::filesystem::perms::others_exec);
    CModel model;
    model.SetNetworkOptions(false, port, true, {"127.0.0.1"}, false);
    model.CreateUser("alice", "alice-secret");
    model.CreateRepository("proj", true);
    // Alice may read the repository's root, which is what lets SvnLs list it.
    model.SetPermissions({"proj", "/"}, 0,
                         {RemoteAccessRule{{RemoteAccountKind::User, "alice"}, RemoteAccessLevel::ReadOnly}});
    model.StartService(ServerService::Http);
    // Two waits of up to 30 seconds each: first the service reports running, then the port really
    // answers. Their ASSERTs end only this function, which is why the caller wraps it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(WaitUntil([&] { return model.IsServiceInState(ServerService::Http, kServiceRunning); },
                          std::chrono::seconds(30)));
    ASSERT_TRUE(WaitUntil([&] { return testing_support::LoopbackPortAnswers(port); }, std::chrono::seconds(30)));
}

// Cleanup that cannot fail the test: it stops the service only when it is not already stopped, and
// any Exception from the model is swallowed.
void StopWebServer() {
    try {
        CModel model;
        if (!model.IsServiceInState(ServerService::Http, kServiceStopped)) model.StopService(ServerService::Http);
    } catch (const Exception&) {
    }
}

TEST(ServerConsole, NetworkSettingsChangedInThePropertiesReachTheRunningWebServer) {
    console_test::LocalServer local;
    // The port the web server starts on; the port it is moved to is picked separately below.
    const std::uint16_t before = testing_support::FreeLoopbackPort();
    ASSERT_NO_FATAL_FAILURE(StartWebServer(before));
    // The baseline: before any change, the repository is served at the old port under the default
    // "/svn" prefix.
    ASSERT_EQ(SvnLs(RepositoryUrl(before, "/svn")), "branches/\ntags/\ntrunk/\n");

    platform::RecordingPresenter presenter;
    testing_support::QtUiDispatcher dispatcher;
    // Dialogs in this test run through this dispatcher; it is removed only after the console
    // window is destroyed.
    platform::SetUiDispatcher(&dispatcher);
    const std::uint16_t after = testing_support::FreeLoopbackPort();
    {
        console_test::ServerConsoleWindow console;
        ASSERT_TRUE(console.opened());
        const std::string picture = console_test::Artifact("server-properties-from-command.png");
        // An empty path means the server root. The picture must be narrower than the console, so
        // it shows the property sheet alone.
        ASSERT_EQ(console.Scripted("", "Properties", picture), 0);
        EXPECT_LT(QImage(QString::fromStdString(picture)).width(), console.window().width());
        const std::string certificatePage = console_test::Artifact("server-properties-certificate-from-command.png");
        // A page name selects that page of the sheet before the picture, so this image must differ
        // from the first page's.
        ASSERT_EQ(console.Scripted("", "Properties", certificatePage, "Certificate"), 0);
        EXPECT_NE(QImage(QString::fromStdString(certificatePage)), QImage(QString::fromStdString(picture)))
            << "the Certificate page is pictured, not the first one";
        // An unknown page name fails with kUnknownNodeOrCommand, like an unknown node.
        EXPECT_EQ(console.Scripted("", "Properties", certificatePage, "No Such Page"), console::kUnknownNodeOrCommand);
        const std::string wizardPage = console_test::Artifact("certificate-wizard-from-command.png");
        // Steps are button captions pressed in order: the first opens the certificate wizard, the
        // second chooses a self-signed certificate. The picture's size must then differ from the
        // sheet's.
        ASSERT_EQ(console.Scripted("", "Properties", wizardPage, "Certificate",
                                   {"Change certificate...", "Create self-signed certificate..."}),
                  0);
        EXPECT_NE(QImage(QString::fromStdString(wizardPage)).size(), QImage(QString::fromStdString(picture)).size())
            << "the wizard is pictured, not the sheet";
        // A step whose button does not exist fails the same way as an unknown node.
        EXPECT_EQ(console.Scripted("", "Properties", wizardPage, "Certificate", {"Change certificate...", "Fly away"}),
                  console::kUnknownNodeOrCommand);
        const std::string secondPage = console_test::Artifact("certificate-wizard-second-page-from-command.png");
        // Adding "Next >" moves the wizard on a page, so this picture must differ from the
        // wizard's first page.
        ASSERT_EQ(console.Scripted("", "Properties", secondPage, "Certificate",
                                   {"Change certificate...", "Create self-signed certificate...", "Next >"}),
                  0);
        EXPECT_NE(QImage(QString::fromStdString(secondPage)), QImage(QString::fromStdString(wizardPage)))
            << "Next moves the wizard on before the picture";
        // None of the scripted pictures above may have raised a message box.
        EXPECT_EQ(presenter.count(), 0u);

        platform::HeadlessView& view = console.window().view();
        // Properties acts on the selected node, so the server root is selected before the command
        // is invoked below.
        ASSERT_EQ(view.Select(console.host().FindPath({"Tessaro Server (Local)"})), S_OK);
        // Each Then queues a handler for the next modal window that opens, and the handler's
        // return value becomes that window's result. The checks after the command require that no
        // window opened without a handler and that none was left unused.
        platform::ModalInterceptor modal;
        int restarts = 0;
        modal.Then([&](QWidget& window) {
            auto& sheet = dynamic_cast<CServerPropertySheet&>(window);
            sheet.SelectPage(CServerPropertySheet::kNetworkPage);
            QWidget* page = sheet.PageWindow(CServerPropertySheet::kNetworkPage);
            // Controls are found by object name, the decimal text of their id.
            const auto control = [page](int id) { return page->findChild<QWidget*>(QString::number(id)); };
            auto* port = static_cast<QComboBox*>(control(Network::kPlainPortCombo));
            auto* addresses = static_cast<QListWidget*>(control(Network::kAddressList));
            EXPECT_EQ(port->currentText().toStdString(), std::to_string(before));

            // An empty address list is refused by the server.
            addresses->item(0)->setSelected(true);
            platform::PressButton(page, Network::kRemoveButton);
            EXPECT_TRUE(control(Network::kEmptyListWarning)->isVisibleTo(page));
            // OK is refused: the sheet stays open with result 0, exactly one message box is
            // recorded, the page stays modified, and the server still serves at the old port.
            sheet.PressButton(platform::IDOK);
            EXPECT_EQ(sheet.result(), 0) << "the sheet stays open";
            EXPECT_EQ(presenter.count(), 1u);
            EXPECT_TRUE(sheet.Page(CServerPropertySheet::kNetworkPage).IsModified());
            EXPECT_EQ(SvnLs(RepositoryUrl(before, "/svn")), "branches/\ntags/\ntrunk/\n");

            // So is a port another program listens on.
            static_cast<QRadioButton*>(control(Network::kAllAddressesRadio))->setChecked(true);
            {
                // The port stays held only within this block, and the second refusal raises the
                // message box count to 2.
                BusyPort busy;
                port->setCurrentText(QString::number(busy.port()));
                sheet.PressButton(platform::IDOK);
                EXPECT_EQ(sheet.result(), 0);
                EXPECT_EQ(presenter.count(), 2u);
                EXPECT_TRUE(sheet.Page(CServerPropertySheet::kNetworkPage).IsModified());
            }
            EXPECT_EQ(SvnLs(RepositoryUrl(before, "/svn")), "branches/\ntags/\ntrunk/\n");

            // A free port, every address and a prefix of the administrator's: applied, restarted.
            port->setCurrentText(QString::number(after));
            // Queued for the Customize window the next button opens: choose a custom prefix, type
            // "code", and answer with the dialog's own result.
            modal.Then([](QWidget& window) {
                auto& dialog = dynamic_cast<CCustomizeRepoURLDlg&>(window);
                dialog.Control<QRadioButton>(CCustomizeRepoURLDlg::kCustomRadio)->setChecked(true);
                dialog.Control<QLineEdit>(CCustomizeRepoURLDlg::kCustomEdit)->setText("code");
                dialog.PressButton(platform::IDOK);
                return dialog.result();
            });
            platform::PressButton(page, Network::kCustomizeButton);
            EXPECT_EQ(static_cast<QLineEdit*>(control(Network::kUrlText))->text().toStdString(),
                      "http://" + static_cast<QLineEdit*>(control(Network::kNameEdit))->text().toStdString() + ":" +
                          std::to_string(after) + "/code/");
            // The last window expected is the service-state dialog of the restart. It is counted,
            // and the handler waits up to 40 seconds for a nonzero result, printing its status
            // text if none comes.
            modal.Then([&](QWidget& window) {
                auto& dialog = dynamic_cast<CServiceStateDlg&>(window);
                ++restarts;
                EXPECT_TRUE(WaitUntil([&] { return dialog.result() != 0; }, std::chrono::seconds(40)))
                    << dialog.StatusText();
                return dialog.result();
            });
            // This OK applies the changes; the sheet's result is handed back as the result of the
            // modal run that opened it.
            sheet.PressButton(platform::IDOK);
            return sheet.result();
        });
        // Opening the sheet runs the first handler, which queues the others as it goes.
        ASSERT_EQ(view.InvokeCommand(root_commands::kProperties), S_OK);
        EXPECT_EQ(modal.unexpected(), 0u);
        EXPECT_EQ(modal.pending(), 0u);
        // Exactly one restart dialog appeared.
        EXPECT_EQ(restarts, 1);
    }
    platform::SetUiDispatcher(nullptr);
    // Only the two refusals raised message boxes; the text of the last one is printed on failure.
    EXPECT_EQ(presenter.count(), 2u) << presenter.last().text;

    // The stored settings hold the new port, listening on every address, and the prefix as
    // "/code".
    const RemoteServerSettings now = CModel().GetServerSettings();
    EXPECT_EQ(now.unsecurePort, after);
    EXPECT_FALSE(now.listenOnSelectedAddresses);
    EXPECT_EQ(now.repositoriesUrlPrefix, "/code");
    // The restarted server may need time to open its new port, so it is polled for up to 30
    // seconds.
    ASSERT_TRUE(WaitUntil([&] { return testing_support::LoopbackPortAnswers(after); }, std::chrono::seconds(30)));
    EXPECT_EQ(SvnLs(RepositoryUrl(after, "/code")), "branches/\ntags/\ntrunk/\n");
    // rfind with position 0 tests only for the "failed: " prefix: the old port must no longer
    // serve.
    EXPECT_NE(SvnLs(RepositoryUrl(before, "/svn")).rfind("failed: ", 0), std::string::npos) << "the old port is closed";
    StopWebServer();
}

} // namespace

#endif
