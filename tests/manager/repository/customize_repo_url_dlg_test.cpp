// Customize Repositories URL: how the current prefix is shown and what OK makes of the choice.

#include "manager/repository/customize_repo_url_dlg.h"
#include "tests/manager/accounts/accounts_fixture.h"

#include <QLineEdit>
#include <QRadioButton>

namespace {

using Dlg = CCustomizeRepoURLDlg;

// The dialog needs no server; the fixture gives the recording presenter and the screenshots.
class CustomizeRepoUrlTest : public accounts_test::AccountsTest {
protected:
    // Both helpers fetch a dialog control by its id and cast it to the widget the test drives;
    // every call here comes after PrepareModal.
    static QLineEdit* Edit(Dlg& dialog) { return dialog.Control<QLineEdit>(Dlg::kCustomEdit); }
    static QRadioButton* Radio(Dlg& dialog, int id) { return dialog.Control<QRadioButton>(id); }
};

// Four prefixes, each traced to a checked radio and an edit text: the empty prefix and "/svn" both
// leave "repos" in the edit, while "/svn2" is not taken as the default even though it begins with
// "/svn", so it checks the custom radio and shows "svn2" with the leading slash dropped.
TEST_F(CustomizeRepoUrlTest, TheCurrentPrefixChoosesTheRadioAndTheName) {
    const struct {
        const char* prefix;
        int radio;
        const char* name;
    } cases[] = {
        {"", Dlg::kEmptyRadio, "repos"},
        {"/svn", Dlg::kDefaultRadio, "repos"},
        {"/code", Dlg::kCustomRadio, "code"},
        {"/svn2", Dlg::kCustomRadio, "svn2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        // A fresh dialog per case, so no radio or edit state carries from one prefix to the next.
        Dlg dialog;
        dialog.SetPrefix(c.prefix);
        dialog.PrepareModal();
        EXPECT_TRUE(Radio(dialog, c.radio)->isChecked());
        EXPECT_EQ(Edit(dialog)->text().toStdString(), c.name);
        // The edit is enabled exactly when the custom radio is the one checked.
        EXPECT_EQ(Edit(dialog)->isEnabled(), c.radio == Dlg::kCustomRadio);
    }

    // This dialog gets no SetPrefix call; it only shows that clicking the radios enables and
    // disables the edit at once.
    Dlg dialog;
    dialog.PrepareModal();
    Radio(dialog, Dlg::kCustomRadio)->click();
    EXPECT_TRUE(Edit(dialog)->isEnabled()) << "the edit follows the radio buttons";
    Radio(dialog, Dlg::kDefaultRadio)->click();
    EXPECT_FALSE(Edit(dialog)->isEnabled());
}

// Traces: the empty and default radios ignore the typed name; a custom name gains a leading slash;
// an empty custom name gives the empty prefix rather than a refusal; a dot, a slash, a leading
// blank or bytes outside ASCII each bring the refusal.
TEST_F(CustomizeRepoUrlTest, OkGivesThePrefixOrRefusesTheName) {
    const struct {
        int radio;
        const char* name;
        const char* prefix;  // null: refused
    } cases[] = {
        {Dlg::kEmptyRadio, "ignored", ""},
        {Dlg::kDefaultRadio, "ignored", "/svn"},
        {Dlg::kCustomRadio, "my-Repos_2", "/my-Repos_2"},
        {Dlg::kCustomRadio, "", ""},
        {Dlg::kCustomRadio, "a.b", nullptr},
        {Dlg::kCustomRadio, "a/b", nullptr},
        {Dlg::kCustomRadio, " code", nullptr},
        {Dlg::kCustomRadio, "r\xc3\xa9pos", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // Cleared per case, so the message count checks only this case.
        presenter_.clear();
        Dlg dialog;
        // A known starting prefix, so a refused OK can be seen to leave it as it was.
        dialog.SetPrefix("/before");
        dialog.PrepareModal();
        Radio(dialog, c.radio)->click();
        // The text is set after the click, so for the empty and default radios it goes into a
        // disabled edit, which still takes the text.
        Edit(dialog)->setText(QString::fromUtf8(c.name));
        ASSERT_TRUE(dialog.PressButton(platform::IDOK));
        if (c.prefix) {
            EXPECT_EQ(dialog.result(), platform::IDOK);
            EXPECT_EQ(dialog.GetPrefix(), c.prefix);
            EXPECT_EQ(presenter_.count(), 0u);
        } else {
            // A result of 0 means the dialog was never closed.
            EXPECT_EQ(dialog.result(), 0) << "the dialog stays open";
            EXPECT_EQ(dialog.GetPrefix(), "/before");
            ASSERT_EQ(presenter_.count(), 1u);
            EXPECT_EQ(presenter_.last().text, "Invalid repository URL prefix. The URL prefix may contain only alpha, "
                                              "numeric, dash and underscore characters.");
            EXPECT_EQ(Edit(dialog)->text().toStdString(), c.name) << "what was typed stays";
        }
    }
}

TEST_F(CustomizeRepoUrlTest, CancelKeepsThePrefix) {
    Dlg dialog;
    dialog.SetPrefix("/code");
    dialog.PrepareModal();
    // The screenshot is taken before the radio change, so it shows the custom state that "/code"
    // chose.
    KeepScreenshot(dialog, "customize_repo_url_dlg.png");
    Radio(dialog, Dlg::kDefaultRadio)->click();
    ASSERT_TRUE(dialog.PressButton(platform::IDCANCEL));
    EXPECT_EQ(dialog.result(), platform::IDCANCEL);
    EXPECT_EQ(dialog.GetPrefix(), "/code");
}

} // namespace
