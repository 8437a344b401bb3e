// The "Security" and "Performance" pages of the server's properties over the real provider.

#include "manager/client/error_presentation.h"
#include "manager/repository/server_account_list_dlg.h"
#include "manager/server/server_performance_page.h"
#include "manager/server/server_security_page.h"
#include "platform/accounts/sid.h"
#include "platform/base/string_table.h"
#include "tests/manager/server/server_pages_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <limits>
#include <unistd.h>

using namespace server_pages_test;

namespace {

using Security = CServerSecurityPage;
using Performance = CServerPerformancePage;
using AccountListDlg = CServerAccountListDlg;

// In a supervisors or admins dialog: removes the first row and presses OK.
platform::ModalHandler RemoveFirstRowAndConfirm() {
    // The page opens the account list dialog modally and calls this handler inside it. Clearing
    // the selection first makes sure only row 0 is removed. The handler returns the dialog's
    // result, so the page sees an accepted edit.
    return [](QWidget& window) {
        auto& dialog = dynamic_cast<AccountListDlg&>(window);
        auto* list = dialog.Control<QTreeWidget>(AccountListDlg::kAccountList);
        list->clearSelection();
        list->topLevelItem(0)->setSelected(true);
        dialog.PressButton(AccountListDlg::kRemoveButton);
        dialog.PressButton(platform::IDOK);
        return dialog.result();
    };
}

// The page object is built with the fixture, but its window exists only after Open, so every test
// opens the page before it presses a button or reads a control.
class SecurityPageTest : public ServerPagesTest {
protected:
    void Press(int id) { page_.Control<QPushButton>(id)->click(); }

    // me_ is the account string of the user running the tests, so the lists hold a real account.
    // everyone_ is a second, fixed account string that differs from it.
    const std::string me_ = platform::SidForUser(getuid()).ToString();
    const std::string everyone_ = "S-1-1-0";
    Security page_{*model_, sheet_};
};

TEST_F(SecurityPageTest, ChangingOnlyTheAdminsWritesOnlyTheAdminsAndRestartsNothing) {
    model_->SetRepositorySupervisors({everyone_});
    model_->SetServerAdmins({everyone_, me_});
    // These counts are taken after the setup calls, so they serve as baselines and the later
    // checks see only what Apply sends.
    const std::size_t adminsSent = Count("SetServerAdmins");
    const std::size_t supervisorsSent = Count("SetRepositorySupervisors");
    Open(page_);
    EXPECT_TRUE(page_.Control(Security::kFirewallLink)->isVisibleTo(page_.Window())) << "this computer";
    // Opening the page reads neither list. A list is fetched only when its edit dialog first needs
    // it.
    EXPECT_EQ(Count("GetServerAdmins"), 0u) << "the lists are read on first use";
    Picture("server_security_page.png");

    // The handler is queued before the press because the dialog runs modally inside the press.
    // Removing row 0 from {everyone_, me_} leaves {me_}.
    modal_.Then(RemoveFirstRowAndConfirm());
    Press(Security::kEditAdminsButton);
    EXPECT_EQ(modal_.seen(), std::vector<std::string>{"Edit Tessaro Server Admins"});
    EXPECT_TRUE(page_.IsModified());
    // Until Apply, the edit lives only in the page, so the server still returns both accounts.
    EXPECT_EQ(model_->GetServerAdmins(), (std::vector<std::string>{everyone_, me_})) << "nothing sent before Apply";

    // Apply returns 0 on success. Only the changed list is written, with one SetServerAdmins call,
    // and no service restart is requested.
    EXPECT_EQ(page_.Apply(), 0);
    EXPECT_EQ(Count("SetServerAdmins"), adminsSent + 1);
    EXPECT_EQ(Count("SetRepositorySupervisors"), supervisorsSent);
    EXPECT_EQ(model_->GetServerAdmins(), std::vector<std::string>{me_});
    EXPECT_EQ(model_->GetRepositorySupervisors(), std::vector<std::string>{everyone_});
    EXPECT_TRUE(sheet_.restarts.empty());
    EXPECT_FALSE(page_.IsModified());
    // A second Apply with nothing modified must send no further SetServerAdmins.
    EXPECT_EQ(page_.Apply(), 0);
    EXPECT_EQ(Count("SetServerAdmins"), adminsSent + 1) << "an applied list is not sent again";
}

TEST_F(SecurityPageTest, EachListIsReadOnceAndCancelChangesNothing) {
    model_->SetRepositorySupervisors({everyone_, me_});
    Open(page_);
    // The first opening is answered with Cancel, so the page stays unmodified even though the list
    // was read.
    modal_.ThenPress(platform::IDCANCEL);
    Press(Security::kEditSupervisorsButton);
    EXPECT_FALSE(page_.IsModified());
    // The second opening removes row 0 of {everyone_, me_}. The page now holds {me_} and is
    // modified.
    modal_.Then(RemoveFirstRowAndConfirm());
    Press(Security::kEditSupervisorsButton);
    EXPECT_TRUE(page_.IsModified());
    // The third opening shows the page's edited copy, not the server's list.
    std::vector<std::string> shown;
    modal_.Then([&shown](QWidget& window) {
        auto& dialog = dynamic_cast<AccountListDlg&>(window);
        auto* list = dialog.Control<QTreeWidget>(AccountListDlg::kAccountList);
        for (int row = 0; row < list->topLevelItemCount(); ++row) shown.push_back(list->topLevelItem(row)->text(0).toStdString());
        dialog.PressButton(platform::IDCANCEL);
        return dialog.result();
    });
    Press(Security::kEditSupervisorsButton);
    // One row means the dialog was filled from the page's edited copy, not from the server's two
    // accounts.
    EXPECT_EQ(shown.size(), 1u);
    // There were three openings but only one GetRepositorySupervisors call, so the list is read
    // once and then reused.
    EXPECT_EQ(Count("GetRepositorySupervisors"), 1u);

    EXPECT_EQ(page_.Apply(), 0);
    EXPECT_EQ(model_->GetRepositorySupervisors(), std::vector<std::string>{me_});
    EXPECT_EQ(Count("SetServerAdmins"), 0u);
    // Every dialog that opened had a queued handler.
    EXPECT_EQ(modal_.unexpected(), 0u);
}

TEST_F(SecurityPageTest, ARemoteServerHasNoFirewallLink) {
    // The connection is switched to a host name. The firewall link that the local case shows must
    // then be hidden. The enabled window and the empty presenter confirm that the settings loaded
    // without an error.
    model_->Connect("svn-host.example.org", true);
    Open(page_);
    ASSERT_TRUE(page_.Window()->isEnabled()) << "the settings were read";
    EXPECT_TRUE(presenter_.entries().empty());
    EXPECT_FALSE(page_.Control(Security::kFirewallLink)->isVisibleTo(page_.Window()));
}

class PerformancePageTest : public ServerPagesTest {
protected:
    QLineEdit* CacheSize() const { return page_.Control<QLineEdit>(Performance::kCacheEdit); }
    QCheckBox* Compression() const { return page_.Control<QCheckBox>(Performance::kCompressionBox); }
    bool Shown(int id) const { return page_.Control(id)->isVisibleTo(page_.Window()); }
    // Type clears the presenter after setting the text, so Messages() afterwards holds only what
    // Apply showed.
    void Type(const QString& text) {
        CacheSize()->setText(text);
        presenter_.clear();
    }

