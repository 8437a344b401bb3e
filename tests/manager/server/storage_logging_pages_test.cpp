// The "Storage" and "Logging" pages of the server's properties over the real provider.

#include "manager/client/error_presentation.h"
#include "manager/client/folder_change.h"
#include "manager/server/server_logging_page.h"
#include "manager/server/server_property_sheet.h"
#include "manager/server/server_storage_page.h"
#include "platform/base/string_table.h"
#include "tests/manager/server/server_pages_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

using namespace server_pages_test;

namespace {

using Storage = CServerStoragePage;
using Logging = CServerLoggingPage;
// Restart list the storage page is expected to hand the sheet after a root change: the web server
// first, then the replication service, as one request.
const std::vector<ServerService> kWebAndReplication = {ServerService::Http, ServerService::Halyx};
// A logging change asks the sheet to restart only the web server.
const std::vector<ServerService> kWebServer = {ServerService::Http};

// Drives a storage page built over the fixture's model and recording sheet, which keeps each
// restart request in `restarts` instead of restarting anything.
class StoragePageTest : public ServerPagesTest {
protected:
    QLineEdit* Root() const { return page_.Control<QLineEdit>(Storage::kRootEdit); }
    QCheckBox* Adjust() const { return page_.Control<QCheckBox>(Storage::kAdjustPermissionsBox); }
    // Clears the presenter after typing, so `Messages()` and `entries()` later hold only what the
    // next `Apply()` showed.
    void Type(const std::string& path) {
        Root()->setText(QString::fromStdString(path));
        presenter_.clear();
    }
    // Read back through the model, so it reflects what the server stored and not what the edit
    // shows.
    std::string StoredRoot() { return model_->GetServerSettings().repositoriesRoot; }

    Storage page_{*model_, sheet_};
};

TEST_F(StoragePageTest, ShowsTheStoredRootAndAppliesAnotherFolderWithItsPermissionsSetting) {
    const RemoteServerSettings stored = model_->GetServerSettings();
    Open(page_);
    EXPECT_EQ(Root()->text().toStdString(), stored.repositoriesRoot);
    EXPECT_EQ(Adjust()->isChecked(), stored.adjustRepositoriesRootPermissions);
    EXPECT_TRUE(page_.Control(Storage::kBrowseButton)->isEnabled()) << "the console manages this computer";
    EXPECT_FALSE(page_.IsModified());
    // An unmodified page returns 0 from `Apply()` without calling the provider, which the zero
    // count of `SetRepositoriesRoot` confirms.
    EXPECT_EQ(page_.Apply(), 0);
    EXPECT_EQ(Count("SetRepositoriesRoot"), 0u) << "an unmodified page sends nothing";
    Picture("server_storage_page.png");

    // `Folder` yields a path that exists, so the page sends it without asking whether to create
    // it; toggling the box makes the page modified and sends the flipped permissions setting with
    // the new root.
    Type(Folder("C:\\Repositories2"));
    Adjust()->click();
    EXPECT_TRUE(page_.IsModified());
    EXPECT_EQ(page_.Apply(), 0);
    EXPECT_TRUE(presenter_.entries().empty()) << "an existing folder needs no question";
    EXPECT_EQ(StoredRoot(), "C:\\Repositories2");
    EXPECT_EQ(model_->GetServerSettings().adjustRepositoriesRootPermissions, !stored.adjustRepositoriesRootPermissions);
    // `ForceCreate` stays false because the folder was already there.
    EXPECT_FALSE(LastIn("SetRepositoriesRoot")->Get("ForceCreate").GetBoolean());
    // Exactly one restart request, holding both services in this order.
    EXPECT_EQ(sheet_.restarts, std::vector<std::vector<ServerService>>{kWebAndReplication})
        << "the web server, then the replication service";
    EXPECT_FALSE(page_.IsModified());
    EXPECT_EQ(Root()->text().toStdString(), "C:\\Repositories2") << "reloaded from the server";
}

TEST_F(StoragePageTest, BlanksAreRefusedAndAMissingFolderIsCreatedOnlyWhenTheUserAgrees) {
    Open(page_);
    const std::string before = StoredRoot();
    // A root made only of spaces counts as blank: the page warns with string-table text, sends
    // nothing and stays modified so the user can correct it.
    Type("   ");
    EXPECT_EQ(page_.Apply(), CTreePropertyPage::kApplyFailed);
    EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(112)});
    EXPECT_EQ(presenter_.last().flags & platform::MB_ICONWARNING, platform::MB_ICONWARNING);
    EXPECT_EQ(Count("SetRepositoriesRoot"), 0u);
    EXPECT_TRUE(page_.IsModified());

    // The surrounding spaces are trimmed before the question and before storing, so the message
    // names "C:\NewRepositories" while the edit still shows the spaces.
    Type(" C:\\NewRepositories ");
    // The queued IDNO answers the create-folder question; declining fails the apply, stores
    // nothing and requests no restart.
    presenter_.Answer(platform::IDNO);
    EXPECT_EQ(page_.Apply(), CTreePropertyPage::kApplyFailed);
    EXPECT_EQ(Messages(), std::vector<std::string>{FormatStringTableText(123, {std::string("C:\\NewRepositories")})});
    EXPECT_EQ(StoredRoot(), before);
    EXPECT_TRUE(page_.IsModified());
    EXPECT_EQ(Root()->text().toStdString(), " C:\\NewRepositories ") << "the edit keeps what was typed";
    EXPECT_TRUE(sheet_.restarts.empty());

    // Same typed text, answered yes this time: the page sends `ForceCreate` true and the server
    // creates the folder.
    presenter_.clear();
    presenter_.Answer(platform::IDYES);
    EXPECT_EQ(page_.Apply(), 0);
    EXPECT_EQ(StoredRoot(), "C:\\NewRepositories");
    EXPECT_TRUE(LastIn("SetRepositoriesRoot")->Get("ForceCreate").GetBoolean());
    // `LocalPath` of a child "x" has the new folder as its parent, so this checks that the folder
    // itself now exists on disk.
    EXPECT_TRUE(std::filesystem::is_directory(LocalPath("C:\\NewRepositories\\x").parent_path()));
    EXPECT_FALSE(page_.IsModified());
}

