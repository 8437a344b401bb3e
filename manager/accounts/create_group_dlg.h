#pragma once

// "Create New Group" (a new group) and "Edit Group" (an existing one): the group name and its
// members, with Add... (Choose User or Group) and Remove under the list. Editing shows the name
// read-only and starts from the group's members. OK checks the name and creates the group or
// sets its members, in list order; a refused name or a failed call keeps the dialog open.

#include "manager/client/model.h"
#include "manager/client/remote_records.h"
#include "platform/ui/dialog.h"

#include <QLineEdit>
#include <QTreeWidget>

#include <optional>
#include <string>
#include <vector>

class CCreateGroupDlg final : public platform::Dialog {
public:
    static constexpr int kNameEdit = 1003;
    static constexpr int kMemberList = 1040;
    static constexpr int kAddButton = 1041;
    static constexpr int kRemoveButton = 1007;
    static constexpr int kColumnWidth = 200;

    /// A new group. `model` (not owned) outlives the dialog.
    explicit CCreateGroupDlg(CModel& model);
    /// The existing group `group`.
    CCreateGroupDlg(CModel& model, std::string group);

    /// The members as the list shows them, in order.
    std::vector<RemoteGroupMember> GetMembers() const;

protected:
    /// Editing: reads the group's members (a failure is shown; the list stays empty).
    void OnInitDialog() override;
    void OnOK() override;
    void UpdateOkButtonStatus() override;

private:
    /// Builds the controls; `group_` tells which of the two dialogs this is.
    void Build();
    void AddMembers();
    void RemoveSelectedMembers();
    /// The row of `member`, appended when the list has none yet.
    QTreeWidgetItem* FindOrAppend(const RemoteGroupMember& member);

    CModel& model_;
    std::optional<std::string> group_;
    QLineEdit* name_;
    QTreeWidget* members_;
};
