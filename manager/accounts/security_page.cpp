/*
 * A property page that shows and edits the access rules of one location through
 * IcSecurityPageHost. listB_ holds the Local profile and listA_ every other one; only the list for
 * shown_ is visible. Each list is filled the first time it is shown after a Load, tracked by
 * filledA_ and filledB_. Edits change the PermissionRow kept inside each PermissionItem and record
 * in mask_ which list, or the active profile, changed. OnApply writes only the explicit rules of
 * the changed parts back, then reloads. RefreshControls derives the radio buttons and Remove from
 * the selection after every change.
 */
#include "manager/accounts/security_page.h"

#include "manager/accounts/account_images.h"
#include "manager/accounts/account_pickers.h"
#include "manager/accounts/add_permission_dlg.h"
#include "manager/accounts/select_authz_profile_dlg.h"
#include "manager/client/error_presentation.h"
#include "manager/client/exception.h"
#include "platform/ui/link_control.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/url_opener.h"
#include "platform/ui/window_helpers.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr std::uint32_t kCannotRemoveInherited = 116;
constexpr std::uint32_t kCannotRemoveInheritedSeveral = 151;
constexpr std::uint32_t kOpenRepositoryRootPage = 234;
// Item data of the combo's "Change active profile..." entry; OnProfileChosen tells it apart from a
// profile by this value.
constexpr int kChangeActiveProfileEntry = 0;
constexpr int kNameColumnWidth = 220;
constexpr int kLevelColumnWidth = 80;
// Base caption of the Inherit radio; RefreshControls appends the shared inherited level when there
// is one.
const QString kInheritText = QStringLiteral("&Inherit from parent");

/// A row of either list; it owns its permission row.
class PermissionItem final : public QTreeWidgetItem {
public:
    // RowOf and SelectedRows static_cast every top-level item to this type, so items must only
    // enter these lists through AddRow.
    explicit PermissionItem(QTreeWidget* list, PermissionRow row) : QTreeWidgetItem(list), row(std::move(row)) {}
    PermissionRow row;
};

QTreeWidget* MakePermissionList(QWidget* parent, int id) {
    auto* list = platform::WithId(id, new QTreeWidget(parent));
    list->setColumnCount(2);
    list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Permissions")});
    list->header()->setStretchLastSection(false);
    list->setColumnWidth(0, kNameColumnWidth);
    list->setColumnWidth(1, kLevelColumnWidth);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setIconSize(QSize(16, 16));
    list->setUniformRowHeights(true);
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    // The minimum width fits both columns (300 pixels), the vertical scroll bar, the frame on both
    // sides and 4 spare pixels.
    list->setMinimumWidth(kNameColumnWidth + kLevelColumnWidth + scrollBar + 2 * list->frameWidth() + 4);
    return list;
}

// The pointers point into the items and stay valid only until an item is deleted or the list is
// cleared.
std::vector<PermissionRow*> SelectedRows(QTreeWidget* list) {
    std::vector<PermissionRow*> rows;
    for (int index = 0; index < list->topLevelItemCount(); ++index) {
        auto* item = static_cast<PermissionItem*>(list->topLevelItem(index));
        if (item->isSelected()) rows.push_back(&item->row);
    }
    return rows;
}

void ShowRowInView(QTreeWidget* list, QTreeWidgetItem* item) {
    item->setSelected(true);
    // NoUpdate makes the item current without touching the selection, so several accounts can stay
    // selected.
    list->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    list->scrollToItem(item);
}

} // namespace