TEST_F(StoragePageTest, AFolderTheServerRefusesShowsTheTroubleshootingTaskDialog) {
    Open(page_);
    const std::string before = StoredRoot();
    // The server refuses a relative path, and the page reports it in a task dialog instead of a
    // message box.
    Type("Relative\\Repositories");
    EXPECT_EQ(page_.Apply(), CTreePropertyPage::kApplyFailed);
    ASSERT_EQ(presenter_.count(), 1u);
    const platform::TaskDialogSpec& failure = presenter_.last().taskDialog;
    EXPECT_EQ(failure.windowTitle, platform::LoadString(119));
    // `rfind` from position 0 returning 0 checks that the content starts with this text.
    EXPECT_EQ(failure.content.rfind("Unable to setup new repositories root folder: ", 0), 0u) << failure.content;
    EXPECT_NE(failure.content.find(std::string("<a href=\"") + kRepositoriesRootHelpLink + "\">"), std::string::npos);
    EXPECT_EQ(StoredRoot(), before);
    EXPECT_TRUE(page_.IsModified());
    EXPECT_TRUE(sheet_.restarts.empty());
}

TEST_F(StoragePageTest, ARemoteServerCannotBeBrowsed) {
    // Connected to a remote host, the page still reads its settings, but a local folder browser
    // would show the wrong machine, so Browse is disabled.
    model_->Connect("svn-host.example.org", true);
    Open(page_);
    ASSERT_TRUE(page_.Window()->isEnabled()) << "the settings were read";
    EXPECT_TRUE(presenter_.entries().empty());
    EXPECT_FALSE(page_.Control(Storage::kBrowseButton)->isEnabled());
}

class LoggingPageTest : public ServerPagesTest {
protected:
    QCheckBox* Box(int id) const { return page_.Control<QCheckBox>(id); }
    Logging page_{*model_, sheet_};
};

TEST_F(LoggingPageTest, ShowsTheStoredOptionsAndSendsBothOnApply) {
    // The options are set before the page opens, and the count taken afterwards includes that
    // call, so only the page's own sends are counted from here.
    model_->SetLoggingOptions(true, false);
    const std::size_t sent = Count("SetLoggingOptions");
    Open(page_);
    EXPECT_TRUE(Box(Logging::kAccessLoggingBox)->isChecked());
    EXPECT_FALSE(Box(Logging::kOperationalLoggingBox)->isChecked());
    EXPECT_FALSE(page_.IsModified());
    Picture("server_logging_page.png");

    // Operational logging is switched on and access logging off, so `Apply()` must send both
    // values in one call.
    Box(Logging::kOperationalLoggingBox)->click();
    EXPECT_TRUE(page_.IsModified());
    Box(Logging::kAccessLoggingBox)->click();
    EXPECT_EQ(page_.Apply(), 0);
    EXPECT_FALSE(LastIn("SetLoggingOptions")->Get("EnableAccessLogging").GetBoolean());
    EXPECT_TRUE(LastIn("SetLoggingOptions")->Get("EnableOperationalLogging").GetBoolean());
    const RemoteServerSettings stored = model_->GetServerSettings();
    EXPECT_FALSE(stored.accessLogging);
    EXPECT_TRUE(stored.operationalLogging);
    EXPECT_EQ(sheet_.restarts, std::vector<std::vector<ServerService>>{kWebServer});
    // The restart is still requested, but the sheet restarts the web server only when it runs, and
    // here it is stopped.
    EXPECT_EQ(sheet_.webServerRestarts, 0) << "a stopped web server stays stopped";
    EXPECT_FALSE(page_.IsModified());
    // The second `Apply()` finds the page unmodified and sends nothing, which leaves the count at
    // one more than before.
    EXPECT_EQ(page_.Apply(), 0);
    EXPECT_EQ(Count("SetLoggingOptions"), sent + 1);
}

