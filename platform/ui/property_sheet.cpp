/*
 * Builds the tabbed sheet: a tab bar above a stacked widget, with the button row below. Tabs and
 * stack are kept in step by index. Tab clicks by the user go through SetCurrentPage, which a page
 * may refuse. Changes the code makes itself raise switching_ so the currentChanged handler ignores
 * them. Apply stays disabled until a page reports changes, and both OK and Apply go through
 * ApplyAll.
 */
#include "platform/ui/property_sheet.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace platform {

PropertySheet::PropertySheet(QWidget* parent) : PropertySheetBase(parent) {
    tabs_ = new QTabBar(this);
    tabs_->setDrawBase(true);
    tabs_->setExpanding(false);
    stack_ = new QStackedWidget(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    // Stretch factor 1 gives all extra height to the page area.
    layout->addWidget(stack_, 1);
    QHBoxLayout* buttons = MakeButtonRow({{IDOK, QStringLiteral("OK")},
                                          {IDCANCEL, QStringLiteral("Cancel")},
                                          {ID_APPLY_NOW, QStringLiteral("&Apply")}});
    layout->addLayout(buttons);
    apply_ = Button(ID_APPLY_NOW);
    // No page has changes when the sheet is built, so Apply starts disabled.
    apply_->setEnabled(false);
    connect(apply_, &QPushButton::clicked, this, [this] { Guard([this] { OnApplyNow(); }); });

    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        // This ignores the echo of tab changes made in code, and clicks on the tab that is already
        // current.
        if (switching_ || index == CurrentIndex()) return;
        // When the leaving page refuses, the tab bar is moved back to the current page under
        // switching_, so this handler does not run again.
        if (!SetCurrentPage(index)) {
            switching_ = true;
            tabs_->setCurrentIndex(CurrentIndex());
            switching_ = false;
        }
    });
}

void PropertySheet::SetApplyButton(bool shown) { apply_->setVisible(shown); }

void PropertySheet::SetContextHelpButton(bool shown) { setWindowFlag(Qt::WindowContextHelpButtonHint, shown); }

void PropertySheet::CancelToClose() {
    SetButtonText(IDOK, QStringLiteral("Close"));
    if (QPushButton* cancel = Button(IDCANCEL)) cancel->setEnabled(false);
}

void PropertySheet::ShowPage(int index) {
    stack_->setCurrentIndex(index);
    switching_ = true;
    tabs_->setCurrentIndex(index);
    switching_ = false;
}

void PropertySheet::PageAdded(PropertyPage* page) {
    stack_->addWidget(page);
    switching_ = true; // the first tab becomes current by itself; pages activate when the sheet opens
    tabs_->addTab(page->Title());
    switching_ = false;
}

void PropertySheet::ChangedPagesUpdated() { apply_->setEnabled(HasChangedPages()); }

void PropertySheet::OnOK() {
    if (ApplyAll()) EndDialog(IDOK);
}

void PropertySheet::OnApplyNow() {
    // The button is about to be disabled; keep the focus inside the sheet.
    const bool hadFocus = apply_->hasFocus();
    if (hadFocus) tabs_->setFocus();
    ApplyAll();
    // Focus goes back to Apply only while it stays enabled, which happens when applying failed and
    // the changed pages remain listed.
    if (hadFocus && apply_->isEnabled()) apply_->setFocus();
}

bool PropertySheet::ApplyAll() {
    // A refused kill active stops everything before any page applies.
    if (PropertyPage* current = CurrentPage(); current && !current->NotifyKillActive()) return false;
    for (int i = 0; i < PageCount(); ++i) {
        PropertyPage* page = Page(i);
        // Pages never activated are skipped; their controls were never loaded.
        if (!page || !page->IsCreated()) continue;
        const int result = page->NotifyApply();
        if (result == PSNRET_NOERROR) continue;
        // With pages 0, 1 and 2 created, if page 1 answers PSNRET_INVALID: page 0 has applied,
        // page 1 is shown, page 2 is not applied, and the changed list is kept.
        // PSNRET_INVALID_NOCHANGEPAGE stops the same way without switching pages.
        if (result == PSNRET_INVALID) SetCurrentPage(i);
        return false;
    }
    // This is reached only when every created page applied; it disables Apply through
    // ChangedPagesUpdated.
    ClearChangedPages();
    return true;
}

} // namespace platform
