/*
 * Implements the partner list as a QTreeWidget with two group rows. The constructor makes both
 * groups once, they are never deleted, and every partner row is a child of one of them. Each
 * partner row keeps its kind and raw value in item data: the value is a security identifier or a
 * common name. The shown text is the account's display name or the common name. Lookups compare
 * the stored values, while row order follows the shown texts. Fill, Add and RemoveSelected each
 * end by hiding the groups that have no rows, and the column is refitted on every resize.
 */
#include "manager/replication/replicators_list_ctrl.h"

#include "manager/accounts/account_display_name.h"
#include "manager/client/compare.h"
#include "platform/ui/control_id.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/window_helpers.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>

namespace {

// Data roles on column 0 of each partner row. Insert sets both of them and EntryOf reads them
// back; group rows carry neither.
constexpr int kValueRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;

// Rebuilds the entry from item data rather than from the shown text, so an account row gives back
// its security identifier even though it displays a name.
ReplicatorEntry EntryOf(const QTreeWidgetItem* item) {
    return {static_cast<ReplicatorEntry::Kind>(item->data(0, kKindRole).toInt()),
            platform::FromQString(item->data(0, kValueRole).toString())};
}

// Group rows get only Qt::ItemIsEnabled, so they can never be selected, and RemoveSelected and
// HasSelection only ever see partner rows. The spanned column and the bold, link-coloured text
// make them read as headers.
QTreeWidgetItem* MakeGroup(QTreeWidget* list, const char* text) {
    auto* group = new QTreeWidgetItem(list, {QString::fromUtf8(text)});
    group->setFlags(Qt::ItemIsEnabled);
    group->setFont(0, platform::MakeBoldFont(list->font()));
    group->setForeground(0, list->palette().brush(QPalette::Link));
    group->setFirstColumnSpanned(true);
    return group;
}

} // namespace

// Entries of different kinds never match, even when their values are equal.
bool ReplicatorEntry::SameAs(const ReplicatorEntry& other) const {
    return kind == other.kind && CompareText(value, other.value, true) == 0;
}

// Both groups start empty, so ShowNonEmptyGroups hides them at once. FitColumn gives the column a
// width before the first resize event arrives.
CReplicatorsListCtrl::CReplicatorsListCtrl(int id, CModel& model, QWidget* parent) : QTreeWidget(parent), model_(model) {
    platform::WithId(id, this);
    setColumnCount(1);
    setHeaderLabels({QStringLiteral("Name")});
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(false);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(12);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    accounts_ = MakeGroup(this, kAccountGroupText);
    certificates_ = MakeGroup(this, kCertificateGroupText);
    expandAll();
    ShowNonEmptyGroups();
    FitColumn();
}

// Any kind other than kAccount maps to the certificate group, and that includes a kind of 0.
QTreeWidgetItem* CReplicatorsListCtrl::Group(ReplicatorEntry::Kind kind) const {
    return kind == ReplicatorEntry::kAccount ? accounts_ : certificates_;
}

// Scans only the group of the entry's kind. Because Fill and Add call this before every insert, no
// group ever holds two rows that are SameAs each other.
QTreeWidgetItem* CReplicatorsListCtrl::Find(const ReplicatorEntry& entry) const {
    QTreeWidgetItem* group = Group(entry.kind);
    for (int row = 0; row < group->childCount(); ++row) {
        if (EntryOf(group->child(row)).SameAs(entry)) return group->child(row);
    }
    return nullptr;
}

// Walks past every row whose text compares less than or equal to the new text, so rows with equal
// text keep their insertion order. Example: with rows "B" and "D", inserting "C" passes "B", stops
// at "D" and lands at row 1.
QTreeWidgetItem* CReplicatorsListCtrl::Insert(const ReplicatorEntry& entry) {
    // For an account row, the model supplies the display text while the stored value stays the
    // identifier.
    const std::string text =
        entry.kind == ReplicatorEntry::kAccount ? AccountDisplayName(model_, entry.value) : entry.value;
    QTreeWidgetItem* group = Group(entry.kind);
    int row = 0;
    while (row < group->childCount() &&
           CompareLogical(platform::FromQString(group->child(row)->text(0)), text) <= 0) {
        ++row;
    }
    auto* item = new QTreeWidgetItem({platform::ToQString(text)});
    item->setData(0, kValueRole, platform::ToQString(entry.value));
    item->setData(0, kKindRole, static_cast<int>(entry.kind));
    group->insertChild(row, item);
    return item;
}