CSecurityPage::CSecurityPage(IcSecurityPageHost& host, SidNamer nameOfSid)
    : CBasePropertyPageImpl(108), host_(host), nameOfSid_(std::move(nameOfSid)) {
    SetTitle(QStringLiteral("Security"));
    auto* profileLabel = platform::WithId(kProfileLabel, new QLabel(QStringLiteral("Authorization pro&file:"), this));
    profiles_ = platform::WithId(kProfileCombo, new QComboBox(this));
    profileLabel->setBuddy(profiles_);
    auto* nameLabel = platform::WithId(kNameLabel, new QLabel(QStringLiteral("&Group or user name:"), this));
    listA_ = MakePermissionList(this, kListA);
    listB_ = MakePermissionList(this, kListB);
    listB_->hide();
    nameLabel->setBuddy(listA_);
    auto* add = platform::WithId(kAddButton, new QPushButton(QStringLiteral("A&dd..."), this));
    auto* remove = platform::WithId(kRemoveButton, new QPushButton(QStringLiteral("&Remove"), this));
    auto* group = new QGroupBox(QStringLiteral("&Permissions"), this);
    inherit_ = platform::WithId(kInheritRadio, new QRadioButton(kInheritText + QStringLiteral(" (Read Only)"), group));
    auto* radios = new QVBoxLayout(group);
    radios->addWidget(inherit_);
    for (const auto& [id, text] : {std::pair{kNoAccessRadio, QStringLiteral("&No Access")},
                                   std::pair{kReadOnlyRadio, QStringLiteral("Read &Only")},
                                   std::pair{kReadWriteRadio, QStringLiteral("Read / &Write")}}) {
        radios->addWidget(platform::WithId(id, new QRadioButton(text, group)));
    }
    link_ = platform::WithId(kHelpLink, new platform::LinkControl(this));
    link_->OnActivated([](const QString& target) { platform::OpenUrl(platform::FromQString(target)); });

    auto* profileRow = new QHBoxLayout;
    profileRow->addWidget(profileLabel);
    profileRow->addWidget(profiles_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    auto* page = new QVBoxLayout(this);
    page->addLayout(profileRow);
    page->addWidget(nameLabel);
    page->addWidget(listA_, 1);
    page->addWidget(listB_, 1);
    page->addLayout(buttons);
    page->addWidget(group);
    page->addWidget(link_);

    for (QTreeWidget* list : {listA_, listB_}) {
        connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { RefreshControls(); });
    }
    for (int id : {kInheritRadio, kNoAccessRadio, kReadOnlyRadio, kReadWriteRadio}) {
        auto* radio = Control<QRadioButton>(id);
        // Exclusivity is handled by the page. RefreshControls may leave all four radios unchecked
        // for a mixed selection, and OnRadio checks exactly one.
        radio->setAutoExclusive(false);
        connect(radio, &QRadioButton::clicked, this, [this, id] { OnRadio(id); });
    }
    connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    // activated fires only on a user's choice, so FillProfiles' setCurrentIndex does not come back
    // here.
    connect(profiles_, &QComboBox::activated, this, [this](int index) { OnProfileChosen(index); });
}

QTreeWidget* CSecurityPage::VisibleList() const { return ListOf(shown_); }

QTreeWidget* CSecurityPage::ListOf(SecurityProfile profile) const { return profile == kLocalProfile ? listB_ : listA_; }

const PermissionRow& CSecurityPage::RowOf(const QTreeWidgetItem* item) {
    return static_cast<const PermissionItem*>(item)->row;
}

QString CSecurityPage::InfoTip(const QTreeWidgetItem* item) {
    const PermissionRow& row = RowOf(item);
    QString tip = item->text(0) + QStringLiteral("\r\nPermission: ") + platform::ToQString(EffectiveLevelText(row));
    const std::string source = LevelSourceText(row);
    if (!source.empty()) tip += QStringLiteral("\r\n") + platform::ToQString(source);
    return tip;
}

void CSecurityPage::OnInitDialog() {
    if (!host_.SupportsAuthorizationProfiles()) {
        Control(kProfileLabel)->hide();
        profiles_->hide();
    }
    link_->SetLinkText(host_.GetHelpLinkText());
    // Guard's result is not checked here, so the rest of setup runs even if loading fails.
    Guard([this] { Load(); });
    if (QTreeWidgetItem* first = VisibleList()->topLevelItem(0)) VisibleList()->scrollToItem(first);
    // Cleared after loading, so the first fill does not count as a change.
    mask_ = 0;
    SetModified(false);
    RefreshControls();
}

void CSecurityPage::Load() {
    mask_ = 0;
    // Both lists are marked unfilled, so the one not shown is read again from the server when next
    // shown.
    filledA_ = filledB_ = false;
    active_ = host_.GetActiveProfile();
    // While shown_ is kPlainProfile the page shows the active profile; once it names a profile,
    // later reloads keep it.
    if (shown_ == kPlainProfile) shown_ = active_;
    FillList(shown_);
    FillProfiles();
}

void CSecurityPage::FillList(SecurityProfile profile) {
    QTreeWidget* list = ListOf(profile);
    list->clear();
    const std::vector<PermissionRow> rows = CollectPermissionRows(
        host_.GetLocation(), [&](const RemotePermissionLocation& level) { return host_.GetPermissions(level, profile); });
    for (const PermissionRow& row : rows) AddRow(list, row);
    (list == listB_ ? filledB_ : filledA_) = true;
}

