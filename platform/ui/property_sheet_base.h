#pragma once

// What property sheets and wizards share: the pages, the activation protocol (kill active on the
// page left, create on first use, set active on the page shown), cancel (query cancel on the
// current page, reset on every created page), the buttons addressed by their ids, and the
// requests a page makes of its sheet.

#include "platform/ui/dialog.h"
#include "platform/ui/property_page.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace platform {

// Ids of the sheet's buttons.
inline constexpr int IDHELP = 9;
inline constexpr int ID_APPLY_NOW = 0x3021;
inline constexpr int ID_WIZBACK = 0x3023;
inline constexpr int ID_WIZNEXT = 0x3024;
inline constexpr int ID_WIZFINISH = 0x3025;

// Wizard button states (SetWizardButtons).
inline constexpr unsigned PSWIZB_BACK = 1;
inline constexpr unsigned PSWIZB_NEXT = 2;
inline constexpr unsigned PSWIZB_FINISH = 4;
inline constexpr unsigned PSWIZB_DISABLEDFINISH = 8;

enum class SheetButton { Back, Next, Finish, OK, ApplyNow, Cancel, Help };

class PropertySheetBase : public Dialog {
public:
    explicit PropertySheetBase(QWidget* parent = nullptr);
    ~PropertySheetBase() override;

    /// Adds a page the caller owns; it must outlive the modal run (the sheet lets go of it when
    /// the sheet is destroyed first).
    void AddPage(PropertyPage& page);
    /// Adds a page the sheet owns.
    void AddPage(std::unique_ptr<PropertyPage> page);

    int PageCount() const { return static_cast<int>(pages_.size()); }
    PropertyPage* Page(int index) const;
    /// The index of the page with id `id`; -1 when there is none.
    int IndexOfId(int id) const;
    PropertyPage* CurrentPage() const { return Page(current_); }
    int CurrentIndex() const { return current_; }

    /// The page shown when the sheet opens (an index past the last page shows the last one).
    void SetStartPage(int index) { startPage_ = index; }
    /// The window title, shown exactly as given.
    void SetTitle(const QString& title);

    /// Makes page `index` current: kill active on the current page (which may refuse: false),
    /// created on first use, set active on the new page.
    bool SetCurrentPage(int index);

    // Requests of the pages.
    /// The page has unapplied changes: the sheet enables Apply.
    void PageChanged(PropertyPage* page);
    /// The page's changes are applied or gone: Apply is disabled when no page has changes left.
    void PageUnchanged(PropertyPage* page);
    bool HasChangedPages() const { return !changed_.empty(); }
    virtual void SetWizardButtons(unsigned flags);
    /// Shows the Finish button with `text` in place of Back and Next (wizards).
    virtual void SetFinishText(const QString& text);
    /// Nothing can be undone any more: Cancel becomes Close.
    virtual void CancelToClose() = 0;
    /// Presses a sheet button as the user would (nothing happens when it is disabled or absent).
    void Press(SheetButton button);

    /// The sheet's button with id `id` (IDOK, IDCANCEL, ID_APPLY_NOW, ID_WIZBACK, ...); null when
    /// the sheet has none.
    QPushButton* Button(int id) const;
    QString ButtonText(int id) const;
    void SetButtonText(int id, const QString& text);

protected:
    /// Shows page `index` in the sheet's page area.
    virtual void ShowPage(int index) = 0;
    /// Called after a page was added (before the sheet opens).
    virtual void PageAdded(PropertyPage* page) = 0;
    /// Called when the set of changed pages changes.
    virtual void ChangedPagesUpdated() {}
    virtual void UpdateWindowTitle();
    /// Every page's changes are applied.
    void ClearChangedPages();

    /// Opens on the start page.
    void OnInitDialog() override;
    /// Cancel: query cancel on the current page, then reset on every created page.
    void OnCancel() override;

    const QString& Title() const { return title_; }

private:
    struct Entry {
        QPointer<PropertyPage> page;
        bool owned = false;
    };
    void Add(PropertyPage* page, bool owned);

    std::vector<Entry> pages_;
    std::vector<PropertyPage*> changed_;
    QString title_;
    int startPage_ = 0;
    int current_ = -1;
};

} // namespace platform
