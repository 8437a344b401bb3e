// Upgrade Repositories over the real provider: repositories in the newest format, one made in an
// older format with svnadmin, and a folder that is no repository.

#include "manager/repository/upgrade_repositories_dlg.h"
#include "tests/manager/accounts/accounts_fixture.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdlib>

namespace {

// One list row as the test compares it: the three column texts and whether column 0 is checked;
// the defaulted == lets whole vectors of rows be compared.
struct Row {
    std::string name, type, format;
    bool checked;
    bool operator==(const Row&) const = default;
};

// Lets gtest print rows as name|type|format|checked when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.name << "|" << row.type << "|" << row.format << "|" << row.checked;
}

class UpgradeRepositoriesTest : public accounts_test::AccountsTest {
protected:
    // A repository in the format of an older Subversion, beside the provider's own.
    void CreateOldFormatRepository(const std::string& name) {
        // svnadmin writes a repository in the format of an older Subversion; the path is
        // single-quoted for the shell, and the command must exit with status 0.
        const std::string command = "svnadmin create --compatible-version 1.8 '" +
                                    (provider_->Layout().repositories / name).string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    void CreateFolder(const std::string& name) {
        // A plain folder in the repositories directory, which the list shows but whose type and
        // format are unavailable.
        std::filesystem::create_directory(provider_->Layout().repositories / name);
    }

    static QTreeWidget* List(CUpgradeRepositoriesDlg& dialog) {
        return dialog.Control<QTreeWidget>(CUpgradeRepositoriesDlg::kRepositoryList);
    }
    // Reads the list top to bottom, with the check state taken from column 0.
    static std::vector<Row> Rows(CUpgradeRepositoriesDlg& dialog) {
        std::vector<Row> rows;
        QTreeWidget* list = List(dialog);
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            rows.push_back({item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString(),
                            item->checkState(0) == Qt::Checked});
        }
        return rows;
    }
    static void Check(CUpgradeRepositoriesDlg& dialog, int row, bool checked) {
        List(dialog)->topLevelItem(row)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
    static bool OkEnabled(CUpgradeRepositoriesDlg& dialog) {
        return dialog.Control<QPushButton>(platform::IDOK)->isEnabled();
    }
};

TEST_F(UpgradeRepositoriesTest, AnOlderFormatIsCheckedAndUpgradedAndTheCountIsShown) {
    model_->CreateRepository("repo10", false);
    CreateOldFormatRepository("repo2");
    CreateFolder("junk");
    const std::string latest = std::to_string(model_->GetLatestFormatNumber(kRepositoryTypeFsfs));
    // Makes sure repo2 is really behind the newest FSFS format, or the checks below would prove
    // nothing.
    ASSERT_NE(model_->GetRepository("repo2").formatNumber.value_or(0), model_->GetLatestFormatNumber(kRepositoryTypeFsfs));

    CUpgradeRepositoriesDlg dialog(*model_);
    dialog.PrepareModal();
    EXPECT_EQ(dialog.windowTitle(), "Upgrade Repositories");
    const std::string oldFormat = std::to_string(*model_->GetRepository("repo2").formatNumber);
    // Natural order puts repo2 before repo10; junk has no type and is left unchecked.
    EXPECT_EQ(Rows(dialog), (std::vector<Row>{{"junk", "unavailable", "unavailable", false},
                                               {"repo2", "FSFS", oldFormat, true},
                                               {"repo10", "FSFS", latest, false}}))
        << "names in natural order; only a known type behind the newest format is checked";
    EXPECT_EQ(List(dialog)->columnWidth(0), 270);
    EXPECT_TRUE(OkEnabled(dialog));
    KeepScreenshot(dialog, "upgrade_repositories_dlg.png");

    // OK upgrades the checked rows: one count message with the information icon, repo2 moved to
    // the newest format, and its row unchecked; the dialog then ends with IDOK.
    ASSERT_TRUE(dialog.PressButton(platform::IDOK));
    EXPECT_EQ(dialog.result(), platform::IDOK);
    EXPECT_EQ(Messages(), std::vector<std::string>{"1 repositories successfully upgraded."});
    EXPECT_EQ(presenter_.last().flags & platform::MB_ICONMASK, platform::MB_ICONINFORMATION);
    EXPECT_EQ(std::to_string(*model_->GetRepository("repo2").formatNumber), latest);
    EXPECT_FALSE(Rows(dialog)[1].checked);
}

TEST_F(UpgradeRepositoriesTest, NothingOutdatedDisablesOkAndAFailedUpgradeStopsTheWalk) {
    model_->CreateRepository("alpha", false);
    model_->CreateRepository("beta", false);
    CreateFolder("junk");
    CUpgradeRepositoriesDlg dialog(*model_);
    dialog.PrepareModal();
    // With every repository already current, nothing starts checked and OK stays disabled until a
    // row is checked by hand.
    EXPECT_TRUE(dialog.GetCheckedRepositories().empty());
    EXPECT_FALSE(OkEnabled(dialog));
    Check(dialog, 0, true);
    EXPECT_TRUE(OkEnabled(dialog)) << "checking a row by hand enables OK";
    Check(dialog, 0, false);
    EXPECT_FALSE(OkEnabled(dialog));

    // alpha, then the folder that is no repository (refused by the server), then beta.
    Check(dialog, 0, true);
    // Rows follow natural order, alpha (0), beta (1), junk (2), so all three are checked here.
    Check(dialog, 2, true);
    Check(dialog, 1, true);
    ASSERT_TRUE(dialog.PressButton(platform::IDOK));
    // A result of 0 means the dialog was not ended by the failed walk.
    EXPECT_EQ(dialog.result(), 0) << "the dialog stays open";
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("junk"), std::string::npos) << Messages()[0];
    EXPECT_EQ(dialog.GetCheckedRepositories(), (std::vector<std::string>{"junk"}))
        << "rows done are unchecked; the failed one and those after it stay checked";

    // Unchecking the last checked row disables OK again.
    Check(dialog, 2, false);
    EXPECT_FALSE(OkEnabled(dialog));
    EXPECT_EQ(Messages().size(), 1u) << "a walk that upgraded nothing shows no count";
}

TEST_F(UpgradeRepositoriesTest, AFailureToListEndsTheDialogWithCancel) {
    // Points the model at a server name that cannot be reached; deferred connecting means the
    // failure only shows up when the dialog lists repositories.
    model_->Connect("no such server!", /*deferred=*/true);
    CUpgradeRepositoriesDlg dialog(*model_);
    dialog.PrepareModal();
    // Events are processed so any posted reaction to the listing failure runs before the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_EQ(dialog.result(), platform::IDCANCEL);
}

} // namespace