void CSecurityPage::FillProfiles() {
    profiles_->clear();
    for (const auto& [profile, text] : {std::pair{kSharedProfile, QStringLiteral("Shared")},
                                        std::pair{kLocalProfile, QStringLiteral("Local")}}) {
        // The item data is the profile as an int; the active one gets " (Active)".
        profiles_->addItem(profile == active_ ? text + QStringLiteral(" (Active)") : text, int(profile));
    }
    profiles_->addItem(QStringLiteral("Change active profile..."), kChangeActiveProfileEntry);
    profiles_->setCurrentIndex(profiles_->findData(int(shown_)));
}

QTreeWidgetItem* CSecurityPage::AddRow(QTreeWidget* list, const PermissionRow& row) {
    auto* item = new PermissionItem(list, row);
    Redraw(item);
    return item;
}

void CSecurityPage::Redraw(QTreeWidgetItem* item) {
    const PermissionRow& row = RowOf(item);
    item->setText(0, platform::ToQString(DisplayName(row.account)));
    item->setText(1, platform::ToQString(EffectiveLevelText(row)));
    const bool group = row.account.kind == RemoteAccountKind::Everyone || row.account.kind == RemoteAccountKind::Group;
    // Image index: the group or user picture, plus 1 for explicit rows. For example, an explicit
    // group row uses kAccountGroupImage + 1.
    item->setIcon(0, AccountImage((group ? kAccountGroupImage : kAccountUserImage) + (row.IsExplicit() ? 1 : 0)));
    const QString tip = InfoTip(item);
    item->setToolTip(0, tip);
    item->setToolTip(1, tip);
}

std::string CSecurityPage::DisplayName(const RemoteAccount& account) const {
    switch (account.kind) {
    case RemoteAccountKind::Everyone: return "Everyone";
    // SIDs go through nameOfSid_ when one was given; otherwise the raw string is shown.
    case RemoteAccountKind::WindowsAccount: return nameOfSid_ ? nameOfSid_(account.name) : account.name;
    default: return account.name;
    }
}

void CSecurityPage::RefreshControls() {
    const bool local = shown_ == kLocalProfile;
    listA_->setVisible(!local);
    listB_->setVisible(local);
    // The label's mnemonic follows whichever list is visible.
    static_cast<QLabel*>(Control(kNameLabel))->setBuddy(VisibleList());

    const std::vector<PermissionRow*> rows = SelectedRows(VisibleList());
    const bool any = !rows.empty();
    Control(kRemoveButton)->setEnabled(any);
    for (int id : {kNoAccessRadio, kReadOnlyRadio, kReadWriteRadio}) {
        Control(id)->setEnabled(any);
        // Every radio is cleared first; only a uniform selection checks one below.
        Control<QRadioButton>(id)->setChecked(false);
    }
    inherit_->setChecked(false);
    // Inherit is enabled only when every selected row has an inherited level to fall back to.
    const bool allInherit = any && std::all_of(rows.begin(), rows.end(), [](const PermissionRow* row) { return row->IsInherited(); });
    inherit_->setEnabled(allInherit);

    if (any) {
        const bool noneExplicit = std::none_of(rows.begin(), rows.end(), [](const PermissionRow* row) { return row->IsExplicit(); });
        const bool sameExplicit = std::all_of(rows.begin(), rows.end(), [&](const PermissionRow* row) {
            return row->IsExplicit() && row->explicitLevel == rows.front()->explicitLevel;
        });
        // For example, two explicit ReadOnly rows check Read Only; ReadOnly together with
        // ReadWrite checks none; no explicit row checks Inherit. The index arithmetic needs the
        // three level radios to have consecutive ids in RemoteAccessLevel order.
        if (noneExplicit) inherit_->setChecked(true);
        else if (sameExplicit) Control<QRadioButton>(kNoAccessRadio + int(rows.front()->explicitLevel))->setChecked(true);
    }

    // rows.front() is read only when allInherit holds, which implies a selection. An example
    // caption is "&Inherit from parent (Read Only)".
    const bool sameInherited = allInherit && std::all_of(rows.begin(), rows.end(), [&](const PermissionRow* row) {
        return row->inheritedLevel == rows.front()->inheritedLevel;
    });
    inherit_->setText(sameInherited ? platform::ToQString(platform::FromQString(kInheritText) + " (" +
                                                          AccessLevelText(rows.front()->inheritedLevel) + ")")
                                    : kInheritText);
}

void CSecurityPage::MarkVisibleListChanged() {
    // Tells OnApply which profile's rules to write.
    mask_ |= shown_ == kLocalProfile ? kListBChanged : kListAChanged;
    SetModified(true);
}

bool CSecurityPage::EditingAllowed() {
    // When editing is blocked, focus goes back to the list before the host explains why.
    if (!host_.IsEditingBlocked(shown_)) return true;
    VisibleList()->setFocus();
    host_.ShowEditingBlockedMessage(this, shown_);
    return false;
}

