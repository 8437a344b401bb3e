// Create New Group, Edit Group and Choose User or Group over the real provider.

#include "manager/accounts/choose_user_group.h"
#include "manager/accounts/create_group_dlg.h"
#include "platform/ui/modal_runner.h"
#include "tests/manager/accounts/accounts_fixture.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>

namespace {

using Member = RemoteGroupMember;
// Bob is capitalized so that ordering tests show names are sorted without regard to case.
const Member kAlice{RemoteMemberKind::User, "alice"};
const Member kBob{RemoteMemberKind::User, "Bob"};
const Member kDevs{RemoteMemberKind::Group, "devs"};

// Lists the first-column text of the direct children of one item, such as a chooser heading.
std::vector<std::string> Texts(const QTreeWidgetItem* parent) {
    std::vector<std::string> texts;
    for (int row = 0; row < parent->childCount(); ++row) texts.push_back(parent->child(row)->text(0).toStdString());
    return texts;
}

// Binds ChooseRows to the Choose User or Group dialog, so each queued handler selects the given
// names there and presses OK.
platform::ModalHandler Choose(std::vector<std::string> names) {
    return accounts_test::ChooseRows<CChooseUserGroup>(std::move(names));
}

class GroupDialogsTest : public accounts_test::AccountsTest {
protected:
    // Three users and two groups with mixed-case names, all created through the model before each
    // test.
    GroupDialogsTest() {
        model_->CreateUser("alice", "a");
        model_->CreateUser("Bob", "b");
        model_->CreateUser("carl", "c");
        model_->CreateGroup("devs", {});
        model_->CreateGroup("Admins", {});
    }

    static QTreeWidget* Members(CCreateGroupDlg& dialog) { return dialog.Control<QTreeWidget>(CCreateGroupDlg::kMemberList); }
    static bool Enabled(platform::Dialog& dialog, int id) { return dialog.Control<QPushButton>(id)->isEnabled(); }
    static std::vector<std::string> Selected(QTreeWidget* list) {
        std::vector<std::string> names;
        for (const QTreeWidgetItem* item : list->selectedItems()) names.push_back(item->text(0).toStdString());
        return names;
    }
};

TEST_F(GroupDialogsTest, CreateAGroupWithMembersChosenFromTheServer) {
    CCreateGroupDlg dialog(*model_);
    dialog.PrepareModal();
    EXPECT_EQ(dialog.windowTitle(), "Create New Group");
    // OK waits for a name, and Remove waits for a selected member; both start disabled.
    EXPECT_FALSE(Enabled(dialog, platform::IDOK));
    EXPECT_FALSE(Enabled(dialog, CCreateGroupDlg::kRemoveButton));
    EXPECT_EQ(Members(dialog)->columnWidth(0), 200);

    platform::ModalInterceptor modal;
    // The three answers are used in order by the three Add presses below: alice with devs, then
    // alice with Bob, then a cancel.
    modal.Then(Choose({"alice", "devs"})).Then(Choose({"alice", "Bob"})).ThenAnswer(platform::IDCANCEL);
    ASSERT_TRUE(dialog.PressButton(CCreateGroupDlg::kAddButton));
    // devs comes before alice even though alice was named first, because the chooser returns
    // groups before users.
    EXPECT_EQ(dialog.GetMembers(), (std::vector<Member>{kDevs, kAlice})) << "groups come first in the chooser";
    ASSERT_TRUE(dialog.PressButton(CCreateGroupDlg::kAddButton));
    // alice is already a member and is skipped; only Bob is appended.
    EXPECT_EQ(dialog.GetMembers(), (std::vector<Member>{kDevs, kAlice, kBob})) << "alice is not added twice";
    // Every row named by the last Add is selected, including alice, who was already present.
    EXPECT_EQ(Selected(Members(dialog)), (std::vector<std::string>{"alice", "Bob"})) << "the last Add is selected";
    EXPECT_TRUE(Enabled(dialog, CCreateGroupDlg::kRemoveButton));
    ASSERT_TRUE(dialog.PressButton(CCreateGroupDlg::kAddButton));
    EXPECT_EQ(dialog.GetMembers().size(), 3u) << "a cancelled chooser changes nothing";
    // The interceptor records the title of each modal window it answered, one entry per Add press.
    EXPECT_EQ(modal.seen(), (std::vector<std::string>{"Choose User or Group", "Choose User or Group",
                                                      "Choose User or Group"}));
    // Pictures: user 10 and group 12 of bitmap 101 differ.
    EXPECT_NE(Members(dialog)->topLevelItem(0)->icon(0).pixmap(16).toImage(),
              Members(dialog)->topLevelItem(1)->icon(0).pixmap(16).toImage());

    // Only row 2, Bob, is selected before Remove, so devs and alice remain.
    Members(dialog)->clearSelection();
    Members(dialog)->topLevelItem(2)->setSelected(true);
    ASSERT_TRUE(dialog.PressButton(CCreateGroupDlg::kRemoveButton));
    EXPECT_EQ(dialog.GetMembers(), (std::vector<Member>{kDevs, kAlice}));
    // Remove is disabled again once the removal leaves no selection.
    EXPECT_FALSE(Enabled(dialog, CCreateGroupDlg::kRemoveButton));

    auto* name = dialog.Control<QLineEdit>(CCreateGroupDlg::kNameEdit);
    // A non-empty name enables OK, but the space breaks the name rule, so pressing OK only shows
    // the message.
    name->setText("dev team");
    EXPECT_TRUE(Enabled(dialog, platform::IDOK));
    ASSERT_TRUE(dialog.PressButton(platform::IDOK));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Invalid group name. Group name may contain only alpha, numeric, "
                                                   "dash, underscore or dot characters."});
    // Still only devs and Admins: the refused name created no group.
    EXPECT_EQ(model_->ListGroups().size(), 2u);

    // The surrounding spaces are trimmed, so the group is created as "team" with the two members
    // left in the list.
    name->setText("  team ");
    ASSERT_TRUE(dialog.PressButton(platform::IDOK));
    EXPECT_EQ(dialog.result(), platform::IDOK);
    EXPECT_EQ(model_->GetMembers("team"), (std::vector<Member>{kDevs, kAlice}));
    KeepScreenshot(dialog, "create-group-dialog.png");
}

