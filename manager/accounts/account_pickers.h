#pragma once

// Pickers of the managed server's accounts (its users and groups as its name service sees them,
// and the well-known groups), found through the model on that server, never on the computer the
// console runs on. The chosen values are security identifiers.

#include "manager/accounts/object_picker_dlg.h"
#include "manager/client/model.h"

class CSidObjectPickerDlg : public CObjectPickerDlg {
public:
    /// After Show answered true: the chosen accounts' security identifiers, in list order.
    const std::vector<std::string>& GetSids() const { return ChosenValues(); }

protected:
    /// `model` (not owned) outlives the picker.
    CSidObjectPickerDlg(CModel& model, const QString& caption, std::vector<PickerKind> kinds);
    Found Search(const std::string& prefix, std::uint32_t kinds) override;

private:
    CModel& model_;
};

/// Users, groups and well-known groups, for permissions and delegation. A server's computers
/// have no accounts of their own here, so `includeComputers` offers nothing more.
class CUserGroupPickerDlg final : public CSidObjectPickerDlg {
public:
    CUserGroupPickerDlg(CModel& model, bool includeComputers);
};

/// The accounts that may be supervisors or server admins: users, groups and well-known groups;
/// whether the server is a domain controller changes nothing here.
class CWindowsGroupMemberPickerDlg final : public CSidObjectPickerDlg {
public:
    CWindowsGroupMemberPickerDlg(CModel& model, bool isDomainController);
};
