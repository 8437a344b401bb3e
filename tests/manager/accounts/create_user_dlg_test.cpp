// Create New User and Set Password over the real provider: the checks in their order, what is
// sent, and what stays when something is refused.

#include "manager/accounts/create_user_dlg.h"
#include "manager/accounts/new_user_hook.h"
#include "manager/accounts/set_password_dlg.h"
#include "tests/manager/accounts/accounts_fixture.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

// The console's own name-rule refusal. Tests compare it verbatim with what the presenter recorded.
constexpr const char* kBadUserName =
    "Invalid user name. User name may contain only alpha, numeric, dash, underscore or dot characters.";
// The double space after "confirmed." is part of the expected text; changing it breaks the exact
// comparisons.
constexpr const char* kNotConfirmed = "The password was not correctly confirmed.  Please ensure that the password "
                                      "and confirmation match exactly.";

class UserDialogsTest : public accounts_test::AccountsTest {
protected:
    /// Types into the edits of `dialog` and presses OK; the dialog's result (0 while it stays open).
    static int Submit(platform::Dialog& dialog, const std::vector<std::pair<int, std::string>>& typed) {
        // The controls are looked up only after PrepareModal, so this call must come first.
        dialog.PrepareModal();
        for (const auto& [id, text] : typed) dialog.Control<QLineEdit>(id)->setText(QString::fromStdString(text));
        // Clearing the result makes a dialog that stays open report 0. Without it, a dialog reused
        // after an earlier successful submit would still report IDOK.
        dialog.setResult(0);
        dialog.PressButton(platform::IDOK);
        return dialog.result();
    }

    // Fills the name, password and confirmation edits in that order, then submits. Returns IDOK
    // when the user was created and 0 when the dialog stayed open.
    int CreateUser(CCreateUserDlg& dialog, const std::string& name, const std::string& password,
                   const std::string& confirmation) {
        return Submit(dialog, {{CCreateUserDlg::kNameEdit, name},
                               {CCreateUserDlg::kPasswordEdit, password},
                               {CCreateUserDlg::kConfirmEdit, confirmation}});
    }
};

TEST_F(UserDialogsTest, NamesAreTrimmedAndCheckedBeforeTheConfirmation) {
    // The console checks only the name rule and the confirmation; what it lets through is the
    // server's to accept or refuse (this server refuses "." and empty passwords).
    enum class Outcome { Created, RefusedHere, RefusedByServer };
    struct Case {
        const char* typed;
        const char* password;
        const char* confirmation;
        Outcome outcome;
        const char* text; ///< the user created, or the message of a refusal here
    };
    // The "bad name" case has mismatched passwords but expects the name message, which shows the
    // name is checked before the confirmation. The tab and spaces around "alice" are trimmed
    // before the user is created.
    const Case cases[] = {
        {"  alice\t ", "Secret#1", "Secret#1", Outcome::Created, "alice"},
        {"a.b-c_D9", "x", "x", Outcome::Created, "a.b-c_D9"},
        {"-", "x", "x", Outcome::Created, "-"},
        {".", "x", "x", Outcome::RefusedByServer, nullptr},
        {"empty-password", "", "", Outcome::RefusedByServer, nullptr},
        {"john smith", "x", "x", Outcome::RefusedHere, kBadUserName},
        {"john@example", "x", "x", Outcome::RefusedHere, kBadUserName},
        {"j\xc3\xbcrgen", "x", "x", Outcome::RefusedHere, kBadUserName},
        {"bad name", "one", "two", Outcome::RefusedHere, kBadUserName},
        {"carol", "Secret", "secret", Outcome::RefusedHere, kNotConfirmed},
    };
    std::vector<std::string> expectedUsers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Clearing the presenter lets each case count only its own message boxes.
        presenter_.clear();
        // A fresh dialog per case, so no text or result carries over from the previous case.
        CCreateUserDlg dialog(*model_);
        const int result = CreateUser(dialog, c.typed, c.password, c.confirmation);
        EXPECT_EQ(result, c.outcome == Outcome::Created ? platform::IDOK : 0);
        switch (c.outcome) {
        case Outcome::Created:
            EXPECT_EQ(presenter_.count(), 0u);
            expectedUsers.push_back(c.text);
            break;
        case Outcome::RefusedHere:
            EXPECT_EQ(Messages(), std::vector<std::string>{c.text});
            EXPECT_EQ(presenter_.last().caption, "Tessaro Server");
            EXPECT_EQ(presenter_.last().flags, platform::MB_OK | platform::MB_ICONERROR);
            break;
        // A server refusal yields exactly one message, and it is neither of the console's own
        // texts.
        case Outcome::RefusedByServer:
            ASSERT_EQ(presenter_.count(), 1u);
            EXPECT_NE(presenter_.last().text, kBadUserName);
            EXPECT_NE(presenter_.last().text, kNotConfirmed);
            break;
        }
        // The name edit keeps the raw input, including surrounding whitespace, after a refusal;
        // only the name that is sent gets trimmed.
        if (c.outcome != Outcome::Created) {
            EXPECT_EQ(dialog.Control<QLineEdit>(CCreateUserDlg::kNameEdit)->text().toStdString(), c.typed)
                << "what was typed stays";
        }
    }
    // Both lists are sorted because the server's order isn't under test. Equality proves that no
    // refused case created a user.
    std::vector<std::string> users = model_->ListUsers();
    std::sort(users.begin(), users.end());
    std::sort(expectedUsers.begin(), expectedUsers.end());
    EXPECT_EQ(users, expectedUsers);
}