TEST_F(GroupDialogsTest, EditingKeepsTheNameAndMaySendNoMembers) {
    model_->CreateGroup("team", {kAlice, kDevs});
    // Passing a group name opens the dialog in edit mode: a different title, a read-only name, and
    // the members loaded from the server.
    CCreateGroupDlg dialog(*model_, "team");
    dialog.PrepareModal();
    EXPECT_EQ(dialog.windowTitle(), "Edit Group");
    auto* name = dialog.Control<QLineEdit>(CCreateGroupDlg::kNameEdit);
    EXPECT_EQ(name->text(), "team");
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_EQ(dialog.GetMembers(), (std::vector<Member>{kAlice, kDevs}));
    EXPECT_TRUE(Enabled(dialog, platform::IDOK));
    KeepScreenshot(dialog, "edit-group-dialog.png");

    // Removing every member and pressing OK sends an empty member list; the group itself remains,
    // so there are still three groups.
    Members(dialog)->selectAll();
    ASSERT_TRUE(dialog.PressButton(CCreateGroupDlg::kRemoveButton));
    EXPECT_TRUE(dialog.GetMembers().empty());
    ASSERT_TRUE(dialog.PressButton(platform::IDOK));
    EXPECT_EQ(dialog.result(), platform::IDOK);
    EXPECT_TRUE(model_->GetMembers("team").empty());
    EXPECT_EQ(model_->ListGroups().size(), 3u);
    EXPECT_EQ(presenter_.count(), 0u);

    // A membership cycle is the server's to refuse; the dialog stays open with the list.
    model_->SetMembers("devs", {{RemoteMemberKind::Group, "team"}});
    CCreateGroupDlg cycle(*model_, "team");
    cycle.PrepareModal();
    platform::ModalInterceptor modal;
    modal.Then(Choose({"devs"}));
    ASSERT_TRUE(cycle.PressButton(CCreateGroupDlg::kAddButton));
    // Clearing the result lets the 0 checked below show that the dialog stayed open after the
    // refusal.
    cycle.setResult(0);
    ASSERT_TRUE(cycle.PressButton(platform::IDOK));
    EXPECT_EQ(cycle.result(), 0);
    EXPECT_EQ(presenter_.count(), 1u);
    EXPECT_EQ(cycle.GetMembers(), std::vector<Member>{kDevs});
}