void CReplicatorsListCtrl::Fill(const std::vector<std::string>& accounts, const std::vector<std::string>& commonNames) {
    // takeChildren detaches the partner rows and qDeleteAll frees them, leaving the two group
    // items in place.
    for (QTreeWidgetItem* group : {accounts_, certificates_}) qDeleteAll(group->takeChildren());
    for (const std::string& sid : accounts) {
        // When the input repeats a value (ignoring case), only its first occurrence becomes a row.
        if (!Find({ReplicatorEntry::kAccount, sid})) Insert({ReplicatorEntry::kAccount, sid});
    }
    for (const std::string& name : commonNames) {
        if (!Find({ReplicatorEntry::kCertificate, name})) Insert({ReplicatorEntry::kCertificate, name});
    }
    ShowNonEmptyGroups();
}

// Groups are shown again before the selection loop, so a group that just received its first row is
// visible when its row is scrolled to.
bool CReplicatorsListCtrl::Add(const std::vector<ReplicatorEntry>& entries) {
    clearSelection();
    bool inserted = false;
    std::vector<QTreeWidgetItem*> chosen;
    for (const ReplicatorEntry& entry : entries) {
        QTreeWidgetItem* item = Find(entry);
        if (!item) {
            item = Insert(entry);
            inserted = true;
        }
        chosen.push_back(item);
    }
    ShowNonEmptyGroups();
    for (QTreeWidgetItem* item : chosen) {
        item->setSelected(true);
        // The Select flag adds to the selection instead of replacing it. Every chosen row
        // therefore stays selected while the current item moves on to each in turn.
        setCurrentItem(item, 0, QItemSelectionModel::Select);
        scrollToItem(item);
    }
    return inserted;
}

// Deleting a QTreeWidgetItem detaches it from its group. Since only partner rows are selectable,
// the groups themselves survive.
bool CReplicatorsListCtrl::RemoveSelected() {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    for (QTreeWidgetItem* item : selected) delete item;
    ShowNonEmptyGroups();
    return !selected.isEmpty();
}

bool CReplicatorsListCtrl::HasSelection() const { return !selectedItems().isEmpty(); }

// Accounts come before certificates here and in Texts, which matches the order of the groups on
// screen.
std::vector<ReplicatorEntry> CReplicatorsListCtrl::Entries() const {
    std::vector<ReplicatorEntry> entries;
    for (const QTreeWidgetItem* group : {accounts_, certificates_}) {
        for (int row = 0; row < group->childCount(); ++row) entries.push_back(EntryOf(group->child(row)));
    }
    return entries;
}

std::vector<std::string> CReplicatorsListCtrl::Accounts() const {
    std::vector<std::string> values;
    for (int row = 0; row < accounts_->childCount(); ++row) values.push_back(EntryOf(accounts_->child(row)).value);
    return values;
}

std::vector<std::string> CReplicatorsListCtrl::CommonNames() const {
    std::vector<std::string> values;
    for (int row = 0; row < certificates_->childCount(); ++row) {
        values.push_back(EntryOf(certificates_->child(row)).value);
    }
    return values;
}

std::vector<std::string> CReplicatorsListCtrl::Texts() const {
    std::vector<std::string> texts;
    for (const QTreeWidgetItem* group : {accounts_, certificates_}) {
        for (int row = 0; row < group->childCount(); ++row) texts.push_back(platform::FromQString(group->child(row)->text(0)));
    }
    return texts;
}

// Only the group header's text changes; the certificate rows stay listed.
void CReplicatorsListCtrl::SetCertificateGroupDisabled(bool disabled) {
    certificates_->setText(0, QString::fromUtf8(disabled ? kCertificateGroupDisabledText : kCertificateGroupText));
}

// Each group is hidden while it has no children and is expanded every time.
void CReplicatorsListCtrl::ShowNonEmptyGroups() {
    for (QTreeWidgetItem* group : {accounts_, certificates_}) {
        group->setHidden(group->childCount() == 0);
        group->setExpanded(true);
    }
}

void CReplicatorsListCtrl::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    FitColumn();
}

// Because the scroll-bar extent is always subtracted, the column width does not change when the
// bar appears or disappears. Example: a 317-pixel viewport with no bar, or a 300-pixel viewport
// with a 17-pixel bar, both give 317 - 17 = 300.
void CReplicatorsListCtrl::FitColumn() {
    // As wide as the list less a vertical scroll bar, whether one is shown or not.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int width = viewport()->width() + (verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0);
    setColumnWidth(0, std::max(0, width - scrollBar));
}
