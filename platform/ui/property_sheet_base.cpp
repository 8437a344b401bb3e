/*
 * Keeps the sheet's pages as guarded pointers with an ownership flag, plus the index of the
 * current page and the list of pages with unapplied changes. SetCurrentPage carries the activation
 * order. OnInitDialog uses it to open the start page, and OnCancel runs the cancel protocol.
 * Subclasses supply the display through ShowPage, PageAdded and ChangedPagesUpdated. Buttons are
 * found by object name, which is their decimal id.
 */
#include "platform/ui/property_sheet_base.h"

#include <algorithm>

namespace platform {

PropertySheetBase::PropertySheetBase(QWidget* parent) : Dialog(parent) {}

PropertySheetBase::~PropertySheetBase() {
    // Only caller-owned pages are detached: hidden, unparented and unlinked from the sheet, so the
    // sheet's destruction does not take them along. A null QPointer means the page is already
    // gone.
    for (Entry& entry : pages_) {
        if (entry.page && !entry.owned) {
            entry.page->hide();
            entry.page->setParent(nullptr);
            entry.page->sheet_ = nullptr;
        }
    }
}

void PropertySheetBase::AddPage(PropertyPage& page) { Add(&page, false); }

// The unique_ptr lets go of the page and it is marked owned, so the destructor does not detach it.
void PropertySheetBase::AddPage(std::unique_ptr<PropertyPage> page) { Add(page.release(), true); }

void PropertySheetBase::Add(PropertyPage* page, bool owned) {
    // sheet_ is set before PageAdded, so Sheet() already answers during that call.
    page->sheet_ = this;
    pages_.push_back(Entry{page, owned});
    PageAdded(page);
}

PropertyPage* PropertySheetBase::Page(int index) const {
    // Out-of-range indices give null, including current_ = -1 before the sheet opens, so
    // CurrentPage is null until the first activation.
    return index >= 0 && index < PageCount() ? pages_[static_cast<std::size_t>(index)].page.data() : nullptr;
}

int PropertySheetBase::IndexOfId(int id) const {
    for (int i = 0; i < PageCount(); ++i) {
        // A caller-owned page that was deleted leaves a null entry, which is skipped.
        if (Page(i) && Page(i)->Id() == id) return i;
    }
    return -1;
}

void PropertySheetBase::SetTitle(const QString& title) {
    title_ = title;
    UpdateWindowTitle();
}

void PropertySheetBase::UpdateWindowTitle() { setWindowTitle(title_); }

bool PropertySheetBase::SetCurrentPage(int index) {
    PropertyPage* next = Page(index);
    // Choosing the current page is a no-op that succeeds; an index with no page fails.
    if (!next || index == current_) return next != nullptr;
    if (PropertyPage* leaving = CurrentPage(); leaving && !leaving->NotifyKillActive()) return false;
    // current_ changes before the new page is created and shown, so its handlers already see it as
    // current. Creating before showing loads the controls before they appear.
    current_ = index;
    next->NotifyCreate();
    ShowPage(index);
    UpdateWindowTitle();
    next->NotifySetActive();
    return true;
}

void PropertySheetBase::PageChanged(PropertyPage* page) {
    // Duplicates are ignored: PageChanged(p) twice, then PageUnchanged(p) once, leaves no changed
    // pages.
    if (std::find(changed_.begin(), changed_.end(), page) == changed_.end()) changed_.push_back(page);
    ChangedPagesUpdated();
}

void PropertySheetBase::PageUnchanged(PropertyPage* page) {
    std::erase(changed_, page);
    ChangedPagesUpdated();
}

void PropertySheetBase::ClearChangedPages() {
    changed_.clear();
    ChangedPagesUpdated();
}

void PropertySheetBase::SetWizardButtons(unsigned) {}

void PropertySheetBase::SetFinishText(const QString&) {}

void PropertySheetBase::Press(SheetButton which) {
    int id = 0;
    switch (which) {
    case SheetButton::Back: id = ID_WIZBACK; break;
    case SheetButton::Next: id = ID_WIZNEXT; break;
    case SheetButton::Finish: id = ID_WIZFINISH; break;
    case SheetButton::OK: id = IDOK; break;
    case SheetButton::ApplyNow: id = ID_APPLY_NOW; break;
    case SheetButton::Cancel: id = IDCANCEL; break;
    case SheetButton::Help: id = IDHELP; break;
    }
    // Clicking goes through the button itself, so it runs the same connected handlers as a user
    // click.
    if (QPushButton* button = Button(id); button && button->isEnabled()) button->click();
}

QPushButton* PropertySheetBase::Button(int id) const {
    // Only direct children are searched, so controls on the pages that happen to share an id never
    // match.
    return findChild<QPushButton*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

QString PropertySheetBase::ButtonText(int id) const {
    const QPushButton* button = Button(id);
    return button ? button->text() : QString();
}

void PropertySheetBase::SetButtonText(int id, const QString& text) {
    if (QPushButton* button = Button(id)) button->setText(text);
}

void PropertySheetBase::OnInitDialog() {
    if (PageCount() == 0) return;
    // With 3 pages, start page 7 opens page 2 and a negative start opens page 0.
    SetCurrentPage(std::clamp(startPage_, 0, PageCount() - 1));
}

void PropertySheetBase::OnCancel() {
    // If the current page refuses, the sheet stays open and no page is reset.
    if (PropertyPage* page = CurrentPage(); page && !page->NotifyQueryCancel()) return;
    for (const Entry& entry : pages_) {
        // Only created pages are reset; the others never loaded anything to drop.
        if (entry.page && entry.page->IsCreated()) entry.page->NotifyReset();
    }
    EndDialog(IDCANCEL);
}

} // namespace platform
