/*
 * A property page that lists the nine hook kinds under three group headings and shows in bold each
 * kind that has a hook. Load reads every hook from the model into a slot array. Edit and Remove
 * change only the slots and mark them changed. OnApply writes the changed slots to the server,
 * setting or deleting each, and then reloads. The row delegate reads the slots when painting, so
 * Repaint after a slot change is what updates a row's boldness.
 */
#include "manager/repository/hooks_page.h"

#include "manager/accounts/account_headings.h"
#include "manager/client/error_presentation.h"
#include "manager/client/exception.h"
#include "manager/client/model.h"
#include "manager/repository/edit_hook_dlg.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/frame_icon.h"
#include "platform/ui/link_control.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/resize_map.h"
#include "platform/ui/window_helpers.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Item data role that holds the hook kind. Heading rows have no such data, and that is how KindOf
// tells them apart from hook rows.
constexpr int kKindRole = Qt::UserRole;
constexpr int kWarningIcon = 4;
constexpr int kSmallIcon = 0;
constexpr const char* kSlaveWarningText =
    "Hook scripts configured for a slave repository are executed alongside to the hooks on the master. "
    "<a>Learn more...</a>";

std::optional<std::uint32_t> KindOf(const QModelIndex& index) {
    const QVariant kind = index.data(kKindRole);
    if (!kind.isValid()) return std::nullopt;
    return kind.toUInt();
}

// The link with a small warning icon drawn over its left margin.
QWidget* MakeSlaveWarning(QWidget* page) {
    auto* link = platform::WithId(CHooksPage::kSlaveWarningLink,
                                  new platform::HelpLink(kSlaveWarningText, CHooksPage::kSlaveHooksHelpAddress, page));
    auto* icon = new platform::CFrameIcon(link);
    icon->SetIcon(kWarningIcon, kSmallIcon);
    // The icon sits at the link's top-left corner at its own size. The link's left margin is set
    // from the icon's left contents margin.
    icon->setGeometry(QRect(QPoint(0, 0), icon->IconSize()));
    link->setContentsMargins(icon->contentsMargins().left(), 0, 0, 0);
    return link;
}

} // namespace

QFont CHooksPage::RowDelegate::FontOf(const QModelIndex& index, const QFont& listFont) const {
    const std::optional<std::uint32_t> kind = KindOf(index);
    // Bold only for a valid kind whose slot has a hook. Headings and unknown kinds keep the list
    // font.
    if (kind && *kind < kHookKindCount && page_.Slot(*kind).hasHook) return platform::MakeBoldFont(listFont);
    return listFont;
}

void CHooksPage::RowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (KindOf(index)) option->font = FontOf(index, option->font);
}

// The slave variant uses its own page id and puts the warning link above a shorter list. Any other
// variant value gets the plain layout.
CHooksPage::CHooksPage(CModel& model, std::string repository, int variant)
    : CBasePropertyPageImpl(variant == kSlaveVariant ? kSlavePageId : kPageId),
      model_(model),
      repository_(std::move(repository)) {
    SetTitle(QStringLiteral("Hooks"));
    list_ = platform::WithId(kHookList, new QTreeWidget(this));
    list_->setColumnCount(1);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The delegate is parented to the list, so Qt deletes it with the list. It keeps a reference
    // to this page to read the slots.
    delegate_ = new RowDelegate(*this, list_);
    list_->setItemDelegate(delegate_);
    auto* edit = platform::WithId(kEditButton, new QPushButton(QStringLiteral("E&dit"), this));
    auto* remove = platform::WithId(kRemoveButton, new QPushButton(QStringLiteral("&Remove"), this));

    platform::ResizeInDialogUnits(this, 232, 235);
    auto* resize = new platform::ResizeMap(this);
    if (variant == kSlaveVariant) {
        platform::PlaceInDialogUnits(MakeSlaveWarning(this), 7, 7, 218, 16);
        platform::PlaceInDialogUnits(list_, 7, 28, 218, 181);
        resize->Add(kSlaveWarningLink, platform::kStretchX);
    } else {
        platform::PlaceInDialogUnits(list_, 7, 7, 218, 202);
    }
    platform::PlaceInDialogUnits(edit, 7, 214, 50, 14);
    platform::PlaceInDialogUnits(remove, 61, 214, 50, 14);
    resize->Add(kHookList, platform::kStretchX | platform::kStretchY)
        .Add(kEditButton, platform::kMoveY)
        .Add(kRemoveButton, platform::kMoveY);
    resize->Activate();

    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtonStatus(); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { Guard([this] { OnEdit(); }); });
    connect(edit, &QPushButton::clicked, this, [this] { Guard([this] { OnEdit(); }); });
    connect(remove, &QPushButton::clicked, this, [this] { Guard([this] { OnRemove(); }); });
}