TEST_F(UserDialogsTest, OkNeedsANameAndAServerRefusalKeepsTheDialogOpen) {
    CCreateUserDlg dialog(*model_);
    dialog.PrepareModal();
    auto* ok = dialog.Control<QPushButton>(platform::IDOK);
    auto* name = dialog.Control<QLineEdit>(CCreateUserDlg::kNameEdit);
    // OK follows the name field: it stays disabled while the name is empty or only whitespace, and
    // is enabled for " dave ".
    EXPECT_FALSE(ok->isEnabled());
    name->setText("   ");
    EXPECT_FALSE(ok->isEnabled());
    name->setText(" dave ");
    EXPECT_TRUE(ok->isEnabled());

    // Creating "dave" first makes the dialog's submission collide with an existing user, so the
    // refusal comes from the server.
    model_->CreateUser("dave", "first");
    // The hook hears a name only when creation succeeds. It stays empty after the refused "dave"
    // and reports "erin" afterwards.
    CNewUserHook hook;
    model_->Subscribe(&hook);
    EXPECT_EQ(CreateUser(dialog, " dave ", "x", "x"), 0) << "the server refuses a second dave";
    ASSERT_EQ(presenter_.count(), 1u);
    EXPECT_NE(presenter_.last().text.find("dave"), std::string::npos) << presenter_.last().text;
    EXPECT_EQ(name->text(), " dave ");
    EXPECT_TRUE(hook.GetName().empty());

    presenter_.clear();
    // The same dialog is reused after a refusal; Submit resets the result, so IDOK here comes from
    // this submission alone.
    EXPECT_EQ(CreateUser(dialog, "erin", "x", "x"), platform::IDOK);
    EXPECT_EQ(presenter_.count(), 0u);
    EXPECT_EQ(hook.GetName(), "erin") << "the hook hears the created name";
    model_->Unsubscribe(&hook);
    KeepScreenshot(dialog, "create-user-dialog.png");
}

TEST_F(UserDialogsTest, SetPasswordChecksTheConfirmationOnly) {
    model_->CreateUser("frank", "old");
    CSetPasswordDlg dialog(*model_, "frank");
    dialog.PrepareModal();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Set Password for 'frank'");
    // OK is enabled from the start, unlike the create dialog, because this dialog has no name to
    // wait for.
    EXPECT_TRUE(dialog.Control<QPushButton>(platform::IDOK)->isEnabled());
    const auto submit = [&](const std::string& password, const std::string& confirmation) {
        return Submit(dialog, {{CSetPasswordDlg::kPasswordEdit, password}, {CSetPasswordDlg::kConfirmEdit, confirmation}});
    };
    // "New" and "new" differ only in case, which is enough for the console to refuse the
    // confirmation itself.
    EXPECT_EQ(submit("New", "new"), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kNotConfirmed});
    presenter_.clear();
    // Empty and matching passwords pass the console's only check and are sent to the server, which
    // refuses them with its own message.
    EXPECT_EQ(submit("", ""), 0) << "an empty password goes to the server, which refuses it";
    ASSERT_EQ(presenter_.count(), 1u);
    EXPECT_NE(presenter_.last().text, kNotConfirmed);
    presenter_.clear();
    EXPECT_EQ(submit("Brand new", "Brand new"), platform::IDOK);
    EXPECT_EQ(presenter_.count(), 0u);
    KeepScreenshot(dialog, "set-password-dialog.png");

    CSetPasswordDlg missing(*model_, "nobody");
    // With nothing typed, both fields are empty and match, so the request goes to the server,
    // which produces the single message.
    EXPECT_EQ(Submit(missing, {}), 0) << "a user the server does not know";
    EXPECT_EQ(presenter_.count(), 1u);
}

} // namespace