TEST_F(GroupDialogsTest, ChooserListsGroupsThenUsersSortedWithoutCase) {
    CChooseUserGroup chooser(*model_);
    chooser.PrepareModal();
    auto* list = chooser.Control<QTreeWidget>(CChooseUserGroup::kAccountList);
    // Exactly two top-level rows, the headings, with groups before users.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Groups");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Users");
    // Sorted without case: "Admins" before "devs", and "Bob" between "alice" and "carl".
    EXPECT_EQ(Texts(chooser.GroupsHeading()), (std::vector<std::string>{"Admins", "devs"}));
    EXPECT_EQ(Texts(chooser.UsersHeading()), (std::vector<std::string>{"alice", "Bob", "carl"}));
    EXPECT_EQ(list->headerItem()->text(0), "Name");
    EXPECT_FALSE(Enabled(chooser, platform::IDOK));

    // Headings are not rows to choose.
    list->topLevelItem(0)->setSelected(true);
    // A selected heading does not count as a choice, and double-clicking a heading does not close
    // the chooser, so the result stays 0.
    EXPECT_FALSE(Enabled(chooser, platform::IDOK));
    emit list->itemDoubleClicked(list->topLevelItem(1), 0);
    EXPECT_EQ(chooser.result(), 0);

    // carl is selected before Admins, yet GetChosen lists Admins first: the result follows list
    // order, with groups first.
    chooser.UsersHeading()->child(2)->setSelected(true);
    chooser.GroupsHeading()->child(0)->setSelected(true);
    EXPECT_TRUE(Enabled(chooser, platform::IDOK));
    KeepScreenshot(chooser, "choose-user-group-dialog.png");
    ASSERT_TRUE(chooser.PressButton(platform::IDOK));
    EXPECT_EQ(chooser.GetChosen(), (std::vector<RemoteAccount>{{RemoteAccountKind::Group, "Admins"},
                                                                {RemoteAccountKind::User, "carl"}}));

    // A double-click chooses the row it hits.
    CChooseUserGroup again(*model_);
    again.PrepareModal();
    // A double-click on Bob closes the chooser with IDOK and chooses only that row.
    emit again.Control<QTreeWidget>(CChooseUserGroup::kAccountList)->itemDoubleClicked(again.UsersHeading()->child(1), 0);
    EXPECT_EQ(again.result(), platform::IDOK);
    EXPECT_EQ(again.GetChosen(), (std::vector<RemoteAccount>{{RemoteAccountKind::User, "Bob"}}));
}

TEST_F(GroupDialogsTest, TheListTakesTheRoomOfALargerFrame) {
    CCreateGroupDlg dialog(*model_);
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.isSizeGripEnabled());
    // The minimum size equals the initial size, so the dialog can grow but not shrink below its
    // layout.
    EXPECT_EQ(dialog.minimumSize(), dialog.size());
    const QSize list = Members(dialog)->size();
    const QPoint ok = dialog.Control(platform::IDOK)->pos();
    const QPoint add = dialog.Control(CCreateGroupDlg::kAddButton)->pos();
    const int name = dialog.Control(CCreateGroupDlg::kNameEdit)->width();
    // Growing the dialog by 120×90 shows how each control is anchored: the list grows both ways,
    // OK moves right and down, Add moves only down, and the name edit only widens.
    dialog.resize(dialog.size() + QSize(120, 90));
    QCoreApplication::processEvents();
    EXPECT_EQ(Members(dialog)->size(), list + QSize(120, 90));
    EXPECT_EQ(dialog.Control(platform::IDOK)->pos(), ok + QPoint(120, 90));
    EXPECT_EQ(dialog.Control(CCreateGroupDlg::kAddButton)->pos(), add + QPoint(0, 90));
    EXPECT_EQ(dialog.Control(CCreateGroupDlg::kNameEdit)->width(), name + 120);
    dialog.hide();
}

TEST_F(GroupDialogsTest, ChooserColumnFollowsTheListWidth) {
    CChooseUserGroup chooser(*model_);
    chooser.show();
    auto* list = chooser.Control<QTreeWidget>(CChooseUserGroup::kAccountList);
    // The scroll bar width comes from the style, so the expectation holds whatever width the
    // platform uses.
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    // The column is checked after widening and again after returning to the original width, so it
    // must shrink as well as grow.
    for (int width : {chooser.width() + 200, chooser.width()}) {
        chooser.resize(width, chooser.height());
        QCoreApplication::processEvents();
        // The column fills the list minus both frame edges, the scroll bar and 5 pixels, but is
        // never narrower than 100. For example, a 300-pixel list with a 1-pixel frame and a
        // 16-pixel scroll bar gives 300 - 2 - 16 - 5 = 277.
        EXPECT_EQ(list->columnWidth(0), std::max(100, list->width() - 2 * list->frameWidth() - scrollBar - 5)) << width;
    }
    EXPECT_GE(list->columnWidth(0), 100);
    chooser.hide();
}

} // namespace
