// "Select Computer" over the real provider in this process: the enabling rule, the recent
// servers, connecting, and a refused connection that keeps the dialog open.

#include "manager/accounts/select_computer_dlg.h"
#include "manager/client/user_settings.h"
#include "tests/manager/accounts/accounts_fixture.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

namespace {

class SelectComputerTest : public accounts_test::AccountsTest {
protected:
    static bool OkEnabled(CSelectComputerDlg& dialog) { return dialog.Control<QPushButton>(platform::IDOK)->isEnabled(); }
    static QComboBox* Combo(CSelectComputerDlg& dialog) {
        return dialog.Control<QComboBox>(CSelectComputerDlg::kComputerCombo);
    }
};

TEST_F(SelectComputerTest, OkNeedsANameOrTheLocalComputer) {
    CSelectComputerDlg dialog(*model_);
    dialog.PrepareModal();
    EXPECT_TRUE(dialog.Control<QRadioButton>(CSelectComputerDlg::kAnotherRadio)->isChecked());
    EXPECT_EQ(Combo(dialog)->count(), 0) << "no server was managed yet";
    EXPECT_FALSE(OkEnabled(dialog));
    Combo(dialog)->setEditText("   ");
    EXPECT_FALSE(OkEnabled(dialog)) << "blanks are no name";
    Combo(dialog)->setEditText(" build ");
    EXPECT_TRUE(OkEnabled(dialog));
    EXPECT_EQ(dialog.ChosenName(), "build");

    dialog.Control<QRadioButton>(CSelectComputerDlg::kLocalRadio)->setChecked(true);
    EXPECT_TRUE(OkEnabled(dialog));
    EXPECT_FALSE(Combo(dialog)->isEnabled());
    EXPECT_FALSE(dialog.Control(CSelectComputerDlg::kBrowseButton)->isEnabled());
    EXPECT_EQ(dialog.ChosenName(), "");
    ASSERT_TRUE(dialog.PressButton(platform::IDOK));
    EXPECT_EQ(dialog.result(), platform::IDOK);
    EXPECT_EQ(presenter_.count(), 0u);
    EXPECT_EQ(model_->GetServerName(), "");
    EXPECT_EQ(dialog.Control(CSelectComputerDlg::kCredentialsLink)->isVisibleTo(&dialog),
              !CSelectComputerDlg::KeyManagerProgram().empty());
}

TEST_F(SelectComputerTest, RecentServersComeNewestFirstAndARefusalKeepsTheDialogOpen) {
    RecordRecentServer("older", FILETIME{1});
    RecordRecentServer("newer", FILETIME{2});
    // The provider refuses a user who is no administrator of it.
    provider::InProcessLocator stranger(*provider_, 4242);
    platform::wmi::SetLocator(&stranger);
    CSelectComputerDlg dialog(*model_);
    dialog.PrepareModal();
    ASSERT_EQ(Combo(dialog)->count(), 2);
    EXPECT_EQ(Combo(dialog)->itemText(0), "newer");
    EXPECT_EQ(dialog.ChosenName(), "newer");
    Combo(dialog)->setEditText("farm");
    dialog.setResult(0);
    ASSERT_TRUE(dialog.PressButton(platform::IDOK));
    EXPECT_EQ(dialog.result(), 0) << "the dialog stays open";
    ASSERT_EQ(presenter_.count(), 1u);
    EXPECT_EQ(presenter_.last().kind, platform::RecordingPresenter::Entry::Kind::TaskDialog);
    EXPECT_NE(presenter_.last().taskDialog.content.find("Please check the credentials and server security settings."),
              std::string::npos)
        << presenter_.last().taskDialog.content;
    EXPECT_EQ(Combo(dialog)->currentText(), "farm");
    EXPECT_EQ(model_->GetServerName(), "") << "the model keeps its server";
    platform::wmi::SetLocator(locator_.get());
    KeepScreenshot(dialog, "select-computer-dialog.png");
}

} // namespace