QTreeWidgetItem* CHooksPage::RowOf(std::uint32_t kind) const {
    for (QTreeWidgetItemIterator it(list_); *it; ++it) {
        // Linear search over all items, headings included. A heading yields nullopt, which never
        // equals a kind.
        if (const std::optional<std::uint32_t> rowKind = KindOf(list_->indexFromItem(*it)); rowKind == kind) return *it;
    }
    return nullptr;
}

bool CHooksPage::IsRowBold(std::uint32_t kind) const {
    QTreeWidgetItem* row = RowOf(kind);
    return row && delegate_->FontOf(list_->indexFromItem(row), list_->font()).bold();
}

void CHooksPage::OnInitDialog() {
    FitAccountColumn(list_, 0);
    // The rows must exist before Load, because Load repaints each kind by finding its row. A
    // failed load is reported, and the page still opens.
    FillList();
    try {
        Load();
    } catch (const Exception& error) {
        ShowError(platform::AsHandle(this), error);
    }
    SetModified(false);
}

void CHooksPage::FillList() {
    // Headings are indexed by group value minus one, since groups are numbered 1 to 3; Locks (2)
    // lands at index 1.
    std::array<QTreeWidgetItem*, 3> headings{};
    for (HookGroup group : {HookGroup::Commit, HookGroup::Locks, HookGroup::RevisionPropertyChange}) {
        headings[static_cast<int>(group) - 1] = MakeAccountHeading(list_, platform::ToQString(HookGroupTitle(group)));
    }
    // Rows are created in display order under their group's heading, so Commit lists start-commit,
    // pre-commit and post-commit.
    for (std::uint32_t kind : kHookDisplayOrder) {
        auto* row = new QTreeWidgetItem(headings[static_cast<int>(HookGroupOf(kind)) - 1],
                                        {platform::ToQString(HookLabel(kind))});
        row->setData(0, kKindRole, kind);
    }
    for (QTreeWidgetItem* heading : headings) heading->setExpanded(true);
}

void CHooksPage::Load() {
    for (std::uint32_t kind = 0; kind < kHookKindCount; ++kind) {
        const RemoteHookScript hook = model_.GetHook(repository_, kind);
        // The server's answer resets the slot: changed becomes 0, and hasHook comes from whether
        // the hook exists.
        slots_[kind] = HookSlot{hook.text, 0, hook.exists ? 1u : 0u};
        Repaint(kind);
    }
}

std::optional<std::uint32_t> CHooksPage::SelectedKind() const {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    return KindOf(list_->indexFromItem(selected.front()));
}

void CHooksPage::Repaint(std::uint32_t kind) {
    if (QTreeWidgetItem* row = RowOf(kind)) list_->update(list_->indexFromItem(row));
}

void CHooksPage::UpdateButtonStatus() {
    const bool selected = SelectedKind().has_value();
    Control(kEditButton)->setEnabled(selected);
    Control(kRemoveButton)->setEnabled(selected);
}

void CHooksPage::OnEdit() {
    const std::optional<std::uint32_t> kind = SelectedKind();
    if (!kind) return;
    HookSlot& slot = slots_[*kind];
    CEditHookDlg editor;
    editor.SetText(slot.hasHook ? slot.text : NewHookTemplate(*kind));
    editor.SetDescription(HookDescription(*kind));
    editor.SetCaption(HookLabel(*kind));
    // Cancel leaves the slot untouched. After OK, the slot is marked changed and as having a hook
    // even if the text is empty or unchanged, so Apply writes it.
    if (editor.DoModal(this) != platform::IDOK) return;
    slot.text = editor.GetText();
    slot.changed = 1;
    slot.hasHook = 1;
    Repaint(*kind);
    SetModified(true);
}

void CHooksPage::OnRemove() {
    const std::optional<std::uint32_t> kind = SelectedKind();
    if (!kind) return;
    // Only the slot changes here; the server's hook is deleted at Apply.
    slots_[*kind].hasHook = 0;
    slots_[*kind].changed = 1;
    Repaint(*kind);
    SetModified(true);
}

int CHooksPage::OnApply() {
    if (!IsModified()) return platform::PSNRET_NOERROR;
    try {
        for (std::uint32_t kind = 0; kind < kHookKindCount; ++kind) {
            HookSlot& slot = slots_[kind];
            if (!slot.changed) continue;
            // Kinds are written in numeric order, and `changed` is cleared after each success. If
            // a call throws, the kinds already written are not sent again on a later Apply.
            if (slot.hasHook) model_.SetHook(repository_, kind, slot.text);
            else model_.DeleteHook(repository_, kind);
            slot.changed = 0;
        }
        // Reloading replaces the slots with what the server now reports, so the bold rows show the
        // real outcome.
        Load();
    } catch (const Exception& error) {
        ShowError(platform::AsHandle(this), error);
        // On failure the page stays current and still modified, so the user can try again.
        return platform::PSNRET_INVALID_NOCHANGEPAGE;
    }
    SetModified(false);
    UpdateButtonStatus();
    return platform::PSNRET_NOERROR;
}