    Performance page_{*model_, sheet_};
};

TEST(PerformanceCacheSize, ReadsTheLeadingDigits) {
    const struct {
        const char* text;
        std::uint32_t value;
    } cases[] = {
        {"64", 64}, {"016", 16}, {"", 0}, {"MB", 0}, {"32MB", 32}, {"4294967295", 4294967295u},
        {"99999999999", std::numeric_limits<std::uint32_t>::max()},
    };
    // ParseCacheSize reads only the leading digits. "016" gives 16, and "" and "MB" give 0. "32MB"
    // gives 32, and "4294967295" is read exactly. "99999999999" clamps to the uint32 maximum
    // instead of wrapping.
    for (const auto& c : cases) EXPECT_EQ(Performance::ParseCacheSize(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST_F(PerformancePageTest, RefusesACacheBelowSixteenMegabytesAndAppliesSixteen) {
    Open(page_);
    EXPECT_FALSE(Shown(Performance::kStatusLine));
    EXPECT_TRUE(Shown(Performance::kCacheEdit));
    EXPECT_TRUE(Shown(Performance::kCompressionBox));
    const RemoteServerSettings stored = model_->GetServerSettings();
    EXPECT_EQ(CacheSize()->text().toUInt(), stored.sharedObjectCacheSize);
    EXPECT_EQ(Compression()->isChecked(), stored.useHttpCompression);
    EXPECT_FALSE(page_.IsModified());
    Picture("server_performance_page.png");

    // The edit refuses non-digit input, so inserting "x" leaves no x in the text.
    CacheSize()->insert(QStringLiteral("x"));
    EXPECT_FALSE(CacheSize()->text().contains('x')) << "digits only";
    // "15" and the empty text (read as 0) are both refused by the page itself. Each refusal shows
    // one error-icon message and keeps the page modified. Neither reaches the server, so
    // SetPerformanceOptions is never called.
    for (const QString& refused : {QStringLiteral("15"), QStringLiteral("")}) {
        Type(refused);
        EXPECT_EQ(page_.Apply(), CTreePropertyPage::kApplyFailed) << refused.toStdString();
        EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(209)});
        EXPECT_EQ(presenter_.last().flags & platform::MB_ICONERROR, platform::MB_ICONERROR);
        EXPECT_TRUE(page_.IsModified());
    }
    EXPECT_EQ(Count("SetPerformanceOptions"), 0u);

    // 16 is accepted. Applying it stores the value and asks the sheet for exactly one restart.
    Type(QStringLiteral("16"));
    EXPECT_EQ(page_.Apply(), 0);
    EXPECT_EQ(model_->GetServerSettings().sharedObjectCacheSize, 16u);
    EXPECT_EQ(sheet_.restarts.size(), 1u);
    EXPECT_FALSE(page_.IsModified());
}

TEST_F(PerformancePageTest, ASizeTheServerRefusesIsShownAndKeepsThePageModified) {
    Open(page_);
    // 70000 passes the page's own check and reaches the server, which refuses it. The single
    // message names 65536, the page stays modified, and no restart is asked for.
    Type(QStringLiteral("70000"));
    EXPECT_EQ(page_.Apply(), CTreePropertyPage::kApplyFailed);
    ASSERT_EQ(presenter_.count(), 1u);
    EXPECT_NE(presenter_.last().text.find("65536"), std::string::npos) << presenter_.last().text;
    EXPECT_TRUE(page_.IsModified());
    EXPECT_TRUE(sheet_.restarts.empty());
}

TEST_F(PerformancePageTest, CacheAndCompressionReachTheRunningWebServer) {
    StartWebServer();
    // The test starts from 16 MB with compression on, then types 64 and clicks the box to turn
    // compression off.
    model_->SetPerformanceOptions(16, true);
    Open(page_);
    Type(QStringLiteral("64"));
    Compression()->click();
    EXPECT_EQ(page_.Apply(), 0);
    // Because the web server is running, the sheet restarts it once.
    EXPECT_EQ(sheet_.webServerRestarts, 1);
    const RemoteServerSettings stored = model_->GetServerSettings();
    EXPECT_EQ(stored.sharedObjectCacheSize, 64u);
    EXPECT_FALSE(stored.useHttpCompression);
    const std::string config = HttpdConfig();
    // The generated configuration holds the cache as 65536, which is 64 × 1024. The DEFLATE filter
    // is gone, and svn ls through the restarted server still lists the repository's top folders.
    EXPECT_NE(config.find("SVNInMemoryCacheSize 65536\n"), std::string::npos) << config;
    EXPECT_EQ(config.find("SetOutputFilter DEFLATE"), std::string::npos) << config;
    EXPECT_EQ(SvnLs(), "branches/\ntags/\ntrunk/\n");
}

TEST_F(PerformancePageTest, AServerWithoutCompressionSettingKeepsTheBoxChecked) {
    // After reconnecting with this version string, the server's settings carry no compression
    // field. The box shows checked, and a click is refused with an error message and undone,
    // leaving the page unmodified.
    ReconnectAs("3.6.0.0");
    Performance page(*model_, sheet_);
    Open(page);
    ASSERT_TRUE(page.Control<QCheckBox>(Performance::kCompressionBox)->isChecked());
    page.Control<QCheckBox>(Performance::kCompressionBox)->click();
    EXPECT_EQ(Messages(), std::vector<std::string>{platform::LoadString(224)});
    EXPECT_EQ(presenter_.last().flags & platform::MB_ICONERROR, platform::MB_ICONERROR);
    EXPECT_TRUE(page.Control<QCheckBox>(Performance::kCompressionBox)->isChecked());
    EXPECT_FALSE(page.IsModified());

    page.Control<QLineEdit>(Performance::kCacheEdit)->setText(QStringLiteral("32"));
    EXPECT_EQ(page.Apply(), 0);
    // Applying a cache change sends performance options whose UseHTTPCompression is left null.
    EXPECT_TRUE(LastIn("SetPerformanceOptions")->IsNull("UseHTTPCompression")) << "such servers are not asked";
}

TEST_F(PerformancePageTest, AServerWithoutPerformanceSettingsShowsOnlyTheWarning) {
    // With this version string the server has no performance settings at all. Only the status line
    // shows, and Apply succeeds without sending anything.
    ReconnectAs("3.5.0.0");
    Performance page(*model_, sheet_);
    Open(page);
    EXPECT_TRUE(page.Control(Performance::kStatusLine)->isVisibleTo(page.Window()));
    for (int id : {Performance::kCacheText, Performance::kCacheLabel, Performance::kCacheEdit,
                   Performance::kCompressionBox, Performance::kCompressionNote}) {
        EXPECT_FALSE(page.Control(id)->isVisibleTo(page.Window())) << id;
    }
    EXPECT_EQ(page.Control<QLabel>(Performance::kStatusLine)->text().toStdString(), FormatStringTableText(126, {}));
    Picture("server_performance_page_not_supported.png");
    EXPECT_EQ(page.Apply(), 0);
    EXPECT_EQ(Count("SetPerformanceOptions"), 0u);
}

} // namespace