TEST_F(LoggingPageTest, TheRunningWebServerIsRestartedWithTheNewLogsAndStillServes) {
    // `SvnLs` lists the repository through the running web server, both before and after the
    // restart.
    StartWebServer();
    ASSERT_EQ(SvnLs(), "branches/\ntags/\ntrunk/\n");
    model_->SetLoggingOptions(true, false);
    Open(page_);
    Box(Logging::kAccessLoggingBox)->click();
    Box(Logging::kOperationalLoggingBox)->click();
    EXPECT_EQ(page_.Apply(), 0);
    EXPECT_EQ(sheet_.webServerRestarts, 1);
    const std::string config = HttpdConfig();
    // After the restart the generated httpd configuration names the operations log and no longer
    // names the access log.
    EXPECT_EQ(config.find("access.log"), std::string::npos) << config;
    EXPECT_NE(config.find("operations.log"), std::string::npos) << config;
    EXPECT_EQ(SvnLs(), "branches/\ntags/\ntrunk/\n");
}

TEST_F(LoggingPageTest, ARestartThatDidNotFinishKeepsTheOptionsButFailsTheApply) {
    Open(page_);
    // The sheet reports a failed restart; the provider has already stored the option, so the apply
    // fails but the page counts as unmodified.
    sheet_.failRestart = true;
    const bool access = Box(Logging::kAccessLoggingBox)->isChecked();
    Box(Logging::kAccessLoggingBox)->click();
    EXPECT_EQ(page_.Apply(), CTreePropertyPage::kApplyFailed);
    EXPECT_EQ(model_->GetServerSettings().accessLogging, !access) << "the option stays applied";
    EXPECT_EQ(Messages(), std::vector<std::string>{"The server's services were not restarted."});
    EXPECT_FALSE(page_.IsModified());
}

} // namespace

namespace {

// Sheet-level fixture that may start the replication service; the destructor stops it again and
// swallows `Exception`, since a destructor must not throw.
class StorageInSheetTest : public ServerPagesTest {
protected:
    ~StorageInSheetTest() override {
        try {
            if (!model_->IsServiceInState(ServerService::Halyx, kServiceStopped)) model_->StopService(ServerService::Halyx);
        } catch (const Exception&) {
        }
    }
};

TEST_F(StorageInSheetTest, OnlyTheRunningReplicationServiceIsRestartedWhenTheWebServerIsStopped) {
    std::vector<std::vector<ServerService>> restarted;
    // A real property sheet whose restart callback records each requested service list and reports
    // success.
    CServerPropertySheet sheet(*model_, [&](CModel&, const std::vector<ServerService>& services, QWidget*) {
        restarted.push_back(services);
        return true;
    });
    sheet.PrepareModal();
    ASSERT_EQ(sheet.CurrentIndex(), CServerPropertySheet::kStoragePage);
    // The storage page's root edit is taken as its first `QLineEdit` child.
    auto* root = sheet.PageWindow(CServerPropertySheet::kStoragePage)->findChild<QLineEdit*>();
    ASSERT_NE(root, nullptr);

    root->setText(QString::fromStdString(Folder("C:\\Stopped")));
    ASSERT_TRUE(sheet.ApplyAll());
    // With both services stopped the sheet requests no restart at all.
    EXPECT_TRUE(restarted.empty()) << "nothing runs, nothing is restarted";

    model_->StartService(ServerService::Halyx);
    // The service starts asynchronously, so the test waits up to 30 seconds for the running state
    // before changing the root again.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return model_->IsServiceInState(ServerService::Halyx, kServiceRunning); },
                                           std::chrono::seconds(30)));
    root->setText(QString::fromStdString(Folder("C:\\Replicated")));
    ASSERT_TRUE(sheet.ApplyAll());
    // The web server is still stopped, so of the two services only the running replication service
    // is restarted.
    EXPECT_EQ(restarted, std::vector<std::vector<ServerService>>{{ServerService::Halyx}});
    EXPECT_EQ(model_->GetServerSettings().repositoriesRoot, "C:\\Replicated");
}

} // namespace
