// The account and computer pickers. The account pickers search the managed server: here a
// provider behind the stand-in for ssh with a name service of its own (5,000 users), so that
// nothing can come from the computer the test runs on.

#include "manager/accounts/account_pickers.h"
#include "manager/accounts/computer_pickers.h"
#include "manager/accounts/ssh_config_hosts.h"
#include "manager/client/user_settings.h"
#include "manager/resources/resources.h"
#include "platform/accounts/accounts.h"
#include "platform/ui/modal_runner.h"
#include "platform/wmi/locator.h"
#include "provider/core/provider.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"
#include "tests/support/wrapped_name_service.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <list>
#include <optional>

namespace {

namespace fs = std::filesystem;

using testing_support::ScopedEnv;

// Saves a grab of the window under ARTIFACTS_DIR for a person to look at; a failed save fails the
// test but lets it go on. The window is visible only for the grab, and a few rounds of event
// processing let pending show, layout and paint events run first.
void KeepScreenshot(QWidget& window, const std::string& file) {
    window.show();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    fs::create_directories(ARTIFACTS_DIR);
    EXPECT_TRUE(window.grab().save(QString::fromStdString((fs::path(ARTIFACTS_DIR) / file).string())));
    window.hide();
}

// First-column text of each top-level row in display order.
std::vector<std::string> Rows(const QTreeWidget* list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) rows.push_back(list->topLevelItem(i)->text(0).toStdString());
    return rows;
}

class AccountPickers : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the name service wrapper the searches cannot run: a CI run (CI set) fails on it,
        // a local run skips.
        if (const std::string missing = testing_support::NssWrapperMissing(); !missing.empty()) {
            if (std::getenv("CI")) FAIL() << missing;
            GTEST_SKIP() << missing;
        }
        manager_resources::EnsureStringsRegistered();
        // TearDown unregisters presenter_ because it is destroyed with the fixture.
        platform::SetPresenter(&presenter_);
        const fs::path ssh = testing_support::WriteWrappedNameService(temp_.path(), 5000);
        {
            // The Provider lives only inside this block, on the root that TESSARO_ROOT names
            // below, and is gone before the model connects.
            provider::ProviderOptions options;
            options.root = temp_.path() / "root";
            provider::Provider installer(options);
        }
        // std::list keeps each ScopedEnv at a fixed address as more are added.
        env_.emplace_back("TESSARO_SSH", ssh.string());
        env_.emplace_back("TESSARO_PROVIDER", TESSARO_PROVIDER_BINARY);
        env_.emplace_back("TESSARO_ROOT", (temp_.path() / "root").string());
        platform::wmi::SetLocator(nullptr);
        model_.Connect("server", false);
    }
    void TearDown() override { platform::SetPresenter(nullptr); }

    // Destroyed in reverse order: model_ first, then presenter_, the environment entries, and last
    // the temporary root.
    testing_support::TempRoot temp_;
    std::list<ScopedEnv> env_;
    platform::RecordingPresenter presenter_;
    CModel model_;
};

TEST_F(AccountPickers, FindTheServersAccountsByPrefixAndReturnTheirIdentifiers) {
    CUserGroupPickerDlg picker(model_, true);
    picker.PrepareModal();
    auto* list = picker.Control<QTreeWidget>(CObjectPickerDlg::kResultList);
    auto* status = picker.Control<QLabel>(CObjectPickerDlg::kStatusText);
    // With 5,000 accounts, 500 rows and 'More than 500' show that the first search stops at a
    // limit and says so; OK is off while nothing is selected.
    EXPECT_EQ(list->topLevelItemCount(), 500) << "the first search shows as many as it may";
    EXPECT_NE(status->text().indexOf("More than 500"), -1) << status->text().toStdString();
    EXPECT_FALSE(picker.Control<QPushButton>(platform::IDOK)->isEnabled());

    // Spaces and a capital letter still find the lower-case account: the prefix is trimmed and
    // matched without regard to case.
    picker.Control<QLineEdit>(CObjectPickerDlg::kPrefixEdit)->setText(" Member4999 ");
    ASSERT_TRUE(picker.PressButton(CObjectPickerDlg::kFindNow));
    EXPECT_EQ(Rows(list), std::vector<std::string>{"member4999"});
    EXPECT_EQ(status->text(), "1 found.");

    picker.Control<QLineEdit>(CObjectPickerDlg::kPrefixEdit)->setText("d");
    // Only groups starting with 'd' remain; each row names the local computer in its second
    // column.
    picker.Control<QCheckBox>(CObjectPickerDlg::kKindBoxFirst)->setChecked(false);  // no users
    ASSERT_TRUE(picker.PressButton(CObjectPickerDlg::kFindNow));
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"devops", "devs"}));
    EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), platform::LocalComputerName());

    list->topLevelItem(0)->setSelected(true);
    list->topLevelItem(1)->setSelected(true);
    // Presses OK in the next modal run instead of a user; it must exist before Show starts that
    // run.
    platform::ModalInterceptor modal;
    modal.ThenPress(platform::IDOK);
    ASSERT_TRUE(picker.Show(nullptr));
    // One identifier per selected row, in list order, and no message shown.
    EXPECT_EQ(picker.GetSids(), (std::vector<std::string>{"S-1-22-2-30002", "S-1-22-2-30001"}));
    EXPECT_EQ(presenter_.count(), 0u);
    KeepScreenshot(picker, "account-picker.png");
}

