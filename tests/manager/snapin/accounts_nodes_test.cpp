// The Users and Groups nodes of the live snap-in in the headless console over the real provider:
// their lists, menus, verbs and commands, the confirmations before deleting, and how every view
// keeps in step with the model's events.

#include "manager/accounts/create_group_dlg.h"
#include "manager/accounts/create_user_dlg.h"
#include "manager/accounts/set_password_dlg.h"
#include "manager/client/model.h"
#include "platform/ui/modal_runner.h"
#include "platform/ui/url_opener.h"

#ifdef TESSARO_HAVE_PROVIDER
#include "tests/manager/snapin/provider_console.h"
#endif

#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifdef TESSARO_HAVE_PROVIDER

namespace {

// One result row as the test compares it: the first column's text and the row's image index, with
// a defaulted `==` for `EXPECT_EQ`.
struct Shown {
    std::string text;
    int image;
    friend bool operator==(const Shown&, const Shown&) = default;
};

/// The menu entries as "TOP|NEW:command:text / status text", the default item marked with "*".
std::vector<std::string> MenuOf(platform::HeadlessView& view) {
    std::vector<std::string> entries;
    for (const platform::MenuEntry& entry : view.ContextMenu()) {
        // Entries without a command id are left out of the list.
        if (entry.commandId == 0) continue;
        // Only the two primary insertion points get names; any other point is written as "other".
        const char* point = entry.insertionPoint == CCM_INSERTIONPOINTID_PRIMARY_TOP   ? "TOP"
                            : entry.insertionPoint == CCM_INSERTIONPOINTID_PRIMARY_NEW ? "NEW"
                                                                                       : "other";
        entries.push_back(std::string(point) + ":" + std::to_string(entry.commandId) + ":" +
                          entry.name + ((entry.specialFlags & CCM_SPECIAL_DEFAULT_ITEM) ? "*" : "") + " / " +
                          entry.statusText);
    }
    return entries;
}

/// Answers Create New User with a name and a password.
platform::ModalHandler TypeUser(std::string name) {
    // The name is captured by value, because the handler runs later, when the dialog opens.
    return [name](QWidget& window) {
        auto& dialog = dynamic_cast<CCreateUserDlg&>(window);
        dialog.Control<QLineEdit>(CCreateUserDlg::kNameEdit)->setText(QString::fromStdString(name));
        // The same password goes in both edits so the dialog's confirmation check passes.
        dialog.Control<QLineEdit>(CCreateUserDlg::kPasswordEdit)->setText("Secret#9");
        dialog.Control<QLineEdit>(CCreateUserDlg::kConfirmEdit)->setText("Secret#9");
        dialog.PressButton(platform::IDOK);
        // The dialog's result goes back to the interceptor, which lets the command see the outcome
        // of OK.
        return dialog.result();
    };
}

class AccountsNodesTest : public ProviderConsoleTest {
protected:
    void SetUp() override {
        ProviderConsoleTest::SetUp();
        // The provider must run before any `CModel` is made, since the seeding model below talks
        // to it.
        StartProvider();
        // A separate model seeds two users and a group whose one member is alice before the
        // console opens, so the console reads them when it first lists the nodes.
        CModel model;
        model.CreateUser("alice", "a");
        model.CreateUser("bob", "b");
        model.CreateGroup("devs", {{RemoteMemberKind::User, "alice"}});
        root_ = OpenConsole();
        users_ = console_->FindChild(root_, "Users");
        groups_ = console_->FindChild(root_, "Groups");
    }

    // Rows are sorted by text, so comparisons do not depend on the order the view keeps; view 1 is
    // the default view.
    std::vector<Shown> Rows(int view = 1) {
        std::vector<Shown> rows;
        for (const platform::ResultRow& row : View(view).Rows()) rows.push_back({row.texts.at(0), row.image});
        std::sort(rows.begin(), rows.end(), [](const Shown& a, const Shown& b) { return a.text < b.text; });
        return rows;
    }

    /// Makes the row named `name` of view 1 the current item.
    void SelectRow(const std::string& name) {
        for (const platform::ResultRow& row : View().Rows())
            if (row.texts.at(0) == name) {
                // The `ASSERT_EQ` inside this void helper returns from the helper only; `FAIL`
                // marks the test when no row has the name.
                ASSERT_EQ(View().SelectRow(row.id), S_OK);
                return;
            }
        FAIL() << "no row " << name;
    }

