/*
 * Tests the tree-style property sheet, first with fake pages that log their Apply calls and then
 * with the server's own sheet over the fixture's model. The fake-page tests cover the starting
 * page, windows made on first selection, Apply in page order stopping at the first failure, and
 * Cancel. The server-sheet tests build CServerPropertySheet with a restart callback that records
 * each request and its owner window and then restarts the server. With it they check the page
 * order, the sheet's questions answered by the network page, restarts of running services only,
 * and applying through the sheet.
 */
#include "manager/jobs/server_backup_page.h"
#include "manager/server/property_page_tree_adapter.h"
#include "manager/server/server_logging_page.h"
#include "manager/server/server_network_page.h"
#include "manager/server/server_property_sheet.h"
#include "manager/server/tree_page_window.h"
#include "tests/manager/server/server_pages_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

using namespace server_pages_test;

namespace {

/// A page with one text box: typing marks it modified; its apply is logged and answers `result`.
class FakePage final : public CTreePropertyPage {
public:
    // log is held by reference, so it must outlive the page. All pages in a test share one log,
    // which records the order in which they were applied.
    FakePage(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    // Only textEdited marks the page modified, and a plain setText does not emit it. That is why
    // Type emits it by hand.
    QWidget* Create(QWidget* parent) override {
        window_ = new CTreePageWindow(parent, 0);
        edit_ = new QLineEdit(window_);
        QObject::connect(edit_, &QLineEdit::textEdited, window_, [this] { SetModified(true); });
        return window_;
    }
    void OnActivate() override { ++activations; }
    // The name is logged before the result is decided, so the log shows every page the sheet
    // tried, including a failing one. Only a zero result clears the modified flag, so a failing
    // page keeps its change.
    int Apply() override {
        log_.push_back(name_);
        if (result == 0) SetModified(false);
        return result;
    }
    void Type(const QString& text) {
        edit_->setText(text);
        emit edit_->textEdited(text);
    }

    int result = 0;
    int activations = 0;
    QLineEdit* edit_ = nullptr;
    CTreePageWindow* window_ = nullptr;

private:
    std::string name_;
    std::vector<std::string>& log_;
};

// The sheet holds references to the pages. Members are destroyed in reverse order, so sheet_ goes
// before pages_ and log_. The unique_ptrs keep each page's address fixed while pages_ grows.
class TreeSheetTest : public ::testing::Test {
protected:
    TreeSheetTest() {
        for (const char* name : {"One", "Two", "Three"}) {
            pages_.push_back(std::make_unique<FakePage>(name, log_));
            sheet_.AddPage(QString::fromLatin1(name), *pages_.back());
        }
        sheet_.SetTitle("Fake Properties");
    }
    FakePage& Page(int index) { return *pages_[static_cast<std::size_t>(index)]; }
    bool ApplyEnabled() const { return sheet_.Control(platform::ID_APPLY_NOW)->isEnabled(); }