TEST_F(AccountPickers, CancellingChoosesNothing) {
    CWindowsGroupMemberPickerDlg picker(model_, false);
    platform::ModalInterceptor modal;
    // First run: select row 0, press OK and return the dialog's result, or 0 if the press did not
    // go through. Second run: cancel.
    modal.Then([](QWidget& window) {
             auto& dialog = static_cast<CObjectPickerDlg&>(window);
             dialog.Control<QTreeWidget>(CObjectPickerDlg::kResultList)->topLevelItem(0)->setSelected(true);
             return dialog.PressButton(platform::IDOK) ? dialog.result() : 0;
         })
        .ThenAnswer(platform::IDCANCEL);
    ASSERT_TRUE(picker.Show(nullptr));
    EXPECT_EQ(picker.GetSids().size(), 1u);
    EXPECT_FALSE(picker.Show(nullptr));
    EXPECT_TRUE(picker.GetSids().empty()) << "a cancelled run chooses nothing";
}

TEST(SshConfigHosts, HostsWithTheirHostNamesAndNoPatterns) {
    // Each alias on a Host line takes that block's HostName; wildcard and negated patterns are
    // dropped, 'Host=plain' parses with none, the HostName under Match goes to no host, keywords
    // match in any case, quotes are removed and the repeated 'build' is listed once.
    const std::vector<SshConfigHost> hosts = ParseSshConfigHosts(
        "# servers\n"
        "Host build build2 *.internal !evil\n"
        "  HostName build.example.org\n"
        "  User admin\n"
        "Host=plain\n"
        "Match host build\n"
        "  HostName ignored.example.org\n"
        "host \"quoted\" build  # seen before\n"
        "  hostname=quoted.example.org\n");
    EXPECT_EQ(hosts, (std::vector<SshConfigHost>{{"build", "build.example.org"},
                                                 {"build2", "build.example.org"},
                                                 {"plain", ""},
                                                 {"quoted", "quoted.example.org"}}));
    EXPECT_TRUE(ParseSshConfigHosts("").empty());
}

TEST(ComputerPickers, OfferRecentServersThenConfiguredHosts) {
    manager_resources::EnsureStringsRegistered();
    testing_support::TempRoot temp;
    // HOME points at the temporary root, so the hosts come from the .ssh/config written there.
    ScopedEnv home("HOME", temp.path().string());
    temp.write(".ssh/config", "Host alpha\n  HostName alpha.example.org\nHost beta\n");
    // Expected order: recent servers newest first (alpha's later time puts it ahead of gamma),
    // then configured hosts not yet listed; a host with no HostName has its own name as value.
    RecordRecentServer("gamma", FILETIME{1});
    RecordRecentServer("alpha", FILETIME{2});

    std::vector<std::string> names;
    for (const PickedObject& computer : KnownComputers()) names.push_back(computer.name + "=" + computer.value);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha=alpha.example.org", "gamma=gamma", "beta=beta"}));

    CWindowsComputerPickerDlg hostPicker;
    platform::ModalInterceptor modal;
    auto choose = [](int row) {
        return [row](QWidget& window) {
            auto& dialog = static_cast<CObjectPickerDlg&>(window);
            dialog.Control<QTreeWidget>(CObjectPickerDlg::kResultList)->topLevelItem(row)->setSelected(true);
            return dialog.PressButton(platform::IDOK) ? dialog.result() : 0;
        };
    };
    // One handler per modal run, in order: host picker row 0 (alpha), name picker row 2 (beta),
    // then a cancelled second host-picker run.
    modal.Then(choose(0)).Then(choose(2)).ThenAnswer(platform::IDCANCEL);
    std::string host;
    ASSERT_TRUE(hostPicker.Show(nullptr));
    EXPECT_TRUE(hostPicker.GetHostName(host));
    EXPECT_EQ(host, "alpha.example.org");
    CComputerPickerDlg namePicker;
    ASSERT_TRUE(namePicker.Show(nullptr));
    EXPECT_EQ(namePicker.GetNames(), std::vector<std::string>{"beta"});
    EXPECT_FALSE(hostPicker.Show(nullptr));
    EXPECT_FALSE(hostPicker.GetHostName(host));
    KeepScreenshot(namePicker, "computer-picker.png");
}

} // namespace
