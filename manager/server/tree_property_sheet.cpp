/*
 * Builds the sheet: the page tree on the left, a framed placeholder holding the page windows on
 * the right, and OK, Cancel and Apply below. Selecting a tree item runs ShowPage, which creates
 * the page window on first use and hides the previously shown one. Each page's modification
 * listener re-enables or disables Apply. OK and Apply both call ApplyAll; only OK then closes the
 * sheet, and only when every page applied.
 */
#include "manager/server/tree_property_sheet.h"

#include "platform/ui/dialog_units.h"
#include "platform/ui/property_sheet_base.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Dialog 325 and its tree, in dialog units.
constexpr int kSheetWidth = 395;
constexpr int kSheetHeight = 314;
constexpr int kTreeWidth = 111;
constexpr int kTreeHeight = 279;

} // namespace

CTreePropertySheet::CTreePropertySheet() : Dialog(nullptr, kResourceId) {
    tree_ = platform::WithId(kTree, new QTreeWidget(this));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    tree_->setColumnCount(1);
    const QRect treeSize = platform::DialogUnitsToPixels(font(), QRect(0, 0, kTreeWidth, kTreeHeight));
    tree_->setFixedWidth(treeSize.width());
    tree_->setMinimumHeight(treeSize.height());

    placeholder_ = platform::WithId(kPagePlaceholder, new QFrame(this));
    placeholder_->setFrameShape(QFrame::StyledPanel);
    auto* pageLayout = new QVBoxLayout(placeholder_);
    pageLayout->setContentsMargins(1, 1, 1, 1);

    auto* upper = new QHBoxLayout;
    upper->addWidget(tree_);
    upper->addWidget(placeholder_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(upper, 1);
    layout->addLayout(MakeButtonRow(
        {{platform::IDOK, QStringLiteral("OK")}, {platform::IDCANCEL, QStringLiteral("Cancel")},
         {platform::ID_APPLY_NOW, QStringLiteral("&Apply")}}));
    OnClicked(platform::ID_APPLY_NOW, [this] { OnApplyNow(); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The slot gets a null item when there is no current item any more; then nothing is shown.
        // ShowPage runs under Guard like other handlers.
        if (item) Guard([this, item] { ShowPage(tree_->indexOfTopLevelItem(item)); });
    });
    resize(platform::DialogUnitsToPixels(font(), QRect(0, 0, kSheetWidth, kSheetHeight)).size());
}

// Members are destroyed before the base widget deletes its children, so without this loop the
// owned pages would go before the windows they made.
CTreePropertySheet::~CTreePropertySheet() {
    // The page windows go before the pages that made them.
    for (Entry& entry : entries_) delete entry.window;
}

void CTreePropertySheet::AddPage(const QString& title, CTreePropertyPage& page) {
    Add(Entry{title, &page, nullptr, nullptr});
}

void CTreePropertySheet::AddPage(const QString& title, std::unique_ptr<CTreePropertyPage> page) {
    CTreePropertyPage* raw = page.get();
    Add(Entry{title, raw, std::move(page), nullptr});
}

void CTreePropertySheet::Add(Entry entry) {
    // Whenever any page's flag changes, the Apply button is re-derived from all pages.
    entry.page->SetModificationListener([this] { UpdateOkButtonStatus(); });
    entries_.push_back(std::move(entry));
}

void CTreePropertySheet::OnInitDialog() {
    setWindowTitle(title_);
    for (const Entry& entry : entries_) tree_->addTopLevelItem(new QTreeWidgetItem(QStringList{entry.title}));
    if (!entries_.empty()) {
        // The default row height is the item's text height plus the style's item margins.
        const int rowHeight = std::max(tree_->sizeHintForRow(0), tree_->fontMetrics().height() + 2);
        for (int i = 0; i < tree_->topLevelItemCount(); ++i)
            tree_->topLevelItem(i)->setSizeHint(0, QSize(tree_->width(), rowHeight * 15 / 10));
        // The first page is clamped into range: firstPage_ 7 with 3 pages selects index 2, and -1
        // selects 0.
        SelectPage(std::clamp(firstPage_, 0, PageCount() - 1));
    }
}

void CTreePropertySheet::SelectPage(int index) {
    if (index < 0 || index >= PageCount()) return;
    // Setting the current item to itself would emit no change, so this returns early.
    if (tree_->currentItem() == tree_->topLevelItem(index)) return;
    tree_->setCurrentItem(tree_->topLevelItem(index));
}

void CTreePropertySheet::ShowPage(int index) {
    if (index < 0 || index >= PageCount()) return;
    if (current_ >= 0 && entries_[current_].window) entries_[current_].window->hide();
    Entry& entry = entries_[index];
    current_ = index;
    if (!entry.window) {
        // Create runs once per page, with the placeholder as parent, and the window stays in the
        // placeholder's layout until the sheet is destroyed.
        entry.window = entry.page->Create(placeholder_);
        entry.window->setWindowFlags(Qt::Widget);
        placeholder_->layout()->addWidget(entry.window);
    }
    entry.window->show();
    entry.page->OnActivate();
}

bool CTreePropertySheet::ApplyAll() {
    for (Entry& entry : entries_) {
        if (!entry.page->IsModified()) continue;
        // Pages after the failing one are not applied; pages applied before it stay applied.
        if (entry.page->Apply() != 0) return false;
    }
    return true;
}

void CTreePropertySheet::OnOK() {
    if (ApplyAll()) EndDialog(platform::IDOK);
}

void CTreePropertySheet::OnApplyNow() {
    QPushButton* apply = Control<QPushButton>(platform::ID_APPLY_NOW);
    // The button is about to be disabled: the focus must not be left on it.
    tree_->setFocus();
    ApplyAll();
    // The focus returns to Apply only when pages are still modified and nothing moved the focus
    // off the tree meanwhile.
    if (apply->isEnabled() && tree_->hasFocus()) apply->setFocus();
}

void CTreePropertySheet::UpdateOkButtonStatus() {
    const bool modified = std::any_of(entries_.begin(), entries_.end(),
                                      [](const Entry& entry) { return entry.page->IsModified(); });
    // Apply is enabled exactly while at least one page is modified.
    Control<QPushButton>(platform::ID_APPLY_NOW)->setEnabled(modified);
}
