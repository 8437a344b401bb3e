#pragma once

// The "Security" page: the accounts that have a rule at one location or inherit one from an
// enclosing location, with the level each gets and where it comes from. The administrator adds
// accounts, sets or clears explicit levels, removes explicit rules and, for distributed
// repositories, picks the authorization profile shown and the one that is active. The page edits
// a copy; Apply writes the changed lists through the host, then reloads.

#include "manager/accounts/permission_rows.h"
#include "manager/accounts/security_page_host.h"
#include "platform/ui/base_property_page.h"

#include <QComboBox>
#include <QRadioButton>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

namespace platform {
class LinkControl;
}

class CSecurityPage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kProfileLabel = 1001;
    static constexpr int kProfileCombo = 1002;
    static constexpr int kNameLabel = 1003;
    static constexpr int kListA = 1004;
    static constexpr int kListB = 1005;
    static constexpr int kAddButton = 1006;
    static constexpr int kRemoveButton = 1007;
    static constexpr int kInheritRadio = 1008;
    static constexpr int kNoAccessRadio = 1009;
    static constexpr int kReadOnlyRadio = 1010;
    static constexpr int kReadWriteRadio = 1011;
    static constexpr int kHelpLink = 1012;

    /// Bits of the modification mask.
    enum Modified : unsigned { kListAChanged = 0x1, kListBChanged = 0x2, kActiveProfileChanged = 0x4 };

    /// Names a system account held by its security identifier.
    using SidNamer = std::function<std::string(const std::string& sid)>;

    /// `host` (not owned) outlives the page. `nameOfSid` names system accounts; without it they
    /// show their identifiers.
    explicit CSecurityPage(IcSecurityPageHost& host, SidNamer nameOfSid = {});

    /// The list of the profile shown.
    QTreeWidget* VisibleList() const;
    /// The row data of `item` of either list.
    static const PermissionRow& RowOf(const QTreeWidgetItem* item);
    /// The tip shown over `item`: name, "Permission: " level and the level's source, CR LF apart.
    static QString InfoTip(const QTreeWidgetItem* item);
    SecurityProfile GetShownProfile() const { return shown_; }
    unsigned GetModificationMask() const { return mask_; }

protected:
    void OnInitDialog() override;
    int OnApply() override;

private:
    void Load();
    void FillList(SecurityProfile profile);
    void FillProfiles();
    QTreeWidgetItem* AddRow(QTreeWidget* list, const PermissionRow& row);
    void Redraw(QTreeWidgetItem* item);
    void RefreshControls();
    void MarkVisibleListChanged();
    /// False (after the host's message) when the shown profile may not be edited.
    bool EditingAllowed();

    void OnAdd();
    void OnRemove();
    void OnRadio(int radioId);
    void OnProfileChosen(int index);
    void ChangeActiveProfile();

    QTreeWidget* ListOf(SecurityProfile profile) const;
    std::vector<RemoteAccessRule> ExplicitRules(const QTreeWidget* list) const;
    void SelectAccounts(const std::vector<RemoteAccount>& accounts);
    std::string DisplayName(const RemoteAccount& account) const;

    IcSecurityPageHost& host_;
    SidNamer nameOfSid_;
    SecurityProfile active_ = kPlainProfile;
    SecurityProfile shown_ = kPlainProfile;
    unsigned mask_ = 0;
    bool filledA_ = false;
    bool filledB_ = false;
    QComboBox* profiles_;
    QTreeWidget* listA_;
    QTreeWidget* listB_;
    QRadioButton* inherit_;
    platform::LinkControl* link_;
};