void CSecurityPage::OnAdd() {
    if (!EditingAllowed()) return;
    Guard([this] {
        std::vector<RemoteAccount> chosen;
        // With Windows authentication the picker's SIDs become WindowsAccount entries; otherwise
        // the add dialog returns accounts directly.
        if (host_.IsWindowsAuthentication()) {
            std::unique_ptr<CUserGroupPickerDlg> picker = host_.CreateWindowsAccountPicker();
            if (!picker->Show(this)) return;
            for (const std::string& sid : picker->GetSids()) chosen.push_back({RemoteAccountKind::WindowsAccount, sid});
        } else {
            std::unique_ptr<CAddPermissionDlg> dialog = host_.CreateAddPermissionDialog();
            if (dialog->DoModal(this) != platform::IDOK) return;
            chosen = dialog->GetChosen();
        }
        QTreeWidget* list = VisibleList();
        list->clearSelection();
        bool added = false;
        for (const RemoteAccount& account : chosen) {
            QTreeWidgetItem* item = nullptr;
            // An account already listed, explicit or inherited, is only selected, never duplicated
            // or changed.
            for (int index = 0; index < list->topLevelItemCount() && !item; ++index) {
                if (RowOf(list->topLevelItem(index)).account == account) item = list->topLevelItem(index);
            }
            if (!item) {
                PermissionRow row;
                row.account = account;
                row.flags = PermissionRow::kExplicit;
                row.explicitLevel = RemoteAccessLevel::ReadWrite;
                item = AddRow(list, row);
                added = true;
            }
            ShowRowInView(list, item);
        }
        // Only real additions mark the list changed; selecting existing rows does not.
        if (added) MarkVisibleListChanged();
    });
    RefreshControls();
}

void CSecurityPage::OnRadio(int radioId) {
    // When blocked, the radios are re-derived from the rows, which undoes the click.
    if (!EditingAllowed()) {
        RefreshControls();
        return;
    }
    QTreeWidget* list = VisibleList();
    const std::vector<PermissionRow*> rows = SelectedRows(list);
    if (rows.empty()) {
        RefreshControls();
        return;
    }
    // Checked by hand because auto-exclusivity is off.
    for (int id : {kInheritRadio, kNoAccessRadio, kReadOnlyRadio, kReadWriteRadio})
        Control<QRadioButton>(id)->setChecked(id == radioId);
    for (PermissionRow* row : rows) {
        if (radioId == kInheritRadio) {
            // Dropping the explicit part falls back to the inherited level; Inherit is enabled
            // only when every selected row has one.
            row->flags &= ~PermissionRow::kExplicit;
        } else {
            row->flags |= PermissionRow::kExplicit;
            // The reverse of RefreshControls' arithmetic. For example, kReadOnlyRadio -
            // kNoAccessRadio is 1, which gives ReadOnly.
            row->explicitLevel = static_cast<RemoteAccessLevel>(radioId - kNoAccessRadio);
        }
    }
    for (QTreeWidgetItem* item : list->selectedItems()) Redraw(item);
    MarkVisibleListChanged();
    RefreshControls();
}

void CSecurityPage::OnRemove() {
    if (!EditingAllowed()) return;
    QTreeWidget* list = VisibleList();
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    // Inherited-only rows cannot be removed; a warning appears only when no selected row is
    // explicit.
    const bool anyExplicit = std::any_of(selected.begin(), selected.end(),
                                         [](const QTreeWidgetItem* item) { return RowOf(item).IsExplicit(); });
    if (!anyExplicit) {
        if (selected.size() == 1) {
            ShowMessage(platform::AsHandle(this), platform::MB_OK | platform::MB_ICONWARNING, kCannotRemoveInherited,
                        platform::FromQString(selected.front()->text(0)));
        } else if (selected.size() > 1) {
            ShowMessage(platform::AsHandle(this), platform::MB_OK | platform::MB_ICONWARNING,
                        kCannotRemoveInheritedSeveral);
        }
        return;
    }
    for (QTreeWidgetItem* item : selected) {
        PermissionRow& row = static_cast<PermissionItem*>(item)->row;
        if (!row.IsExplicit()) continue;
        // A row that is both explicit and inherited reverts to its inherited level and stays; an
        // explicit-only row is deleted, which takes it out of the list.
        if (row.IsInherited()) {
            row.flags &= ~PermissionRow::kExplicit;
            Redraw(item);
        } else {
            delete item;
        }
    }
    MarkVisibleListChanged();
    RefreshControls();
}