    // Returns 0 when no row has the name, and the tests use 0 to mean the row is gone.
    HRESULTITEM RowId(const std::string& name) {
        for (const platform::ResultRow& row : View().Rows())
            if (row.texts.at(0) == name) return row.id;
        return 0;
    }

    HSCOPEITEM root_ = 0;
    HSCOPEITEM users_ = 0;
    HSCOPEITEM groups_ = 0;
};

TEST_F(AccountsNodesTest, ListsMenusAndVerbs) {
    EXPECT_EQ(ChildNames(root_), (std::vector<std::string>{"Repositories", "Users", "Groups", "Jobs"}));
    ASSERT_EQ(View().Select(users_), S_OK);
    EXPECT_EQ(View().Kind(), platform::ResultViewKind::List);
    EXPECT_EQ(View().ViewOptions(), MMC_VIEW_OPTIONS_LEXICAL_SORT);
    ASSERT_EQ(View().Columns().size(), 1u);
    EXPECT_EQ(View().Columns()[0].title, "Name");
    EXPECT_EQ(View().Columns()[0].width, 200);
    // Users show image 10 in their rows, groups image 12, and the Users scope item itself image 6.
    EXPECT_EQ(Rows(), (std::vector<Shown>{{"alice", 10}, {"bob", 10}}));
    EXPECT_EQ(console_->ScopeItem(users_)->image, 6);
    EXPECT_FALSE(console_->ScopeItem(users_)->expandable);
    // The create-user command is offered twice under one command id: once at the top of the menu
    // and once under New.
    EXPECT_EQ(MenuOf(View()), (std::vector<std::string>{"TOP:32774:&Create User... / Creates a new user account.",
                                                        "NEW:32774:&User... / Creates a new user account."}));
    EXPECT_TRUE(View().VerbEnabled(MMC_VERB_REFRESH));
    EXPECT_FALSE(View().VerbEnabled(MMC_VERB_DELETE));
    const std::vector<platform::ToolbarInfo> toolbars = View().Toolbars();
    ASSERT_EQ(toolbars.size(), 1u);
    std::vector<int> buttons;
    for (const platform::ToolbarButtonInfo& button : toolbars[0].buttons) buttons.push_back(button.commandId);
    EXPECT_EQ(buttons, (std::vector<int>{32791, 32816}));

    // With a row selected the menu offers only the row command; Delete is enabled and Refresh is
    // not.
    SelectRow("alice");
    EXPECT_EQ(MenuOf(View()), (std::vector<std::string>{"TOP:32775:Set &Password... / Set the user's password."}));
    EXPECT_TRUE(View().VerbEnabled(MMC_VERB_DELETE));
    EXPECT_FALSE(View().VerbEnabled(MMC_VERB_REFRESH));
    EXPECT_FALSE(View().VerbEnabled(MMC_VERB_RENAME)) << "accounts are not renamed";

    ASSERT_EQ(View().Select(groups_), S_OK);
    EXPECT_EQ(Rows(), (std::vector<Shown>{{"devs", 12}}));
    EXPECT_EQ(MenuOf(View()), (std::vector<std::string>{"TOP:32787:&Create Group... / Creates a new group.",
                                                        "NEW:32787:&Group... / Creates a new group."}));
    SelectRow("devs");
    // The group's Edit entry is the default item (marked "*") and has an empty status text.
    EXPECT_EQ(MenuOf(View()), (std::vector<std::string>{"TOP:32790:&Edit...* / "}));
    EXPECT_EQ(presenter_.count(), 0u);
}

TEST_F(AccountsNodesTest, CreatingThroughTheMenusUpdatesEveryViewAndThePage) {
    ASSERT_EQ(View().Select(users_), S_OK);
    // Two more views, a second one on Users and one on Groups, check that a model event reaches
    // every view of the changed node and only those.
    const int second = console_->CreateView();
    ASSERT_EQ(View(second).Select(users_), S_OK);
    const int groupsView = console_->CreateView();
    ASSERT_EQ(View(groupsView).Select(groups_), S_OK);

    platform::ModalInterceptor modal;
    // The typed name has spaces around it; the new row reads "zoe", so the name is trimmed before
    // the user is created.
    modal.Then(TypeUser(" zoe "));
    ASSERT_EQ(View().InvokeCommand(32774), S_OK);
    EXPECT_EQ(modal.seen(), std::vector<std::string>{"Create New User"});
    const std::vector<Shown> expected{{"alice", 10}, {"bob", 10}, {"zoe", 10}};
    EXPECT_EQ(Rows(1), expected);
    EXPECT_EQ(Rows(second), expected);
    EXPECT_EQ(Rows(groupsView), (std::vector<Shown>{{"devs", 12}})) << "a view of another node keeps its rows";
    const std::vector<std::string>& status = View().StatusHistory();
    // The status history shows that the views refreshed after the creation.
    EXPECT_NE(std::find(status.begin(), status.end(), "Refreshing..."), status.end());

    // The group command, with a member chosen in the chooser.
    ASSERT_EQ(View().Select(groups_), S_OK);
    modal.Then([](QWidget& window) {
        auto& dialog = dynamic_cast<CCreateGroupDlg&>(window);
        dialog.Control<QLineEdit>(CCreateGroupDlg::kNameEdit)->setText("team");
        dialog.PressButton(platform::IDOK);
        return dialog.result();
    });
    ASSERT_EQ(View().InvokeCommand(32787), S_OK);
    EXPECT_EQ(Rows(), (std::vector<Shown>{{"devs", 12}, {"team", 12}}));

    // The start page counts the new accounts.
    ASSERT_EQ(View().Select(root_), S_OK);
    // `value_or("?")` turns a missing element into a visible mismatch; the counts are 3 users and
    // 2 groups, devs and team.
    EXPECT_EQ(View().Document().InnerText("users").value_or("?"), "3");
    EXPECT_EQ(View().Document().InnerText("groups").value_or("?"), "2");
    EXPECT_EQ(presenter_.count(), 0u);
    EXPECT_EQ(modal.unexpected(), 0u);
}

TEST_F(AccountsNodesTest, DeletingAsksFirstAndNoLeavesEverythingAsItWas) {
    CModel model;
    // Each case names the node, the row to delete, the expected question and a reader of the
    // server's account list.
    struct Case {
        HSCOPEITEM* list;
        const char* row;
        const char* question;
        std::function<std::vector<std::string>()> accounts;
    };
    // The readers use a separate model, so they show what the server holds rather than what the
    // console cached.
    const Case cases[] = {
        {&users_, "alice", "Are you sure you want to delete user 'alice'?", [&] { return model.ListUsers(); }},
        {&groups_, "devs", "Are you sure you want to delete group 'devs'?", [&] { return model.ListGroups(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_EQ(View().Select(*c.list), S_OK);
        const std::vector<Shown> before = Rows();
        const std::vector<std::string> accounts = c.accounts();
        // No comes first, so that row and account still exist for Yes; `before` and `accounts` are
        // taken once, so after Yes the two users shrink to one row and one account.
        for (int answer : {platform::IDNO, platform::IDYES}) {
            presenter_.clear();
            presenter_.Answer(answer);
            SelectRow(c.row);
            ASSERT_EQ(View().Delete(), S_OK);
            ASSERT_EQ(presenter_.count(), 1u);
            EXPECT_EQ(presenter_.last().text, c.question);
            // The confirmation is a Yes/No question box.
            EXPECT_EQ(presenter_.last().flags, platform::MB_YESNO | platform::MB_ICONQUESTION);
            const bool kept = answer == platform::IDNO;
            EXPECT_EQ(Rows().size(), before.size() - (kept ? 0 : 1));
            EXPECT_EQ(RowId(c.row) != 0, kept);
            const std::vector<std::string> now = c.accounts();
            EXPECT_EQ(std::find(now.begin(), now.end(), c.row) != now.end(), kept);
            EXPECT_EQ(now.size(), accounts.size() - (kept ? 0 : 1));
        }
    }
}

TEST_F(AccountsNodesTest, RowCommandsOpenTheirDialogs) {
    platform::ModalInterceptor modal;
    ASSERT_EQ(View().Select(users_), S_OK);
    SelectRow("bob");
    modal.ThenAnswer(platform::IDCANCEL);
    // Cancel is answered for the Set Password dialog; the double-click on alice that follows opens
    // no dialog, so only one title is seen.
    ASSERT_EQ(View().InvokeCommand(32775), S_OK);
    ASSERT_EQ(View().DoubleClickRow(RowId("alice")), S_OK);
    EXPECT_EQ(modal.seen(), std::vector<std::string>{"Set Password for 'bob'"}) << "a double-click on a user does nothing";

    ASSERT_EQ(View().Select(groups_), S_OK);
    std::vector<RemoteGroupMember> shown;
    // Double-clicking a group opens Edit Group with its current members, captured here before
    // cancelling.
    modal.Then([&](QWidget& window) {
        shown = dynamic_cast<CCreateGroupDlg&>(window).GetMembers();
        return platform::IDCANCEL;
    });
    ASSERT_EQ(View().DoubleClickRow(RowId("devs")), S_OK);
    // The Edit command opens the same dialog, which accounts for the second "Edit Group".
    SelectRow("devs");
    modal.ThenAnswer(platform::IDCANCEL);
    ASSERT_EQ(View().InvokeCommand(32790), S_OK);
    EXPECT_EQ(modal.seen(), (std::vector<std::string>{"Set Password for 'bob'", "Edit Group", "Edit Group"}));
    EXPECT_EQ(shown, (std::vector<RemoteGroupMember>{{RemoteMemberKind::User, "alice"}}));
    EXPECT_EQ(modal.unexpected(), 0u);
}

TEST_F(AccountsNodesTest, RefreshReadsChangesMadeElsewhere) {
    ASSERT_EQ(View().Select(users_), S_OK);
    // Changes made through another model raise no events in the console, so its rows stay stale
    // until an explicit Refresh.
    CModel elsewhere; // another console: this one's model hears nothing
    elsewhere.CreateUser("carol", "c");
    elsewhere.DeleteUser("bob");
    EXPECT_EQ(Rows(), (std::vector<Shown>{{"alice", 10}, {"bob", 10}}));
    ASSERT_EQ(View().Refresh(), S_OK);
    EXPECT_EQ(Rows(), (std::vector<Shown>{{"alice", 10}, {"carol", 10}}));
    EXPECT_EQ(presenter_.count(), 0u);
}

TEST_F(AccountsNodesTest, StartPageLinksOpenTheAccountDialogs) {
    // The URL opener is replaced so clicking links opens nothing outside the test; it is reset at
    // the end.
    platform::SetUrlOpener([](const std::string&) { return true; });
    platform::ModalInterceptor modal;
    // Both queued cancels are used by the two dialogs the start page's links open.
    modal.ThenAnswer(platform::IDCANCEL).ThenAnswer(platform::IDCANCEL);
    bool cancelled = false;
    ASSERT_EQ(View().ClickLink("tessaro://CreateUser/", &cancelled), S_OK);
    ASSERT_EQ(View().ClickLink("tessaro://CreateGroup/", &cancelled), S_OK);
    EXPECT_EQ(modal.seen(), (std::vector<std::string>{"Create New User", "Create New Group"}));

    // Without users, browsing asks first; Create User opens the dialog, and once a user exists
    // browsing goes ahead.
    CModel model;
    // All users are deleted through another model and the view refreshed, so the root counts no
    // users.
    model.DeleteUser("alice");
    model.DeleteUser("bob");
    ASSERT_EQ(View().Refresh(), S_OK);
    // The queued answer to the Browse question leads to the Create New User dialog, which
    // `TypeUser` fills in; the user "first" then exists on the server.
    presenter_.Answer(1014);
    modal.Then(TypeUser("first"));
    ASSERT_EQ(View().ClickLink("tessaro://Browse/", &cancelled), S_OK);
    ASSERT_EQ(presenter_.count(), 1u);
    const platform::TaskDialogSpec asked = presenter_.last().taskDialog;
    ASSERT_EQ(asked.buttons.size(), 2u);
    EXPECT_EQ(asked.buttons[0].text, "Create &User");
    EXPECT_EQ(asked.buttons[1].text, "&Continue");
    EXPECT_EQ(model.ListUsers(), std::vector<std::string>{"first"});
    presenter_.clear();
    ASSERT_EQ(View().ClickLink("tessaro://Browse/", &cancelled), S_OK);
    // Now that the root counts one user, Browse asks nothing.
    EXPECT_EQ(presenter_.count(), 0u) << "the root counted the new user";
    platform::SetUrlOpener({});
}

} // namespace

#endif