    std::vector<std::string> log_;
    std::vector<std::unique_ptr<FakePage>> pages_;
    CTreePropertySheet sheet_;
};

TEST_F(TreeSheetTest, OpensOnTheChosenPageAndMakesWindowsOnFirstSelection) {
    // The sheet opens on index 1. Only that page's window is made and activated, and page 0 has no
    // window until it is selected.
    sheet_.SetFirstPage(1);
    sheet_.PrepareModal();
    EXPECT_EQ(sheet_.windowTitle(), "Fake Properties");
    ASSERT_EQ(sheet_.Tree()->topLevelItemCount(), 3);
    EXPECT_EQ(sheet_.Tree()->topLevelItem(2)->text(0), "Three");
    EXPECT_EQ(sheet_.CurrentIndex(), 1);
    EXPECT_EQ(sheet_.Tree()->currentItem()->text(0), "Two");
    EXPECT_EQ(sheet_.PageWindow(0), nullptr);
    EXPECT_NE(sheet_.PageWindow(1), nullptr);
    EXPECT_EQ(Page(1).activations, 1);
    EXPECT_FALSE(ApplyEnabled());

    // Switching keeps each page's window and its unapplied text.
    Page(1).Type("edited");
    // Switching pages hides page 1's window but keeps it. Coming back shows the typed text still
    // there and activates the page a second time.
    sheet_.SelectPage(0);
    EXPECT_FALSE(sheet_.PageWindow(1)->isVisibleTo(&sheet_));
    EXPECT_TRUE(sheet_.PageWindow(0)->isVisibleTo(&sheet_));
    sheet_.SelectPage(1);
    EXPECT_EQ(Page(1).edit_->text(), "edited");
    EXPECT_EQ(Page(1).activations, 2);

    CTreePropertySheet beyond;
    FakePage only("Only", log_), last("Last", log_);
    beyond.AddPage("Only", only);
    beyond.AddPage("Last", last);
    // Index 9 is past the two pages, so the sheet starts on the last one, index 1.
    beyond.SetFirstPage(9);
    beyond.PrepareModal();
    EXPECT_EQ(beyond.CurrentIndex(), 1);
}

TEST_F(TreeSheetTest, ApplyRunsModifiedPagesInOrderAndStopsAtTheFirstFailure) {
    sheet_.PrepareModal();
    // Pages 2 and 0 are modified. Apply runs in index order, so failing page 0 ("One") is the only
    // one tried. Page 2 keeps its change and Apply stays enabled.
    for (int i : {2, 0}) {
        sheet_.SelectPage(i);
        Page(i).Type("x");
    }
    EXPECT_TRUE(ApplyEnabled());
    Page(0).result = CTreePropertyPage::kApplyFailed;
    sheet_.Control<QPushButton>(platform::ID_APPLY_NOW)->click();
    EXPECT_EQ(log_, std::vector<std::string>{"One"});
    EXPECT_TRUE(Page(2).IsModified()) << "later pages keep their changes";
    EXPECT_TRUE(ApplyEnabled());

    log_.clear();
    // OK applies the same way and stops at the failure. The sheet stays open with result 0.
    ASSERT_TRUE(sheet_.PressButton(platform::IDOK));
    EXPECT_EQ(log_, std::vector<std::string>{"One"});
    EXPECT_EQ(sheet_.result(), 0) << "the sheet stays open";
    EXPECT_EQ(sheet_.Page(0).IsModified(), true);

    log_.clear();
    // Once page 0 succeeds, "One" and then "Three" are applied, and unmodified "Two" is skipped.
    // OK then closes the sheet with IDOK.
    Page(0).result = 0;
    sheet_.Control<QPushButton>(platform::ID_APPLY_NOW)->click();
    EXPECT_EQ(log_, (std::vector<std::string>{"One", "Three"})) << "the unmodified page is skipped";
    EXPECT_FALSE(ApplyEnabled());
    ASSERT_TRUE(sheet_.PressButton(platform::IDOK));
    EXPECT_EQ(sheet_.result(), platform::IDOK);
}

TEST_F(TreeSheetTest, CancelAndAPageClosingAppliesNothing) {
    sheet_.PrepareModal();
    Page(0).Type("x");
    // Cancel with a modified page closes the sheet with IDCANCEL and applies nothing.
    ASSERT_TRUE(sheet_.PressButton(platform::IDCANCEL));
    EXPECT_EQ(sheet_.result(), platform::IDCANCEL);
    CTreePropertySheet second;
    FakePage page("Page", log_);
    second.AddPage("Page", page);
    second.PrepareModal();
    page.Type("y");
    // Rejecting a page's own window also closes its sheet with IDCANCEL, and the log stays empty.
    page.window_->reject();  // Esc in the page closes the sheet
    EXPECT_EQ(second.result(), platform::IDCANCEL);
    EXPECT_TRUE(log_.empty());
}

class ServerSheetTest : public ServerPagesTest {
protected:
    std::unique_ptr<CServerPropertySheet> OpenSheet(int first = 0) {
        // The callback takes the place of the real restart window. It expects each service it is
        // given to be running, restarts the server, and returns restartCompletes_. When that is
        // false, the sheet throws. The presenter is cleared after PrepareModal so messages from
        // opening the sheet are not counted.
        auto sheet = std::make_unique<CServerPropertySheet>(
            *model_, [this](CModel& model, const std::vector<ServerService>& services, QWidget* owner) {
                restarts_.push_back(services);
                owners_.push_back(owner);
                for (ServerService service : services) {
                    EXPECT_TRUE(model.IsServiceInState(service, kServiceRunning));
                    model.RestartServer();
                }
                return restartCompletes_;
            });
        sheet->SetFirstPage(first);
        sheet->PrepareModal();
        presenter_.clear();
        return sheet;
    }
    std::vector<std::vector<ServerService>> restarts_;
    std::vector<QWidget*> owners_;
    bool restartCompletes_ = true;
};

TEST_F(ServerSheetTest, PagesInTheirOrderAndOkWithoutChangesSendsNothing) {
    auto sheet = OpenSheet();
    // The ten pages appear in this order. Pressing OK without edits must send no method at all.
    const std::vector<QString> titles{"Storage",       "Network",     "Certificate", "Authentication", "Logging",
                                      "Security",      "Web Interface", "Replication", "Performance",  "Backup"};
    ASSERT_EQ(sheet->PageCount(), static_cast<int>(titles.size()));
    for (int i = 0; i < sheet->PageCount(); ++i) EXPECT_EQ(sheet->PageTitle(i), titles[static_cast<std::size_t>(i)]);
    EXPECT_EQ(sheet->windowTitle(), "Tessaro Server Properties");
    EXPECT_EQ(sheet->CurrentIndex(), CServerPropertySheet::kStoragePage);
    EXPECT_EQ(sheet->PageTitle(CServerPropertySheet::kAuthenticationPage), "Authentication");
    EXPECT_EQ(sheet->PageTitle(CServerPropertySheet::kLoggingPage), "Logging");
    ASSERT_TRUE(sheet->PressButton(platform::IDOK));
    EXPECT_EQ(sheet->result(), platform::IDOK);
    EXPECT_TRUE(Methods().empty());
    EXPECT_EQ(presenter_.count(), 0u);
}

TEST_F(ServerSheetTest, EveryPageIsPictured) {
    auto sheet = OpenSheet();
    sheet->show();
    for (int i = 0; i < sheet->PageCount(); ++i) {
        sheet->SelectPage(i);
        ASSERT_NE(sheet->PageWindow(i), nullptr) << i;
        // The file name comes from the title. For example, index 6 "Web Interface" gives
        // "server_properties_6_web_interface.png".
        std::string name = sheet->PageTitle(i).toLower().replace(' ', '_').toStdString();
        KeepScreenshot(*sheet, "server_properties_" + std::to_string(i) + "_" + name + ".png");
    }
    EXPECT_EQ(presenter_.count(), 0u) << (presenter_.count() ? presenter_.last().text : "");
    EXPECT_FALSE(sheet->Control(platform::ID_APPLY_NOW)->isEnabled()) << "opening pages changes nothing";
}

TEST_F(ServerSheetTest, TheNetworkPageAnswersTheSheetsQuestions) {
    RemoteCertificateSubject subject;
    subject.commonName = "localhost";
    subject.validityDays = 30;
    model_->CreateSelfSignedCertificate(subject);
    model_->SetNetworkOptions(true, 8443, false, {}, false);
    // A certificate and secure networking on port 8443 are stored first. The sheet opens on
    // Authentication, so the network page has no window yet, and the sheet answers from the stored
    // settings.
    auto sheet = OpenSheet(CServerPropertySheet::kAuthenticationPage);
    EXPECT_EQ(sheet->CurrentIndex(), CServerPropertySheet::kAuthenticationPage);
    EXPECT_EQ(sheet->Tree()->currentItem()->text(0), "Authentication");
    EXPECT_EQ(sheet->PageWindow(CServerPropertySheet::kNetworkPage), nullptr);
    EXPECT_TRUE(sheet->IsSecureConnection());
    EXPECT_EQ(sheet->GetServerName(), model_->GetServerSettings().serverName);

    sheet->SelectPage(CServerPropertySheet::kNetworkPage);
    QWidget* network = sheet->PageWindow(CServerPropertySheet::kNetworkPage);
    // Once the network page exists, its unapplied controls decide the answers. Unchecking the box
    // makes the connection not secure, and the typed name is returned.
    network->findChild<QCheckBox*>(QString::number(CServerNetworkPage::kSecureBox))->setChecked(false);
    network->findChild<QLineEdit*>(QString::number(CServerNetworkPage::kNameEdit))->setText("typed");
    EXPECT_FALSE(sheet->IsSecureConnection());
    EXPECT_EQ(sheet->GetServerName(), "typed");
}

TEST_F(ServerSheetTest, OnlyRunningServicesAreRestartedThroughTheSheetsAction) {
    auto sheet = OpenSheet();
    // While the web server is stopped, the callback is never called.
    sheet->RestartWebServerIfRunning(nullptr);
    EXPECT_TRUE(restarts_.empty()) << "a stopped web server stays stopped";

    StartWebServer();
    // Only the running service, Http, reaches the callback. The owner passed on is the sheet
    // itself, even though nullptr was given.
    sheet->RestartServicesIfRunning(nullptr, {ServerService::Http, ServerService::Halyx});
    EXPECT_EQ(restarts_, (std::vector<std::vector<ServerService>>{{ServerService::Http}}));
    EXPECT_EQ(owners_, std::vector<QWidget*>{sheet.get()}) << "the restart window belongs to the sheet";
    // The test waits for the server to run again, because the next restart expects a running
    // service.
    ASSERT_TRUE(testing_support::WaitUntil([&] { return model_->IsServiceInState(ServerService::Http, kServiceRunning); },
                                           std::chrono::seconds(30)));

    // A restart that does not complete makes the sheet throw an Exception.
    restartCompletes_ = false;
    EXPECT_THROW(sheet->RestartWebServerIfRunning(nullptr), Exception);
}

TEST_F(ServerSheetTest, TheBackupPageAppliesThroughTheSheet) {
    auto sheet = OpenSheet(CServerPropertySheet::kBackupPage);
    auto* path = sheet->PageWindow(CServerPropertySheet::kBackupPage)
                     ->findChild<QLineEdit*>(QString::number(CServerBackupPage::kPathEdit));
    ASSERT_NE(path, nullptr);
    EXPECT_FALSE(sheet->Control(platform::ID_APPLY_NOW)->isEnabled());
    // Typing a path enables Apply. Clicking Apply stores the path and disables the button again.
    path->setText(QString::fromStdString(Folder("C:\\SheetBackups")));
    EXPECT_TRUE(sheet->Control(platform::ID_APPLY_NOW)->isEnabled());
    sheet->Control<QPushButton>(platform::ID_APPLY_NOW)->click();
    EXPECT_FALSE(sheet->Control(platform::ID_APPLY_NOW)->isEnabled());
    EXPECT_EQ(model_->GetServerSettings().defaultBackupDir.value_or(""), "C:\\SheetBackups");

    // A page that fails keeps the sheet open, and the modified pages after it unapplied.
    sheet->SelectPage(CServerPropertySheet::kWebInterfacePage);
    sheet->PageWindow(CServerPropertySheet::kWebInterfacePage)->findChild<QCheckBox*>()->click();
    sheet->SelectPage(CServerPropertySheet::kNetworkPage);
    sheet->PageWindow(CServerPropertySheet::kNetworkPage)
        ->findChild<QRadioButton*>(QString::number(CServerNetworkPage::kSelectedAddressesRadio))
        ->setChecked(true);
    presenter_.clear();
    ASSERT_TRUE(sheet->PressButton(platform::IDOK));
    EXPECT_EQ(sheet->result(), 0);
    EXPECT_EQ(presenter_.count(), 1u) << "the server refused the empty address list";
    EXPECT_EQ(Count("SetWebInterfaceOptions"), 0u);
    EXPECT_TRUE(sheet->Page(CServerPropertySheet::kWebInterfacePage).IsModified());
    EXPECT_TRUE(sheet->Control(platform::ID_APPLY_NOW)->isEnabled());
}

} // namespace