void CSecurityPage::OnProfileChosen(int index) {
    // Kept so that a failed fill can restore the previous view.
    const SecurityProfile previous = shown_;
    const int data = profiles_->itemData(index).toInt();
    if (data == kChangeActiveProfileEntry) {
        // The special entry is not a profile, so the combo goes back to the shown profile before
        // the dialog opens; ChangeActiveProfile may then change shown_.
        profiles_->setCurrentIndex(profiles_->findData(int(shown_)));
        ChangeActiveProfile();
    } else {
        shown_ = static_cast<SecurityProfile>(data);
    }
    const bool ok = Guard([this] {
        // A profile's list is read only the first time it is shown since the last Load.
        const bool filled = shown_ == kLocalProfile ? filledB_ : filledA_;
        if (!filled) {
            FillList(shown_);
            if (QTreeWidgetItem* first = VisibleList()->topLevelItem(0)) VisibleList()->scrollToItem(first);
        }
    });
    // On failure, the previous profile and its combo entry come back.
    if (!ok) {
        shown_ = previous;
        profiles_->setCurrentIndex(profiles_->findData(int(shown_)));
    }
    RefreshControls();
}

void CSecurityPage::ChangeActiveProfile() {
    const RemotePermissionLocation location = host_.GetLocation();
    // The active profile can only be changed on a repository root; the global location and
    // sub-paths get a message instead.
    if (location.repository.empty() || location.path != "/") {
        ShowMessage(platform::AsHandle(this), platform::MB_OK | platform::MB_ICONINFORMATION, kOpenRepositoryRootPage);
        return;
    }
    CSelectAuthzProfileDlg dialog(active_);
    if (dialog.DoModal(this) != platform::IDOK) return;
    active_ = dialog.GetProfile();
    // The page switches to the new active profile; OnProfileChosen fills its list afterwards if
    // needed.
    shown_ = active_;
    FillProfiles();
    mask_ |= kActiveProfileChanged;
    SetModified(true);
}

// Only explicit parts are written; inherited levels come from the enclosing locations.
std::vector<RemoteAccessRule> CSecurityPage::ExplicitRules(const QTreeWidget* list) const {
    std::vector<RemoteAccessRule> rules;
    for (int index = 0; index < list->topLevelItemCount(); ++index) {
        const PermissionRow& row = RowOf(list->topLevelItem(index));
        if (row.IsExplicit()) rules.push_back({row.account, row.explicitLevel});
    }
    return rules;
}

// After a reload the items are new, so the selection is restored by matching accounts.
void CSecurityPage::SelectAccounts(const std::vector<RemoteAccount>& accounts) {
    QTreeWidget* list = VisibleList();
    list->clearSelection();
    for (int index = 0; index < list->topLevelItemCount(); ++index) {
        QTreeWidgetItem* item = list->topLevelItem(index);
        if (std::find(accounts.begin(), accounts.end(), RowOf(item).account) != accounts.end()) ShowRowInView(list, item);
    }
}

int CSecurityPage::OnApply() {
    // Nothing changed means no server calls.
    if (mask_ == 0) return platform::PSNRET_NOERROR;
    std::vector<RemoteAccount> remembered;
    // Taken before Load rebuilds the items.
    for (const PermissionRow* row : SelectedRows(VisibleList())) remembered.push_back(row->account);
    try {
        // With profiles, each changed list is written under its own profile, before the active
        // profile changes. Without profiles, listA_ is written under shown_.
        if (host_.SupportsAuthorizationProfiles()) {
            if (mask_ & kListAChanged) host_.SetPermissions(kSharedProfile, ExplicitRules(listA_));
            if (mask_ & kListBChanged) host_.SetPermissions(kLocalProfile, ExplicitRules(listB_));
            if (mask_ & kActiveProfileChanged) host_.SetActiveProfile(active_);
        } else if (mask_ & kListAChanged) {
            host_.SetPermissions(shown_, ExplicitRules(listA_));
        }
        // The reload shows what the server now stores and clears mask_.
        Load();
    } catch (const Exception& error) {
        ShowError(platform::AsHandle(this), error);
        // If a write throws, Load is not reached and mask_ keeps every flag, so the next Apply
        // writes all marked parts again.
        return platform::PSNRET_INVALID_NOCHANGEPAGE;
    }
    if (remembered.empty()) {
        if (QTreeWidgetItem* first = VisibleList()->topLevelItem(0)) VisibleList()->scrollToItem(first);
    } else {
        SelectAccounts(remembered);
    }
    SetModified(false);
    RefreshControls();
    return platform::PSNRET_NOERROR;
}
